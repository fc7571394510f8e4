// Starts the real program on the test display and ends it the two ways an
// operator or a service manager would.
#include "program/program_fixture.h"
#include "program/program_media_support.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <tinyxml.h>
#include <wx/log.h>
#include <wx/xml/xml.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using namespace kvl_program_test;

// The colour at a picture's centre, for a failure's message.
std::string centre_text(const kvl_test::screen_picture& s)
{
    if (s.w <= 0 || s.h <= 0)
        return "(no picture)";
    return colour_text(s.at(s.w / 2, s.h / 2));
}

// The program's error box (its title ends with "Error"); 0 while none is up.
Window error_box(Display* d, pid_t pid)
{
    const std::string suffix = " Error";
    Window root = DefaultRootWindow(d), parent, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &n))
        return 0;
    for (unsigned int i = 0; i < n && !found; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable ||
            window_pid(d, children[i]) != static_cast<unsigned long>(pid))
            continue;
        const std::string name = window_name(d, children[i]);
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

TEST_F(ProgramStart, ClosingTheMainWindowEndsWithStatusZero)
{
    // Unattended: the shut-down question answers Yes by itself.
    write_configuration(home.path(), "<stability loglevel=\"0\"/>");
    program_run run(home);
    ASSERT_GT(run.pid(), 0);
    program_windows w = wait_for_windows(disp.d, run.pid(), 60s);
    ASSERT_NE(w.main, 0u) << "main window did not appear";
    ASSERT_NE(w.output, 0u) << "output window did not appear";

    close_window(disp.d, w.main);

    EXPECT_EQ(run.wait_exit(60s), 0);
}

TEST_F(ProgramStart, ARunResetsTheErrorRecordAndSavesThePrivateConfiguration)
{
    // A stale error record from an earlier run.
    auto dir = home.path() / ".korvalith" / "config";
    std::filesystem::create_directories(dir);
    {
        TiXmlDocument doc;
        doc.Parse("<KorvalithConfiguration20><Configuration0><stability lasterror=\"E1: old\" "
                  "lasterrcount=\"3\" runcount=\"7\"/></Configuration0></KorvalithConfiguration20>");
        ASSERT_TRUE(doc.SaveFile((dir / "config.xml").string()));
    }
    program_run run(home);
    ASSERT_GT(run.pid(), 0);
    program_windows w = wait_for_windows(disp.d, run.pid(), 60s);
    ASSERT_NE(w.main, 0u);
    ASSERT_EQ(run.terminate(), 0);

    TiXmlDocument doc;
    ASSERT_TRUE(doc.LoadFile((dir / "config.xml").string()));
    TiXmlHandle h(&doc);
    TiXmlElement* st = h.FirstChild("KorvalithConfiguration20")
                           .FirstChild("Configuration0")
                           .FirstChild("stability")
                           .ToElement();
    ASSERT_TRUE(st);
    EXPECT_STREQ(st->Attribute("lasterror"), "noerror");
    EXPECT_STREQ(st->Attribute("lasterrcount"), "0");
    EXPECT_STREQ(st->Attribute("runcount"), "8");
    struct stat sb {};
    ASSERT_EQ(stat((dir / "config.xml").c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0600u);
}

TEST_F(ProgramStart, ASettingsFileOfAnotherRootIsKeptAsideReportedAndReplacedByOneOfOneRoot)
{
    // Settings an older version or another program left, each with the splash off.
    const std::string settings = "<Configuration0><windows><misc showsplash=\"0\"/></windows></Configuration0>";
    const struct {
        const char* name;
        std::string text;
    } files[] = {
        {"an older version's root",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<KorvalithConfiguration19>" + settings +
             "</KorvalithConfiguration19>\n"},
        {"another element", "<settings>" + settings + "</settings>\n"},
        {"an older root with ours after it",
         "<KorvalithConfiguration19>" + settings + "</KorvalithConfiguration19>\n<KorvalithConfiguration20>" +
             settings + "</KorvalithConfiguration20>\n"},
        {"ours with another after it",
         "<KorvalithConfiguration20>" + settings + "</KorvalithConfiguration20>\n<KorvalithConfiguration19/>\n"},
    };
    const auto dir = home.path() / ".korvalith" / "config";
    const auto file = dir / "config.xml";
    std::filesystem::create_directories(dir);
    for (const auto& c : files) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir / "config.xml.bad");
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << c.text;
        }
        const auto log = home.path() / "stderr.txt";
        std::filesystem::remove(log);
        {
            program_run run(home, log);
            ASSERT_GT(run.pid(), 0);
            // The operator is told, and answers the box.
            Window box = 0;
            ASSERT_TRUE(kvl_test::wait_until([&] { return (box = error_box(disp.d, run.pid())) != 0; }, 90s))
                << "no error box came up";
            ASSERT_TRUE(close_with_escape(disp.d, run, box, window_name(disp.d, box)));
            program_windows w = wait_for_windows(disp.d, run.pid(), 60s);
            ASSERT_NE(w.main, 0u);
            ASSERT_EQ(run.terminate(), 0);
        }
        const std::string err = kvl_test::file_bytes(log);
        EXPECT_NE(err.find("C001: Cannot read the configuration file " + file.string()), std::string::npos) << err;
        EXPECT_EQ(kvl_test::file_bytes(dir / "config.xml.bad"), c.text) << "the operator's file was not kept";
        // A reader that holds to XML: one root, nothing after it.
        wxLogNull quiet;
        wxXmlDocument doc;
        ASSERT_TRUE(doc.Load(wxString::FromUTF8(file.string()))) << kvl_test::file_bytes(file);
        EXPECT_EQ(doc.GetRoot()->GetName(), "KorvalithConfiguration20");
        const wxXmlNode* top = doc.GetRoot()->GetChildren();
        while (top && top->GetType() != wxXML_ELEMENT_NODE)
            top = top->GetNext();
        ASSERT_TRUE(top);
        EXPECT_EQ(top->GetName(), "Configuration0");
    }
}

