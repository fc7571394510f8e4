// The application's answers to the whole system: output, render and result
// sizes against the output window's state and the configuration, the Capture
// menu's switches, and the window title with its branding and saved mark.
#include "app/kvl_app_queries.h"

#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_rendersize.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/menu.h>

#include <fstream>
#include <optional>
#include <string>

namespace {

// The size hook is handed no window, so the frame it reports on has to live outside the fixture.
// Null stands for no output window, and that is the state before and after each test.
wxFrame* g_outframe = nullptr;

// Stands in for the application's own hook. It passes on whatever frame is current, so the real
// decision about absent, hidden and shown windows is exercised, and its answer goes back
// unchanged.
bool test_output_window_size(int* w, int* h)
{
    return kvl_app_queries::shown_output_size(g_outframe, w, h);
}

class AppQueries : public ::testing::Test {
protected:
    void SetUp() override { kvl_output_window_size_hook = &test_output_window_size; }
    void TearDown() override
    {
        // The hook goes first, so no size query can reach the frame while it is being destroyed.
        kvl_output_window_size_hook = nullptr;
        if (g_outframe)
            g_outframe->Destroy();
        g_outframe = nullptr;
        // wxWidgets deletes a top-level window only once events are processed, so Destroy alone
        // would leave the frame alive into the next test.
        kvl_test::pump_events();
    }
    // Declared before cfg, so it is constructed earlier and destroyed later: the settings object
    // never outlives the temporary home.
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg; // held: the last reference would drop the settings
};

TEST_F(AppQueries, SizesFollowTheOutputWindowAndTheConfiguration)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display");
    enum class window { none, hidden, shown };
    struct row {
        const char* name;
        window win;
        // An empty value does not leave the setting unset: the loop then writes 640 by 360.
        std::optional<std::pair<long, long>> configured_out; // sizeX, sizeY; default when none
        // An empty value turns the switch off but still writes 320 by 240, so a query that ignored
        // the switch would return a size no row expects.
        std::optional<std::pair<long, long>> own_render;     // rendersizeX, Y with use_different_rendersize
        int out_w, out_h, render_w, render_h;
    };
    // The third row shows which source wins: 800 by 450 is configured, yet the shown frame's 320
    // by 200 is expected for output and render alike. In the last row 0 by -3 passes through as
    // the output size, while the render size is raised to 1 by 1.
    const row rows[] = {
        {"no window, defaults", window::none, {}, {}, 640, 360, 640, 360},
        {"hidden window gives the configured size",
         window::hidden,
         std::pair{800L, 450L},
         {},
         800,
         450,
         800,
         450},
        {"shown window gives its client size", window::shown, std::pair{800L, 450L}, {}, 320, 200, 320, 200},
        {"own render size", window::shown, {}, std::pair{1920L, 1080L}, 320, 200, 1920, 1080},
        {"own render size of zero becomes 1", window::shown, {}, std::pair{0L, -5L}, 320, 200, 1, 1},
        {"output size has no lower bound, render size does",
         window::hidden,
         std::pair{0L, -3L},
         {},
         0,
         -3,
         1,
         1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row writes all five settings, because the configuration persists across the loop
        // and a value from the row before would otherwise leak in.
        cfg->setLong("/windows/out/", "sizeX", r.configured_out ? r.configured_out->first : 640);
        cfg->setLong("/windows/out/", "sizeY", r.configured_out ? r.configured_out->second : 360);
        cfg->setLong("/windows/out/", "use_different_rendersize", r.own_render ? 1 : 0);
        cfg->setLong("/windows/out/", "rendersizeX", r.own_render ? r.own_render->first : 320);
        cfg->setLong("/windows/out/", "rendersizeY", r.own_render ? r.own_render->second : 240);
        if (r.win != window::none) {
            g_outframe = new wxFrame(nullptr, wxID_ANY, "output");
            // The client area is set rather than the outer size, so borders and title bar don't
            // enter into the expected 320 by 200.
            g_outframe->SetClientSize(320, 200);
            g_outframe->Show(r.win == window::shown);
            // Showing and sizing may take effect only through events, so they get a moment before
            // the size is asked for.
            kvl_test::pump_events(std::chrono::milliseconds(50));
        }
        // No row expects -100, so an output query that left its arguments untouched would fail
        // here.
        int w = -100, h = -100;
        kvl_get_out_win_size(&w, &h);
        EXPECT_EQ(w, r.out_w);
        EXPECT_EQ(h, r.out_h);
        kvl_get_render_size(&w, &h);
        EXPECT_EQ(w, r.render_w);
        EXPECT_EQ(h, r.render_h);
        // The result size has no columns of its own: it must equal the render size in every row.
        kvl_get_result_size(&w, &h);
        EXPECT_EQ(w, r.render_w);
        EXPECT_EQ(h, r.render_h);
        if (g_outframe) {
            // The frame goes before the next row starts, since that row overwrites the pointer and
            // would lose it.
            g_outframe->Destroy();
            g_outframe = nullptr;
            kvl_test::pump_events();
        }
    }
    // Starts at zero so that the expected 1.0 by 1.0 must have been written by the call.
    wxRealPoint extent(0, 0);
    kvl_get_render_size_texcoordinates(extent);
    EXPECT_EQ(extent, wxRealPoint(1.0, 1.0));
}

TEST_F(AppQueries, CaptureSwitchesReadTheCaptureMenu)
{
    struct row {
        const char* name;
        bool menu, with_items, fixed_times, before_keystone;
        bool realtime, want_before_keystone;
    };
    // The first and last rows pin the fallbacks, which differ: without a menu the answers are
    // false and true, with a menu lacking the items they are true and false. With the items
    // present, real time is the opposite of the fixed frame times tick.
    const row rows[] = {
        {"no Capture menu yet", false, false, false, false, false, true},
        {"as built", true, true, false, true, true, true},
        {"fixed frame times, after keystone", true, true, true, false, false, false},
        {"a menu without the items", true, false, false, false, true, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A menu is built in place for each row, so no tick carries over, and it lives until the
        // end of the iteration, which keeps the pointer taken below valid.
        std::optional<wxMenu> menu;
        if (r.menu) {
            menu.emplace();
            if (r.with_items) {
                menu->AppendCheckItem(kvl_capture_fixed_frame_times_id, "Record in fixed frame times");
                menu->AppendCheckItem(kvl_capture_before_keystone_id, "Record before keystone");
                menu->Check(kvl_capture_fixed_frame_times_id, r.fixed_times);
                menu->Check(kvl_capture_before_keystone_id, r.before_keystone);
            }
        }
        const wxMenu* m = menu ? &*menu : nullptr;
        EXPECT_EQ(kvl_app_queries::render_in_realtime(m), r.realtime);
        EXPECT_EQ(kvl_app_queries::render_before_keystone(m), r.want_before_keystone);
    }
}

TEST_F(AppQueries, TitleCarriesBrandingAndTheLastFile)
{
    // The test's resource folder holds no branding.txt.
    struct row {
        bool partner;
        const char* file;
        const char* title;
    };
    // The plain title puts two blanks before the file and the partner title one. The blanks stay
    // when the file is empty.
    const row rows[] = {
        {false, "", "Korvalith Arbelline 6.0.10  "},
        {false, "/shows/gala.kvl", "Korvalith Arbelline 6.0.10  /shows/gala.kvl"},
        {true, "/shows/gala.kvl", "Brindle:Pace by Korvalith v6.0.10 /shows/gala.kvl"},
        {true, "", "Brindle:Pace by Korvalith v6.0.10 "},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.title);
        cfg->setBool("/windows/branding", "tarn_mesa_branding", r.partner);
        EXPECT_EQ(kvl_app_queries::app_title(wxString::FromUTF8(r.file)).utf8_string(), r.title);
    }
}

TEST_F(AppQueries, SavedMarkEndsTheTitleOnceStartUpIsOver)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display");
    cfg->setBool("/windows/branding", "tarn_mesa_branding", false);
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "before");
    struct row {
        bool starting;
        bool saved;
        const char* title;
    };
    // The start-up row must come first: it expects the frame's initial title to be left alone, and
    // the later rows replace it. The mark is a star when unsaved and a blank when saved, so both
    // titles have the same length.
    const row rows[] = {
        {true, false, "before"},
        {false, false, "Korvalith Arbelline 6.0.10  /a.kvl*"},
        {false, true, "Korvalith Arbelline 6.0.10  /a.kvl "},
    };
    // The flag is shared by the whole process, so its value is put back after the loop for the
    // tests that follow.
    const uint8_t starting_before = kvl_frameclock::startingup;
    for (const row& r : rows) {
        SCOPED_TRACE(r.title);
        kvl_frameclock::startingup = r.starting;
        kvl_app_queries::set_saved_title(frame, "/a.kvl", r.saved);
        EXPECT_EQ(frame->GetTitle().utf8_string(), r.title);
    }
    kvl_frameclock::startingup = starting_before;
    frame->Destroy();
    kvl_test::pump_events();
}

