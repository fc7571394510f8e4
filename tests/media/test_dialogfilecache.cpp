// The cache and file settings dialog, built, filled and read back without
// being shown: the scheme's folder text, the chooser writing at once, the tree
// of a cache folder made at test time, deletes, and the per-file list; with a
// media registry, neither the settings nor the block files of a media that a
// clip plays are deleted, and the operator is told.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/kvl_dialogfilecache.h"
#include "media/kvl_globalmediacache.h"
#include "show/kvl_clip.h"
#include "support/kvl_test_rawmedia.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "widgets/kvl_question.h"
#include "widgets/kvl_widgetregistry.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own fixture. Members are built in declared order and destroyed in reverse, so
// conf is taken after home and dir exist and is let go before either of them.
class DialogFilecache : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
        // Only a path at this point: the folder appears on disk with the first touch().
        cache = dir.path() / "cache";
        // Stored with a trailing slash. The tests expect the path box and the root label of the
        // tree in exactly this form, while folder items below the root carry no slash.
        conf->setString("/filecache/", "abspath", wxString::FromUTF8(cache.string() + "/"));
    }
    // The chooser is static and would outlive the test, and the one set below captures the fixture
    // by reference.
    void TearDown() override { kvl_dialogfilecache::set_chooser({}); }
    // Writes a small file at a path relative to cache, making missing folders on the way. The
    // temporary stream closes at the end of its statement, so the file is complete on return. Call
    // it before building the dialog, whose tree is filled during construction.
    fs::path touch(const std::string& rel)
    {
        const fs::path p = cache / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "block";
        return p;
    }
    // Label -> parent label of every item below the root.
    static std::map<std::string, std::string> tree_of(wxTreeCtrl& tree)
    {
        // Labels serve as keys, which works because items are labelled with full paths: two files
        // named __0.kvc in folders a and b stay apart. The root is never a key, only a parent.
        std::map<std::string, std::string> out;
        // A std::function rather than auto, because the lambda has to call itself by name.
        std::function<void(wxTreeItemId)> walk = [&](wxTreeItemId parent) {
            wxTreeItemIdValue cookie;
            for (wxTreeItemId c = tree.GetFirstChild(parent, cookie); c.IsOk();
                 c = tree.GetNextChild(parent, cookie)) {
                out[tree.GetItemText(c).utf8_string()] = tree.GetItemText(parent).utf8_string();
                walk(c);
            }
        };
        walk(tree.GetRootItem());
        return out;
    }
    // Depth-first search for the item labelled with exactly this path. The root itself is never
    // tested, and a path that is absent gives an id whose IsOk() is false.
    static wxTreeItemId find(wxTreeCtrl& tree, const fs::path& p)
    {
        std::function<wxTreeItemId(wxTreeItemId)> walk = [&](wxTreeItemId parent) -> wxTreeItemId {
            wxTreeItemIdValue cookie;
            for (wxTreeItemId c = tree.GetFirstChild(parent, cookie); c.IsOk();
                 c = tree.GetNextChild(parent, cookie)) {
                if (tree.GetItemText(c).utf8_string() == p.string())
                    return c;
                // An invalid id from a subtree only means "not here", so the search goes on with
                // the next sibling.
                if (wxTreeItemId f = walk(c); f.IsOk())
                    return f;
            }
            return wxTreeItemId();
        };
        return walk(tree.GetRootItem());
    }

    kvl_test::temp_home home;
    kvl_test::temp_dir dir;
    kvl_singleton_ref<kvl_config> conf;
    fs::path cache;
};

TEST_F(DialogFilecache, SchemeShowsItsFolder)
{
    conf->setString("/filecache/", "relpath", "clipcache");
    kvl_dialogfilecache d(nullptr, -1, "ignored");
    EXPECT_EQ(d.GetTitle(), "Cache and File Settings");
    struct row {
        int scheme;
        std::string text;
    };
    // Each row expects a different text from the row before it, so a handler that left the box
    // untouched would fail.
    const row rows[] = {{2, cache.string() + "/"}, {0, ""}, {1, "clipcache"}};
    for (const row& r : rows) {
        // SetSelection sends no event, so the handler is called by hand.
        d.radiobox_scheme->SetSelection(r.scheme);
        wxCommandEvent none;
        d.OnCacheschemeChosen(none);
        EXPECT_EQ(d.text_path->GetValue().utf8_string(), r.text) << r.scheme;
    }
}