TEST_F(ProgramStart, TerminateSignalEndsWithStatusZero)
{
    // A service manager's stop, and Ctrl+C in the terminal that started it.
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGINT");
        program_run run(home);
        ASSERT_GT(run.pid(), 0);
        program_windows w = wait_for_windows(disp.d, run.pid(), 60s);
        ASSERT_NE(w.main, 0u);
        ASSERT_NE(w.output, 0u);
        kill(run.pid(), sig);
        EXPECT_EQ(run.wait_exit(60s), 0);
    }
}

TEST_F(ProgramStart, OutputWindowRefusesToBeClosed)
{
    program_run run(home);
    ASSERT_GT(run.pid(), 0);
    program_windows w = wait_for_windows(disp.d, run.pid(), 60s);
    ASSERT_NE(w.output, 0u);
    close_window(disp.d, w.output);
    EXPECT_TRUE(
        kvl_test::wait_until([&] { return find_window(disp.d, run.pid(), "Korvalith: ") != 0u; }, 30s))
        << "the close notice is up";
    EXPECT_NE(find_window(disp.d, run.pid(), "Korvalith Output Window"), 0u);
    EXPECT_EQ(run.wait_exit(1ms), -1) << "program ended on closing the output window";
    // The notice's own loop does not hold the program up.
    EXPECT_EQ(run.terminate(), 0);
}

TEST_F(ProgramStart, ReachesTheSecondStageAndSavesOnTerminate)
{
    write_configuration(home.path(), "<windows><out sizeX=\"400\" sizeY=\"240\"/></windows>"
                                     "<stability runcount=\"0\"/>");
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    // No show opened yet: the title ends with the blank before the file's place.
    EXPECT_EQ(window_name(disp.d, p.windows.main), "Korvalith Arbelline 6.0.10  ");

    ASSERT_EQ(run.terminate(), 0);

    TiXmlDocument doc;
    ASSERT_TRUE(doc.LoadFile((home.path() / ".korvalith" / "config" / "config.xml").string()));
    TiXmlHandle h(&doc);
    TiXmlHandle conf = h.FirstChild("KorvalithConfiguration20").FirstChild("Configuration0");
    TiXmlElement* st = conf.FirstChild("stability").ToElement();
    ASSERT_TRUE(st);
    // Counted only by an engine that started and was shut down.
    EXPECT_STREQ(st->Attribute("runcount"), "1");
    TiXmlElement* mainwin = conf.FirstChild("windows").FirstChild("main").ToElement();
    ASSERT_TRUE(mainwin);
    EXPECT_TRUE(mainwin->Attribute("lastsizeX")) << "the main window's place was not stored";
    TiXmlElement* misc = conf.FirstChild("windows").FirstChild("misc").ToElement();
    ASSERT_TRUE(misc);
    EXPECT_TRUE(misc->Attribute("default_start_io_command")) << "the second stage did not finish";
}

TEST_F(ProgramStart, KioskModePutsThePointerOnTheMainWindow)
{
    kvl_test::display_lock exclusive; // the program moves the real pointer
    write_configuration(home.path(),
                        "<windows><misc kiosk_mode=\"1\"/><main posX=\"120\" posY=\"90\"/></windows>"
                        "<stability power_management=\"0\"/>");
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    Window root_ret, child_ret;
    int root_x = 0, root_y = 0, win_x = -1, win_y = -1;
    unsigned int mask = 0;
    // The point is in client coordinates: the canvas fills the client area,
    // which starts below the menu bar.
    ASSERT_TRUE(
        XQueryPointer(disp.d, p.canvas, &root_ret, &child_ret, &root_x, &root_y, &win_x, &win_y, &mask));
    EXPECT_EQ(win_x, 120);
    EXPECT_EQ(win_y, 90);
    EXPECT_EQ(run.terminate(), 0);
}

TEST_F(ProgramStart, StartUpProtocolNamesEveryStepBeforeItRuns)
{
    write_configuration(home.path(), "<stability show_message_during_startup=\"1\"/>");
    program_run run(home);
    ASSERT_GT(run.pid(), 0);
    // Which boxes find the main and the output window up: the main window is
    // shown after "set cursor" (box 17), so a box naming a step comes before
    // that step. The output window comes with the main one or after it: the
    // main window's first size event starts the engine, whose frames show the
    // output window, and "set up out win size" (box 20) shows it at the latest.
    int boxes = 0, first_with_main = 0, first_with_output = 0;
    auto end = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < end && boxes < 40) {
        Window box = find_window(disp.d, run.pid(), "Init protocol");
        if (!box) {
            if (boxes > 0 && find_window(disp.d, run.pid(), "Korvalith Arbelline") &&
                find_window(disp.d, run.pid(), "Korvalith Output Window") &&
                !find_window(disp.d, run.pid(), "Init protocol")) {
                // Past the last box once none comes for a while: looked for
                // every 20 ms, so a late box is taken at once.
                const auto quiet_end = std::chrono::steady_clock::now() + 3s;
                bool another = false;
                while (!another && std::chrono::steady_clock::now() < quiet_end) {
                    another = find_window(disp.d, run.pid(), "Init protocol") != 0;
                    if (!another)
                        std::this_thread::sleep_for(20ms);
                }
                if (!another)
                    break;
            }
            std::this_thread::sleep_for(20ms);
            continue;
        }
        ++boxes;
        if (!first_with_main && find_window(disp.d, run.pid(), "Korvalith Arbelline"))
            first_with_main = boxes;
        if (!first_with_output && find_window(disp.d, run.pid(), "Korvalith Output Window"))
            first_with_output = boxes;
        close_window(disp.d, box);
        for (int i = 0; i < 500 && find_window(disp.d, run.pid(), "Init protocol") == box; ++i)
            std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(boxes, 22);
    EXPECT_EQ(first_with_main, 18);
    EXPECT_GE(first_with_output, first_with_main);
    EXPECT_LE(first_with_output, 21);
    EXPECT_EQ(run.terminate(), 0);
}

