// The running program's playlist tab as an operator uses it: the grid is
// drawn on the canvas; the Playlist menu's wizard fills a cell, which a drag
// moves; Print and Export write their files through the file dialogs, and
// Import reads a table back into the grid.
#include "program_fixture.h"

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace kvl_program_test {
namespace {

// The Playlist menu and its items (separators are skipped).
constexpr int playlist_menu = 3;
constexpr int item_wizard = 5;
constexpr int item_print = 6;
constexpr int item_export = 7;
constexpr int item_import = 8;
// An empty cell's grey, a clip trigger's green, each maybe shaded by 0.95.
const kvl_test::rgba empty_grey{114, 114, 114, 255};
const kvl_test::rgba trigger_green{34, 145, 66, 255};
constexpr int shade_tolerance = 8;

// The largest patch of a colour on the canvas; none when it is missing.
std::optional<pixel_box> largest(const kvl_test::screen_picture& s, const kvl_test::rgba& colour)
{
    std::optional<pixel_box> best;
    for (const pixel_box& b : patches(s, [&](const kvl_test::rgba& c) { return near(c, colour, shade_tolerance); }))
        if (!best || b.n > best->n)
            best = b;
    return best;
}

// A file the program wrote under one of the folders, found by name.
std::optional<fs::path> written(const std::vector<fs::path>& folders, const std::string& name)
{
    for (const fs::path& f : folders)
        if (fs::exists(f / name))
            return f / name;
    return std::nullopt;
}

std::string bytes_of(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST_F(ProgramStart, ThePlaylistTabDrawsItsGridAndItsMenuFillsPrintsAndExportsIt)
{
    // A bank of one place: the wizard's defaults make one trigger.
    write_configuration(home.path(),
                        "<stability loglevel=\"0\"/><windows><misc><editor last_active_tab=\"1\"/>"
                        "<preload cols=\"1\" rows=\"1\"/><playlistgrid cols=\"3\" cues=\"5\"/></misc></windows>");
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());

    // The grid: grey cells, no trigger yet.
    std::optional<pixel_box> grey, green;
    {
        kvl_test::display_lock exclusive;
        const kvl_test::screen_picture canvas = grab_canvas(p);
        grey = largest(canvas, empty_grey);
        green = largest(canvas, trigger_green);
    }
    ASSERT_TRUE(grey) << "no grey cell on the playlist tab";
    EXPECT_GT(grey->n, 100);
    EXPECT_FALSE(green) << "a trigger before the wizard ran";

    // The wizard with its defaults: one trigger at the first cell.
    bool picked = false;
    for (int attempt = 0; attempt < 5 && !picked; ++attempt) {
        kvl_test::display_lock exclusive;
        picked = pick_menu_item(disp.d, p, playlist_menu, item_wizard);
    }
    ASSERT_TRUE(picked);
    const char* wizard_title = "Playlist Creation Wizard";
    const Window wizard = wait_for_window(disp.d, run.pid(), wizard_title, 20s);
    ASSERT_TRUE(wizard) << "the wizard did not open";
    // Create has the focus: Return confirms the form as it stands.
    for (int attempt = 0; attempt < 5 && find_window(disp.d, run.pid(), wizard_title); ++attempt) {
        {
            kvl_test::display_lock exclusive;
            press_keys(disp.d, wizard, {XK_Return});
        }
        for (int i = 0; i < 40 && find_window(disp.d, run.pid(), wizard_title); ++i)
            std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(find_window(disp.d, run.pid(), wizard_title)) << "the wizard did not close";
    frames_after_input(p);
    ASSERT_TRUE(kvl_test::wait_until(
        [&] {
            kvl_test::display_lock exclusive;
            const kvl_test::screen_picture c = grab_canvas(p);
            green = largest(c, trigger_green);
            if (std::getenv("PL3_DUMP")) {
                std::vector<uint8_t> b;
                for (int y = c.h - 1; y >= 0; --y)
                    for (int x = 0; x < c.w; ++x) {
                        const auto q = c.at(x, y);
                        b.insert(b.end(), {q.r, q.g, q.b, 255});
                    }
                kvl_test::write_png(std::getenv("PL3_DUMP"), b, c.w, c.h);
            }
            return green.has_value() && green->n > 50;
        },
        20s))
        << "the wizard's trigger is not drawn";

    const pixel_box before = *green;

    // A drag one cell to the right moves the trigger there.
    const int cell_w = before.x2 - before.x1 + 1;
    {
        kvl_test::display_lock exclusive;
        ASSERT_TRUE(drag_canvas(p, before.cx(), before.cy(), before.cx() + cell_w + 4, before.cy()));
    }
    frames_after_input(p);
    ASSERT_TRUE(kvl_test::wait_until(
        [&] {
            kvl_test::display_lock exclusive;
            green = largest(grab_canvas(p), trigger_green);
            return green && green->x1 > before.x2;
        },
        20s))
        << "the dragged trigger did not move right";

    // Print and Export answer their dialogs as they stand: the files land
    // in the dialogs' folder, the program's or the home.
    const std::vector<fs::path> folders = {kvl_test::program_path().parent_path(), home.path()};
    for (const auto& f : folders) {
        fs::remove(f / "KorvalithPlaylist.htm");
        fs::remove(f / "CSV_Export.csv");
    }
    ASSERT_TRUE(file_dialog_from_menu(p, run.pid(), playlist_menu, item_print, "HTML File"));
    ASSERT_TRUE(answer_file_dialog(disp.d, run.pid(), "HTML File", XK_s));
    std::optional<fs::path> page;
    ASSERT_TRUE(kvl_test::wait_until([&] { return (page = written(folders, "KorvalithPlaylist.htm")).has_value(); },
                                     20s));
    const std::string html = bytes_of(*page);
    fs::remove(*page);
    EXPECT_EQ(html.rfind("<meta charset=\"utf-8\">", 0), 0u);
    size_t cells = 0, coloured = 0;
    for (size_t at = html.find("<td bgcolor=\"#"); at != std::string::npos; at = html.find("<td bgcolor=\"#", at + 1)) {
        ++cells;
        coloured += html.compare(at + std::strlen("<td bgcolor=\"#"), 6, "727272") != 0;
    }
    EXPECT_EQ(cells, 5u * 4u) << html;
    EXPECT_EQ(coloured, 1u) << "the trigger's cell on its colour: " << html;

    ASSERT_TRUE(file_dialog_from_menu(p, run.pid(), playlist_menu, item_export, "Export File"));
    ASSERT_TRUE(answer_file_dialog(disp.d, run.pid(), "Export File", XK_s));
    std::optional<fs::path> csv;
    ASSERT_TRUE(kvl_test::wait_until([&] { return (csv = written(folders, "CSV_Export.csv")).has_value(); }, 20s));
    const std::string table = bytes_of(*csv);
    EXPECT_EQ(table.rfind("0,0,2,4\n", 0), 0u) << table;

    // Import reads the file back from the same place: a text for the
    // bottom-right cell makes a trigger there.
    std::ofstream(*csv, std::ios::binary) << "2,4,2,4\n\"Fin\"\n";
    ASSERT_TRUE(file_dialog_from_menu(p, run.pid(), playlist_menu, item_import, "Import File"));
    ASSERT_TRUE(answer_file_dialog(disp.d, run.pid(), "Import File", XK_o));
    frames_after_input(p);
    std::vector<pixel_box> triggers;
    EXPECT_TRUE(kvl_test::wait_until(
        [&] {
            kvl_test::display_lock exclusive;
            triggers = patches(grab_canvas(p), [](const kvl_test::rgba& c) {
                return near(c, trigger_green, shade_tolerance);
            });
            return std::count_if(triggers.begin(), triggers.end(), [&](const pixel_box& b) {
                       return b.n > 50 && b.y1 > before.y2 && b.x1 > before.x2;
                   }) > 0;
        },
        20s))
        << "no imported trigger below and right of the first row";
    fs::remove(*csv);
    EXPECT_EQ(run.terminate(), 0);
}

} // namespace kvl_program_test
