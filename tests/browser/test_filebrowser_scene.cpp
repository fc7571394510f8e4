// The browser panel drawn on a real canvas and driven through the pointer
// path the main canvas uses: the wheel over its rows scrolls it and away from
// it does nothing, a row dragged onto another widget drops the selection by
// that widget's type, the drag shows its preview window after a moment, rows
// drawn at grade 0 ask the info worker nothing, a movie's information line
// is text on the row's own box, and files cut and pasted or dragged onto a
// folder on another file system move there, or stay and are told of.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>
#include <wx/event.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "browser/kvl_filebrowser.h"
#include "browser/kvl_filebrowseritem.h"
#include "browser_fixtures.h"
#include "support/kvl_test_tmpfs.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_eventreceiver.h"
#include "widgets/kvl_question.h"
#include "widgets/scene_fixture.h"

namespace fs = std::filesystem;
using browser_test::typed_target;
using browser_test::wx;

namespace {

class FileBrowserScene : public kvl_scenetest::scene {
protected:
    void SetUp() override
    {
        if (!scene_ready())
            return;
        ASSERT_NO_FATAL_FAILURE(use_interface_text());
        services.set(kvl_widget::fb, static_cast<kvl_filebrowser*>(nullptr));
        kvl_filebrowser::modifier_held = [](int) { return false; };
        {
            kvl_singleton_ref<kvl_config> c;
            c->setString("/filebrowser/", "lastpath", wx(folder.path()));
        }
        // More rows than the panel shows at any grade.
        for (int i = 0; i < 200; ++i)
            std::ofstream(folder.path() / ("clip" + std::to_string(1000 + i) + ".mov")) << "x";
        fb = std::make_unique<kvl_filebrowser>(wx(home.path() / "cache"));
        fb->set_detail_value(0);
        fb->change_directory(wx(folder.path()));
        ASSERT_TRUE(kvl_test::wait_until([&] { return fb->apply_finished_listing() || !fb->listing_pending(); }));
        draw();
    }
    void TearDown() override
    {
        if (fb)
            fb->on_activate(0);
        for (auto& t : targets)
            registry->delete_orphaned_widget(kvl_wptr<kvl_widget>(t.release()));
        fb.reset();
        kvl_filebrowser::modifier_held = nullptr;
        scene::TearDown();
    }

    // One frame with the panel drawn as its window's callback draws it: over
    // the left 200 pixels of the canvas, full height; the targets beside it.
    void draw()
    {
        kvl_widget::millis = kvl_widget::millis + 33;
        kvl_widget::millis_double = double(kvl_widget::millis.load());
        ++kvl_widget::framecounter;
        if (has_pin)
            pin();
        kvl_widget::invalidate_widget_glu_pickList();
        ImGui::NewFrame();
        glClear(GL_COLOR_BUFFER_BIT);
        interface_projection();
        {
            glmodelmatrixpusher keep(t_matrixpushertype::keep);
            fb->set_box(BBOX(0, 0, kvl_filebrowser::panel_units, kvl_filebrowser::panel_units * H / panel_px));
            fb->translate_pixelsize(wxRealPoint(0, 0));
            fb->scale_to_pixelsize(wxRealPoint(panel_px, H));
            fb->render_ui();
        }
        interface_projection();
        float y = H - 60.0f;
        for (auto& t : targets) {
            glmodelmatrixpusher keep(t_matrixpushertype::keep);
            t->set_box(BBOX(0, 0, 1, 1));
            t->translate_pixelsize(wxRealPoint(panel_px + 40, y));
            t->scale_to_pixelsize(wxRealPoint(100, 40));
            t->render();
            y -= 60;
        }
        kvl_widget::render_scene();
        // The window the panel draws in, and what it opens beside it.
        fb->render();
        ImGui::EndFrame();
    }
    // The centre of a row in canvas pixels (y up), from its picking extents.
    wxPoint centre_of(kvl_widget& w)
    {
        const BBOX e = w.getExtents();
        return wxPoint(int((e.x1 + e.x2) / 2), int((e.y1 + e.y2) / 2));
    }
    kvl_filebrowseritem& row(size_t i) { return *fb->file_buttons.at(i); }
    // The main canvas hands every mouse event to the receivers first.
    void wheel_notch(bool down)
    {
        wxMouseEvent e(wxEVT_MOUSEWHEEL);
        e.m_wheelRotation = down ? -120 : 120;
        e.m_wheelDelta = 120;
        kvl_mutual_exclusive_eventreceiver<wxMouseEvent>::forward_event(e);
        draw();
    }
    typed_target& add_target(kvl_wtype type)
    {
        targets.push_back(std::make_unique<typed_target>(type));
        return *targets.back();
    }

    static constexpr int panel_px = 200;
    kvl_test::temp_dir folder;
    std::unique_ptr<kvl_filebrowser> fb;
    std::vector<std::unique_ptr<typed_target>> targets;
};

} // namespace