// The frame timer drives the frames: nothing has to ask the canvas to paint.
TEST_F(ProgramStart, MainCanvasRunsFramesWithoutBeingAsked)
{
    write_configuration(home.path(), "");
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    // At the default 30 frames per second two seconds give about 60 frames; a
    // display shared with a whole test suite may draw far slower, so only
    // frames that keep coming are asked for.
    int frames = 0;
    for (int i = 0; i < 60 && frames < 20; ++i)
        frames += p.frames->count_for(500ms);
    EXPECT_GE(frames, 20) << "the main canvas is not drawing frames";
    EXPECT_EQ(run.terminate(), 0);
}

TEST_F(ProgramStart, LogWindowOpensFromItsAccelerator)
{
    write_configuration(home.path(), "");
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(find_window(disp.d, run.pid(), "KVL Log Window"), 0u);
    // A press can still go to another test's window that took the focus in
    // between; the log window only opens, so pressing again is harmless.
    Window log = 0;
    for (int attempt = 0; attempt < 3 && !log; ++attempt) {
        {
            kvl_test::display_lock exclusive; // the keyboard is the display's
            press_keys(disp.d, p.windows.main, {XK_Control_L, XK_Shift_L, XK_l});
        }
        log = wait_for_window(disp.d, run.pid(), "KVL Log Window", 8s);
    }
    EXPECT_NE(log, 0u) << "Ctrl+Shift+L opened no log window";
    EXPECT_EQ(run.terminate(), 0);
}

