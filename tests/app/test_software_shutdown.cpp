// A shutdown cue's quit as the main window takes it: the posted event runs
// the exit without its question while no frame is drawn, behind the password
// gate, and the power-off it asks for (a stub in place of the program) starts
// only once the exit ran, never when the gate refused it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <wx/app.h>

#include "app/kvl_frame.h"
#include "app/kvl_messagebox.h"
#include "app/kvl_password_protector.h"
#include "canvas/kvl_glcanvas.h"
#include "support/kvl_test_poweroff_stub.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frame_events.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_poweroff.h"

namespace {

using namespace std::chrono_literals;

class SoftwareShutdown : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
        saved_shell = kvlFrame::shell;
    }
    void TearDown() override
    {
        kvlFrame::shell = saved_shell;
        kvlFrame::set_question_runner({});
        kvl_password_protector::run_modal = nullptr;
        kvl_password_protector::run_entry = nullptr;
        kvl_frameclock::shuttingdown = 0;
        kvl_frameclock::runlock = 0;
        kvl_poweroff::set_program({});
    }
    kvlFrame::t_shell saved_shell;
};

TEST_F(SoftwareShutdown, TheQuitPassesTheGateWithoutQuestionAndThePowerOffFollowsOnlyTheExit)
{
    struct row {
        const char* name;
        const char* password; // "" for none
        const char* typed;
        bool then_poweroff;
        bool exits;
        bool powers_off;
    } rows[] = {
        {"no password, the quit alone", "", "", false, true, false},
        {"no password, with the power-off", "", "", true, true, true},
        {"the right password", "secret", "secret", true, true, true},
        {"a refusing gate keeps the program and the machine", "secret", "wrong", true, false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        kvl_test::temp_home fresh;
        kvl_test::poweroff_stub stub;
        kvl_poweroff::set_program(stub.path().string());
        ASSERT_EQ(kvl_poweroff::program(), stub.path().string());
        int gate_shown = 0;
        if (*r.password) {
            ASSERT_TRUE(kvl_password_protector::store_password(r.password));
            kvl_password_protector::run_modal = [&](kvl_password_protector& gate) {
                ++gate_shown;
                gate.enter_password(r.typed);
                return wxID_OK;
            };
        }
        int questions = 0;
        kvlFrame::set_question_runner([&](kvl_messagebox&) { return ++questions, wxID_NO; });
        int runlock_at_teardown = -1;
        size_t runs_at_teardown = 99;
        bool gone = false;
        kvlFrame::shell.frame_gone = [&](kvlFrame*) { gone = true; };
        kvlFrame::shell.before_shutdown_gl = [&] {
            runlock_at_teardown = kvl_frameclock::runlock;
            runs_at_teardown = stub.runs().size();
        };

        auto* frame = new kvlFrame(nullptr, "main window under test", wxPoint(40, 40), wxSize(640, 400));
        frame->m_canvas = new kvlGLCanvas(frame, wxID_ANY, kvlGLCanvas::pixel_format());
        // Its context is made current when the canvas goes: it must be realised.
        frame->Show();
        for (int i = 0; i < 200 && !frame->m_canvas->IsShownOnScreen(); ++i)
            kvl_test::pump_events(5ms);
        ASSERT_TRUE(frame->m_canvas->go_context()) << "the canvas is realised";
        wxCommandEvent quit(wxEVT_KVL_SOFTWARESHUTDOWN, wxID_ANY);
        if (r.then_poweroff) {
            quit.SetInt(kvl_softwareshutdown_then_poweroff);
            quit.SetExtraLong(0);
        }
        wxPostEvent(frame, quit);
        kvl_test::pump_events();

        EXPECT_EQ(gate_shown, *r.password ? 1 : 0);
        EXPECT_EQ(questions, 0) << "the cue's quit asked the shut-down question";
        EXPECT_EQ(kvl_frameclock::runlock, 0) << "the run lock stayed on";
        EXPECT_EQ(runlock_at_teardown >= 0, r.exits) << "the exit's teardown";
        EXPECT_EQ(gone || wxTheApp->IsScheduledForDestruction(frame), r.exits) << "the window went";
        if (r.exits) {
            EXPECT_EQ(runlock_at_teardown, 1) << "frames could be drawn during the exit";
            EXPECT_EQ(runs_at_teardown, 0u) << "the power-off began before the teardown";
        }
        if (r.powers_off) {
            ASSERT_TRUE(stub.wait_for_runs(1));
            EXPECT_EQ(stub.runs(), std::vector<std::string>{"-P now"});
        } else {
            EXPECT_TRUE(kvl_test::poweroff_not_started(stub)) << "the machine was powered off";
        }
        if (!gone && !r.exits)
            frame->Destroy();
        kvl_test::pump_events();
        kvl_frameclock::shuttingdown = 0;
        kvlFrame::set_question_runner({});
        kvl_password_protector::run_modal = nullptr;
    }
}

} // namespace
