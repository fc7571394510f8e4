// The media browser as an operator meets it: the collapsed "File Browser"
// window at the top of the editor's right half opens with a click on its
// arrow, lists the folder it was left in and fills the thumbnails in; the
// mouse wheel over its rows scrolls it; a folder of 10 000 files opens and
// scrolls while the output keeps drawing; a picture whose name is no UTF-8
// is listed, dragged onto a place and saved with the show, which opens it
// again; Cut and Paste onto a folder on another file system moves the file
// there, or, when it does not fit, keeps it, says so and keeps it on the
// clipboard; a drag onto that folder answered Yes moves the file, or keeps it
// and tells the operator in a box; a picture rewritten at the same size in the
// same second gets its new thumbnail at the next start.
#include "program/program_fixture.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "support/kvl_test_displaylock.h"
#include "support/kvl_test_screen_pixels.h"
#include "support/kvl_test_tmpfs.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace kvl_program_test;

namespace {

const kvl_test::rgba red{230, 20, 20, 255};

bool reddish(const kvl_test::rgba& c)
{
    return near(c, red, 40);
}

// The red patches of the canvas's right half (the browser's rows and their
// thumbnails live there).
std::vector<pixel_box> red_patches_right(const kvl_test::screen_picture& s)
{
    std::vector<pixel_box> out;
    for (const pixel_box& b : patches(s, reddish))
        if (b.x1 > s.w / 2 && b.n > 40)
            out.push_back(b);
    return out;
}

// A 24-bit BMP of w x h pixels of one colour (w a multiple of 4), written by
// hand: any colour gives a file of the same size.
std::string solid_bmp(int w, int h, const kvl_test::rgba& c)
{
    const uint32_t pixels = uint32_t(w) * uint32_t(h) * 3, header = 14 + 40;
    std::string b;
    const auto u16 = [&](uint32_t v) { b += char(v & 0xff), b += char((v >> 8) & 0xff); };
    const auto u32 = [&](uint32_t v) { u16(v & 0xffff), u16(v >> 16); };
    b += "BM";
    u32(header + pixels), u32(0), u32(header);
    u32(40), u32(uint32_t(w)), u32(uint32_t(h)), u16(1), u16(24), u32(0), u32(pixels), u32(2835), u32(2835),
        u32(0), u32(0);
    for (uint32_t i = 0; i < pixels / 3; ++i)
        b += char(c.b), b += char(c.g), b += char(c.r);
    return b;
}

// The main window wide enough for the browser's rows and the output out of
// its way.
const std::string wide_windows =
    "<windows><main posX=\"0\" posY=\"0\" sizeX=\"1900\" sizeY=\"1040\"/><out sizeX=\"320\" "
    "sizeY=\"180\" posX=\"1560\" posY=\"860\"/></windows>";

} // namespace

