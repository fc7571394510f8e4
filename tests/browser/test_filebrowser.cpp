// The browser panel without drawing: listing order, folders that are no
// folders, the root, listings held back while frames go on, scroll memory,
// selection and the cursor and key tables, wheel grades, shortcuts, item
// information lines, drops by target type, and names that are no UTF-8.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include "browser/kvl_filebrowser.h"
#include "browser/kvl_browser_fileops.h"
#include "browser/kvl_filebrowseritem.h"
#include "browser_fixtures.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_paths.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_question.h"
#include "widgets/kvl_widgetregistry.h"

namespace fs = std::filesystem;
using browser_test::typed_target;
using browser_test::wx;
using namespace std::chrono_literals;

namespace {

// Runs the panel with no window and no drawing: a test changes folders, sends keys or calls the
// panel directly, then reads its fields. Listings finish on another thread, so a test that changes
// folder has to wait for the result before it looks at the entries.
class FileBrowser : public ::testing::Test {
protected:
    // The registry and the config entry come before the panel, so both are in place when its
    // constructor runs. The modifier hook replaces the real keyboard state with the two flags
    // below.
    void SetUp() override
    {
        registry = std::make_unique<kvl_widgetregistry>();
        services.set(kvl_widget::mr, registry.get());
        services.set(kvl_widget::fb, static_cast<kvl_filebrowser*>(nullptr));
        kvl_filebrowser::modifier_held = [this](int key) {
            return (key == WXK_SHIFT && shift) || (key == WXK_CONTROL && ctrl);
        };
        {
            kvl_singleton_ref<kvl_config> c;
            c->setString("/filebrowser/", "lastpath", dir.path().string());
        }
        fb = std::make_unique<kvl_filebrowser>(wxString());
        fb->set_box(BBOX(0, 0, 8.25f, 6.0f));
    }
    // The handover hook goes first because a test's hook captures that test's locals by reference.
    // The panel is destroyed while its modifier hook and the registry are still there.
    void TearDown() override
    {
        kvl_directory_listing::before_handover = nullptr;
        fb.reset();
        kvl_filebrowser::modifier_held = nullptr;
        kvl_messagebox_hook = nullptr;
        registry.reset();
        services.restore();
    }

    // Lists a folder and waits for the listing, as frames do.
    void go(const fs::path& p)
    {
        fb->change_directory(wx(p));
        // The second condition ends the wait when no listing is under way, for instance because
        // the path was refused. A timeout here leaves only this helper, not the calling test.
        ASSERT_TRUE(kvl_test::wait_until([&] { return fb->apply_finished_listing() || !fb->listing_pending(); }, 30s));
        // Taking over a listing fills the entries; the row widgets are refreshed separately, and
        // tests read both.
        fb->update_rows();
    }
    // Gives bare names in the panel's own order, so expectations do not depend on where the
    // temporary folder lies. The names pass through UTF-8, so the test for odd names compares raw
    // bytes instead.
    std::vector<std::string> listing() const
    {
        std::vector<std::string> out;
        for (const wxString& e : fb->directory_entries)
            out.push_back(fs::path(e.utf8_string()).filename().string());
        return out;
    }
    // Hands a character event straight to the panel and refreshes the rows, so a scroll caused by
    // the cursor shows in them at once. The event carries only the key code; Shift and Ctrl come
    // from the flags.
    void key(int code)
    {
        wxKeyEvent e(wxEVT_CHAR);
        e.m_keyCode = code;
        fb->event_happened(kvl_wxkeyevent(e, kvl_wxkeyevent::character));
        fb->update_rows();
    }
    // The zero-padded number makes name order equal number order: f002 sorts before f010. With
    // nothing else in the folder, entry i is therefore file i.
    void make_files(const fs::path& in, int n)
    {
        for (int i = 0; i < n; ++i)
            std::ofstream(in / wxString::Format("f%03d.mov", i).utf8_string()) << "x";
    }

    // Members are built in this order and destroyed in reverse, so the temporary home exists
    // before the config reference is made and outlives it.
    kvl_test::temp_home home;
    kvl_test::temp_dir dir;
    kvl_singleton_ref<kvl_config> conf;
    kvl_test::services services;
    std::unique_ptr<kvl_widgetregistry> registry;
    std::unique_ptr<kvl_filebrowser> fb;
    // The modifier hook reads these at the moment of the call, so a test can change them between
    // two keys or clicks.
    bool shift = false, ctrl = false;
};

} // namespace

