// Input mapping in the running program, as the operator sets it up: a mapping
// line in the configuration leads a key of the keyboard handler to the
// output's opacity, and the output window shows what the key, a simulated
// event text sent over OSC from another process, and the start-up command
// made of it.
#include "program/program_opacity_fixture.h"

#include <X11/keysym.h>

#include <cstdint>
#include <string>

namespace {

using namespace std::chrono_literals;
using namespace kvl_program_test;

// The key pair of the A key on the keyboard handler: no modifier, and the
// code the canvas passes on for a letter key, its lower-case character (the
// IO dialog shows and learns it as "a").
constexpr int no_modifier = 0;
constexpr int key_a = 'a';

class ProgramIo : public ProgramOpacity {
protected:
    void SetUp() override
    {
        ProgramOpacity::SetUp();
        // The Preload tab up, for the picture's place; the output opacity
        // halved by the start-up command before any picture is shown.
        write_configuration(home.path(),
                            "<windows><misc default_start_io_command=\"keyboard a 0.5\">"
                            "<editor last_active_tab=\"0\"/></misc>"
                            "<out sizeX=\"320\" sizeY=\"180\" posX=\"1240\" posY=\"560\"/></windows>" +
                                io_table("keyboard", {{no_modifier, key_a, "/kvl/render/opacity"}}),
                            loopback_osc(receive_port, reply_peer.port(), 0));
    }
};

TEST_F(ProgramIo, AConfiguredLineTakesTheStartCommandTheKeyboardAndSimulatedEvents)
{
    program_run run(home);
    started_program p;
    start_with_picture(run, p);
    ASSERT_FALSE(HasFatalFailure());

    // The start-up command set the output's opacity to a half through the
    // line: the picture put on the output comes at half its brightness.
    EXPECT_TRUE(output_centre(p, at_opacity(0.5f))) << "the start-up command did not reach the output";

    // The key pressed and let go: the press sets the opacity to 1, the
    // release, a frame later, to 0.
    {
        kvl_test::display_lock exclusive;
        press_keys(disp.d, p.windows.main, {XK_a});
    }
    EXPECT_TRUE(output_centre(p, at_opacity(0.0f))) << "the key did not move the output's opacity";

    // The same key pair as a simulated event text from another process, as
    // the IO dialog shows it.
    osc_sender osc(receive_port);
    osc.send_string("/kvl/io/simulate", "keyboard a 1");
    EXPECT_TRUE(output_centre(p, at_opacity(1.0f))) << "the simulated event did not reach the output";
    osc.send_string("/kvl/io/simulate", "keyboard a 0.25");
    EXPECT_TRUE(output_centre(p, at_opacity(0.25f)));

    ASSERT_EQ(run.terminate(), 0);
}

} // namespace
