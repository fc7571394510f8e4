// The CITP media library on temporary folder trees: numbering (compared by
// folder name, never by listing order), deeper folders, files in the base
// folder, ignored and unreadable files, live folders and their list file with
// its write guard, lookups, the rebuild and a folder that went.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <set>

#include "citp_role_fixture.h"

namespace {

using namespace citp_role_test;

std::string read_text(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class CitpMedialib : public role_fixture {
protected:
    // The library number whose folder is this one; -2 for none.
    long library_of(const fs::path& dir)
    {
        for (const auto& [n, path] : citp_foldernames)
            if (path == wx(dir))
                return n;
        return -2;
    }
    // The library's element paths without element 0, and whether its numbers
    // run 0, 1, ... n with element 0 empty.
    std::set<wxString> elements_of(long library, bool* numbered = nullptr)
    {
        std::set<wxString> out;
        const auto& lib = citp_medialib.at(library);
        long expect = 0;
        bool ok = !lib.empty() && lib.begin()->second.empty();
        for (const auto& [n, path] : lib) {
            ok = ok && n == expect++;
            if (n != 0)
                out.insert(path);
        }
        if (numbered)
            *numbered = ok;
        return out;
    }
    // A media server without a console, for the lookups; its crawler stays
    // idle (as while starting up), the test crawls itself.
    std::unique_ptr<kvl_iodmx_citp_mediaserver> server()
    {
        kvl_frameclock::startingup = 1;
        return std::make_unique<kvl_iodmx_citp_mediaserver>(nullptr, nullptr);
    }
};

TEST_F(CitpMedialib, FirstLevelFoldersAreLibrariesAndTheirFilesElements)
{
    const fs::path a = folder("A"), b = folder("B"), deep = folder("A/deeper/still");
    const wxString a1 = file(a, "one.mov"), a2 = file(a, ".hidden.png"), b1 = file(b, "b.jpg");
    file(deep, "not numbered.mov");
    file(a, "notes.txt"); // the browser ignores it
    crawl();
    ASSERT_EQ(citp_medialib.size(), 2u);
    ASSERT_EQ(citp_foldernames.size(), 2u);
    const long la = library_of(a), lb = library_of(b);
    EXPECT_EQ(std::set<long>({la, lb}), std::set<long>({0, 1}));
    bool numbered = false;
    EXPECT_EQ(elements_of(la, &numbered), std::set<wxString>({a1, a2}));
    EXPECT_TRUE(numbered);
    EXPECT_EQ(elements_of(lb, &numbered), std::set<wxString>({b1}));
    EXPECT_TRUE(numbered);
    // Each numbered file was handed to the browser's worker.
    EXPECT_EQ(browser.asked_count(a1), 1u);
    EXPECT_EQ(browser.asked_count(wx(deep / "not numbered.mov")), 0u);
}

TEST_F(CitpMedialib, FilesInTheBaseFolderGoOnInTheLastLibraryOrLibraryMinusOne)
{
    const wxString loose = file(media.path(), "loose.mov");
    crawl();
    ASSERT_EQ(citp_medialib.size(), 1u);
    ASSERT_EQ(citp_medialib.count(-1), 1u);
    EXPECT_EQ(citp_medialib[-1], (std::map<long, wxString>{{0, loose}}));
    EXPECT_TRUE(citp_foldernames.empty());

    clear_library();
    const fs::path a = folder("A"), b = folder("B");
    const wxString a1 = file(a, "a.mov"), b1 = file(b, "b.mov");
    crawl();
    // The base folder's files come after every library folder, in the last one.
    const long last = citp_foldernames.rbegin()->first;
    const std::set<wxString> own = last == library_of(a) ? std::set<wxString>{a1} : std::set<wxString>{b1};
    std::set<wxString> want = own;
    want.insert(loose);
    bool numbered = false;
    EXPECT_EQ(elements_of(last, &numbered), want);
    EXPECT_TRUE(numbered);
    EXPECT_EQ(citp_medialib[last].rbegin()->second, loose);
}

TEST_F(CitpMedialib, UnreadableFilesTakeNoNumber)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const fs::path a = folder("A");
    const wxString ok = file(a, "ok.mov");
    const wxString locked = file(a, "locked.mov");
    fs::permissions(locked.utf8_string(), fs::perms::none);
    crawl();
    EXPECT_EQ(elements_of(0), std::set<wxString>({ok}));
    fs::permissions(locked.utf8_string(), fs::perms::owner_all);
}

TEST_F(CitpMedialib, LiveFoldersListTheOpenedDevicesAndTheirListFile)
{
    struct row {
        const char* name;
        bool live;
    };
    const row rows[] = {{"live cams", true}, {"olive", true}, {"Live cams", false}, {"plain", false}};
    for (const row& r : rows)
        EXPECT_EQ(is_live_media_dummy_folder(wx(media.path() / r.name)), r.live) << r.name;
    EXPECT_FALSE(is_live_media_dummy_folder(wxString("/media/live/clips"))) << "only the last component counts";

    browser.live_devices = {"/dev/video0", "ndi://Studio A"};
    const fs::path live = folder("live cams"), not_live = folder("Live cams");
    crawl();
    const long l = library_of(live);
    ASSERT_GE(l, 0);
    EXPECT_EQ(citp_medialib[l], (std::map<long, wxString>{{0, ""}, {1, "/dev/video0"}, {2, "ndi://Studio A"}}));
    EXPECT_TRUE(is_live_media_dummy_folder(int(l)));
    EXPECT_FALSE(is_live_media_dummy_folder(int(library_of(not_live))));
    EXPECT_FALSE(is_live_media_dummy_folder(77));
    EXPECT_EQ(citp_foldernames.count(77), 0u) << "asking adds no entry";
    EXPECT_EQ(read_text(live / "openlivedevices.txt"),
              "(DMX Value 0)  - Clear Clip\n"
              "(DMX Value 1) /dev/video0\n"
              "(DMX Value 2) ndi://Studio A\n"
              "(This file is auto generated by Korvalith, do not edit)\n");
    EXPECT_FALSE(fs::exists(not_live / "openlivedevices.txt"));

    // A device more: the generated file is written anew.
    browser.live_devices.push_back("/dev/video2");
    crawl();
    EXPECT_NE(read_text(live / "openlivedevices.txt").find("(DMX Value 3) /dev/video2\n"), std::string::npos);
}

TEST_F(CitpMedialib, AListFileOfSomeoneElseIsNeverReplaced)
{
    const fs::path mine = folder("delivery live"), theirs = folder("olive");
    const std::string foreign = "my notes about the olive shots\n";
    file(theirs, "openlivedevices.txt", foreign);
    file(mine, "openlivedevices.txt", std::string("old list\n") + citp_livedevices_last_line + "\n");
    browser.live_devices = {"/dev/video0"};
    crawl();
    EXPECT_EQ(read_text(theirs / "openlivedevices.txt"), foreign);
    EXPECT_EQ(read_text(mine / "openlivedevices.txt"), citp_livedevices_text(browser.live_devices));
    // The devices are listed in both libraries all the same.
    EXPECT_EQ(citp_medialib[library_of(theirs)].at(1), "/dev/video0");
    // No file left behind by the whole-file writing.
    for (const auto& e : fs::directory_iterator(mine))
        EXPECT_EQ(e.path().filename(), "openlivedevices.txt");
}

TEST_F(CitpMedialib, LookupsAnswerKnownElementsAndEmptyOtherwise)
{
    const fs::path a = folder("A");
    const wxString a1 = file(a, "a.mov");
    auto s = server();
    crawl();
    const int la = int(library_of(a));
    struct row {
        int element, library;
        wxString want;
    };
    const row rows[] = {{1, la, a1}, {0, la, ""}, {2, la, ""}, {1, la + 1, ""}, {-1, -1, ""}, {INT_MAX, INT_MIN, ""}};
    for (const row& r : rows)
        EXPECT_EQ(s->get_media_base_library_path(r.element, r.library), r.want) << r.element << "," << r.library;
    // Without a base folder set, nothing is answered whatever the maps hold.
    conf->setString(kvl_iodmx_citp_mediaserver::library_section, "media_base_lib_path", "");
    EXPECT_EQ(s->get_media_base_library_path(1, la), wxString());
    crawl();
    EXPECT_EQ(citp_medialib.size(), 1u) << "an empty setting crawls nothing";
}

TEST_F(CitpMedialib, ATrailingSeparatorNamesTheSameFolder)
{
    conf->setString(kvl_iodmx_citp_mediaserver::library_section, "media_base_lib_path", wx(media.path()) + "/");
    const wxString a1 = file(folder("A"), "a.mov");
    crawl();
    ASSERT_EQ(citp_medialib.size(), 1u);
    EXPECT_EQ(citp_medialib[0].at(1), a1);
}

TEST_F(CitpMedialib, RebuildEmptiesTheLibraryAndACrawlGivesTheSameNumbers)
{
    const fs::path a = folder("A"), b = folder("B");
    file(a, "1.mov");
    file(a, "2.mov");
    file(b, "3.mov");
    auto s = server();
    crawl();
    const auto before = citp_medialib;
    const auto names = citp_foldernames;
    EXPECT_TRUE(s->rebuild_citp_medialib());
    EXPECT_TRUE(citp_medialib.empty());
    EXPECT_EQ(citp_foldernames, names) << "the folder names stay";
    crawl();
    EXPECT_EQ(citp_medialib, before);
}

TEST_F(CitpMedialib, AFolderThatWentKeepsTheLastNumbersEntriesUntilARebuild)
{
    const fs::path a = folder("A"), b = folder("B");
    file(a, "a.mov");
    file(b, "b.mov");
    crawl();
    const long lb = library_of(b), la = library_of(a);
    fs::remove_all(lb == 1 ? b : a);
    const fs::path gone = lb == 1 ? b : a;
    crawl();
    EXPECT_EQ(citp_medialib.size(), 2u);
    EXPECT_EQ(citp_foldernames.at(1), wx(gone));
    (void)la;
    auto s = server();
    s->rebuild_citp_medialib();
    crawl();
    EXPECT_EQ(citp_medialib.size(), 1u);
}

TEST_F(CitpMedialib, AMissingBaseFolderChangesNothing)
{
    file(folder("A"), "a.mov");
    crawl();
    const auto before = citp_medialib;
    conf->setString(kvl_iodmx_citp_mediaserver::library_section, "media_base_lib_path",
                    wx(media.path() / "not there"));
    crawl();
    EXPECT_EQ(citp_medialib, before);
}

} // namespace
