// The JavaScript console as the operator opens it: from its accelerator, with
// what a mapping line's script prints when its key is pressed showing in it;
// and a console filled to its bound, shown or not, while a script prints
// every frame: the frames keep the rate they had with the console empty.
#include "program/program_fixture.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>

#include "support/kvl_test_screen_pixels.h"
#include "support/kvl_test_support.h"

namespace {

using namespace std::chrono_literals;
using namespace kvl_program_test;

constexpr int no_modifier = 0;
constexpr int key_a = 'a';

class ProgramConsole : public ProgramStart {
protected:
    void SetUp() override
    {
        ProgramStart::SetUp();
        io_line line{no_modifier, key_a, "/kvl/render/opacity"};
        // Many lines, so that the console's text field fills visibly.
        line.script = "function on_trigger(v) { for (var i = 0; i < 40; ++i) "
                      "print_console('printed by the script, line ' + i + ' WWWWWWWWWWWWWWWW'); }";
        write_configuration(home.path(), "<windows><misc><editor last_active_tab=\"0\"/></misc></windows>" +
                                             io_table("keyboard", {line}));
    }
};

kvl_test::screen_picture picture_of(Display* d, Window w)
{
    XWindowAttributes a{};
    XGetWindowAttributes(d, w, &a);
    return kvl_test::grab_window(d, w, a.width, a.height);
}

TEST_F(ProgramConsole, ShowsWhatAScriptPrinted)
{
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    Window console = 0;
    {
        kvl_test::display_lock exclusive;
        for (int attempt = 0; attempt < 3 && !console; ++attempt) {
            press_keys(disp.d, p.windows.main, {XK_Control_L, XK_Shift_L, XK_j});
            console = wait_for_window(disp.d, run.pid(), "Javascript Console", 10s);
        }
    }
    ASSERT_NE(console, 0u) << "the accelerator opened no console";
    // Settled and empty: the same picture twice.
    kvl_test::screen_picture empty;
    ASSERT_TRUE(kvl_test::wait_until(
        [&] {
            kvl_test::display_lock exclusive;
            const kvl_test::screen_picture a = picture_of(disp.d, console);
            std::this_thread::sleep_for(100ms);
            empty = picture_of(disp.d, console);
            return pixels_differing(a, empty) == 0;
        },
        10s));
    {
        kvl_test::display_lock exclusive;
        press_keys(disp.d, p.windows.main, {XK_a});
    }
    int changed = 0;
    EXPECT_TRUE(kvl_test::wait_until(
        [&] {
            kvl_test::display_lock exclusive;
            changed = pixels_differing(empty, picture_of(disp.d, console));
            return changed > 2000;
        },
        20s))
        << "the console did not show the printed lines (" << changed << " pixels changed)";
    ASSERT_EQ(run.terminate(), 0);
}

class ProgramFullConsole : public ProgramStart {
protected:
    void SetUp() override
    {
        ProgramStart::SetUp();
        // Every frame prints a line; a simulated key fills the console past
        // its bound at once, as a script erring every frame does in minutes,
        // and says so once the console took the lines.
        io_line line{no_modifier, key_a, "[no receiver]"};
        line.script = "function on_always() { print_console('frame ' + kvl.framecounter); }"
                      "function on_trigger(v) { print_console(new Array(" +
                      std::to_string(fill_lines + 1) +
                      ").join('a line of a script that errs in every frame, 0123456789\\n'));"
                      " kvl.send_osc('127.0.0.1', " +
                      std::to_string(filled_peer.port()) + ", '/filled', 'i', 1); }";
        write_configuration(home.path(),
                            "<stability loglevel=\"0\"/><windows><misc><editor last_active_tab=\"0\"/></misc>"
                            "</windows>" +
                                io_table("keyboard", {line}),
                            loopback_osc(receive_port, reply_peer.port(), 0));
    }

    // The frames drawn in the same time with the console empty and then
    // full, the console shown or not.
    std::pair<int, int> frames_empty_and_full(bool shown)
    {
        program_run run(home);
        started_program p;
        wait_for_first_frame(disp.d, run, p);
        if (HasFatalFailure())
            return {};
        if (shown) {
            Window console = 0;
            kvl_test::display_lock exclusive;
            for (int attempt = 0; attempt < 3 && !console; ++attempt) {
                press_keys(disp.d, p.windows.main, {XK_Control_L, XK_Shift_L, XK_j});
                console = wait_for_window(disp.d, run.pid(), "Javascript Console", 10s);
            }
            EXPECT_NE(console, 0u) << "the accelerator opened no console";
        }
        frames_after_input(p);
        const int empty = p.frames->count_for(measured);
        osc.send_string("/kvl/io/simulate", "keyboard a 1");
        EXPECT_TRUE(filled_peer.receive(30s)) << "the console was not filled";
        // The fill's own frame passes before the count.
        p.frames->count_until(5, 20s);
        const int full = p.frames->count_for(measured);
        EXPECT_EQ(run.terminate(), 0);
        return {empty, full};
    }

    static constexpr int fill_lines = 10500;
    static constexpr auto measured = 3000ms;
    const uint16_t receive_port = free_udp_port();
    kvl_test::udp_peer reply_peer, filled_peer;
    osc_sender osc{receive_port};
};

TEST_F(ProgramFullConsole, AFullConsoleKeepsTheFrameRateShownOrNot)
{
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        const auto [empty, full] = frames_empty_and_full(shown);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_GT(empty, 0);
        std::printf("console %s: %d frames empty, %d full in %lld ms\n", shown ? "shown" : "hidden", empty,
                    full, static_cast<long long>(measured.count()));
        EXPECT_GE(full * 10, empty * 7) << "frames with the console empty " << empty << ", full " << full;
    }
}

} // namespace