TEST_F(DialogFilecache, ChooserStoresTheFolderAtOnceWithASlash)
{
    // The dialog must pass the current folder as the start. The reply has no trailing slash, and
    // the checks below expect the dialog to have added one.
    kvl_dialogfilecache::set_chooser([&](const wxString& start) {
        EXPECT_EQ(start.utf8_string(), cache.string() + "/");
        return wxString::FromUTF8((dir.path() / "elsewhere").string());
    });
    {
        kvl_dialogfilecache d(nullptr, -1, "");
        d.radiobox_scheme->SetSelection(2);
        wxCommandEvent none;
        d.OnWantCachepathChooser(none);
        EXPECT_EQ(d.text_path->GetValue().utf8_string(), (dir.path() / "elsewhere").string() + "/");
    } // closed without OK
    // Read after the dialog is destroyed and without its OK handler having run, so the value can
    // only come from the chooser step.
    EXPECT_EQ(conf->getString("/filecache/", "abspath", "").utf8_string(),
              (dir.path() / "elsewhere").string() + "/");
}

TEST_F(DialogFilecache, TreeShowsEachFileUnderItsOwnFolder)
{
    // Folder a holds two files, and c holds both a file and a subfolder, so a file put under the
    // wrong level or beside its folder shows up as a wrong parent.
    const fs::path a0 = touch("a/__0.kvc"), a50 = touch("a/__50.kvc"), b0 = touch("b/__0.kvc");
    const fs::path c0 = touch("c/__0.kvc"), nested = touch("c/sub/__0.kvc"), loose = touch("__0.kvc");
    // Hidden folders and hidden cache files are cache all the same.
    const fs::path hidden_folder = touch(".old/__0.kvc"), hidden_file = touch("b/.__7.kvc");
    // Lacks the .kvc ending and must not be listed.
    touch("a/notes.txt");
    kvl_dialogfilecache d(nullptr, -1, "");
    const std::string root = cache.string() + "/";
    EXPECT_EQ(d.tree_cache->GetItemText(d.tree_cache->GetRootItem()).utf8_string(), root);
    const auto tree = tree_of(*d.tree_cache);
    const std::map<std::string, fs::path> parent_of = {
        {a0.string(), cache / "a"},
        {a50.string(), cache / "a"},
        {b0.string(), cache / "b"},
        {c0.string(), cache / "c"},
        {nested.string(), cache / "c" / "sub"},
        {hidden_folder.string(), cache / ".old"},
        {hidden_file.string(), cache / "b"},
    };
    for (const auto& [file, folder] : parent_of) {
        // Asserted first, because at() throws on a missing key.
        ASSERT_EQ(tree.count(file), 1u) << file;
        EXPECT_EQ(tree.at(file), folder.string()) << file;
    }
    ASSERT_EQ(tree.count(loose.string()), 1u);
    // The parent here is the root, whose label ends in a slash, so this file is kept out of the
    // table above, where parents are plain folder paths.
    EXPECT_EQ(tree.at(loose.string()), root);
    EXPECT_EQ(tree.count((cache / "a" / "notes.txt").string()), 0u);
    ASSERT_EQ(tree.count((cache / ".old").string()), 1u);
    EXPECT_EQ(tree.at((cache / ".old").string()), root);
}

TEST_F(DialogFilecache, DeletesSelectedFilesAndFoldersOnce)
{
    const fs::path a0 = touch("a/__0.kvc"), a50 = touch("a/__50.kvc"), b0 = touch("b/__0.kvc");
    kvl_dialogfilecache d(nullptr, -1, "");
    // The selections add up. Folder a and its own file a0 are both chosen, so a0 is covered twice,
    // while a50 is never chosen itself and must go with its folder.
    d.tree_cache->SelectItem(find(*d.tree_cache, cache / "a"));
    d.tree_cache->SelectItem(find(*d.tree_cache, a0));
    d.tree_cache->SelectItem(find(*d.tree_cache, b0));
    wxCommandEvent none;
    d.OnDeleteSelectedFiles(none);
    EXPECT_FALSE(fs::exists(a0));
    EXPECT_FALSE(fs::exists(a50));
    EXPECT_FALSE(fs::exists(cache / "a"));
    EXPECT_FALSE(fs::exists(b0));
    EXPECT_TRUE(fs::exists(cache / "b")); // only its file was chosen
    // Taken from the same dialog, so the delete has to update the tree as well as the disk.
    const auto tree = tree_of(*d.tree_cache);
    EXPECT_EQ(tree.count((cache / "a").string()), 0u);
    EXPECT_EQ(tree.count(a0.string()), 0u);
    EXPECT_EQ(tree.count(b0.string()), 0u);
    EXPECT_EQ(tree.count((cache / "b").string()), 1u);
}