TEST_F(ProgramStart, ScreenshotCommandWritesTheNextFrameIntoTheChosenFolder)
{
    // The chooser starts in the configured folder; the operator takes it as it is.
    const auto shots = home.path() / "shots";
    std::filesystem::create_directories(shots);
    // The output window away from the corner where other tests' windows open;
    // the Preload tab up, for the picture's place.
    write_configuration(home.path(), "<windows><misc><editor last_active_tab=\"0\"/></misc>"
                                     "<out sizeX=\"320\" sizeY=\"180\" posX=\"1560\" posY=\"820\"/></windows>"
                                     "<render screenshot_directory=\"" +
                                         shots.string() + "\"/>");
    constexpr int picture_w = 128, picture_h = 72;
    const auto quadrants = home.path() / "quadrants.png";
    ASSERT_TRUE(write_quadrants_png(quadrants, picture_w, picture_h));
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    const kvl_test::screen_picture empty = settled_output(p);
    ASSERT_GT(empty.w, 0) << "the output window drew no frames";
    const kvl_test::rgba background = empty.at(0, 0);
    // A picture whose every quarter differs, shown at its own size in the
    // middle of the output: the file shows where each part of the frame went.
    const auto picture_fault = [&](const kvl_test::screen_picture& s) -> std::string {
        const pixel_box box = picture_box(s, background, 8);
        if (box.n == 0)
            return "nothing but the background";
        if (std::abs(box.x1 - (s.w - picture_w) / 2) > 1 || std::abs(box.y1 - (s.h - picture_h) / 2) > 1 ||
            std::abs(box.x2 - box.x1 + 1 - picture_w) > 1 || std::abs(box.y2 - box.y1 + 1 - picture_h) > 1)
            return "the picture covers " + std::to_string(box.x1) + "," + std::to_string(box.y1) + " to " +
                   std::to_string(box.x2) + "," + std::to_string(box.y2);
        return quadrants_fault(s, box, 8);
    };
    ASSERT_TRUE(drop_on_place(p, 0, {quadrants})) << "the drop reached no place";
    // The place takes the file in a later frame: Add again until the picture is up.
    bool added = false;
    for (int attempt = 0; attempt < 5 && !added; ++attempt) {
        ASSERT_TRUE(click_place_button(p, 0, place_button_add)) << "no click reached the place's Add";
        added = output_showing(
                    p, [&](const auto& s) { return picture_fault(s).empty(); }, 15s)
                    .has_value();
    }
    ASSERT_TRUE(added) << "the picture did not reach the output: " << picture_fault(settled_output(p));
    {
        kvl_test::display_lock exclusive;
        press_keys(disp.d, p.windows.main, {XK_Control_L, XK_Shift_L, XK_p});
        const Window chooser = wait_for_window(disp.d, run.pid(), "Select directory for screenshot", 20s);
        ASSERT_NE(chooser, 0u) << "Ctrl+Shift+P asked for no folder";
        {
            // The chooser fills its folder's list first: it is ready once it stops drawing.
            damage_counter drawn(disp.d, chooser);
            drawn.quiet_for(300ms, 10s);
        }
        press_keys(disp.d, chooser, {XK_Alt_L, XK_o});
        for (int i = 0; i < 100 && find_window(disp.d, run.pid(), "Select directory for screenshot"); ++i)
            std::this_thread::sleep_for(50ms);
        ASSERT_EQ(find_window(disp.d, run.pid(), "Select directory for screenshot"), 0u)
            << "the folder chooser is still up";
    }
    std::filesystem::path written;
    for (int i = 0; i < 200 && written.empty(); ++i) {
        for (const auto& entry : std::filesystem::directory_iterator(shots))
            if (entry.path().filename().string().rfind("Korvalith_Frame_", 0) == 0 &&
                entry.path().extension() == ".png")
                written = entry.path();
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(written.empty()) << "no screenshot in " << shots;
    // A whole PNG file: its signature and a header of the output's size.
    std::ifstream in(written, std::ios::binary);
    unsigned char head[24] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    EXPECT_EQ(std::memcmp(head, "\x89PNG\r\n\x1a\n", 8), 0);
    const auto be32 = [&](int at) {
        return (head[at] << 24) | (head[at + 1] << 16) | (head[at + 2] << 8) | head[at + 3];
    };
    // The whole output at the render size, the output window's size here.
    EXPECT_EQ(be32(16), 320);
    EXPECT_EQ(be32(20), 180);

    // The file holds what the output window shows, as the X server holds it.
    kvl_test::screen_picture shown;
    {
        kvl_test::display_lock exclusive; // the screen is read
        XRaiseWindow(disp.d, p.windows.output);
        XSync(disp.d, False);
        // Frames drawn after the raise: the window holds its own pixels again.
        p.frames.reset();
        damage_counter out_frames(disp.d, p.windows.output);
        ASSERT_TRUE(out_frames.ok());
        int drawn = 0;
        for (int i = 0; i < 60 && drawn < 3; ++i)
            drawn += out_frames.count_for(200ms);
        ASSERT_GE(drawn, 3) << "the output window drew no frames";
        XWindowAttributes a;
        ASSERT_TRUE(XGetWindowAttributes(disp.d, p.windows.output, &a));
        ASSERT_EQ(a.width, 320);
        ASSERT_EQ(a.height, 180);
        shown = kvl_test::grab_window(disp.d, p.windows.output, a.width, a.height);
    }
    const kvl_test::screen_picture png = kvl_test::load_png(written.string());
    ASSERT_EQ(shown.px.size(), size_t(320) * 180) << "the output window could not be read";
    ASSERT_EQ(png.w, 320);
    ASSERT_EQ(png.h, 180);
    // The file holds the picture, each quarter in its place.
    EXPECT_EQ(picture_fault(png), "");
    // Pixel for pixel what the window shows, within a rounding step.
    constexpr int tolerance = 2;
    int wrong = 0;
    for (int y = 0; y < png.h; ++y)
        for (int x = 0; x < png.w; ++x) {
            const kvl_test::rgba f = png.at(x, y), s = shown.at(x, y);
            if ((std::abs(f.r - s.r) > tolerance || std::abs(f.g - s.g) > tolerance ||
                 std::abs(f.b - s.b) > tolerance) &&
                ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": file " << int(f.r) << " " << int(f.g) << " "
                              << int(f.b) << ", window " << int(s.r) << " " << int(s.g) << " " << int(s.b);
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(run.terminate(), 0);
}

// A stop from a service manager comes while nobody is at the desk: with a
// password set it asks neither for the password nor for a Yes.
TEST_F(ProgramStart, TerminateSignalAsksNeitherPasswordNorQuestion)
{
    write_configuration(home.path(), "");
    {
        std::ofstream out(home.path() / ".korvalith" / "password.txt");
        out << "secret\n";
    }
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    kill(run.pid(), SIGTERM);
    bool asked = false;
    int status = -1;
    for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
        asked = asked || find_window(disp.d, run.pid(), "Korvalith: ") ||
                find_window(disp.d, run.pid(), "Password");
        status = run.wait_exit(50ms);
        if (status != -1)
            break;
    }
    EXPECT_FALSE(asked);
    EXPECT_EQ(status, 0);
}

TEST_F(ProgramStart, ClosingTheMainWindowAsksAndNoKeepsTheShowRunning)
{
    write_configuration(home.path(), "");
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());

    close_window(disp.d, p.windows.main);
    const Window question = wait_for_window(disp.d, run.pid(), "Korvalith: Shutdown", 20s);
    ASSERT_NE(question, 0u) << "closing the main window asked nothing";
    {
        // Yes has the focus: Tab goes on to No, the space bar presses it.
        kvl_test::display_lock exclusive;
        press_keys(disp.d, question, {XK_Tab});
        press_keys(disp.d, question, {XK_space});
    }
    for (int i = 0; i < 200 && find_window(disp.d, run.pid(), "Korvalith: Shutdown"); ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(find_window(disp.d, run.pid(), "Korvalith: Shutdown"), 0u) << "the question is still up";

    EXPECT_EQ(run.wait_exit(1ms), -1) << "the program ended although the answer was No";
    EXPECT_NE(find_window(disp.d, run.pid(), "Korvalith Arbelline"), 0u);
    int frames = 0;
    for (int i = 0; i < 60 && frames < 10; ++i)
        frames += p.frames->count_for(500ms);
    EXPECT_GE(frames, 10) << "the main canvas stopped drawing";
    // A stop from outside asks nothing.
    EXPECT_EQ(run.terminate(), 0);
}

// The About box from the Settings menu, as an operator opens it with the
// pointer and the arrow keys: it shows over the running show, and Escape
// leaves its stored place.
TEST_F(ProgramStart, AboutBoxOpensFromTheSettingsMenuAndEscapeKeepsItsPlace)
{
    // The output window away from the main window's menu bar and from the
    // places where other tests read their windows' pixels.
    write_configuration(home.path(),
                        "<dialogAbout posx=\"222\" posy=\"111\"/>"
                        "<windows><out sizeX=\"320\" sizeY=\"180\" posX=\"1560\" posY=\"20\"/></windows>");
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    Window about = 0;
    // The canvas keeps the keyboard, so the menu bar is reached with the
    // pointer: a click on "File", then Left wraps round to "Settings", whose
    // last item, reached by Up, is "About".
    for (int attempt = 0; attempt < 10 && !about; ++attempt) {
        {
            kvl_test::display_lock exclusive;
            // Another window may stand over this one: this one goes on top.
            XRaiseWindow(disp.d, p.windows.main);
            XSync(disp.d, False);
            int x = 0, y = 0;
            Window child = 0;
            XTranslateCoordinates(disp.d, p.windows.main, DefaultRootWindow(disp.d), 0, 0, &x, &y, &child);
            // Only a click that lands on this window: another window opened
            // over it in between would take the click (and its menu the pointer).
            if (!pointer_over(disp.d, p.windows.main, x + 15, y + 12))
                continue;
            const std::vector<Window> before = popups(disp.d);
            XTestFakeButtonEvent(disp.d, 1, True, CurrentTime);
            XSync(disp.d, False);
            std::this_thread::sleep_for(50ms);
            XTestFakeButtonEvent(disp.d, 1, False, CurrentTime);
            XSync(disp.d, False);
            // Keys before the menu is up would be lost; Left opens the next menu.
            if (!new_popup_settled(disp.d, before, 10s))
                continue;
            for (const KeySym k : {XK_Left, XK_Up, XK_Return}) {
                const std::vector<Window> shown = popups(disp.d);
                XTestFakeKeyEvent(disp.d, XKeysymToKeycode(disp.d, k), True, CurrentTime);
                XTestFakeKeyEvent(disp.d, XKeysymToKeycode(disp.d, k), False, CurrentTime);
                XSync(disp.d, False);
                if (k == XK_Left)
                    new_popup_settled(disp.d, shown, 5s);
                else
                    std::this_thread::sleep_for(50ms);
            }
        }
        about = wait_for_window(disp.d, run.pid(), "About", 8s);
        if (!about) {
            kvl_test::display_lock exclusive;
            press_keys(disp.d, p.windows.main, {XK_Escape});
        }
    }
    ASSERT_NE(about, 0u) << "the Settings menu opened no About box";
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(disp.d, about, &a));
    EXPECT_EQ(a.width, 900);
    EXPECT_EQ(a.height, 600);
    int frames = 0;
    for (int i = 0; i < 60 && frames < 5; ++i)
        frames += p.frames->count_for(500ms);
    EXPECT_GE(frames, 5) << "no frames were drawn behind the About box";
    {
        kvl_test::display_lock exclusive;
        press_keys(disp.d, about, {XK_Escape});
    }
    for (int i = 0; i < 200 && find_window(disp.d, run.pid(), "About"); ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(find_window(disp.d, run.pid(), "About"), 0u) << "Escape did not close the About box";
    frames = 0;
    for (int i = 0; i < 60 && frames < 5; ++i)
        frames += p.frames->count_for(500ms);
    EXPECT_GE(frames, 5) << "the main canvas stopped drawing";
    ASSERT_EQ(run.terminate(), 0);
    TiXmlDocument saved;
    ASSERT_TRUE(saved.LoadFile((home.path() / ".korvalith" / "config" / "config.xml").string()));
    const TiXmlElement* place = TiXmlHandle(&saved)
                                    .FirstChildElement("KorvalithConfiguration20")
                                    .FirstChildElement("Configuration0")
                                    .FirstChildElement("dialogAbout")
                                    .ToElement();
    ASSERT_NE(place, nullptr);
    EXPECT_STREQ(place->Attribute("posx"), "222");
    EXPECT_STREQ(place->Attribute("posy"), "111");
}

// The running program with receiving on takes OSC from another process on
// 127.0.0.1: a layer's opacity dims its picture on the output, an "info" query
// is answered on the reply port with its reply id, and it keeps rendering
// through a flood of malformed datagrams.
TEST_F(ProgramStart, TakesOscFromAnotherProcessAndKeepsRenderingThroughMalformedDatagrams)
{
    kvl_test::udp_peer reply_peer, state_peer;
    const uint16_t receive_port = free_udp_port();
    const kvl_test::rgba picture_colour{200, 160, 40, 255};
    const auto picture = home.path() / "amber.png";
    ASSERT_TRUE(write_solid_png(picture, 64, 36, picture_colour));
    // The Preload tab up, for the picture's place.
    write_configuration(home.path(),
                        "<windows><misc><editor last_active_tab=\"0\"/></misc>"
                        "<out sizeX=\"320\" sizeY=\"180\" posX=\"1560\" posY=\"820\"/></windows>",
                        loopback_osc(receive_port, reply_peer.port(), state_peer.port()));
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());

    kvl_test::udp_peer sender;
    const auto send = [&](const std::vector<char>& d) { sender.send_to(receive_port, d.data(), d.size()); };
    // The empty output's colour, which a dimmed layer lets through.
    const kvl_test::screen_picture empty = settled_output(p);
    ASSERT_GT(empty.w, 0) << "the output window drew no frames";
    const kvl_test::rgba background = empty.at(empty.w / 2, empty.h / 2);
    // The picture on a layer of the output: dropped on the first place, added by its address.
    ASSERT_TRUE(drop_on_place(p, 0, {picture})) << "the drop reached no place";
    ASSERT_TRUE(place_showing(p, 0, picture_colour)) << "the place shows no preview of its picture";
    osc_sender preload(receive_port);
    preload.send_float("/kvl/preload/1/Add", 1);
    preload.send_float("/kvl/preload/1/Add", 0);
    ASSERT_TRUE(output_showing(
        p, [&](const auto& s) { return centre_is(s, picture_colour, 8); }, 60s))
        << "the added picture did not reach the output";
    send(osc_packet([](auto& o) {
        o << osc::BeginMessage("/kvl/track/active/layer/active/opacity") << 0.5f << osc::EndMessage;
    }));
    // Half the picture over the background, within a rounding step or two.
    const auto half = [&](uint8_t over, uint8_t under) { return uint8_t((int(over) + int(under) + 1) / 2); };
    const kvl_test::rgba dimmed{half(picture_colour.r, background.r), half(picture_colour.g, background.g),
                                half(picture_colour.b, background.b), 255};
    EXPECT_TRUE(output_showing(
        p, [&](const auto& s) { return centre_is(s, dimmed, 6); }, 30s))
        << "the opacity did not dim the layer to half: the output's centre is "
        << centre_text(settled_output(p)) << ", wanted " << colour_text(dimmed);
    const auto ask = [&](const char* id) {
        send(osc_packet([id](auto& o) {
            o << osc::BeginMessage("/kvl/trackmanager") << id << "info" << osc::EndMessage;
        }));
    };
    ask("MSGID1");
    EXPECT_TRUE(receive_reply(reply_peer, "MSGID1", "/kvl/trackmanager"));
    // The second of two tracks made active: the next frames' state update says so.
    send(
        osc_packet([](auto& o) { o << osc::BeginMessage("/kvl/trackmanager") << 0.75f << osc::EndMessage; }));
    EXPECT_EQ(receive_state_value(state_peer, "/kvl/trackmanager"), std::optional<float>(0.5f));

    std::mt19937 rng(34);
    const std::vector<char> good =
        osc_packet([](auto& o) { o << osc::BeginMessage("/kvl/trackmanager") << 0.5f << osc::EndMessage; });
    const std::vector<char> nested = osc_packet([](auto& o) {
        o << osc::BeginBundle(1) << osc::BeginBundle(2) << osc::BeginMessage("/kvl/nowhere") << 1.0f
          << osc::EndMessage << osc::EndBundle << osc::EndBundle;
    });
    for (int i = 0; i < 3000; ++i) {
        std::vector<char> d;
        switch (i % 4) {
        case 0: // random bytes
            d.resize(4 + rng() % 600);
            for (char& c : d)
                c = char(rng());
            break;
        case 1: // a bundle cut short
            d = nested;
            d.resize(d.size() - 4 - (rng() % 8) * 4);
            break;
        case 2: // a huge declared element size
            d = nested;
            d[16] = char(0x7F);
            break;
        default: // a message whose blob claims more than it holds
            d = osc_packet([](auto& o) {
                char b[8] = {};
                o << osc::BeginMessage("/kvl/trackmanager") << osc::Blob(b, 8) << osc::EndMessage;
            });
            d[d.size() - 12] = char(0x7F);
        }
        send(d);
    }
    send(good);
    int frames = 0;
    for (int i = 0; i < 60 && frames < 10; ++i)
        frames += p.frames->count_for(500ms);
    EXPECT_GE(frames, 10) << "the main canvas stopped drawing";
    ask("MSGID2");
    EXPECT_TRUE(receive_reply(reply_peer, "MSGID2", "/kvl/trackmanager")) << "no answer after the flood";
    EXPECT_EQ(run.terminate(), 0);
}

// Another process on 127.0.0.1 asks the running program's keystone manager,
// an element and the animation slider for their information and moves the
// slider by its address.
TEST_F(ProgramStart, AnswersKeystoneQueriesAndTakesTheAnimatorFromAnotherProcess)
{
    kvl_test::udp_peer reply_peer;
    const uint16_t receive_port = free_udp_port();
    write_configuration(home.path(), "", loopback_osc(receive_port, reply_peer.port(), 0));
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());

    kvl_test::udp_peer sender;
    const auto send = [&](const std::vector<char>& d) { sender.send_to(receive_port, d.data(), d.size()); };
    // The arguments after the reply header (id, address, frame clock).
    const auto ask = [&](const char* address, const char* id) -> std::optional<std::vector<char>> {
        send(
            osc_packet([&](auto& o) { o << osc::BeginMessage(address) << id << "info" << osc::EndMessage; }));
        return receive_reply_data(reply_peer, id);
    };
    const auto message = [](const std::vector<char>& d) {
        const osc::ReceivedPacket packet(d.data(), osc::osc_bundle_element_size_t(d.size()));
        return osc::ReceivedMessage(*osc::ReceivedBundle(packet).ElementsBegin());
    };

    // The manager holds its one element covering the output.
    const auto manager = ask("/kvl/keystone", "MSGID11");
    ASSERT_TRUE(manager);
    {
        const osc::ReceivedMessage m = message(*manager);
        auto it = m.ArgumentsBegin();
        EXPECT_STREQ((++it)->AsString(), "/kvl/keystone");
        ++it;
        std::string tags;
        std::vector<int> counts;
        for (++it; it != m.ArgumentsEnd(); ++it) {
            tags += it->TypeTag();
            if (tags.size() % 4 == 3)
                counts.push_back(it->AsInt32());
        }
        EXPECT_EQ(tags, "isisisisisisisis");
        EXPECT_EQ(counts, (std::vector<int>{1, 0, 0, 0}));
    }
    const auto element = ask("/kvl/keystone/ELEMENT/1", "MSGID12");
    ASSERT_TRUE(element);
    {
        const osc::ReceivedMessage m = message(*element);
        auto it = m.ArgumentsBegin();
        EXPECT_STREQ((++it)->AsString(), "/kvl/keystone/ELEMENT/1");
        ++it;
        ++it; // the element's name
        ASSERT_TRUE(++it != m.ArgumentsEnd());
        EXPECT_STREQ(it->AsString(), "Element");
    }

    send(osc_packet(
        [](auto& o) { o << osc::BeginMessage("/kvl/keystone_io_animator") << 0.25f << osc::EndMessage; }));
    const auto animator = ask("/kvl/keystone_io_animator", "MSGID13");
    ASSERT_TRUE(animator);
    {
        const osc::ReceivedMessage m = message(*animator);
        auto it = m.ArgumentsBegin();
        EXPECT_STREQ((++it)->AsString(), "/kvl/keystone_io_animator");
        ++it;
        ASSERT_TRUE(++it != m.ArgumentsEnd());
        EXPECT_FLOAT_EQ(it->AsFloat(), 0.25f);
    }
    EXPECT_EQ(run.terminate(), 0);
}