TEST_F(FileBrowser, ListsFoldersAndFilesTogetherIgnoringCaseWithoutHiddenOnes)
{
    std::ofstream(dir.path() / "b.txt") << "b";
    std::ofstream(dir.path() / "a.mov") << "a";
    std::ofstream(dir.path() / ".hidden") << "h";
    fs::create_directory(dir.path() / "A");
    go(dir.path());
    EXPECT_EQ(listing(), (std::vector<std::string>{"A", "a.mov", "b.txt"}));
    EXPECT_EQ(fb->get_current_directory(), wx(dir.path()));
    // Row 0 is the parent folder, which is not among the directory entries. Unscrolled, entry i is
    // therefore shown by row i + 1.
    EXPECT_EQ(fb->file_buttons[0]->display_name, "..");
    EXPECT_EQ(fb->file_buttons[0]->filename, wx(dir.path().parent_path()));
}

TEST_F(FileBrowser, APathThatIsNoFolderChangesNothingAndTheRootCanBeListed)
{
    std::ofstream(dir.path() / "a.mov") << "a";
    go(dir.path());
    fb->add_to_selection(fb->directory_entries[0]);
    fb->change_directory(wx(dir.path() / "nothing"));
    fb->change_directory(wx(dir.path() / "a.mov"));
    // Neither refused path started a listing, so there is nothing to take over.
    EXPECT_FALSE(fb->apply_finished_listing());
    EXPECT_EQ(listing(), std::vector<std::string>{"a.mov"});
    EXPECT_EQ(fb->get_current_directory(), wx(dir.path()));
    EXPECT_EQ(fb->selection.size(), 1u) << "nothing changed";
    EXPECT_EQ(fb->file_buttons[1]->display_name, "a.mov") << "the rows still show the listing";

    go("/");
    EXPECT_EQ(fb->get_current_directory(), "/");
    const auto names = listing();
    EXPECT_NE(std::find(names.begin(), names.end(), "usr"), names.end());
    // Joining the root with a name must not double the slash: "/usr", not "//usr".
    EXPECT_EQ(fb->directory_entries[0].Find("//"), wxNOT_FOUND);
    fb->goto_parent();
    EXPECT_EQ(fb->get_current_directory(), "/") << "the root has no parent";
}

TEST_F(FileBrowser, FramesGoOnWhileAListingIsHeldBack)
{
    fs::create_directory(dir.path() / "big");
    make_files(dir.path() / "big", 300);
    go(dir.path());
    // Shared between the test's thread and the one that runs the hook, hence atomic.
    std::atomic<bool> release{false}, held{false};
    kvl_directory_listing::before_handover = [&] {
        held = true;
        while (!release)
            std::this_thread::sleep_for(1ms);
    };
    fb->change_directory(wx(dir.path() / "big"));
    // Without this wait the twenty frames might run before the listing reaches the hook, and would
    // prove nothing about one that is held back.
    ASSERT_TRUE(kvl_test::wait_until([&] { return held.load(); }, 10s));
    for (int frame = 0; frame < 20; ++frame) {
        EXPECT_FALSE(fb->apply_finished_listing());
        fb->update_rows();
    }
    release = true;
    ASSERT_TRUE(kvl_test::wait_until([&] { return fb->apply_finished_listing(); }, 30s));
    EXPECT_EQ(fb->directory_entries.size(), 300u);
}

TEST_F(FileBrowser, AFolderSeenBeforeGetsItsScrollBackANewOneStartsAtTheTop)
{
    fs::create_directory(dir.path() / "one");
    fs::create_directory(dir.path() / "two");
    make_files(dir.path() / "one", 60);
    make_files(dir.path() / "two", 60);
    go(dir.path() / "one");
    // The slider runs opposite to the scroll: scroll = 1 - value, so 1.0 is the top. Naming the
    // base class calls its setValue directly, past any override.
    fb->scrollbar.kvl_slider::setValue(1.0f - 0.5f);
    go(dir.path() / "two");
    EXPECT_FLOAT_EQ(fb->getVerticalScroll(), 0.0f);
    go(dir.path() / "one");
    EXPECT_FLOAT_EQ(fb->getVerticalScroll(), 0.5f);
    fb->rescan_directory();
    EXPECT_FLOAT_EQ(fb->getVerticalScroll(), 0.5f) << "a reload keeps the position";
}

