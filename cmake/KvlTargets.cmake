# kvl_folder_library(<target> <folder> PUBLIC <deps...>)
# A static library of every .cpp and .c directly in <folder>, which is named
# after it (src/<name> or libs/<name> for kvl_<name>). The build records each
# library's folders in layers/folders.txt (see kvl_write_layer_map), which
# scripts/check-layers reads.
function(kvl_folder_library target folder)
  cmake_parse_arguments(ARG "" "" "PUBLIC" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.c)
  if(NOT _src)
    message(FATAL_ERROR "kvl_folder_library: ${folder} holds no sources for ${target}")
  endif()
  add_library(${target} STATIC ${_src})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/libs)
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC})
  set_property(GLOBAL APPEND PROPERTY KVL_FOLDER_LIBRARIES ${target})
endfunction()

# Writes <build>/layers/folders.txt once the top-level CMakeLists.txt is read:
# a line "library <target> <folder>" for each folder a library's sources are in,
# "tests <target> <folder>" for each test program's folder, and "links <target>
# <library>" for each library of ours a target links directly.
function(kvl_write_layer_map)
  get_property(_libs GLOBAL PROPERTY KVL_FOLDER_LIBRARIES)
  get_property(_tests GLOBAL PROPERTY KVL_TEST_FOLDERS)
  set(_out "")
  foreach(_lib IN LISTS _libs)
    get_target_property(_src ${_lib} SOURCES)
    set(_folders "")
    foreach(_f IN LISTS _src)
      get_filename_component(_abs ${_f} ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR})
      get_filename_component(_dir ${_abs} DIRECTORY)
      file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_dir})
      list(APPEND _folders ${_rel})
    endforeach()
    list(REMOVE_DUPLICATES _folders)
    foreach(_dir IN LISTS _folders)
      string(APPEND _out "library ${_lib} ${_dir}\n")
    endforeach()
  endforeach()
  set(_targets ${_libs})
  foreach(_entry IN LISTS _tests)
    string(REPLACE "=" ";" _pair ${_entry})
    list(GET _pair 0 _name)
    list(GET _pair 1 _dir)
    string(APPEND _out "tests ${_name} ${_dir}\n")
    list(APPEND _targets ${_name})
  endforeach()
  foreach(_target IN LISTS _targets)
    get_target_property(_deps ${_target} LINK_LIBRARIES)
    if(NOT _deps)
      continue()
    endif()
    foreach(_dep IN LISTS _deps)
      if(NOT TARGET ${_dep})
        continue()
      endif()
      get_target_property(_real ${_dep} ALIASED_TARGET)
      if(_real)
        set(_dep ${_real})
      endif()
      if(_dep MATCHES "^kvl_")
        string(APPEND _out "links ${_target} ${_dep}\n")
      endif()
    endforeach()
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/layers/folders.txt "${_out}")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kvl_write_layer_map)

# kvl_folder_tests(<name> <folder> LIBS <libs...> [LAUNCHER <script>] [PROPERTIES <props...>]
#                  [LOCKED_TESTS <gtest filter> LOCKED_BY <resource>])
# One test program per tests/ folder, its cases found by CTest when it runs.
# LAUNCHER replaces tests/support/run-test (a wrapper that ends in it). The
# cases LOCKED_TESTS matches run one at a time with every test that holds the
# same resource lock (LOCKED_BY: a keyword of its own, so that a RESOURCE_LOCK among
# the PROPERTIES stays a property of every case).
function(kvl_folder_tests name folder)
  cmake_parse_arguments(ARG "" "LAUNCHER;LOCKED_TESTS;LOCKED_BY" "LIBS;PROPERTIES" ${ARGN})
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
  file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
  set_property(GLOBAL APPEND PROPERTY KVL_TEST_FOLDERS "${name}=${_rel}")
  # Each test runs through a launcher that runs it again when only the leak
  # checker's own tracer crashed at exit (see tests/support/run-test).
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${ARG_LAUNCHER})
  # Tests run in the program's folder and read its resources there.
  add_dependencies(${name} kvl_resources)
  set(_filter "")
  if(ARG_LOCKED_TESTS)
    set(_filter TEST_FILTER "-${ARG_LOCKED_TESTS}")
    gtest_discover_tests(${name}
      WORKING_DIRECTORY ${KVL_RUNTIME_DIR}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_FILTER "${ARG_LOCKED_TESTS}"
      PROPERTIES ENVIRONMENT "${KVL_TEST_ENV}" TIMEOUT 300 RESOURCE_LOCK ${ARG_LOCKED_BY} ${ARG_PROPERTIES})
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${KVL_RUNTIME_DIR}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    ${_filter}
    PROPERTIES ENVIRONMENT "${KVL_TEST_ENV}" TIMEOUT 300 ${ARG_PROPERTIES})
endfunction()