TEST_F(ProgramStart, EachSettingsFormOpensFromItsAcceleratorAndEscapeChangesNothing)
{
    struct stored_value {
        const char* element; // below the configuration root, "/"-separated
        const char* key;
        const char* value;
    };
    // Values the operator set before; the forms show each of these keys.
    const stored_value before[] = {
        {"windows/main", "posX", "200"},       {"windows/main", "sizeX", "900"},
        {"windows/out", "sizeX", "320"},       {"windows/out", "posX", "1560"},
        {"media/text", "text_layer_pos", "3"}, {"filecache", "usecache", "0"},
        {"performance", "framerate", "25"},    {"io/dmx/artnet", "shortname", "Stage"},
        {"windows/misc", "latitude", "48.1"},
    };
    write_configuration(home.path(), "<windows><main posX=\"200\" posY=\"150\" sizeX=\"900\" sizeY=\"600\"/>"
                                     "<out sizeX=\"320\" sizeY=\"180\" posX=\"1560\" posY=\"260\"/>"
                                     "<misc latitude=\"48.1\"/></windows>"
                                     "<media><text text_layer_pos=\"3\"/></media><filecache usecache=\"0\"/>"
                                     "<performance framerate=\"25\"/><io><dmx><artnet shortname=\"Stage\"/>"
                                     "</dmx></io>");
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    struct form {
        KeySym digit;
        const char* title;
        bool stops_drawing;
    };
    const form forms[] = {
        // The IO form puts its own title in place of the one it is given.
        {XK_1, "Midi,Keyboard,DMX", false},
        {XK_2, "Media Settings", true},
        {XK_3, "Shader Management", false},
        // The output windows form puts its own title in place of the one it is given.
        {XK_4, "Windows Startup Misc", true},
        {XK_5, "Stability and Performance", false},
        // The cache form puts its own title in place of the one it is given.
        {XK_6, "Cache and File Settings", false},
    };
    for (const form& f : forms) {
        SCOPED_TRACE(f.title);
        const Window shown = open_with_ctrl_key(disp.d, run, p, f.digit, f.title);
        ASSERT_NE(shown, 0u) << "the accelerator opened no form";
        // Settled on the screen, the form stands in front of a canvas that
        // draws on, or stands still while the form is open.
        p.frames->count_for(700ms);
        const int drawn = p.frames->count_for(1500ms);
        if (f.stops_drawing)
            EXPECT_EQ(drawn, 0) << "frames were drawn behind the form";
        else
            EXPECT_GT(drawn, 0) << "no frame was drawn behind the form";
        ASSERT_TRUE(close_with_escape(disp.d, run, shown, f.title)) << "Escape did not close the form";
    }
    int frames = 0;
    for (int i = 0; i < 60 && frames < 10; ++i)
        frames += p.frames->count_for(500ms);
    EXPECT_GE(frames, 10) << "the main canvas stopped drawing";
    ASSERT_EQ(run.terminate(), 0);

    TiXmlDocument doc;
    ASSERT_TRUE(doc.LoadFile((home.path() / ".korvalith" / "config" / "config.xml").string()));
    TiXmlHandle root = TiXmlHandle(&doc).FirstChild("KorvalithConfiguration20").FirstChild("Configuration0");
    const auto element = [&](const std::string& path) {
        TiXmlHandle h = root;
        for (size_t at = 0; at <= path.size();) {
            const size_t end = std::min(path.find('/', at), path.size());
            h = h.FirstChild(path.substr(at, end - at).c_str());
            at = end + 1;
        }
        return h.ToElement();
    };
    const auto value = [&](const std::string& path, const char* key) -> std::string {
        const TiXmlElement* e = element(path);
        const char* v = e ? e->Attribute(key) : nullptr;
        return v ? v : "(missing)";
    };
    for (const stored_value& v : before)
        EXPECT_EQ(value(v.element, v.key), v.value) << v.element << " " << v.key;
    // Escape stores no place: only the default a reading creates.
    for (const char* dialog :
         {"dialogIO", "dialogMedia", "dialogShader", "dialogWindows", "dialogStability", "dialogFilecache"}) {
        EXPECT_EQ(value(dialog, "posx"), "50") << dialog;
        EXPECT_EQ(value(dialog, "posy"), "50") << dialog;
    }
    // Keys that were missing appear with their defaults.
    EXPECT_EQ(value("osc/receiving", "port"), "7000");
    EXPECT_EQ(value("media/text", "line_spacing"), "110");
    EXPECT_EQ(value("windows/misc", "timer_daily_triggertime"), "12:00");
    EXPECT_EQ(value("performance", "video_disk_seconds_loadahead"), "8");
}