TEST_F(FileBrowser, SelectionFollowsCtrlAndShift)
{
    make_files(dir.path(), 6);
    go(dir.path());
    const auto& e = fb->directory_entries;
    shift = true;
    fb->add_to_selection(e[3]);
    EXPECT_TRUE(fb->selection.empty()) << "Shift without an earlier click changes nothing";
    // The first Shift click selected nothing but did set the anchor at entry 3. This one spans
    // from there back to entry 1, so a range also works upwards.
    fb->add_to_selection(e[1]);
    EXPECT_EQ(fb->selection, (std::set<wxString>{e[1], e[2], e[3]}));
    shift = false;
    ctrl = true;
    // Ctrl toggles a single entry: 2 was selected, so it drops out and its neighbours stay.
    fb->add_to_selection(e[2]);
    EXPECT_EQ(fb->selection, (std::set<wxString>{e[1], e[3]}));
    ctrl = false;
    // A plain click replaces the whole selection.
    fb->add_to_selection(e[5]);
    EXPECT_EQ(fb->selection, (std::set<wxString>{e[5]}));
}

TEST_F(FileBrowser, CursorKeysMoveSelectAndStayOnScreen)
{
    make_files(dir.path(), 5);
    go(dir.path());
    key(WXK_UP);
    // Cursor 0 is the parent row, which is never selected here; cursor n stands for entry n - 1.
    EXPECT_EQ(fb->cursor, 0);
    EXPECT_TRUE(fb->selection.empty());
    for (int i = 0; i < 8; ++i)
        key(WXK_DOWN);
    // Eight presses with five files: the cursor stops at the last entry and does not wrap.
    EXPECT_EQ(fb->cursor, 5);
    EXPECT_EQ(fb->selection, std::set<wxString>{fb->directory_entries[4]});
    // Shift+Up from entry 3 (cursor 4) selects entries 2 and 3; on up to the
    // parent row the selection empties.
    key(WXK_UP);
    shift = true;
    key(WXK_UP);
    EXPECT_EQ(fb->selection, (std::set<wxString>{fb->directory_entries[2], fb->directory_entries[3]}));
    // From cursor 3 three presses reach the parent row; the other two check that it stays there.
    for (int i = 0; i < 5; ++i)
        key(WXK_UP);
    EXPECT_EQ(fb->cursor, 0);
    EXPECT_TRUE(fb->selection.empty());
    shift = false;
    ctrl = true;
    key(WXK_DOWN);
    EXPECT_EQ(fb->cursor, 1);
    EXPECT_TRUE(fb->selection.empty()) << "Ctrl moves the outline alone";
}

TEST_F(FileBrowser, RowsCursorReturnAndSpaceMapOneWayWhileScrolled)
{
    make_files(dir.path(), 100);
    fs::create_directory(dir.path() / "zz_folder");
    go(dir.path());
    const unsigned visible = fb->get_visible_button_count();
    // Guards the test itself: if all entries fitted on screen, the loop below would never scroll.
    ASSERT_LT(visible, 101u);
    for (int i = 0; i < 100; ++i) {
        key(WXK_DOWN);
        // Translates a position in the whole listing into an index into the row widgets, which
        // differ once the panel is scrolled.
        const int row = fb->row_of_cursor(fb->cursor);
        ASSERT_GE(row, 1) << "cursor " << fb->cursor << " is off screen";
        ASSERT_LT(row, static_cast<int>(visible));
        // What the outlined row shows is what Space selects.
        key(WXK_SPACE);
        ASSERT_EQ(fb->selection, std::set<wxString>{fb->file_buttons[row]->filename}) << "cursor " << fb->cursor;
    }
    // The loop left the cursor at 100, on the last file. This press makes it 101, which is entry
    // 100, the folder, since "zz" sorts after the "f" names.
    key(WXK_DOWN);
    EXPECT_EQ(fb->directory_entries[fb->cursor - 1], wx(dir.path() / "zz_folder"));
    key(WXK_RETURN);
    ASSERT_TRUE(kvl_test::wait_until([&] { return fb->apply_finished_listing(); }, 30s));
    EXPECT_EQ(fb->get_current_directory(), wx(dir.path() / "zz_folder"));
    key(WXK_BACK);
    ASSERT_TRUE(kvl_test::wait_until([&] { return fb->apply_finished_listing(); }, 30s));
    EXPECT_EQ(fb->get_current_directory(), wx(dir.path()));
    ctrl = true;
    key('a');
    // The 100 files and the folder; the parent row is not counted.
    EXPECT_EQ(fb->selection.size(), 101u);
}

TEST_F(FileBrowser, CtrlWheelStepsTheDetailGrade)
{
    EXPECT_EQ(fb->get_detail_grade(), 0);
    for (int i = 0; i < 3; ++i)
        fb->wheel(false, true);
    // One notch adds 0.1. Three give 0.3, still grade 0; the fourth reaches 0.4 and grade 1, and
    // eight reach 0.8 and grade 2. The tolerance absorbs the rounding of repeated float additions.
    EXPECT_NEAR(fb->detail_slider.getValue(), 0.3f, 1e-4);
    EXPECT_EQ(fb->get_detail_grade(), 0);
    fb->wheel(false, true);
    EXPECT_EQ(fb->get_detail_grade(), 1);
    for (int i = 0; i < 4; ++i)
        fb->wheel(false, true);
    EXPECT_EQ(fb->get_detail_grade(), 2);
    EXPECT_FLOAT_EQ(fb->file_buttons[0]->get_render_height(), 4.0f);
}