TEST_F(AppQueries, BrandingFileMustHoldExactlyThePartnerWord)
{
    kvl_test::temp_dir dir;
    struct row {
        const char* name;
        // A std::string, because the UTF-16 row contains zero bytes. Its explicit length of 20 is
        // two bytes of mark plus nine characters of two bytes each; without it the text would end
        // after the first letter.
        std::string bytes;
        bool recognised;
    };
    const row rows[] = {
        {"the word", "tarn_mesa", true},
        {"UTF-8 with byte-order mark", "\xEF\xBB\xBFtarn_mesa", true},
        {"UTF-16 little endian", std::string("\xFF\xFEt\0a\0r\0n\0_\0m\0e\0s\0a\0", 20), true},
        {"with a line break", "tarn_mesa\n", false},
        {"with a blank", " tarn_mesa", false},
        {"another word", "tarn", false},
        {"empty", "", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Reading a file with the partner word switches this setting on, so it is cleared before
        // each row; otherwise a rejected file would seem recognised after an accepted one.
        cfg->setBool("/windows/branding", "tarn_mesa_branding", false);
        const auto path = dir.path() / "branding.txt";
        // The temporary stream closes at the end of the statement, so the bytes are written before
        // the file is read. Opening it also empties the previous row's content, and binary mode
        // keeps the line break as given.
        std::ofstream(path, std::ios::binary) << r.bytes;
        const wxString word = kvl_app_queries::branding_of_file(wxString::FromUTF8(path.string()));
        EXPECT_EQ(word, r.recognised ? "tarn_mesa" : "");
        EXPECT_EQ(cfg->getBool("/windows/branding", "tarn_mesa_branding", false), r.recognised);
    }
    // A file that does not exist gives the same empty word as one that is not recognised.
    EXPECT_EQ(kvl_app_queries::branding_of_file(wxString::FromUTF8((dir.path() / "none.txt").string())), "");
}

} // namespace