TEST_F(DialogFilecache, ListShowsStoredSettingsAndDeletesThoseNotInUse)
{
    {
        kvl_dialogfilecache d(nullptr, -1, "");
        EXPECT_EQ(d.list_settings->GetColumnCount(), 2);
        EXPECT_EQ(d.list_settings->GetItemCount(), 0);
    }
    const wxString file = wxString::FromUTF8((dir.path() / "movie.mp4").string());
    // The section name is a key derived from the path. The path itself is stored under "filename",
    // and that is what the first column shows.
    const wxString key = kvl_config::make_ascii7bit_config_key(file);
    conf->setString("/media/mediafilesettings/" + key, "filename", file);
    conf->setString("/media/mediafilesettings/" + key, "internal_externalcodec", "external");
    // A second dialog, since the list is filled during construction.
    kvl_dialogfilecache d(nullptr, -1, "");
    ASSERT_EQ(d.list_settings->GetItemCount(), 1);
    EXPECT_EQ(d.list_settings->GetItemText(0, 0), file);
    EXPECT_EQ(d.list_settings->GetItemText(0, 1), "external");
    d.list_settings->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    wxCommandEvent none;
    d.OnDeleteSettings(none); // no registry: nothing uses it
    EXPECT_EQ(d.list_settings->GetItemCount(), 0);
}

// Two image sequences in one folder, registered in the media cache; a clip
// plays the first. Their cache folders lie in the absolute cache folder.
class DialogFilecacheInUse : public DialogFilecache {
protected:
    void SetUp() override
    {
        DialogFilecache::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function. Without this
        // check the GL context would be created even when there is no display.
        if (HasFatalFailure() || IsSkipped())
            return;
        gl = std::make_unique<kvl_test::gl_context>(32, 32);
        ASSERT_TRUE(gl->ok());
        // The registry is installed before the media cache is built and before any media is
        // opened.
        registry = std::make_unique<kvl_widgetregistry>();
        services.set(kvl_widget::mr, registry.get());
        media_cache = std::make_unique<kvl_globalmediacache>();
        services.set(kvl_widget::mc, media_cache.get());
        playing = add("img_0000.png");
        idle = add("other_0000.png");
        clip = std::make_unique<kvl_clip>();
        // This count of one, with the clip, is what makes the first media in use; idle gets none.
        // The clip stays owned by the fixture.
        playing->setClipRefcount(1, kvl_wptr<kvl_clip>(clip.get()));
        // Replaces the base fixture's folder. GetPath() gives the media's own cache folder without
        // a trailing slash, so parent_path() is the folder above it. The dialog is pointed there
        // to list the block files of both media.
        cache = fs::path(playing->cachepath.GetPath().utf8_string()).parent_path();
        conf->setString("/filecache/", "abspath", wxString::FromUTF8(cache.string() + "/"));
        // Records each message and answers OK at once, so no test waits for a user. It captures
        // this and is therefore cleared in TearDown.
        kvl_messagebox_hook = [this](const wxString& message, const wxString& caption, long) {
            asked.push_back(caption + ": " + message);
            return wxID_OK;
        };
    }
    // The clip and the media cache go while the registry is still installed and alive, and the GL
    // context goes last. After a skipped SetUp the pointers are empty and reset() does nothing.
    void TearDown() override
    {
        kvl_messagebox_hook = {};
        clip.reset();
        media_cache.reset();
        services.restore();
        registry.reset();
        gl.reset();
        DialogFilecache::TearDown();
    }
    // A sequence whose first picture exists, registered under its path; the
    // registry owns it.
    kvl_test::raw_media* add(const std::string& first)
    {
        fs::create_directories(dir.path() / "seq");
        std::ofstream(dir.path() / "seq" / first) << "picture";
        auto* m = new kvl_test::raw_media(8, 8, 100);
        wxString path = wxString::FromUTF8((dir.path() / "seq" / first).string());
        // The path is passed by pointer and used as the map key afterwards, so a change made while
        // opening would reach the key too. EXPECT is used because ASSERT does not compile in a
        // function that returns a value.
        EXPECT_TRUE(m->openVerifyInit(&path));
        // The map is static and shared, so it is changed and read under its mutex, here and in
        // registered().
        std::lock_guard<std::recursive_mutex> lock(kvl_globalmediacache::smartmedia_critsect);
        kvl_globalmediacache::p_smartmedia[path] = m;
        return m;
    }
    // Writes a block file into the media's own cache folder; block 50 becomes __50.kvc.
    fs::path block_of(kvl_cached_media* m, int b)
    {
        const fs::path p =
            fs::path(m->cachepath.GetPath().utf8_string()) / ("__" + std::to_string(b) + ".kvc");
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "block";
        return p;
    }
    // Compares addresses only and never dereferences m, so it can be asked about a media that has
    // already been dropped.
    static bool registered(kvl_cached_media* m)
    {
        std::lock_guard<std::recursive_mutex> lock(kvl_globalmediacache::smartmedia_critsect);
        for (const auto& entry : kvl_globalmediacache::p_smartmedia)
            if (entry.second == m)
                return true;
        return false;
    }