TEST_F(FileBrowserScene, TheWheelOverTheRowsScrollsAndAwayFromThemDoesNothing)
{
    ASSERT_GT(fb->file_buttons.size(), 3u);
    const wxPoint over = centre_of(row(2));
    hover(over.x, over.y);
    draw();
    const int32_t top = fb->first_entry;
    for (int i = 0; i < 5; ++i)
        wheel_notch(true);
    EXPECT_GT(fb->first_entry, top) << "five notches down over the rows did not scroll";
    const int32_t scrolled = fb->first_entry;
    for (int i = 0; i < 5; ++i)
        wheel_notch(false);
    EXPECT_LT(fb->first_entry, scrolled) << "five notches up did not scroll back";

    // The pointer beside the panel: the wheel belongs to whatever is there.
    hover(panel_px + 150, H / 2);
    for (int i = 0; i < 30; ++i) // the scroll glides to where the notches sent it
        draw();
    const int32_t before = fb->first_entry;
    for (int i = 0; i < 5; ++i)
        wheel_notch(true);
    EXPECT_EQ(fb->first_entry, before);
}

TEST_F(FileBrowserScene, ARowDraggedOntoAWidgetDropsTheSelectionByTheWidgetsType)
{
    struct case_row {
        const char* what;
        kvl_wtype type;
        bool takes;
    };
    const case_row cases[] = {
        {"a playlist cell", 26, true},
        {"a plain panel", kvl_wt::panel, false},
    };
    for (const case_row& c : cases)
        add_target(c.type);
    draw();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        kvl_filebrowseritem& r = row(1 + i);
        const wxString file = r.filename;
        const wxPoint from = centre_of(r), to = centre_of(*targets[i]);
        press(from.x, from.y);
        release();
        draw();
        press(from.x, from.y);
        draw();
        drag((from.x + to.x) / 2, (from.y + to.y) / 2);
        draw();
        drag(to.x, to.y);
        draw();
        release();
        draw();
        if (cases[i].takes)
            EXPECT_EQ(targets[i]->dropped, std::set<wxString>{file});
        else
            EXPECT_TRUE(targets[i]->dropped.empty());
        fb->selection.clear();
    }
}

TEST_F(FileBrowserScene, ADragShowsHowManyFilesItCarriesAfterAMoment)
{
    kvl_filebrowseritem& r = row(1);
    const wxPoint from = centre_of(r);
    press(from.x, from.y);
    release();
    draw();
    press(from.x, from.y);
    ImGuiIO& io = ImGui::GetIO();
    const auto preview_shown = [&] {
        const ImGuiWindow* w = ImGui::FindWindowByName("##FileBrowserItemDuringDrag");
        return w && w->Active;
    };
    // ImGui sees the button down from the next frame on; the preview waits
    // for it to have been held a moment.
    io.MouseDown[0] = true;
    draw();
    drag(from.x + 60, from.y);
    io.MouseDown[0] = true;
    draw();
    EXPECT_FALSE(preview_shown()) << "the preview came at once";
    for (int i = 0; i < 30 && !preview_shown(); ++i) {
        io.MouseDown[0] = true;
        drag(from.x + 60 + i, from.y);
        draw();
    }
    EXPECT_TRUE(preview_shown()) << "no preview while the row was dragged";
    io.MouseDown[0] = false;
    release();
    draw();
}

TEST_F(FileBrowserScene, RowsAtGradeZeroAskTheWorkerNothing)
{
    for (int i = 0; i < 5; ++i)
        draw();
    EXPECT_EQ(fb->worker->pending() + fb->worker->known(), 0u) << "grade 0 asked for file information";
    fb->set_detail_value(0.5f); // grade 1
    draw();
    EXPECT_GT(fb->worker->pending() + fb->worker->known(), 0u) << "grade 1 asked for nothing";
}

TEST_F(FileBrowserScene, AMoviesInformationLineIsTextOnTheRowsBoxAtGradesOneAndTwo)
{
    BROWSER_NUMBERED_MOVIE(movie, 4);
    kvl_test::temp_dir known;
    fs::copy_file(movie, known.path() / "known.mp4");
    fb->change_directory(wx(known.path()));
    ASSERT_TRUE(kvl_test::wait_until([&] { return fb->apply_finished_listing() || !fb->listing_pending(); }));
    struct case_row {
        const char* what;
        float detail;
    };
    const case_row cases[] = {{"grade 1", 0.5f}, {"grade 2", 1.0f}};
    for (const case_row& c : cases) {
        SCOPED_TRACE(c.what);
        fb->set_detail_value(c.detail);
        draw();
        ASSERT_EQ(row(1).filename, wx(known.path() / "known.mp4"));
        ASSERT_TRUE(kvl_test::wait_until([&] {
            draw();
            return row(1).fileinfo.valid == 1;
        })) << "the worker gave no information for the movie";
        draw();
        EXPECT_TRUE(row(1).info_text.StartsWith("64x48 / 2 fps / 00:04")) << row(1).info_text;
        // The ".." row above is one plain box of the same height: the movie's
        // row is the next band of that height below it, its information line
        // the lower half of the band.
        const BBOX above = row(0).getExtents().ordered();
        const float step = above.y2 - above.y1;
        ASSERT_GT(step, 8.0f);
        const int x1 = int(above.x1) + 2, x2 = int(above.x2) - 2;
        const int y1 = int(above.y1 - step) + 2, y2 = int(above.y1 - step * 0.5f) - 1;
        ASSERT_GT(x2 - x1, 20);
        ASSERT_GT(y2, y1);
        const std::vector<uint8_t> px = kvl_test::read_pixels(x1, y1, x2 - x1, y2 - y1);
        // Between and around its letters the line shows the row's own box.
        int white = 0, dark = 0, ink = 0;
        for (size_t i = 0; i + 3 < px.size(); i += 4) {
            const int lo = std::min({px[i], px[i + 1], px[i + 2]}), hi = std::max({px[i], px[i + 1], px[i + 2]});
            white += lo >= 250;
            dark += hi < 110;
            ink += lo >= 150;
        }
        const int n = int(px.size() / 4);
        EXPECT_GT(dark, n / 5) << "the information line's box is not the row's dark box (" << white << " of " << n
                               << " pixels white)";
        EXPECT_GT(ink, 20) << "no text on the information line";
    }
}

