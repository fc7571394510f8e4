// The output window without an engine: a close request brings up the notice
// and leaves the window open, the client area never goes below 2 x 2 and a
// hidden window ignores size events, and the cursor follows the setting.
#include <gtest/gtest.h>

#include <wx/cursor.h>

#include <optional>
#include <string>
#include <vector>

#include "canvas/kvl_glcanvas.h"
#include "support/kvl_test_displaylock.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_question.h"

// Builds a real output frame with its canvas and swaps the message box for a hook that records
// each question, so a close request can be tested without a dialog waiting for a click. The tests
// call the canvas's size and mouse handlers directly and read the outcome from the window itself.
// TearDown takes back the hook and the shell before it destroys the frame, and gives up the config
// reference last.
class OutputWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
        m_conf.emplace();
        frame = new kvlSlaveframe(nullptr, wxID_ANY, "Output", wxPoint(0, 0), wxSize(320, 200),
                                  wxDEFAULT_FRAME_STYLE);
        frame->m_canvas = new kvlGLSlaveCanvas(frame, wxID_ANY, wxDefaultPosition, wxSize(320, 200), "out");
        // The hook captures this fixture, so it must be cleared in TearDown before the fixture
        // goes.
        kvl_messagebox_hook = [this](const wxString& message, const wxString& caption, long style) {
            asked.push_back(message.utf8_string() + "|" + caption.utf8_string() + "|" +
                            std::to_string(style));
            return int(wxID_YES);
        };
    }
    void TearDown() override
    {
        kvl_messagebox_hook = nullptr;
        kvl_glcanvas_clear_shell();
        // Null when SetUp skipped before it made the window.
        if (frame)
            frame->Destroy();
        // Destroy only queues a top-level window for deletion. Pumping lets it go while the config
        // reference is still held.
        kvl_test::pump_events();
        m_conf.reset();
    }

    kvl_test::temp_home m_home;
    std::optional<kvl_singleton_ref<kvl_config>> m_conf;
    kvlSlaveframe* frame = nullptr;
    std::vector<std::string> asked;
};

TEST_F(OutputWindow, ACloseRequestShowsTheNoticeAndTheWindowStays)
{
    kvl_test::display_lock exclusive;
    frame->Show();
    kvl_test::pump_events(std::chrono::milliseconds(50));
    frame->Close();
    EXPECT_EQ(asked, (std::vector<std::string>{std::string(kvlSlaveframe::close_notice) + "||" +
                                               std::to_string(wxOK | wxICON_INFORMATION | wxSTAY_ON_TOP)}));
    EXPECT_NE(std::string(kvlSlaveframe::close_notice).find("Windows - Misc->Open Output Window"),
              std::string::npos);
    // A window that had accepted the close would be deleted from the event loop, so the loop gets
    // time to do it before the checks.
    kvl_test::pump_events(std::chrono::milliseconds(50));
    EXPECT_TRUE(frame->IsShown());
    EXPECT_FALSE(frame->IsBeingDeleted());
}

TEST_F(OutputWindow, TheClientAreaStaysAtLeastTwoSquareAndAHiddenWindowIgnoresSizes)
{
    kvl_test::display_lock exclusive;
    // Hidden: nothing changes.
    frame->m_canvas->SetSize(0, 0);
    wxSizeEvent hidden(wxSize(0, 0));
    frame->m_canvas->OnSize(hidden);
    EXPECT_EQ(frame->GetClientSize(), wxSize(320, 200));

    frame->Show();
    kvl_test::pump_events(std::chrono::milliseconds(50));
    frame->m_canvas->SetSize(0, 0);
    wxSizeEvent shrunk(wxSize(0, 0));
    frame->m_canvas->OnSize(shrunk);
    kvl_test::pump_events(std::chrono::milliseconds(50));
    EXPECT_EQ(frame->GetClientSize(), wxSize(kvlGLSlaveCanvas::min_side, kvlGLSlaveCanvas::min_side));
}

TEST_F(OutputWindow, TheCursorFollowsTheSetting)
{
    // Static, because the shell hands out its address and stays installed until TearDown, after
    // this test's locals are gone.
    static const wxCursor tiny(wxCURSOR_BLANK);
    kvl_glcanvas_shell shell;
    shell.out_cursor = [] { return &tiny; };
    kvl_glcanvas_install_shell(shell);
    const struct {
        bool use_cursor;
        bool set;
    } rows[] = {{true, true}, {false, false}};
    for (const auto& r : rows) {
        m_conf->get()->setBool("/windows/out/", "hideorusetinyoutwincursor", r.use_cursor);
        // Starts each row without a cursor, so the false row cannot pass or fail on what the true
        // row left behind.
        frame->m_canvas->SetCursor(wxNullCursor);
        wxMouseEvent enter(wxEVT_ENTER_WINDOW);
        frame->m_canvas->OnMouse(enter);
        EXPECT_EQ(frame->m_canvas->GetCursor().IsSameAs(tiny), r.set) << "setting " << r.use_cursor;
        wxMouseEvent leave(wxEVT_LEAVE_WINDOW);
        frame->m_canvas->OnMouse(leave);
        EXPECT_FALSE(frame->m_canvas->GetCursor().IsOk() && frame->m_canvas->GetCursor().IsSameAs(tiny));
    }
}