TEST_F(FileBrowser, ShortcutsAreBoundedAndUnique)
{
    EXPECT_EQ(fb->shortcut_items.size(), 1u) << "the home folder when none is stored";
    EXPECT_EQ(fb->shortcut_items[0]->filename, wxGetHomeDir());
    fb->add_shortcut(wxGetHomeDir());
    EXPECT_EQ(fb->shortcut_items.size(), 1u);
    for (int i = 0; i < 120; ++i)
        fb->add_shortcut(wxString::Format("/s/%d", i));
    // Home plus 120 paths would be 121. The ones past the limit are turned away rather than
    // pushing out old ones: "/s/0" is still there to be removed below.
    EXPECT_EQ(fb->shortcut_items.size(), 100u);
    fb->remove_shortcut("/s/0");
    EXPECT_EQ(fb->shortcut_items.size(), 99u);
    // The removal left 99, so there is room for this one; at the limit it would not be appended.
    fb->add_shortcut("");
    EXPECT_EQ(fb->shortcut_items.back()->display_name, "This PC");
}

TEST(FileBrowserItem, InformationLines)
{
    // Duration is frames / fps: 2250 / 25 = 90 s gives 01:30, and 180000 / 25 = 7200 s gives
    // 02:00:00, with hours. The single-frame picture shows neither rate nor duration, and sound
    // alone leaves only the slash and its codec.
    struct {
        uint64_t w, h, fps, frames;
        const char *video, *audio, *line;
    } cases[] = {
        {1920, 1080, 25, 90 * 25, "h264", "aac", "1920x1080 / 25 fps / 01:30 / h264/aac"},
        {1920, 1080, 25, 2 * 3600 * 25, "h264", "", "1920x1080 / 25 fps / 02:00:00 / h264"},
        {800, 600, 1, 1, "png", "", "800x600 / png"},
        {0, 0, 0, 0, "", "mp3", "/mp3"},
    };
    for (const auto& c : cases) {
        kvl_fileinfo f;
        f.width = c.w;
        f.height = c.h;
        f.fps = c.fps;
        f.frames = c.frames;
        f.video_codec = c.video;
        f.audio_codec = c.audio;
        EXPECT_EQ(kvl_filebrowseritem::info_line(f), c.line);
    }
    EXPECT_EQ(kvl_filebrowseritem::drag_text(1), " 1 File");
    EXPECT_EQ(kvl_filebrowseritem::drag_text(3), " 3 Files");
}

TEST_F(FileBrowser, DropsGoByTheTargetsType)
{
    std::ofstream(dir.path() / "a.mov") << "a";
    fs::create_directory(dir.path() / "to");
    go(dir.path());
    kvl_filebrowseritem& row = *fb->file_buttons[1];
    fb->add_to_selection(row.filename);

    auto* cell = new typed_target(26); // a playlist cell
    EXPECT_TRUE(row.drop_selection_on(*cell));
    EXPECT_EQ(cell->dropped, std::set<wxString>{row.filename});
    auto* other = new typed_target(kvl_wt::panel);
    EXPECT_FALSE(row.drop_selection_on(*other));

    // The bottom-left panel deletes, after the question (No unattended).
    auto* lower_left = new typed_target(kvl_wt::linksunten);
    // True means the target took the drop, not that anything was deleted: the file is still there
    // afterwards.
    EXPECT_TRUE(row.drop_selection_on(*lower_left));
    EXPECT_TRUE(fs::exists(dir.path() / "a.mov"));

    // A folder item moves what is dropped on it, once asked.
    int asked = 0;
    kvl_messagebox_hook = [&](const wxString&, const wxString&, long) {
        ++asked;
        return wxID_YES;
    };
    kvl_filebrowseritem* folder = nullptr;
    for (auto& b : fb->file_buttons)
        if (b->filename == wx(dir.path() / "to"))
            folder = b.get();
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(row.drop_selection_on(*folder));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(fs::exists(dir.path() / "to" / "a.mov"));
    // The targets were made with a bare new and are freed through the registry, so this has to
    // happen before TearDown destroys it.
    for (kvl_widget* w : {static_cast<kvl_widget*>(cell), static_cast<kvl_widget*>(other),
                          static_cast<kvl_widget*>(lower_left)})
        registry->delete_orphaned_widget(kvl_wptr<kvl_widget>(w));
}