TEST_F(FileBrowserScene, PasteAndDragMoveOntoAFolderOnAnotherFileSystemOrKeepTheFileAndTell)
{
    kvl_test::temp_dir here;
    // The stick holds the small files, not the big one.
    KVL_PRIVATE_TMPFS(usb, "256k", here.path() / "usb");
    std::ofstream(here.path() / "a_dragged.mov") << "dragged";
    std::ofstream(here.path() / "b_pasted.mov") << "pasted";
    const std::string big(1024 * 1024, 'x');
    std::ofstream(here.path() / "c_big.mov") << big;
    std::vector<std::string> told;
    kvl_messagebox_hook = [&](const wxString& message, const wxString&, long style) {
        told.push_back(message.utf8_string());
        return style == wxOK ? wxID_OK : wxID_YES;
    };
    struct hook_reset {
        ~hook_reset() { kvl_messagebox_hook = nullptr; }
    } reset;
    // The scene's own pass over the widgets, at the end of a draw, may take
    // the listing over; its rows follow at the next draw.
    const auto listed = [&] {
        const bool done = kvl_test::wait_until([&] {
            draw();
            return !fb->listing_pending();
        });
        draw();
        return done;
    };
    const auto row_of = [&](const char* name) -> kvl_filebrowseritem& {
        for (auto& r : fb->file_buttons)
            if (r->filename == wx(here.path() / name))
                return *r;
        ADD_FAILURE() << "no row for " << name;
        return *fb->file_buttons.at(0);
    };
    const auto command = [](kvl_filebrowseritem& r, int id) {
        wxCommandEvent e(wxEVT_MENU, id);
        r.ProcessEvent(e);
    };
    fb->change_directory(wx(here.path()));
    ASSERT_TRUE(listed());
    ASSERT_TRUE(row_of("usb").is_directory());

    // Dragged onto the stick's row and answered Yes.
    {
        kvl_filebrowseritem& from = row_of("a_dragged.mov");
        const wxPoint a = centre_of(from), b = centre_of(row_of("usb"));
        press(a.x, a.y);
        release();
        draw();
        press(a.x, a.y);
        draw();
        drag(a.x, (a.y + b.y) / 2);
        draw();
        drag(b.x, b.y);
        draw();
        release();
        draw();
        fb->selection.clear();
    }
    ASSERT_TRUE(listed());
    EXPECT_EQ(kvl_test::file_bytes(usb.path() / "a_dragged.mov"), "dragged");
    EXPECT_FALSE(fs::exists(here.path() / "a_dragged.mov"));

    // Cut and Paste on the stick's row.
    command(row_of("b_pasted.mov"), kvl_filebrowseritem::id_cut);
    command(row_of("usb"), kvl_filebrowseritem::id_paste);
    ASSERT_TRUE(listed());
    EXPECT_EQ(kvl_test::file_bytes(usb.path() / "b_pasted.mov"), "pasted");
    EXPECT_FALSE(fs::exists(here.path() / "b_pasted.mov"));
    EXPECT_TRUE(fb->clipboard.empty());
    fb->selection.clear();

    // One that does not fit stays, is told of and stays on the clipboard.
    command(row_of("c_big.mov"), kvl_filebrowseritem::id_cut);
    command(row_of("usb"), kvl_filebrowseritem::id_paste);
    ASSERT_TRUE(listed());
    EXPECT_EQ(kvl_test::file_bytes(here.path() / "c_big.mov"), big);
    EXPECT_FALSE(fs::exists(usb.path() / "c_big.mov"));
    EXPECT_EQ(fb->clipboard, std::set<wxString>{wx(here.path() / "c_big.mov")});
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back().rfind("S041: ", 0), 0u) << told.back();
    EXPECT_NE(told.back().find("c_big.mov"), std::string::npos) << told.back();
    EXPECT_EQ(std::count_if(told.begin(), told.end(), [](const std::string& t) { return t.rfind("S04", 0) == 0; }),
              1)
        << "a move that went was reported as failed";
}