class ProgramBrowser : public ProgramStart {
protected:
    // Starts the program left in `folder` at the thumbnail grade and opens the
    // browser with a click on its title bar's arrow; the canvas afterwards.
    // With a log path, the program's standard error goes there.
    // At a loglevel above 0 the program's questions are shown.
    kvl_test::screen_picture start_open(program_run*& run, started_program& p, const fs::path& folder,
                                        const std::string& more_configuration = "", const fs::path& log = {},
                                        int loglevel = 0)
    {
        write_configuration(home.path(), "<stability loglevel=\"" + std::to_string(loglevel) +
                                             "\"/><filebrowser lastpath=\"" + folder.string() +
                                             "\" detail_slider_value=\"1\"/>" + more_configuration);
        run = new program_run(home, log);
        wait_for_first_frame(disp.d, *run, p);
        if (HasFatalFailure())
            return {};
        kvl_test::display_lock exclusive;
        kvl_test::screen_picture closed = grab_canvas(p);
        if (closed.w == 0)
            return {};
        // The collapsed window's title bar is the first of the right half.
        const int arrow_x = closed.w / 2 + 17, arrow_y = 9;
        if (!click_canvas(p, arrow_x, arrow_y))
            return {};
        return settled_canvas(p);
    }
    // The browser's thumbnail of that colour, once shown; nothing when it
    // never showed.
    std::optional<pixel_box> thumbnail(started_program& p, const kvl_test::rgba& colour)
    {
        for (int look = 0; look < 50; ++look) {
            kvl_test::display_lock exclusive;
            const kvl_test::screen_picture now = grab_canvas(p);
            for (const pixel_box& b : patches(now, [&](const kvl_test::rgba& c) { return near(c, colour, 40); }))
                if (b.x1 > now.w / 2 && b.n > 40)
                    return b;
        }
        return std::nullopt;
    }
    // Writes `file` until its file system is full.
    static void fill_up(const fs::path& file)
    {
        std::ofstream filler(file, std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
    }
    // The canvas once two looks in a row agree (the listing and the worker
    // fill the rows over some frames). The caller holds the display lock.
    kvl_test::screen_picture settled_canvas(started_program& p)
    {
        kvl_test::screen_picture last = grab_canvas(p);
        for (int look = 0; look < 30; ++look) {
            kvl_test::screen_picture now = grab_canvas(p);
            if (now.w > 0 && pixels_differing(last, now) == 0)
                return now;
            last = std::move(now);
        }
        return last;
    }
};

TEST_F(ProgramBrowser, OpensListsTheFolderAndFillsTheThumbnailsIn)
{
    const fs::path media = home.path() / "media";
    fs::create_directories(media);
    ASSERT_TRUE(write_solid_png(media / "red.png", 64, 36, red));
    program_run* run = nullptr;
    started_program p;
    kvl_test::screen_picture closed_canvas;
    const kvl_test::screen_picture open = start_open(run, p, media);
    std::unique_ptr<program_run> owner(run);
    ASSERT_GT(open.w, 0) << "the canvas could not be read";
    // The thumbnail comes from the worker a few frames later.
    bool thumbnail = false;
    for (int look = 0; look < 50 && !thumbnail; ++look) {
        kvl_test::display_lock exclusive;
        thumbnail = !red_patches_right(grab_canvas(p)).empty();
    }
    EXPECT_TRUE(thumbnail) << "no red thumbnail appeared in the browser";
    EXPECT_EQ(owner->terminate(), 0);
}

TEST_F(ProgramBrowser, TenThousandFilesOpenWhileTheOutputKeepsDrawing)
{
    const fs::path big = home.path() / "big";
    fs::create_directories(big);
    for (int i = 0; i < 10000; ++i)
        std::ofstream(big / ("clip_" + std::to_string(i) + ".mov"));
    write_configuration(home.path(), "<stability loglevel=\"0\"/><filebrowser lastpath=\"" + big.string() +
                                         "\" detail_slider_value=\"1\"/>");
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    damage_counter output(disp.d, p.windows.output);
    ASSERT_TRUE(output.ok());
    kvl_test::display_lock exclusive;
    const kvl_test::screen_picture closed = settled_canvas(p);
    ASSERT_GT(closed.w, 0);
    output.count_for(0ms);
    ASSERT_TRUE(click_canvas(p, closed.w / 2 + 17, 9)) << "the click missed the browser's title bar";
    // Opening draws 10 000 entries' rows (and their first thumbnails requests)
    // while the output goes on.
    EXPECT_GE(output.count_for(1500ms), 10) << "the output stopped drawing while the browser opened";
    const kvl_test::screen_picture open = settled_canvas(p);
    int changed = 0;
    for (int y = 20; y < std::min(open.h, closed.h) / 3; ++y)
        for (int x = open.w / 2; x < std::min(open.w, closed.w); ++x)
            changed += !near(open.at(x, y), closed.at(x, y), 2);
    EXPECT_GT(changed, 1000) << "the browser did not open over its rows";

    // Scrolled a long way down over the rows at once, the output keeps
    // drawing while the program takes the notches.
    ASSERT_TRUE(wheel_canvas(p, open.w * 3 / 4, open.h / 4, 1)) << "the pointer did not land over the browser";
    output.count_for(0ms);
    ASSERT_TRUE(wheel_canvas(p, open.w * 3 / 4, open.h / 4, 40, false));
    EXPECT_GE(output.count_for(1500ms), 10) << "the output stopped drawing while the browser scrolled";
    const kvl_test::screen_picture scrolled = settled_canvas(p);
    int moved = 0;
    for (int y = 20; y < std::min(open.h, scrolled.h) / 3; ++y)
        for (int x = open.w / 2; x < std::min(open.w, scrolled.w); ++x)
            moved += !near(open.at(x, y), scrolled.at(x, y), 2);
    EXPECT_GT(moved, 200) << "the rows did not move under the wheel";
    EXPECT_EQ(run.terminate(), 0);
}

TEST_F(ProgramBrowser, TheMouseWheelOverTheRowsScrollsTheListing)
{
    // Forty plain files, then a picture that sorts last: its red thumbnail
    // is below the rows shown until the list scrolls.
    const fs::path media = home.path() / "media";
    fs::create_directories(media);
    for (int i = 0; i < 40; ++i)
        std::ofstream(media / ("a" + std::to_string(100 + i) + ".txt")) << "text " << i;
    ASSERT_TRUE(write_solid_png(media / "zz_red.png", 64, 36, red));
    program_run* run = nullptr;
    started_program p;
    const kvl_test::screen_picture open = start_open(run, p, media);
    std::unique_ptr<program_run> owner(run);
    ASSERT_GT(open.w, 0) << "the canvas could not be read";
    ASSERT_TRUE(red_patches_right(open).empty()) << "the last row is in view before any scrolling";

    const int x = open.w * 3 / 4, y = open.h / 4;
    bool shown = false;
    {
        kvl_test::display_lock exclusive;
        ASSERT_TRUE(wheel_canvas(p, x, y, 60)) << "the pointer did not land over the browser";
        // The thumbnail comes from the worker once its row is on screen.
        for (int look = 0; look < 50 && !shown; ++look)
            shown = !red_patches_right(grab_canvas(p)).empty();
    }
    EXPECT_TRUE(shown) << "the wheel did not scroll the browser down to its last row";

    bool gone = false;
    {
        kvl_test::display_lock exclusive;
        ASSERT_TRUE(wheel_canvas(p, x, y, -60));
        gone = red_patches_right(settled_canvas(p)).empty();
    }
    EXPECT_TRUE(gone) << "the wheel did not scroll the browser back up";
    EXPECT_EQ(owner->terminate(), 0);
}

TEST_F(ProgramBrowser, APictureDraggedOntoTheLayerManagerShowsOnTheOutput)
{
    const fs::path media = home.path() / "media";
    fs::create_directories(media);
    ASSERT_TRUE(write_solid_png(media / "red.png", 64, 36, red));
    program_run* run = nullptr;
    started_program p;
    const kvl_test::screen_picture open =
        start_open(run, p, media, wide_windows);
    std::unique_ptr<program_run> owner(run);
    ASSERT_GT(open.w, 0) << "the canvas could not be read";
    // The picture's row, beside its thumbnail; clicked, it is the selection.
    bool listed = false;
    pixel_box thumb;
    for (int look = 0; look < 50 && !listed; ++look) {
        kvl_test::display_lock exclusive;
        const auto found = red_patches_right(grab_canvas(p));
        listed = !found.empty();
        if (listed)
            thumb = found.front();
    }
    ASSERT_TRUE(listed) << "the picture's row did not show its thumbnail";
    const int row_x = std::max(open.w / 2 + 20, thumb.x1 - 60), row_y = (thumb.y1 + thumb.y2) / 2;
    // The layer manager: its window's title bar is the lowest bar of the
    // title grey across the right half; its own panel lies below it.
    const kvl_test::rgba title_grey{80, 80, 80, 255}, panel_grey{38, 38, 38, 255};
    int target_y = -1;
    for (int y = open.h - 1; y > open.h / 2 && target_y < 0; --y)
        if (near(open.at(open.w * 3 / 4, y), title_grey, 2) && near(open.at(open.w * 9 / 10, y), title_grey, 2))
            for (int below = y + 1; below < open.h && target_y < 0; ++below)
                if (near(open.at(open.w * 3 / 4, below), panel_grey, 2))
                    target_y = below + 2;
    ASSERT_GE(target_y, 0) << "no layer manager below the browser";
    ASSERT_LT(target_y, open.h);
    // A drag the program took before it had the row under the pointer (on a
    // busy machine) is given again, as a hand would, up to five times.
    bool shown = false;
    for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
        {
            kvl_test::display_lock exclusive;
            ASSERT_TRUE(click_canvas(p, row_x, row_y));
            // The drag starts farther along the row than the toolkit's
            // double-click distance (5 pixels by default): a press close to
            // the click and soon after it is a double click, after which the
            // canvas takes no drag until the release.
            const int drag_x = row_x + 24;
            ASSERT_TRUE(drag_canvas(p, drag_x, row_y, open.w * 3 / 4, target_y)) << "the drag missed the canvas";
        }
        shown = output_showing(
                    p, [](const kvl_test::screen_picture& s) { return centre_is(s, red, 12); }, 15s)
                    .has_value();
    }
    EXPECT_TRUE(shown) << "the picture dropped on the layer manager did not reach the output";
    EXPECT_EQ(owner->terminate(), 0);
}