TEST_F(FileBrowser, ItemsAskTheWorkerOnlyAboveGradeZero)
{
    std::ofstream(dir.path() / "a.mov") << "a";
    go(dir.path());
    kvl_filebrowseritem& row = *fb->file_buttons[1];
    row.check_fileinfo(); // what grades 1 and 2 do every frame
    // The request may be waiting or already answered by now. The sum is 1 either way, so the check
    // does not depend on the worker's speed.
    EXPECT_EQ(fb->worker->pending() + fb->worker->known(), 1u);
    // The item picks up the answer only when asked again, hence the repeated call inside the wait.
    ASSERT_TRUE(kvl_test::wait_until([&] {
        row.check_fileinfo();
        return row.fileinfo.valid == 1;
    }, 30s));
    EXPECT_FALSE(row.size_text.empty());
}

TEST_F(FileBrowser, NamesThatAreNoUtf8AreListedDroppedMovedAndRenamedByTheirBytes)
{
    // A Latin-1 name (an old camera's), a broken UTF-8 sequence, and a plain one.
    const std::string latin1 = "Caf\xe9 alt.png", broken = "bad\xc3(.png", plain = "ok.png";
    // In the first name 0xE9 announces a three-byte sequence but a space follows; in the second
    // 0xC3 needs a continuation byte and gets "(". Neither decodes as UTF-8. The differing bodies
    // show later which file was really touched.
    for (const auto& [name, body] : {std::pair{latin1, "latin1"}, {broken, "broken"}, {plain, "plain"}})
        std::ofstream(dir.path() / name) << body;
    fs::create_directory(dir.path() / "to");
    go(dir.path());
    ASSERT_EQ(fb->directory_entries.size(), 4u);
    std::set<std::string> bytes;
    for (const wxString& e : fb->directory_entries)
        bytes.insert(kvl_path_bytes(e));
    EXPECT_EQ(bytes, (std::set<std::string>{(dir.path() / latin1).string(), (dir.path() / broken).string(),
                                            (dir.path() / plain).string(), (dir.path() / "to").string()}));
    // Compares the bytes on disk, not the displayed text, and skips rows without a filename.
    const auto row_of = [&](const std::string& name) -> kvl_filebrowseritem* {
        for (auto& b : fb->file_buttons)
            if (!b->filename.empty() && kvl_path_bytes(b->filename) == (dir.path() / name).string())
                return b.get();
        return nullptr;
    };
    kvl_filebrowseritem* odd = row_of(latin1);
    ASSERT_NE(odd, nullptr) << "the Latin-1 name has no row";
    ASSERT_NE(row_of(broken), nullptr) << "the broken name has no row";
    // Shown as the toolkit's file-name conversion gives it.
    EXPECT_EQ(odd->display_name, wxString(latin1.c_str(), *wxConvFileName));
    // Only the odd byte depends on the conversion; the ASCII around it has to survive unchanged.
    EXPECT_TRUE(odd->display_name.StartsWith("Caf") && odd->display_name.EndsWith(" alt.png"));

    // Dropped on a place, the place gets the path of the very file.
    fb->add_to_selection(odd->filename);
    auto* place = new typed_target(13);
    EXPECT_TRUE(odd->drop_selection_on(*place));
    ASSERT_EQ(place->dropped.size(), 1u);
    EXPECT_EQ(kvl_path_bytes(*place->dropped.begin()), (dir.path() / latin1).string());
    registry->delete_orphaned_widget(kvl_wptr<kvl_widget>(place));
    fb->selection.clear();

    // Renamed and moved by their bytes.
    kvl_messagebox_hook = [](const wxString&, const wxString&, long) { return wxID_YES; };
    // The new name is given without an extension; the old ".png" is kept, which makes "Cafe.png".
    EXPECT_TRUE(kvl_fileops::rename_entries(wx(dir.path()), {odd->filename}, "Cafe"));
    EXPECT_EQ(kvl_test::file_bytes(dir.path() / "Cafe.png"), "latin1");
    // No listing was taken over since the rename, so the row found earlier still holds the broken
    // name's path.
    EXPECT_TRUE(kvl_fileops::move_into(row_of(broken)->filename, wx(dir.path() / "to")));
    EXPECT_EQ(kvl_test::file_bytes(dir.path() / "to" / broken), "broken");
    EXPECT_EQ(kvl_test::folder_names(dir.path()), (std::vector<std::string>{"Cafe.png", "ok.png", "to"}));
}
