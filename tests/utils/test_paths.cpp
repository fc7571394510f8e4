/*
 * Checks the path helpers against real files and folders: relative path checking, resource and
 * cache folders, cache names derived from file time and path, and the conversion between on-disk
 * bytes and text. Tests that depend on the user folder create a temp_home first and expect the
 * results beneath it. The key tests recompute the value from the raw path bytes, so they pin the
 * formula itself and not just that keys differ.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "support/kvl_test_support.h"
#include "utils/kvl_hash.h"
#include "utils/kvl_paths.h"

namespace fs = std::filesystem;

namespace {

wxString u8(const std::string& s)
{
    return wxString::FromUTF8(s.c_str());
}

void touch(const fs::path& p, time_t mtime)
{
    // The temporary stream is closed at the end of this statement, so the write is finished before
    // utime() sets the time; a later write would replace it.
    std::ofstream(p) << "x";
    struct utimbuf times {
        mtime, mtime
    };
    ASSERT_EQ(utime(p.c_str(), &times), 0);
}

} // namespace

TEST(PathsTest, SanityOfRelativePaths)
{
    // A path fails as soon as its depth drops below the start, even if it climbs back: a/../../b
    // goes 1, 0, -1. Empty and single-dot parts do not count, so a//..//.. also reaches -1, while
    // three dots are an ordinary name.
    const std::pair<const char*, bool> rows[] = {
        {"a/b/../c", true},   {"a/..", true},        {"/a/./b", true},    {"", true},
        {"./a", true},        {"a/./..", true},      {"../a", false},     {"a/../../b", false},
        {"a//..//..", false}, {"./../x", false},     {"./././..", false}, {"a/./../..", false},
        {"..", false},        {"a/b/../../c", true}, {"...", true},       {"a/../.", true},
    };
    for (const auto& [path, ok] : rows)
        EXPECT_EQ(check_file_path_sanity(path), ok) << path;
}

TEST(PathsTest, ResourceFolderIsFixedAtTheFirstLookup)
{
    const wxString base = getResourceFilePath("");
    ASSERT_TRUE(base.EndsWith("/"));
    EXPECT_EQ(getResourceFilePath("shaders/a.frag"), base + "shaders/a.frag");
    const fs::path before = fs::current_path();
    kvl_test::temp_dir elsewhere;
    fs::current_path(elsewhere.path());
    const wxString after = getResourceFilePath("skin/x.png");
    // Put back before the check and before elsewhere goes out of scope, so later tests start in
    // the usual folder.
    fs::current_path(before);
    EXPECT_EQ(after, base + "skin/x.png");
}

TEST(PathsTest, UserFoldersLiveInTheHomeFolder)
{
    kvl_test::temp_home home;
    const wxString dot = u8((home.path() / ".korvalith").string());
    EXPECT_EQ(kvl_user_data_dir(), dot);
    EXPECT_EQ(kvl_user_local_data_dir(), dot);
    EXPECT_EQ(default_abs_cachepath(), dot + "/cache/");
    EXPECT_EQ(default_abs_cachepath_tag(), "abspath");
}

TEST(PathsTest, CacheFoldersAreCreatedPrivate)
{
    kvl_test::temp_home home;
    const fs::path cache = home.path() / ".korvalith" / "fileinfo_cache";
    EXPECT_EQ(get_thumbnailcache_filename("123"), u8((cache / "123.thumbnail").string()));
    EXPECT_EQ(get_thumbnailcache_dir(), u8(cache.string() + "/"));
    struct stat st {};
    ASSERT_EQ(stat(cache.c_str(), &st), 0);
    // The lookups above have to create the folders as a side effect. Only the owner gets access,
    // and the parent folder has the same mode as the cache folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((home.path() / ".korvalith").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(get_cache_dir("kvl_pdfcache"),
              u8((home.path() / ".korvalith" / "kvl_pdfcache").string() + "/"));
}

TEST(PathsTest, CacheFolderThatCannotBeMadeGivesNoName)
{
    kvl_test::temp_home home;
    // A plain file under the folder's name keeps any folder from being made beneath it.
    std::ofstream(home.path() / ".korvalith") << "a file in the way";
    EXPECT_EQ(get_cache_dir("fileinfo_cache"), "");
    EXPECT_EQ(get_thumbnailcache_filename("123"), "") << "never a bare name in the working directory";
}

TEST(PathsTest, FileKeysFollowTimeAndPath)
{
    kvl_test::temp_home home;
    const fs::path file = home.path() / "clip.mov";
    touch(file, 1600000000);
    const uint64_t first = get_filehash_fullpath_modtime(wxFileName(u8(file.string())));
    const std::string bytes = file.string();
    // The key is the modification time XORed with the hash of the full path, seeded with 0.
    EXPECT_EQ(first, uint64_t(1600000000) ^ uint64_t(MurmurHash2(bytes.data(), bytes.size(), 0)));
    const wxString name1 = get_hashed_thumbnailcache_filename(u8(file.string()));
    EXPECT_EQ(name1, get_thumbnailcache_filename(wxString::Format("%llu", (unsigned long long)first)));

    touch(file, 1600000100);
    // The path is the same, so its hash is too, and XOR with a different time must give a
    // different key.
    EXPECT_NE(get_hashed_thumbnailcache_filename(u8(file.string())), name1);

    // Outside ASCII: every UTF-8 byte of the path counts.
    const std::string umlaut = (home.path() / "M\xC3\xBCller.mov").string();
    touch(umlaut, 1600000000);
    // The size counts bytes, not characters: the umlaut adds two, so this file name has 10
    // characters but 11 bytes.
    EXPECT_EQ(get_filehash_fullpath_modtime(wxFileName(u8(umlaut))),
              uint64_t(1600000000) ^ uint64_t(MurmurHash2(umlaut.data(), umlaut.size(), 0)));

    // No file: the time is -1, so the upper half is all ones.
    const std::string missing = (home.path() / "missing.mov").string();
    const uint64_t key = get_filehash_fullpath_modtime(wxFileName(u8(missing)));
    // The widened hash fills only the lower 32 bits, so XOR leaves the upper half of the -1
    // untouched.
    EXPECT_EQ(key >> 32, 0xffffffffu);
    EXPECT_EQ(key, ~uint64_t(0) ^ uint64_t(MurmurHash2(missing.data(), missing.size(), 0)));
    EXPECT_TRUE(get_hashed_thumbnailcache_filename(u8(missing))
                    .EndsWith(wxString::Format("%llu.thumbnail", (unsigned long long)key)));
}

TEST(PathsTest, NamesOnDiskComeBackToTheirBytesThroughText)
{
    struct case_row {
        const char* what;
        std::string bytes;
    };
    // The last three rows are not valid UTF-8, and a plain FromUTF8 would turn them into an empty
    // string, losing the name.
    const case_row cases[] = {
        {"plain", "/media/ok.png"},
        {"UTF-8", "/media/caf\xc3\xa9.png"},
        {"Latin-1", "/media/Caf\xe9 alt.png"},
        {"a broken UTF-8 sequence", "/media/bad\xc3(.png"},
        {"a lone continuation byte", "/media/\x80\xff"},
    };
    for (const case_row& c : cases) {
        SCOPED_TRACE(c.what);
        const wxString text = kvl_path_text(c.bytes.c_str());
        ASSERT_FALSE(text.empty());
        EXPECT_TRUE(text.StartsWith("/media/"));
        EXPECT_EQ(kvl_path_bytes(text), c.bytes);
        // Stored as UTF-8 (as a show stores paths) and read back, the same file.
        const std::string stored = text.utf8_string();
        // The text made for broken bytes must itself be encodable as valid UTF-8, or it could not
        // be stored and read back.
        EXPECT_FALSE(wxString::FromUTF8(stored).empty());
        EXPECT_EQ(kvl_path_bytes(wxString::FromUTF8(stored)), c.bytes);
    }
    EXPECT_TRUE(kvl_path_text("").empty());
    EXPECT_TRUE(kvl_path_bytes(wxString()).empty());
    // A name that is valid UTF-8 becomes the ordinary text, with no special marking.
    EXPECT_EQ(kvl_path_text("/media/caf\xc3\xa9.png"), wxString::FromUTF8("/media/caf\xc3\xa9.png"));
}