TEST_F(ProgramBrowser, ANameThatIsNoUtf8IsListedLoadedOnAPlaceAndOpensAgainWithTheShow)
{
    const fs::path media = home.path() / "media";
    fs::create_directories(media);
    // A Latin-1 name, as an old camera leaves it; written under a plain name
    // and then given its own. The blue picture after it in the listing shows
    // its thumbnail, which tells where the rows are.
    const std::string latin1 = "Caf\xe9 alt.png";
    ASSERT_TRUE(write_solid_png(media / "latin1.png", 64, 36, red));
    fs::rename(media / "latin1.png", media / latin1);
    const kvl_test::rgba blue{20, 20, 230, 255};
    ASSERT_TRUE(write_solid_png(media / "ok.png", 64, 36, blue));
    // The browser follows the show's folder; the show sorts after the pictures.
    const fs::path show = media / "zz_show.kvl";
    const std::string windows = "<windows><main posX=\"0\" posY=\"0\" sizeX=\"1900\" sizeY=\"1040\"/><out sizeX=\"320\" "
                                "sizeY=\"180\" posX=\"1560\" posY=\"860\"/><misc defaultshowfile=\"" +
                                show.string() + "\"/></windows>";
    // The show carries the configuration: the browser is left in the folder.
    write_configuration(home.path(), "<stability loglevel=\"0\"/><filebrowser lastpath=\"" + media.string() +
                                         "\" detail_slider_value=\"1\"/>" + windows);
    ASSERT_TRUE(write_show(show, preload_places({}),
                           kvl_test::file_bytes(home.path() / ".korvalith" / "config" / "config.xml")));

    {
        program_run* run = nullptr;
        started_program p;
        const kvl_test::screen_picture open = start_open(run, p, media, windows);
        std::unique_ptr<program_run> owner(run);
        ASSERT_GT(open.w, 0) << "the canvas could not be read";
        const auto bluish = [&](const kvl_test::rgba& c) { return near(c, blue, 40); };
        std::optional<pixel_box> thumb;
        for (int look = 0; look < 50 && !thumb; ++look) {
            kvl_test::display_lock exclusive;
            const kvl_test::screen_picture now = grab_canvas(p);
            for (const pixel_box& b : patches(now, bluish))
                if (b.x1 > now.w / 2 && b.n > 40)
                    thumb = b;
        }
        ASSERT_TRUE(thumb) << "the folder's listing did not show the plain picture's row";
        // The odd name's row is the one above: a thumbnail is 0.8 of its row.
        const int row_h = (thumb->y2 - thumb->y1 + 1) * 5 / 4;
        const int row_x = open.w / 2 + 60, row_y = (thumb->y1 + thumb->y2) / 2 - row_h;
        ASSERT_GT(row_y, 0);
        bool loaded = false;
        for (int attempt = 0; attempt < 5 && !loaded; ++attempt) {
            {
                kvl_test::display_lock exclusive;
                const pixel_box cell = place_cell(grab_canvas(p), 0);
                ASSERT_GT(cell.n, 0) << "no place to drop on";
                ASSERT_TRUE(click_canvas(p, row_x, row_y));
                // Farther along the row than the double-click distance.
                ASSERT_TRUE(drag_canvas(p, row_x + 24, row_y, cell.cx(), cell.cy())) << "the drag missed the canvas";
            }
            loaded = place_showing(p, 0, red, 10s);
        }
        ASSERT_TRUE(loaded) << "the picture with the Latin-1 name did not load on the place";

        const auto saved_preloads = [&] {
            wxFFileInputStream in(wxString::FromUTF8(show.string()));
            wxZipInputStream zip(in);
            std::unique_ptr<wxZipEntry> e;
            while (e.reset(zip.GetNextEntry()), e)
                if (e->GetInternalName() == "kvl_saved.kvlpreload") {
                    std::string bytes;
                    char buf[4096];
                    while (zip.Read(buf, sizeof buf).LastRead() > 0)
                        bytes.append(buf, zip.LastRead());
                    return bytes;
                }
            return std::string();
        };
        std::string preloads;
        for (int attempt = 0; attempt < 3 && preloads.find("alt.png") == std::string::npos; ++attempt) {
            {
                kvl_test::display_lock exclusive;
                press_keys(disp.d, p.windows.main, {XK_Control_L, XK_s});
            }
            kvl_test::wait_until([&] { return (preloads = saved_preloads()).find("alt.png") != std::string::npos; },
                                 10s);
        }
        ASSERT_NE(preloads.find("alt.png"), std::string::npos) << "Ctrl+S stored no place with the picture";
        // The show stays UTF-8 text, readable by any store.
        EXPECT_FALSE(wxString::FromUTF8(preloads.data(), preloads.size()).empty()) << "the saved places are no UTF-8";
        EXPECT_EQ(preloads.find("Caf\xe9"), std::string::npos) << "a raw Latin-1 byte was written into the show";
        EXPECT_EQ(owner->terminate(), 0);
    }

    // Opened again, the show finds the picture by its real name.
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(place_showing(p, 0, red)) << "the saved show did not open the picture again";
    EXPECT_EQ(run.terminate(), 0);
}

