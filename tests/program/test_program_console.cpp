// The JavaScript console as the operator opens it: from its accelerator, with
// what a mapping line's script prints when its key is pressed showing in it.
#include "program/program_fixture.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <string>
#include <thread>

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

} // namespace