    // Caption and message joined by ": ", as the hook stores them in asked.
    const wxString in_use_text = "Cannot delete: Cannot delete entry while media is in use (running/preload)";
    std::unique_ptr<kvl_test::gl_context> gl;
    std::unique_ptr<kvl_widgetregistry> registry;
    kvl_test::services services;
    std::unique_ptr<kvl_globalmediacache> media_cache;
    std::unique_ptr<kvl_clip> clip;
    // Plain pointers that own nothing. Once a test has made the dialog drop idle, only its address
    // may be used.
    kvl_test::raw_media* playing = nullptr;
    kvl_test::raw_media* idle = nullptr;
    std::vector<wxString> asked;
};

TEST_F(DialogFilecacheInUse, SettingsOfAPlayingMediaStayAndTheOthersGo)
{
    const wxString playing_file = playing->sourcefile.GetFullPath();
    // Never opened or registered, so no clip can be using it.
    const wxString closed_file = wxString::FromUTF8((dir.path() / "closed.mp4").string());
    for (const wxString& file : {playing_file, closed_file}) {
        const wxString section = "/media/mediafilesettings/" + kvl_config::make_ascii7bit_config_key(file);
        conf->setString(section, "filename", file);
        conf->setString(section, "internal_externalcodec", "internal");
    }
    kvl_dialogfilecache d(nullptr, -1, "");
    ASSERT_EQ(d.list_settings->GetItemCount(), 2);
    // Both rows are selected for a single delete: the refused entry must not stop the other from
    // going.
    for (long row = 0; row < 2; ++row)
        d.list_settings->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    wxCommandEvent none;
    d.OnDeleteSettings(none);

    // Exactly one message, for the one entry that was refused.
    EXPECT_EQ(asked, std::vector<wxString>{in_use_text});
    ASSERT_EQ(d.list_settings->GetItemCount(), 1);
    EXPECT_EQ(d.list_settings->GetItemText(0, 0), playing_file);
    EXPECT_TRUE(registered(playing));
    // The stored configuration is checked besides the list: one entry must be left, neither none
    // nor two.
    const TiXmlElement kept = conf->getXMLElement("/media/mediafilesettings/");
    ASSERT_NE(kept.FirstChildElement(), nullptr);
    EXPECT_EQ(kept.FirstChildElement()->NextSiblingElement(), nullptr);
}

TEST_F(DialogFilecacheInUse, BlockFilesOfAPlayingMediaStayAndAnIdleOnesGo)
{
    const fs::path playing0 = block_of(playing, 0), playing50 = block_of(playing, 50);
    const fs::path idle0 = block_of(idle, 0), idle50 = block_of(idle, 50);
    const fs::path playing_folder = playing0.parent_path();
    kvl_dialogfilecache d(nullptr, -1, "");
    struct selection {
        const char* name;
        fs::path item;
    };
    // Each alone: the playing media's folder, one of its files, one of the idle media's.
    const selection rows[] = {
        {"playing folder", playing_folder}, {"playing file", playing50}, {"idle file", idle0}};
    for (const selection& r : rows) {
        SCOPED_TRACE(r.name);
        asked.clear();
        // A refused item may still be selected and would otherwise be deleted along with the next
        // one.
        d.tree_cache->UnselectAll();
        const wxTreeItemId item = find(*d.tree_cache, r.item);
        ASSERT_TRUE(item.IsOk());
        d.tree_cache->SelectItem(item);
        wxCommandEvent none;
        d.OnDeleteSelectedFiles(none);
        // True for the first two rows, which must give one message and leave item and file in
        // place; false for idle0, which must vanish from tree and disk without a message.
        const bool in_use = r.item != idle0;
        EXPECT_EQ(asked, in_use ? std::vector<wxString>{in_use_text} : std::vector<wxString>{});
        EXPECT_EQ(find(*d.tree_cache, r.item).IsOk(), in_use);
        EXPECT_EQ(fs::exists(r.item), in_use);
    }
    EXPECT_TRUE(fs::exists(playing0));
    EXPECT_TRUE(fs::exists(playing50));
    EXPECT_TRUE(registered(playing));
    // The idle media was dropped before its file went: nothing reads it now.
    EXPECT_FALSE(registered(idle));
    // Only idle0 was chosen, so the other block of the same media stays.
    EXPECT_TRUE(fs::exists(idle50));
}

} // namespace