TEST_F(ProgramBrowser, CutAndPasteOntoAFolderOnAnotherFileSystemMovesOrKeepsTheFileAndSaysSo)
{
    const fs::path media = home.path() / "media";
    fs::create_directories(media / "usb");
    // The stick, mounted where the program will see it (it inherits the
    // test's mount namespace).
    KVL_PRIVATE_TMPFS(usb, "1m", media / "usb");
    // Sorted, the stick's row lies between the two pictures' rows.
    const kvl_test::rgba blue{20, 20, 230, 255};
    ASSERT_TRUE(write_solid_png(media / "a_red.png", 64, 36, red));
    ASSERT_TRUE(write_solid_png(media / "z_blue.png", 64, 36, blue));
    const std::string blue_bytes = kvl_test::file_bytes(media / "z_blue.png");
    const fs::path log = home.path() / "program.log";
    program_run* run = nullptr;
    started_program p;
    const kvl_test::screen_picture open =
        start_open(run, p, media, wide_windows, log);
    std::unique_ptr<program_run> owner(run);
    ASSERT_GT(open.w, 0) << "the canvas could not be read";
    const int row_x = open.w / 2 + 60;
    const auto menu = [&](int y, int item) {
        kvl_test::display_lock exclusive;
        return pick_canvas_menu_item(p, row_x, y, item);
    };
    constexpr int cut = 0, paste = 2;

    const std::optional<pixel_box> r = thumbnail(p, red), b = thumbnail(p, blue);
    ASSERT_TRUE(r && b) << "the pictures' rows did not show";
    const int row_h = (b->y2 - b->y1 + 1) * 5 / 4;
    ASSERT_TRUE(menu((r->y1 + r->y2) / 2, cut));
    ASSERT_TRUE(menu((r->y1 + r->y2) / 2 + row_h, paste));
    // The source goes once the copy is whole and checked.
    EXPECT_TRUE(kvl_test::wait_until([&] { return !fs::exists(media / "a_red.png"); }, 20s))
        << "Cut and Paste onto the stick's folder moved nothing";
    EXPECT_TRUE(fs::exists(usb.path() / "a_red.png"));

    // A full stick: the picture stays where it was, and the log says which.
    fill_up(usb.path() / "filler");
    const std::optional<pixel_box> b2 = thumbnail(p, blue);
    ASSERT_TRUE(b2);
    const int blue_y = (b2->y1 + b2->y2) / 2, stick_y = blue_y - row_h;
    ASSERT_TRUE(menu(blue_y, cut));
    ASSERT_TRUE(menu(stick_y, paste));
    std::string told;
    EXPECT_TRUE(kvl_test::wait_until(
        [&] {
            told = kvl_test::file_bytes(log);
            return told.find("S041") != std::string::npos;
        },
        20s))
        << "the failed move said nothing";
    EXPECT_NE(told.find("z_blue.png"), std::string::npos) << "the message does not name the file";
    EXPECT_EQ(kvl_test::file_bytes(media / "z_blue.png"), blue_bytes);
    EXPECT_FALSE(fs::exists(usb.path() / "z_blue.png")) << "a partial copy was left on the stick";

    // Room again: Paste alone takes what stayed on the clipboard.
    fs::remove(usb.path() / "filler");
    ASSERT_TRUE(menu(stick_y, paste));
    EXPECT_TRUE(kvl_test::wait_until([&] { return !fs::exists(media / "z_blue.png"); }, 20s))
        << "the clipboard lost the picture that did not go";
    EXPECT_EQ(kvl_test::file_bytes(usb.path() / "z_blue.png"), blue_bytes);
    EXPECT_EQ(owner->terminate(), 0);
}

