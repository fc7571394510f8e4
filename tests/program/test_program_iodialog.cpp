// The IO settings dialog as the operator edits a mapping with it: opened from
// its accelerator on the keyboard's table, a key learned into the selected
// line and applied, then the dialog ended with OK or Cancel; the output's
// opacity, which the line drives, tells which key the handler now maps.
#include "program/program_opacity_fixture.h"

#include <X11/keysym.h>

#include <string>

namespace {

using namespace std::chrono_literals;
using namespace kvl_program_test;

// The keyboard handler's key pair of a letter key: no modifier and the
// lower-case character.
constexpr int no_modifier = 0;

constexpr const char* dialog_title = "Midi,Keyboard,DMX";

class ProgramIoDialog : public ProgramOpacity {
protected:
    void SetUp() override
    {
        ProgramOpacity::SetUp();
        io_line b_to_opacity;
        b_to_opacity.keyA = no_modifier;
        b_to_opacity.keyB = 'b';
        b_to_opacity.receiver = "/kvl/render/opacity";
        // The dialog opens on the keyboard's table (its third source) with
        // the table's only line selected: B drives the output's opacity.
        write_configuration(home.path(),
                            "<windows><misc><editor last_active_tab=\"0\"/></misc>"
                            "<out sizeX=\"320\" sizeY=\"180\" posX=\"1240\" posY=\"560\"/></windows>"
                            "<io><dialogsettings lastopen=\"2\" lastselected=\"0\"/></io>" +
                                io_table("keyboard", {b_to_opacity}),
                            loopback_osc(receive_port, reply_peer.port(), 0));
    }

    // Keys on the dialog, one after the other, each pressed and let go, and
    // handled before the next comes.
    void keys_on(const started_program& p, Window dialog,
                 std::initializer_list<std::initializer_list<KeySym>> keys)
    {
        for (const auto& k : keys) {
            press_keys(disp.d, dialog, k);
            frames_after_input(p);
        }
    }

    // Opens the dialog, learns A into the selected line with Learn and
    // applies it, all by keyboard focus: the dialog, with Apply focused. Tab
    // order follows the controls' construction.
    Window learn_a_and_apply(const program_run& run, const started_program& p)
    {
        const Window dialog = open_with_ctrl_key(disp.d, run, p, XK_1, dialog_title);
        if (!dialog)
            return 0;
        kvl_test::display_lock exclusive;
        frames_after_input(p);
        // From the page's tab: the source, the list, the list's eleven
        // buttons (Re-Index is off for the keyboard), then Learn.
        for (int i = 0; i < 13; ++i)
            keys_on(p, dialog, {{XK_Tab}});
        keys_on(p, dialog, {{XK_space}});
        keys_on(p, dialog, {{XK_a}});
        // Back over those twelve and the page's tab, round to Cancel and OK,
        // then the page's last two: the console switch and Apply.
        for (int i = 0; i < 17; ++i)
            keys_on(p, dialog, {{XK_Shift_L, XK_Tab}});
        keys_on(p, dialog, {{XK_space}});
        return dialog;
    }

    bool closed(const program_run& run)
    {
        return kvl_test::wait_until(
            [&] {
                kvl_test::display_lock exclusive;
                return find_window(disp.d, run.pid(), dialog_title) == 0;
            },
            10s);
    }

    // `idle` pressed leaves the picture at full opacity; `driving` pressed
    // and let go takes it to none (the press sets 1, the release 0).
    void expect_keys(started_program& p, KeySym idle, KeySym driving)
    {
        {
            kvl_test::display_lock exclusive;
            press_keys(disp.d, p.windows.main, {idle});
            frames_after_input(p);
        }
        const kvl_test::screen_picture after_idle = settled_output(p);
        ASSERT_GT(after_idle.w, 0);
        EXPECT_TRUE(centre_is(after_idle, at_opacity(1.0f), 8))
            << "a key the table does not map moved the output";
        {
            kvl_test::display_lock exclusive;
            press_keys(disp.d, p.windows.main, {driving});
        }
        EXPECT_TRUE(output_centre(p, at_opacity(0.0f))) << "the mapped key did not move the output";
    }
};

TEST_F(ProgramIoDialog, ALineLearnedAndAppliedDrivesTheOutputAfterOk)
{
    program_run run(home);
    started_program p;
    start_with_picture(run, p);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(output_centre(p, at_opacity(1.0f)));
    const Window dialog = learn_a_and_apply(run, p);
    ASSERT_NE(dialog, 0u) << "the accelerator opened no IO dialog";
    {
        // OK follows the console switch.
        kvl_test::display_lock exclusive;
        keys_on(p, dialog, {{XK_Tab}, {XK_Tab}, {XK_space}});
    }
    ASSERT_TRUE(closed(run)) << "OK did not close the dialog";
    expect_keys(p, XK_b, XK_a);
    ASSERT_EQ(run.terminate(), 0);
}

TEST_F(ProgramIoDialog, CancelPutsBackTheTableALearnedLineChanged)
{
    program_run run(home);
    started_program p;
    start_with_picture(run, p);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(output_centre(p, at_opacity(1.0f)));
    const Window dialog = learn_a_and_apply(run, p);
    ASSERT_NE(dialog, 0u) << "the accelerator opened no IO dialog";
    {
        // The next page: the applied line reaches the handler.
        kvl_test::display_lock exclusive;
        keys_on(p, dialog, {{XK_Control_L, XK_Page_Down}});
    }
    // The handler maps A while the dialog is open: an event simulated from
    // another process takes it to the output.
    osc_sender osc(receive_port);
    osc.send_string("/kvl/io/simulate", "keyboard a 0.5");
    ASSERT_TRUE(output_centre(p, at_opacity(0.5f))) << "the learned line did not reach the handler";
    osc.send_string("/kvl/io/simulate", "keyboard a 1");
    ASSERT_TRUE(output_centre(p, at_opacity(1.0f)));
    {
        // The page change put the focus on the new page's first control;
        // before it come the page's tab, then Cancel.
        kvl_test::display_lock exclusive;
        keys_on(p, dialog, {{XK_Shift_L, XK_Tab}, {XK_Shift_L, XK_Tab}, {XK_space}});
    }
    ASSERT_TRUE(closed(run)) << "Cancel did not close the dialog";
    expect_keys(p, XK_a, XK_b);
    ASSERT_EQ(run.terminate(), 0);
}

} // namespace
