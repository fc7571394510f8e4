#pragma once
// A copy of the program in a folder of its own with the stand-in D2XX
// library beside it, as an installation has them; the copy's path. Main
// thread of a test body.
#include <filesystem>

#include "support/kvl_test_support.h"

namespace kvl_program_test {

inline std::filesystem::path program_beside_fake_d2xx(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    const fs::path program = folder / "korvalith";
    fs::copy_file(kvl_test::program_path(), program);
    fs::permissions(program, fs::perms(0755));
    const fs::path library = folder / "libftd2xx.so.1.4.8";
    fs::copy_file(KVL_FAKE_D2XX_PATH, library);
    fs::permissions(library, fs::perms(0755));
    return program;
}

} // namespace kvl_program_test