// The editor as the operator sees it: its tab row lies along its lower edge,
// just above the bottom-left panel, five buttons over the left half (no
// Capture tab without compressor work), the selected one darker than the rest.
class EditorWindow : public ProgramStart {
protected:
    static constexpr int strip_px = 30;        // the bottom-left panel and the tab row, at content scale 1
    static constexpr int selected_grey = 38;   // 0.15
    static constexpr int unselected_grey = 51; // the bottom-left panel's 0.2

    // Pixel near the left edge of tab button i, half-way up the tab row.
    static kvl_test::rgba tab_pixel(const kvl_test::screen_picture& s, int i)
    {
        return s.at(i * (s.w / 2) / 5 + 4, s.h - strip_px - strip_px / 2);
    }
    static std::vector<int> tab_greys(const kvl_test::screen_picture& s)
    {
        std::vector<int> out;
        for (int i = 0; i < 5; ++i)
            out.push_back(tab_pixel(s, i).g);
        return out;
    }
    std::string stored_tab()
    {
        TiXmlDocument doc;
        if (!doc.LoadFile((home.path() / ".korvalith" / "config" / "config.xml").string()))
            return "(no configuration)";
        const TiXmlElement* e = TiXmlHandle(&doc)
                                    .FirstChild("KorvalithConfiguration20")
                                    .FirstChild("Configuration0")
                                    .FirstChild("windows")
                                    .FirstChild("misc")
                                    .FirstChild("editor")
                                    .ToElement();
        const char* v = e ? e->Attribute("last_active_tab") : nullptr;
        return v ? v : "(missing)";
    }
};