TEST_F(ProgramBrowser, ADragOntoAFolderOnAnotherFileSystemAnsweredYesMovesOrKeepsTheFileAndTells)
{
    const fs::path media = home.path() / "media";
    fs::create_directories(media / "usb");
    KVL_PRIVATE_TMPFS(usb, "1m", media / "usb");
    const kvl_test::rgba blue{20, 20, 230, 255};
    ASSERT_TRUE(write_solid_png(media / "a_red.png", 64, 36, red));
    ASSERT_TRUE(write_solid_png(media / "z_blue.png", 64, 36, blue));
    const std::string blue_bytes = kvl_test::file_bytes(media / "z_blue.png");
    const fs::path log = home.path() / "program.log";
    program_run* run = nullptr;
    started_program p;
    const kvl_test::screen_picture open =
        start_open(run, p, media, wide_windows, log, 1);
    std::unique_ptr<program_run> owner(run);
    ASSERT_GT(open.w, 0) << "the canvas could not be read";
    const int row_x = open.w / 2 + 60;
    // Drags the row at from_y onto the row at to_y until the question comes;
    // the box, or 0.
    const auto drag_until_asked = [&](int from_y, int to_y) -> Window {
        for (int attempt = 0; attempt < 5; ++attempt) {
            {
                kvl_test::display_lock exclusive;
                if (!click_canvas(p, row_x, from_y) || !drag_canvas(p, row_x + 24, from_y, row_x + 24, to_y))
                    continue;
            }
            if (const Window box = wait_for_window(disp.d, owner->pid(), "Korvalith: Do you want to move", 5s))
                return box;
        }
        return 0;
    };
    // Yes is the button before the focused No.
    const auto answer_yes = [&](Window box) {
        kvl_test::display_lock exclusive;
        press_keys(disp.d, box, {XK_Shift_L, XK_ISO_Left_Tab});
        press_keys(disp.d, box, {XK_space});
    };

    const std::optional<pixel_box> r = thumbnail(p, red), b = thumbnail(p, blue);
    ASSERT_TRUE(r && b) << "the pictures' rows did not show";
    const int row_h = (b->y2 - b->y1 + 1) * 5 / 4;
    const int red_y = (r->y1 + r->y2) / 2;
    const Window asked = drag_until_asked(red_y, red_y + row_h);
    ASSERT_NE(asked, 0u) << "the drop onto the stick's folder asked nothing";
    answer_yes(asked);
    EXPECT_TRUE(kvl_test::wait_until([&] { return !fs::exists(media / "a_red.png"); }, 20s))
        << "the drop answered Yes moved nothing";
    EXPECT_TRUE(fs::exists(usb.path() / "a_red.png"));

    // A full stick: the picture stays, and a box names it.
    fill_up(usb.path() / "filler");
    const std::optional<pixel_box> b2 = thumbnail(p, blue);
    ASSERT_TRUE(b2);
    const int blue_y = (b2->y1 + b2->y2) / 2;
    const Window asked_again = drag_until_asked(blue_y, blue_y - row_h);
    ASSERT_NE(asked_again, 0u) << "the second drop asked nothing";
    answer_yes(asked_again);
    const Window told = wait_for_window(disp.d, owner->pid(), "Korvalith: Move", 20s);
    EXPECT_NE(told, 0u) << "the failed move showed no box";
    const std::string logged = kvl_test::file_bytes(log);
    EXPECT_NE(logged.find("S041: \"" + (media / "z_blue.png").string()), std::string::npos)
        << "the message does not name the file";
    EXPECT_EQ(kvl_test::file_bytes(media / "z_blue.png"), blue_bytes);
    EXPECT_FALSE(fs::exists(usb.path() / "z_blue.png")) << "a partial copy was left on the stick";
    if (told) {
        kvl_test::display_lock exclusive;
        press_keys(disp.d, told, {XK_Return});
    }
    EXPECT_TRUE(kvl_test::wait_until([&] { return find_window(disp.d, owner->pid(), "Korvalith: Move") == 0; }, 10s))
        << "the box did not close";
    EXPECT_EQ(owner->terminate(), 0);
}

