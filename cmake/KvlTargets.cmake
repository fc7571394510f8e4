# kvl_folder_library(<target> <folder> [MATCHING <regex> | EXCLUDING <regex>] PUBLIC <deps...>)
# A static library of every .cpp directly in <folder> (or only those whose file
# name matches, or does not match, <regex>, for a folder that holds two layers);
# folders that hold no sources yet become interface libraries so that dependants
# link all the same.
function(kvl_folder_library target folder)
  cmake_parse_arguments(ARG "" "MATCHING;EXCLUDING" "PUBLIC" ${ARGN})
  file(GLOB _all CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.c)
  set(_src "")
  foreach(_f IN LISTS _all)
    get_filename_component(_name ${_f} NAME)
    if(ARG_MATCHING AND NOT _name MATCHES "${ARG_MATCHING}")
      continue()
    endif()
    if(ARG_EXCLUDING AND _name MATCHES "${ARG_EXCLUDING}")
      continue()
    endif()
    list(APPEND _src ${_f})
  endforeach()
  if(_src)
    add_library(${target} STATIC ${_src})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/libs)
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/libs)
    target_link_libraries(${target} INTERFACE ${ARG_PUBLIC})
  endif()
endfunction()

# kvl_folder_tests(<name> <folder> LIBS <libs...> [LAUNCHER <script>] [PROPERTIES <props...>])
# One test program per tests/ folder, its cases found by CTest when it runs.
# LAUNCHER replaces tests/support/run-test (a wrapper that ends in it).
function(kvl_folder_tests name folder)
  cmake_parse_arguments(ARG "" "LAUNCHER" "LIBS;PROPERTIES" ${ARGN})
  if(NOT ARG_LAUNCHER)
    set(ARG_LAUNCHER ${CMAKE_SOURCE_DIR}/tests/support/run-test)
  endif()
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT _src)
    return()
  endif()
  add_executable(${name} ${_src})
  target_link_libraries(${name} PRIVATE kvl_test_main kvl_test_support ${ARG_LIBS} GTest::gtest GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Each test runs through a launcher that runs it again when only the leak
  # checker's own tracer crashed at exit (see tests/support/run-test).
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${ARG_LAUNCHER})
  # Tests run in the program's folder and read its resources there.
  add_dependencies(${name} kvl_resources)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${KVL_RUNTIME_DIR}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${KVL_TEST_ENV}" TIMEOUT 300 ${ARG_PROPERTIES})
endfunction()