TEST_F(EditorWindow, StartsOnTheStoredTabAndKeepsTheTabTheOperatorClicked)
{
    write_configuration(home.path(),
                        "<windows><misc><editor last_active_tab=\"3\"/></misc>"
                        "<out sizeX=\"320\" sizeY=\"180\" posX=\"1560\" posY=\"20\"/></windows>");
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    const auto near_grey = [](int got, int want) { return std::abs(got - want) <= 3; };
    const auto expect_selected = [&](const std::vector<int>& greys, int selected) {
        ASSERT_EQ(greys.size(), 5u);
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(near_grey(greys[size_t(i)], i == selected ? selected_grey : unselected_grey))
                << "tab " << i << " grey " << greys[size_t(i)];
    };
    bool clicked = false;
    for (int attempt = 0; attempt < 10 && !clicked; ++attempt) {
        kvl_test::display_lock exclusive;
        const kvl_test::screen_picture before = grab_canvas(p);
        ASSERT_GT(before.w, 0) << "the canvas drew no frames";
        if (attempt == 0) {
            SCOPED_TRACE("the stored Keystone tab");
            expect_selected(tab_greys(before), 3);
        }
        // The Preload tab's button.
        clicked = click_canvas(p, before.w / 20, before.h - strip_px - strip_px / 2);
        if (!clicked)
            continue;
        // The click takes a frame or two to show; another program's window
        // may stand over this one for a moment.
        std::vector<int> greys;
        for (int look = 0; look < 60; ++look) {
            const kvl_test::screen_picture after = grab_canvas(p);
            ASSERT_GT(after.w, 0);
            greys = tab_greys(after);
            if (near_grey(greys[0], selected_grey) && near_grey(greys[1], unselected_grey))
                break;
            std::this_thread::sleep_for(50ms);
        }
        SCOPED_TRACE("after the click on Preload");
        expect_selected(greys, 0);
    }
    ASSERT_TRUE(clicked) << "no click reached the main window";
    ASSERT_EQ(run.terminate(), 0);
    EXPECT_EQ(stored_tab(), "0") << "the selected tab is stored at the end";
}