TEST_F(ProgramBrowser, APictureRewrittenAtTheSameSizeInTheSameSecondGetsItsNewThumbnailAtTheNextStart)
{
    const fs::path media = home.path() / "media";
    fs::create_directories(media);
    const fs::path picture = media / "slide.bmp";
    const kvl_test::rgba green{20, 200, 20, 255};
    const std::string red_bytes = solid_bmp(64, 36, red), green_bytes = solid_bmp(64, 36, green);
    // Times of one second, set explicitly, whenever the test runs.
    timespec now{};
    ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &now), 0);
    const timespec made[2] = {{now.tv_sec, 100000000}, {now.tv_sec, 100000000}};
    const timespec revised[2] = {{now.tv_sec, 600000000}, {now.tv_sec, 600000000}};
    const auto write = [](const fs::path& file, const std::string& bytes) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
        return bool(out.flush());
    };
    const struct {
        const char* what;
        bool renamed_over; // a copy renamed over the picture (another inode)
    } rows[] = {{"rewritten in place", false}, {"copied in over it", true}};
    // The windows' layout the first run leaves would have the browser open
    // already, and the click that opens it would close it.
    const fs::path layout = home.path() / ".korvalith" / "config" / "imgui.ini";
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove_all(home.path() / ".korvalith" / "fileinfo_cache");
        fs::remove(layout);
        ASSERT_TRUE(write(picture, red_bytes));
        ASSERT_EQ(::utimensat(AT_FDCWD, picture.c_str(), made, 0), 0);
        {
            program_run* run = nullptr;
            started_program p;
            const kvl_test::screen_picture open = start_open(run, p, media);
            std::unique_ptr<program_run> owner(run);
            ASSERT_GT(open.w, 0) << "the canvas could not be read";
            ASSERT_TRUE(thumbnail(p, red).has_value()) << "no red thumbnail appeared in the browser";
            ASSERT_EQ(owner->terminate(), 0);
        }
        const fs::path written = r.renamed_over ? media / ".slide.bmp.copy" : picture;
        ASSERT_TRUE(write(written, green_bytes));
        ASSERT_EQ(::utimensat(AT_FDCWD, written.c_str(), revised, 0), 0);
        if (r.renamed_over)
            fs::rename(written, picture);
        ASSERT_EQ(fs::file_size(picture), red_bytes.size());

        fs::remove(layout);
        program_run* run = nullptr;
        started_program p;
        const kvl_test::screen_picture open = start_open(run, p, media);
        std::unique_ptr<program_run> owner(run);
        ASSERT_GT(open.w, 0) << "the canvas could not be read";
        EXPECT_TRUE(thumbnail(p, green).has_value())
            << (thumbnail(p, red) ? "the browser shows the old picture's red thumbnail" : "no thumbnail appeared");
        EXPECT_EQ(owner->terminate(), 0);
    }
}
