// "Clear all caches": the three cache folders of the user's data folder are
// emptied, everything else there stays, a link inside a cache is deleted as a
// link (what it points to stays), and a cache folder that does not exist is
// passed over.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "canvas/kvl_cacheclearing.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_paths.h"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& p)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

TEST(CacheClearing, EmptiesTheThreeCachesAndKeepsEverythingElse)
{
    kvl_test::temp_home home;
    kvl_test::temp_dir outside;
    const fs::path data(std::string(kvl_user_local_data_dir().utf8_str()));
    const fs::path kept_outside = outside.path() / "keep" / "file";
    write(kept_outside);

    const std::vector<fs::path> kept = {data / "config" / "config.xml", data / "password.txt",
                                        data / "minidumps" / "crash.dmp",
                                        data / "kvl_pdfcache_other" / "page"};
    for (const fs::path& p : kept)
        write(p);
    const std::vector<fs::path> cleared = {data / "kvl_pdfcache" / "a.png", data / "kvl_pdfcache" / ".hidden",
                                           data / "fileinfo_cache" / "deep" / "deeper" / "t.jpg",
                                           data / "kvl_shadercache" / "1.kvl_shadercache"};
    for (const fs::path& p : cleared)
        write(p);
    // Links in a cache: to a folder outside and to a file outside.
    fs::create_directory_symlink(outside.path() / "keep", data / "fileinfo_cache" / "link_to_folder");
    fs::create_symlink(kept_outside, data / "kvl_shadercache" / "link_to_file");

    kvl_clear_all_caches();

    for (const fs::path& p : kept)
        EXPECT_TRUE(fs::exists(p)) << p;
    for (const fs::path& p : cleared)
        EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
    EXPECT_FALSE(fs::exists(fs::symlink_status(data / "fileinfo_cache" / "link_to_folder")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(data / "kvl_shadercache" / "link_to_file")));
    EXPECT_FALSE(fs::exists(data / "fileinfo_cache" / "deep")) << "emptied subfolders go";
    EXPECT_TRUE(fs::exists(kept_outside)) << "a link is never followed";
    for (const char* name : kvl_cache_folder_names)
        EXPECT_TRUE(fs::is_directory(data / name)) << "the cache folders themselves stay";
}

TEST(CacheClearing, AMissingCacheFolderOrALinkAsACacheFolderIsPassedOver)
{
    kvl_test::temp_home home;
    kvl_test::temp_dir outside;
    const fs::path data(std::string(kvl_user_local_data_dir().utf8_str()));
    fs::create_directories(data);
    write(outside.path() / "file");
    // The shader cache folder is a link to a folder elsewhere: nothing there is touched.
    fs::create_directory_symlink(outside.path(), data / "kvl_shadercache");
    kvl_clear_all_caches();
    EXPECT_TRUE(fs::exists(outside.path() / "file"));
    EXPECT_FALSE(fs::exists(data / "kvl_pdfcache"));
}

} // namespace