TEST_F(EditorWindow, KioskModeCoversTheWindowInRedAndClosingTheChooserKeepsIt)
{
    write_configuration(home.path(), "<windows><misc kiosk_mode=\"1\"/>"
                                     "<out sizeX=\"320\" sizeY=\"180\" posX=\"1560\" posY=\"20\"/></windows>"
                                     "<stability power_management=\"0\"/>");
    // A program starting in kiosk mode moves the real pointer: not while
    // another test reads or uses it.
    std::optional<kvl_test::display_lock> starting;
    starting.emplace();
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    starting.reset();
    ASSERT_FALSE(HasFatalFailure());
    const auto reddish = [](const kvl_test::rgba& c) {
        return int(c.r) > int(c.g) + 40 && int(c.r) > int(c.b) + 40;
    };
    // The editor's tab row, its content and the right half alike are covered;
    // start-up ends on the Capture tab, hidden without work, so no tab is drawn
    // darker than the others. Another program's window may stand over this
    // one for a moment: the picture is taken again until it is whole.
    const auto covered = [&](const kvl_test::screen_picture& shown) {
        for (const auto& [x, y] : {std::pair{shown.w / 20, shown.h - 45}, std::pair{shown.w / 4, shown.h / 2},
                                   std::pair{shown.w * 3 / 4, shown.h / 2}})
            if (!reddish(shown.at(x, y)))
                return false;
        const std::vector<int> greys = tab_greys(shown);
        for (int g : greys)
            if (std::abs(g - greys.front()) > 3)
                return false;
        return true;
    };
    bool seen_covered = false;
    for (int attempt = 0; attempt < 100 && !seen_covered; ++attempt) {
        kvl_test::display_lock exclusive;
        const kvl_test::screen_picture shown = grab_canvas(p);
        ASSERT_GT(shown.w, 0) << "the canvas drew no frames";
        seen_covered = covered(shown);
        if (!seen_covered)
            std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(seen_covered) << "the kiosk overlay does not cover the editor in red with no tab selected";
    Window chooser = 0;
    for (int attempt = 0; attempt < 10 && !chooser; ++attempt) {
        {
            kvl_test::display_lock exclusive;
            const kvl_test::screen_picture shown = grab_canvas(p);
            ASSERT_GT(shown.w, 0) << "the canvas drew no frames";
            if (!click_canvas(p, shown.w / 4, shown.h / 2))
                continue;
        }
        chooser = wait_for_window(disp.d, run.pid(), "Kiosk Mode", 8s);
    }
    ASSERT_NE(chooser, 0u) << "a click on the overlay opened no kiosk chooser";
    // The operator closes the chooser with its close box.
    close_window(disp.d, chooser);
    for (int i = 0; i < 200 && find_window(disp.d, run.pid(), "Kiosk Mode"); ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(find_window(disp.d, run.pid(), "Kiosk Mode"), 0u) << "the close box did not close the chooser";
    bool still_red = false;
    for (int attempt = 0; attempt < 100 && !still_red; ++attempt) {
        kvl_test::display_lock exclusive;
        const kvl_test::screen_picture shown = grab_canvas(p);
        ASSERT_GT(shown.w, 0) << "the canvas stopped drawing";
        still_red = reddish(shown.at(shown.w / 4, shown.h / 2));
        if (!still_red)
            std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(still_red) << "kiosk mode ends only through End Kiosk Mode";
    EXPECT_EQ(run.terminate(), 0);
}

} // namespace
