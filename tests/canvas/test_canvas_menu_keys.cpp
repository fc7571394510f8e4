// The keys the main canvas leaves to its window's menu bar (Alt with a menu
// title's underlined letter, F10 alone) and every other key it still hands
// to the exclusive receivers, on the real canvas in a frame with a menu bar.
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/menu.h>

#include <imgui.h>

#include <memory>
#include <string>
#include <vector>

#include "canvas/key_journal.h"
#include "canvas/kvl_glcanvas.h"
#include "support/kvl_test_displaylock.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_eventreceiver.h"
#include "widgets/kvl_widget.h"

namespace {

using namespace std::chrono_literals;
using journal = std::vector<std::string>;

using kvl_test::key_journal;

class CanvasMenuKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display with GL");
        lock = std::make_unique<kvl_test::display_lock>();
        conf = std::make_unique<kvl_singleton_ref<kvl_config>>();
        frame = new wxFrame(nullptr, wxID_ANY, "menu keys", wxPoint(0, 0), wxSize(480, 320));
        auto* bar = new wxMenuBar;
        bar->Append(new wxMenu, "&File");
        bar->Append(new wxMenu, "S&ettings");
        bar->Append(new wxMenu, "Fish && &Chips");
        frame->SetMenuBar(bar);
        canvas = new kvlGLCanvas(frame, wxID_ANY, kvlGLCanvas::pixel_format());
        frame->Show();
        for (int i = 0; i < 200 && !canvas->IsShownOnScreen(); ++i)
            kvl_test::pump_events(5ms);
        kvl_widget::startingup = 0;
    }

    void TearDown() override
    {
        if (frame)
            frame->Destroy();
        frame = nullptr;
        kvl_test::pump_events(10ms);
        conf.reset();
    }

    // A key event of the canvas as the toolkit makes it; whether it was skipped.
    bool send(wxEventType type, int code, int modifiers)
    {
        wxKeyEvent e(type);
        e.m_keyCode = code;
        e.SetControlDown(modifiers & wxMOD_CONTROL);
        e.SetShiftDown(modifiers & wxMOD_SHIFT);
        e.SetAltDown(modifiers & wxMOD_ALT);
        e.SetEventObject(canvas);
        canvas->GetEventHandler()->ProcessEvent(e);
        return e.GetSkipped();
    }

    std::unique_ptr<kvl_test::display_lock> lock;
    kvl_test::temp_home home;
    std::unique_ptr<kvl_singleton_ref<kvl_config>> conf;
    wxFrame* frame = nullptr;
    kvlGLCanvas* canvas = nullptr;
};

} // namespace

TEST_F(CanvasMenuKeys, MenuKeysGoToTheMenuBarAndOtherKeysToTheReceivers)
{
    const std::string alt_up = "1:" + std::to_string(WXK_ALT);
    struct row {
        int code;
        int modifiers;
        bool menu;
        journal forwarded; // what the receivers get from press, character and release
    };
    const row rows[] = {
        // A menu's letter, either case, and the first letter after "&&".
        {'F', wxMOD_ALT, true, {alt_up}},
        {'e', wxMOD_ALT, true, {alt_up}},
        {'C', wxMOD_ALT, true, {alt_up}},
        {WXK_F10, wxMOD_NONE, true, {}},
        // A letter no title underlines, the first letter of "S&ettings", the
        // ampersand itself, and other modifiers.
        {'Q', wxMOD_ALT, false, {"0:113", "2:81", "1:113"}},
        {'S', wxMOD_ALT, false, {"0:115", "2:83", "1:115"}},
        {'&', wxMOD_ALT, false, {"0:38", "2:38", "1:38"}},
        {'F', wxMOD_ALT | wxMOD_CONTROL, false, {"0:102", "2:70", "1:102"}},
        {'F', wxMOD_CONTROL, false, {"0:102", "2:70", "1:102"}},
        {'F', wxMOD_NONE, false, {"0:102", "2:70", "1:102"}},
        {WXK_F10,
         wxMOD_SHIFT,
         false,
         {"0:" + std::to_string(WXK_F10), "2:" + std::to_string(WXK_F10), "1:" + std::to_string(WXK_F10)}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.code) + " with modifiers " + std::to_string(r.modifiers));
        key_journal receiver;
        EXPECT_TRUE(send(wxEVT_KEY_DOWN, r.code, r.modifiers)) << "the toolkit goes on with every press";
        EXPECT_EQ(send(wxEVT_CHAR, r.code, r.modifiers), r.menu) << "a menu key is no character here";
        EXPECT_EQ(send(wxEVT_KEY_UP, r.code, r.modifiers), r.menu);
        EXPECT_EQ(receiver.got, r.forwarded);
        if (r.code < 512)
            EXPECT_FALSE(ImGui::GetIO().KeysDown[r.code]);
    }
}

TEST_F(CanvasMenuKeys, WithoutAShownMenuBarAltLettersAndF10AreTheCanvassKeys)
{
    frame->GetMenuBar()->Show(false);
    key_journal receiver;
    send(wxEVT_KEY_DOWN, 'F', wxMOD_ALT);
    EXPECT_FALSE(send(wxEVT_CHAR, 'F', wxMOD_ALT));
    send(wxEVT_KEY_DOWN, WXK_F10, wxMOD_NONE);
    EXPECT_EQ(receiver.got, (journal{"0:102", "2:70", "0:" + std::to_string(WXK_F10)}));
}
