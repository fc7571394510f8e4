// Pointer and key routing on the real main canvas in a shown frame of the
// test display: what reaches the widget tree, ImGui, the exclusive receivers
// and the main window's clipboard commands; the end of wheel bursts; the
// per-frame pointer decision and the dialogs that follow the pointer.
#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/time.h>

#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "canvas/key_journal.h"
#include "canvas/kvl_glcanvas.h"
#include "support/kvl_test_displaylock.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_eventreceiver.h"
#include "widgets/kvl_imgui_impl.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widget_transformset_member.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

using namespace std::chrono_literals;
using journal = std::vector<std::string>;

// Records the pointer states the widget tree delivers to it.
class journal_widget : public kvl_widget {
public:
    kvl_wtype getType() override { return kvl_wt::panel; }
    void pointer_callback(ZEIGERSTATUS& zs) override
    {
        // Noted before the base class handles the state, so the journal shows what was delivered
        // whatever the base then does with it.
        got.push_back(std::to_string(zs.state) + "/" + std::to_string(zs.button));
        kvl_widget::pointer_callback(zs);
    }
    journal got;
};

using kvl_test::key_journal;

// The keys the test holds down, in place of the display's keyboard.
struct held_keys {
    // Static, so the query needs no object. The values therefore outlive a test, and SetUp sets
    // both back to false.
    static inline bool ctrl = false;
    static inline bool shift = false;
    static bool query(wxKeyCode k)
    {
        if (k == WXK_CONTROL)
            return ctrl;
        if (k == WXK_SHIFT)
            return shift;
        // Keys other than Ctrl and Shift read as up.
        return false;
    }
};

class CanvasInput : public ::testing::Test {
protected:
    static constexpr int canvas_w = 640;
    static constexpr int canvas_h = 400;

    void SetUp() override
    {
        // Leaves before anything is built. TearDown still runs then, which is why it checks the
        // canvas, the frame and the registry for null.
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display with GL");
        lock = std::make_unique<kvl_test::display_lock>();
        kvl_glcanvas_shell shell;
        shell.paste = [this] { commands.push_back("paste"); };
        shell.cut = [this] { commands.push_back("cut"); };
        shell.copy = [this] { commands.push_back("copy"); };
        // Reads the member at the time of each call, so dialogs a test opens later are included.
        // The canvas gets a copy of the list.
        shell.registered_dialogs = [this] { return dialogs; };
        shell.log_window_collect = [this](const wxPoint& p) {
            commands.push_back("log window at " + std::to_string(p.x) + "," + std::to_string(p.y));
        };
        // The callbacks hold a pointer to this fixture, so TearDown has to clear the shell before
        // the fixture goes.
        kvl_glcanvas_install_shell(std::move(shell));
        held_keys::ctrl = held_keys::shift = false;
        kvl_key_state_query = &held_keys::query;

        frame = new wxFrame(nullptr, wxID_ANY, "input test", wxPoint(0, 0), wxSize(canvas_w, canvas_h));
        canvas = new kvlGLCanvas(frame, wxID_ANY, kvlGLCanvas::pixel_format());
        frame->Show();
        // Waits up to 200 rounds of 5 ms, about a second, for the window to be shown and the width
        // to be known. The GL context below needs a realised window.
        for (int i = 0; i < 200 && !(canvas->IsShownOnScreen() && kvl_widget::breite > 0); ++i)
            kvl_test::pump_events(5ms);
        ASSERT_TRUE(canvas->go_context()) << "the canvas is realised";
        // The pointer position is the main window's canvas's.
        kvl_desktop_set_main_window(frame, canvas);
        // With this flag set, key events do not reach the receivers, so the tests start with it
        // cleared and those on start-up set it themselves.
        kvl_widget::startingup = 0;

        conf = std::make_unique<kvl_singleton_ref<kvl_config>>();
        registry = std::make_unique<kvl_widgetregistry>();
        // Puts the fixture's registry in the global pointer. It has to be there before pick_list,
        // which draws through that pointer.
        services.set(kvl_widget::mr, registry.get());
        target = std::make_unique<journal_widget>();
        target->box = BBOX(0, 0, 17, 17); // the whole canvas
        pick_list({target.get()});
        // Gives every test a known start over the target, and gives mouse() a position to put into
        // its events.
        point_at(wxPoint(100, 100));
    }

    void TearDown() override
    {
        // A test that stopped early may still hold the capture, and wxWidgets wants it released
        // before the window is destroyed.
        if (canvas && canvas->HasCapture())
            canvas->ReleaseMouse();
        // The dialogs are children of the frame and would go with it; destroying them first keeps
        // the list from holding dead pointers.
        for (wxDialog* d : dialogs)
            d->Destroy();
        dialogs.clear();
        // The canvas takes ImGui down, and with it the window placeholders,
        // while their registry still exists.
        kvl_desktop_set_main_window(nullptr, nullptr);
        if (frame)
            frame->Destroy();
        frame = nullptr;
        canvas = nullptr;
        // Destroying a top-level window only schedules its deletion. Pumping events lets it happen
        // here, before the widgets and the registry are taken apart.
        kvl_test::pump_events(10ms);
        target.reset();
        imgui_dummy.reset();
        if (registry)
            registry->reset();
        // The global pointer is put back before the registry is freed, so it does not point at a
        // dead object.
        services.restore();
        registry.reset();
        conf.reset();
        kvl_glcanvas_clear_shell();
        kvl_key_state_query = nullptr;
        // The key tests change this static flag, which would otherwise carry over into the next
        // test.
        kvl_widget_transformset_member::global_do_forward = true;
    }

    // The widgets the pointer can find, in drawing order, as one frame draws them.
    void pick_list(const std::vector<kvl_widget*>& widgets)
    {
        for (kvl_widget* w : widgets)
            kvl_widget::mr->render_trav_last(kvl_wptr<kvl_widget>(w));
        // What is worked out once per frame is keyed to this counter, so it moves on before the
        // scene is drawn with the new list.
        ++kvl_widget::framecounter;
        kvl_widget::invalidate_widget_glu_pickList();
        canvas->setupViewport();
        kvl_widget::render_scene();
    }

    // Moves the display's pointer to the point of the canvas and waits until
    // the per-frame pointer position (a new frame) sees it there.
    void point_at(const wxPoint& p)
    {
        for (int attempt = 0; attempt < 200; ++attempt) {
            canvas->WarpPointer(p.x, p.y);
            // The pointer position is kept for the length of a frame; without a new frame number
            // each attempt would read the first answer again.
            ++kvl_widget::framecounter;
            if (getMousePositionInWindowsPixels() == p) {
                // Remembered only on success, since mouse() builds its events from it. After the
                // failure below it still holds the previous point.
                pointer = p;
                return;
            }
            kvl_test::pump_events(1ms);
        }
        ADD_FAILURE() << "the pointer does not go to " << p.x << "," << p.y;
    }

    // An event of the pointer where point_at put it, as the toolkit gives it.
    wxMouseEvent mouse(wxEventType type, bool left_held = false, int rotation = 0) const
    {
        wxMouseEvent e(type);
        e.SetPosition(pointer);
        e.SetLeftDown(left_held);
        e.m_wheelRotation = rotation;
        // Rotation is counted in units of this delta, so 120 is one step forward and -120 one step
        // back.
        e.m_wheelDelta = 120;
        return e;
    }

    // Dispatches the event through the canvas's own bindings; whether it was skipped.
    bool send(wxMouseEvent e)
    {
        e.SetEventObject(canvas);
        // With no propagation levels left, an event the canvas skips is not passed on to the
        // frame, so the outcome is that of the canvas alone.
        e.ResumePropagation(0);
        canvas->GetEventHandler()->ProcessEvent(e);
        // The event came by value, so this reads the flag of the copy just processed and the
        // caller's event stays as it was.
        return e.GetSkipped();
    }

    static wxKeyEvent key(wxEventType type, int code)
    {
        wxKeyEvent e(type);
        e.m_keyCode = code;
        return e;
    }

    void send(wxKeyEvent e)
    {
        e.SetEventObject(canvas);
        canvas->GetEventHandler()->ProcessEvent(e);
    }

    // A few ImGui frames with the pointer given and a window at 200,100 of
    // 200 x 100 pixels.
    static void frames_with_window_over()
    {
        // ImGui decides at the start of a frame whether it wants the pointer, using the windows of
        // the frame before. A window first submitted in frame 0 therefore counts from frame 1 on.
        for (int n = 0; n < 3; ++n) {
            ++kvl_widget::framecounter;
            ImGui_ImplKVL_NewFrame(1);
            ImGui::SetNextWindowPos(ImVec2(200, 100), ImGuiCond_Always);
            ImGui::SetNextWindowSize(ImVec2(200, 100), ImGuiCond_Always);
            ImGui::Begin("Over");
            ImGui::End();
            ImGui_ImplKVL_Render();
        }
    }

    // A few ImGui frames with a focused text field: ImGui then wants the keyboard.
    void focus_imgui_text_field()
    {
        static char text[16] = "abc";
        for (int n = 0; n < 3; ++n) {
            ++kvl_widget::framecounter;
            // Both forms of the clock advance by 33 ms a frame, so the three frames do not share
            // one time.
            kvl_widget::millis_double += 33;
            kvl_widget::millis = int64_t(kvl_widget::millis_double);
            ImGui_ImplKVL_NewFrame(0);
            ImGui::SetNextWindowPos(ImVec2(400, 200), ImGuiCond_Always);
            ImGui::SetNextWindowSize(ImVec2(200, 100), ImGuiCond_Always);
            ImGui::Begin("Field");
            // The focus is asked for once, for the field that follows. It takes hold in a later
            // frame, so one frame would not be enough.
            if (n == 0)
                ImGui::SetKeyboardFocusHere();
            ImGui::InputText("##text", text, sizeof text);
            ImGui::End();
            ImGui_ImplKVL_Render();
        }
    }

    // Declared first and so destroyed last: the display stays locked until the other members are
    // gone.
    std::unique_ptr<kvl_test::display_lock> lock;
    kvl_test::temp_home home;
    kvl_test::services services;
    std::unique_ptr<kvl_singleton_ref<kvl_config>> conf;
    std::unique_ptr<kvl_widgetregistry> registry;
    std::unique_ptr<journal_widget> target;
    std::unique_ptr<kvl_widget_imgui_dummy> imgui_dummy;
    // The toolkit owns both windows, so they are ended through Destroy and not deleted. A test
    // that destroys the frame itself must set both to null, or TearDown would do it again.
    wxFrame* frame = nullptr;
    kvlGLCanvas* canvas = nullptr;
    wxPoint pointer;
    journal commands;
    std::vector<wxDialog*> dialogs;
};

} // namespace

TEST_F(CanvasInput, PointerEventsReachTheWidgetTreeAsPointerStates)
{
    struct row {
        const char* what;
        std::vector<wxMouseEvent> events;
        journal states; // state/button as the widget gets them
    };
    // Each state is paired with the button, as in 0/0 for a left press and 6/2 for a right one. In
    // the first row seven events give five states: after the double click's 2/0, neither the held
    // motion nor the release is delivered, and the next press is 0/0 again. A right double click
    // likewise swallows its release.
    const row rows[] = {
        {"a double click, then a drag and the release that follow it, then a new click",
         {mouse(wxEVT_LEFT_DOWN, true), mouse(wxEVT_LEFT_UP), mouse(wxEVT_LEFT_DCLICK, true),
          mouse(wxEVT_MOTION, true), mouse(wxEVT_LEFT_UP), mouse(wxEVT_LEFT_DOWN, true),
          mouse(wxEVT_LEFT_UP)},
         {"0/0", "1/0", "2/0", "0/0", "1/0"}},
        {"a right click", {mouse(wxEVT_RIGHT_DOWN), mouse(wxEVT_RIGHT_UP)}, {"6/2", "7/2"}},
        {"a right double click", {mouse(wxEVT_RIGHT_DCLICK), mouse(wxEVT_RIGHT_UP)}, {"2/2"}},
        {"middle and first extra button",
         {mouse(wxEVT_MIDDLE_DOWN), mouse(wxEVT_MIDDLE_UP), mouse(wxEVT_AUX1_DOWN), mouse(wxEVT_AUX1_UP)},
         {"0/1", "1/1", "0/3", "1/3"}},
        {"plain motion and a drag",
         {mouse(wxEVT_MOTION), mouse(wxEVT_LEFT_DOWN, true), mouse(wxEVT_MOTION, true), mouse(wxEVT_LEFT_UP)},
         {"-2/-1", "0/0", "-1/-1", "1/0"}},
        {"enter and leave", {mouse(wxEVT_ENTER_WINDOW), mouse(wxEVT_LEAVE_WINDOW)}, {}},
    };
    for (const row& r : rows) {
        // The rows share one widget, so each starts with an empty journal.
        target->got.clear();
        for (const wxMouseEvent& e : r.events)
            EXPECT_FALSE(send(e)) << r.what << ": the widget tree's events are not skipped";
        EXPECT_EQ(target->got, r.states) << r.what;
        EXPECT_FALSE(canvas->HasCapture()) << r.what << ": every press was released";
    }
}

TEST_F(CanvasInput, APressAndItsReleaseReachTheWidgetUnderTheirOwnPositionAfterAJump)
{
    // Two widgets side by side; the pointer rests on the left one, and this
    // frame's pointer position holds it there.
    journal_widget left, right;
    // The two boxes split the canvas so that x = 100 falls on the left widget and x = 540 on the
    // right one.
    left.box = BBOX(0, 0, 8, 17);
    right.box = BBOX(9, 0, 17, 17);
    // The target covers the whole canvas and would be found in place of the two widgets.
    kvl_widget::mr->render_trav_remove(kvl_wptr<kvl_widget>(target.get()));
    pick_list({&left, &right});
    point_at(wxPoint(100, 200));
    EXPECT_FALSE(send(mouse(wxEVT_MOTION)));
    // Drops the motion just delivered, so the journal below holds only what the jump caused.
    left.got.clear();

    // A jump with a click in one batch, no frame between (a touch screen or a
    // remote desktop): each event carries the new place.
    wxMouseEvent down = mouse(wxEVT_LEFT_DOWN, true), up = mouse(wxEVT_LEFT_UP);
    // The event says 540,200 while the display's pointer still rests at 100,200. Routing by the
    // frame's stored position would hand the press to the left widget.
    down.SetPosition(wxPoint(canvas_w - 100, 200));
    up.SetPosition(down.GetPosition());
    send(down);
    send(up);
    EXPECT_EQ(right.got, (journal{"0/0", "1/0"})) << "the press and release reach the widget under them";
    // The left widget was the active one, so it is told that the pointer has left and that a press
    // happened elsewhere; it sees nothing of the release.
    EXPECT_EQ(left.got, (journal{std::to_string(kvl_zs::leave) + "/0",
                                 std::to_string(kvl_zs::pressed_elsewhere) + "/0"}));
    // Both widgets are locals and end before TearDown runs, so they leave the drawing list here,
    // and the last active widget is cleared with them.
    kvl_widget::mr->render_trav_remove(kvl_wptr<kvl_widget>(&left));
    kvl_widget::mr->render_trav_remove(kvl_wptr<kvl_widget>(&right));
    kvl_widget::mouse_update_last_active({});
}

TEST_F(CanvasInput, APressCapturesAndAPlainMotionOutsideTheCanvasEndsTheCapture)
{
    send(mouse(wxEVT_LEFT_DOWN, true));
    EXPECT_TRUE(canvas->HasCapture());

    // A drag that leaves the canvas keeps the capture and still reaches the
    // pressed widget (the tree makes it a drag outside).
    point_at(wxPoint(canvas_w + 150, canvas_h + 100));
    // The pointer is now at 790,500, outside the 640 x 400 canvas. Only the held button tells this
    // motion from the one below that ends the capture.
    EXPECT_FALSE(send(mouse(wxEVT_MOTION, true)));
    EXPECT_TRUE(canvas->HasCapture());

    // Moving on with no button held out there: the capture ends, nothing is delivered.
    EXPECT_TRUE(send(mouse(wxEVT_MOTION)));
    EXPECT_FALSE(canvas->HasCapture());
    // Only the press and the drag are listed, so the motion that ended the capture left no trace
    // in the widget.
    EXPECT_EQ(target->got, (journal{"0/0", std::to_string(kvl_zs::drag_outside) + "/-1"}));
}

TEST_F(CanvasInput, AnEventOverAnImGuiWindowIsImGuisAndLeavesTheWidget)
{
    point_at(wxPoint(300, 150));
    send(mouse(wxEVT_MOTION)); // the widget becomes the last active one
    target->got.clear();

    // The pointer over a window, where ImGui wants it.
    frames_with_window_over();
    EXPECT_TRUE(send(mouse(wxEVT_LEFT_DOWN, true))) << "skipped: ImGui reads the pointer itself";
    EXPECT_FALSE(canvas->HasCapture());
    // The press itself never arrives. The widget hears only that the pointer has left, and it
    // hears that because the motion above made it the active one.
    EXPECT_EQ(target->got, (journal{std::to_string(kvl_zs::leave) + "/0"}));
}

TEST_F(CanvasInput, APressThatJumpedOffAnImGuiWindowReachesTheWidgetUnderIt)
{
    // The pointer rests over a window, where ImGui wants it.
    point_at(wxPoint(300, 150));
    frames_with_window_over();
    target->got.clear();

    // A jump off the window with a click in one batch, no frame between:
    // the press and release are the widget's, not ImGui's.
    wxMouseEvent down = mouse(wxEVT_LEFT_DOWN, true), up = mouse(wxEVT_LEFT_UP);
    // This lies outside the window, which spans 200 to 400 across and 100 to 200 down. No ImGui
    // frame has run since the pointer was at 300,150, so ImGui's last answer still claims the
    // pointer and the event's own position has to decide.
    down.SetPosition(wxPoint(500, 320));
    up.SetPosition(down.GetPosition());
    EXPECT_FALSE(send(down)) << "the widget tree takes the press";
    EXPECT_FALSE(send(up));
    EXPECT_EQ(target->got, (journal{"0/0", "1/0"}));

    // And a press that jumped back onto the window is ImGui's again.
    wxMouseEvent back = mouse(wxEVT_LEFT_DOWN, true);
    // Back inside the window's rectangle, again without a frame between.
    back.SetPosition(wxPoint(300, 150));
    EXPECT_TRUE(send(back)) << "skipped: ImGui reads the pointer itself";
}

TEST_F(CanvasInput, ALostCaptureEmptiesTheRegistrysPointerHandles)
{
    send(mouse(wxEVT_LEFT_DOWN, true));
    const kvl_wptr<kvl_widget> w(target.get());
    // The press fills only the active and pressed handles; these two are set by hand so that all
    // four have something to lose.
    kvl_widget::mr->copied_widget = w;
    kvl_widget::mr->drop_target = w;
    // Without this check the test could pass on handles that were empty from the start.
    ASSERT_TRUE(kvl_widget::mr->active_widget && kvl_widget::mr->pressed_widget);
    wxMouseCaptureLostEvent lost(canvas->GetId());
    lost.SetEventObject(canvas);
    canvas->GetEventHandler()->ProcessEvent(lost);
    EXPECT_FALSE(kvl_widget::mr->active_widget);
    EXPECT_FALSE(kvl_widget::mr->pressed_widget);
    EXPECT_FALSE(kvl_widget::mr->copied_widget);
    EXPECT_FALSE(kvl_widget::mr->drop_target);
}

TEST_F(CanvasInput, WhileShuttingDownPointerEventsAreSkippedAndWheelEndsIgnored)
{
    kvl_widget::shuttingdown = 1;
    EXPECT_TRUE(send(mouse(wxEVT_LEFT_DOWN, true)));
    EXPECT_FALSE(canvas->HasCapture());
    // Sent straight to the canvas, as the end of a burst would arrive, so no real burst has to run
    // out first.
    wxCommandEvent end(wxEVT_KVL_MOUSEWHEEL_END, -1);
    canvas->GetEventHandler()->ProcessEvent(end);
    // Static state, put back before the check so that TearDown does not run as if the program were
    // closing.
    kvl_widget::shuttingdown = 0;
    EXPECT_TRUE(target->got.empty());
}

TEST_F(CanvasInput, AWheelBurstGivesImGuiEveryStepAndTheTreeOneEndAfterTheLastStep)
{
    int64_t last_step = 0;
    for (int step = 0; step < 3; ++step) {
        // Gaps of 200 ms are well below the 1000 ms that end a burst, so the three steps belong to
        // one burst.
        if (step > 0)
            kvl_test::pump_events(200ms);
        // Read before the step is sent, so the interval measured below cannot come out shorter
        // than the real one.
        last_step = wxGetLocalTimeMillis().GetValue();
        send(mouse(wxEVT_MOUSEWHEEL, false, 120));
    }
    ASSERT_NE(canvas->wheel_end_watch(), nullptr);
    EXPECT_TRUE(canvas->wheel_end_watch()->waiting());

    ++kvl_widget::framecounter;
    ImGui_ImplKVL_NewFrame(1);
    // Three events of 120 at a delta of 120 add up to 3.0; the steps gathered since the last ImGui
    // frame are summed, not overwritten.
    EXPECT_FLOAT_EQ(ImGui::GetIO().MouseWheel, 3.0f) << "one ImGui step per wheel event";
    ImGui_ImplKVL_Render();

    const std::string wheel_end = std::to_string(kvl_zs::wheel_end) + "/0";
    auto ends = [&] { return std::count(target->got.begin(), target->got.end(), wheel_end); };
    ASSERT_TRUE(kvl_test::wait_until(
        [&] {
            // The end reaches the canvas as an event on the main thread, so waiting without
            // pumping would never see it.
            kvl_test::pump_events(5ms);
            return ends() > 0;
        },
        std::chrono::seconds(10)));
    const int64_t arrived = wxGetLocalTimeMillis().GetValue();
    EXPECT_GE(arrived - last_step, kvl_wheel_end_watch::burst_end_delay_ms);
    // Time for a surplus end to show up, as would happen if each step ended a burst of its own.
    kvl_test::pump_events(300ms);
    EXPECT_EQ(ends(), 1) << "one end per burst";
    EXPECT_FALSE(canvas->wheel_end_watch()->waiting());
}

TEST_F(CanvasInput, ACanvasDestroyedDuringAWheelBurstGetsNoEndEvent)
{
    send(mouse(wxEVT_MOUSEWHEEL, false, -120));
    ASSERT_TRUE(canvas->wheel_end_watch() && canvas->wheel_end_watch()->waiting());
    // The desktop code must let go of the two windows before they are destroyed.
    kvl_desktop_set_main_window(nullptr, nullptr);
    frame->Destroy();
    frame = nullptr;
    canvas = nullptr;
    // The worker would post into the freed canvas here (the sanitizer's catch).
    kvl_test::pump_events(1300ms);
    EXPECT_EQ(std::count(target->got.begin(), target->got.end(), std::to_string(kvl_zs::wheel_end) + "/0"),
              0);
}

TEST_F(CanvasInput, KeyReleasesWithCtrlRunTheClipboardCommandsUnlessShiftOrImGuiHasThem)
{
    struct row {
        const char* what;
        int code;
        bool ctrl, shift, imgui_field;
        journal commands;
        journal forwarded;
    };
    // Kind 1 is a release, and the letter is forwarded in lower case: 'C' is 67, but the receiver
    // notes 1:99.
    const std::string up_c = "1:" + std::to_string('c');
    // The ImGui row has to stay last, because nothing takes the focus from the text field again
    // and the other rows expect ImGui not to want the keyboard.
    const row rows[] = {
        {"Ctrl+V", 'V', true, false, false, {"paste"}, {}},
        {"Ctrl+X", 'X', true, false, false, {"cut"}, {}},
        {"Ctrl+C", 'C', true, false, false, {"copy"}, {}},
        {"Ctrl+Shift+C is the menu's, not copy", 'C', true, true, false, {}, {up_c}},
        {"C alone", 'C', false, false, false, {}, {up_c}},
        {"Ctrl+C with an ImGui text field focused", 'C', true, false, true, {}, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.imgui_field)
            focus_imgui_text_field();
        ASSERT_EQ(ImGui_ImplKVL_WantsKeyboardInput(), r.imgui_field);
        // Registered for this pass of the loop only, so each row has a receiver with an empty
        // journal.
        key_journal receiver;
        commands.clear();
        held_keys::ctrl = r.ctrl;
        held_keys::shift = r.shift;
        send(key(wxEVT_KEY_UP, r.code));
        EXPECT_EQ(commands, r.commands);
        EXPECT_EQ(receiver.got, r.forwarded);
        // ImGui's table must show the key as up in every row, also where the release ran a command
        // and was not forwarded.
        EXPECT_FALSE(ImGui::GetIO().KeysDown[r.code]);
    }
}

TEST_F(CanvasInput, ClipboardShortcutsActWhileStartingUpButNotBeforeTheRegistryExists)
{
    held_keys::ctrl = true;
    // Start-up keeps ordinary keys from the receivers, but a clipboard command still runs.
    kvl_widget::startingup = 1;
    send(key(wxEVT_KEY_UP, 'V'));
    kvl_widget::startingup = 0;
    EXPECT_EQ(commands, journal{"paste"});

    commands.clear();
    key_journal receiver;
    kvl_test::services no_registry;
    // Stands for the time before the registry exists. Ctrl is still held from above, so this
    // release is a shortcut and neither runs nor turns into a key.
    no_registry.set(kvl_widget::mr, nullptr);
    send(key(wxEVT_KEY_UP, 'C'));
    // Put back before the checks, since the receiver's removal and TearDown come after this and
    // should find the usual state.
    no_registry.restore();
    EXPECT_TRUE(commands.empty());
    EXPECT_TRUE(receiver.got.empty()) << "a shortcut is never forwarded as a key";
}

TEST_F(CanvasInput, KeysGoToImGuisKeyTableWithinItsBoundsAndToTheReceiversAlways)
{
    struct row {
        int code;
        bool recorded;
        int forwarded_code;
    };
    // The rows sit on both sides of the table's end: size - 1 is the last index that is recorded,
    // size the first that is not. Only the letter is changed on its way to the receivers, from 'A'
    // to 'a'.
    const row rows[] = {
        {'A', true, 'a'},
        {kvl_imgui_key_table_size - 1, true, kvl_imgui_key_table_size - 1},
        {kvl_imgui_key_table_size, false, kvl_imgui_key_table_size},
        {1000, false, 1000},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.code);
        key_journal receiver;
        // A code beyond the table cannot be looked up in it, so the whole table is copied and
        // compared afterwards.
        const std::vector<bool> before(std::begin(ImGui::GetIO().KeysDown),
                                       std::end(ImGui::GetIO().KeysDown));
        send(key(wxEVT_KEY_DOWN, r.code));
        if (r.recorded)
            EXPECT_TRUE(ImGui::GetIO().KeysDown[r.code]);
        else
            EXPECT_EQ(
                std::vector<bool>(std::begin(ImGui::GetIO().KeysDown), std::end(ImGui::GetIO().KeysDown)),
                before)
                << "nothing written outside the table";
        // The release is sent for codes outside the table as well; the receivers get both events
        // whatever ImGui could record.
        send(key(wxEVT_KEY_UP, r.code));
        EXPECT_EQ(receiver.got, (journal{"0:" + std::to_string(r.forwarded_code),
                                         "1:" + std::to_string(r.forwarded_code)}));
        if (r.recorded)
            EXPECT_FALSE(ImGui::GetIO().KeysDown[r.code]);
    }
}

TEST_F(CanvasInput, KeysSetTheLinkForwardingUnlessCtrlIsHeldAndStopAtImGuiAndStartUp)
{
    struct row {
        const char* what;
        wxEventType type;
        bool ctrl;
        bool starting_up;
        bool imgui_field;
        bool forwarded;
        bool links_follow;
    };
    // Ctrl clears the way for no link forwarding on key down and key up but makes no difference to
    // a character. During start-up, or while ImGui has the keyboard, the flag is left alone and
    // the receiver gets nothing. The ImGui row is last because the field keeps its focus.
    const row rows[] = {
        {"key down", wxEVT_KEY_DOWN, false, false, false, true, true},
        {"key down with Ctrl", wxEVT_KEY_DOWN, true, false, false, true, false},
        {"key up with Ctrl", wxEVT_KEY_UP, true, false, false, true, false},
        {"character with Ctrl", wxEVT_CHAR, true, false, false, true, true},
        {"key down while starting up", wxEVT_KEY_DOWN, false, true, false, false, false},
        {"character while ImGui has the keyboard", wxEVT_CHAR, false, false, true, false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.imgui_field)
            focus_imgui_text_field();
        key_journal receiver;
        held_keys::ctrl = r.ctrl;
        kvl_widget::startingup = r.starting_up ? 1 : 0;
        // Starts from false in every row, so a true afterwards can only have been set by the key
        // event.
        kvl_widget_transformset_member::global_do_forward = false;
        // Read after the ImGui frames above, which may empty the queue; the check below therefore
        // counts from this size and not from zero.
        const int queued = ImGui::GetIO().InputQueueCharacters.Size;
        send(key(r.type, 'k'));
        // Reset before the checks, so a failed one cannot leave the flag set for later tests.
        kvl_widget::startingup = 0;
        EXPECT_EQ(receiver.got.size(), r.forwarded ? 1u : 0u);
        EXPECT_EQ(kvl_widget_transformset_member::global_do_forward, r.links_follow);
        if (r.type == wxEVT_CHAR) {
            ASSERT_EQ(ImGui::GetIO().InputQueueCharacters.Size, queued + 1) << "ImGui gets every character";
            EXPECT_EQ(ImGui::GetIO().InputQueueCharacters.back(), 'k');
        }
    }
}

TEST_F(CanvasInput, CtrlShiftBringsTheOpenDialogsToThePointerEveryFrame)
{
    for (int i = 0; i < 2; ++i)
        dialogs.push_back(new wxDialog(frame, wxID_ANY, "dialog", wxPoint(700, 500), wxSize(120, 80)));
    auto places = [&] {
        journal out;
        for (wxDialog* d : dialogs)
            out.push_back(std::to_string(d->GetPosition().x) + "," + std::to_string(d->GetPosition().y));
        return out;
    };
    // Asked of the toolkit and not assumed to be 700,500, since a window manager may place the
    // dialogs elsewhere.
    const journal unmoved = places();

    point_at(wxPoint(50, 60));
    held_keys::ctrl = true;
    canvas->collect_open_wxdialogs();
    EXPECT_EQ(places(), unmoved) << "Ctrl alone moves nothing";

    held_keys::shift = true;
    // Two different places show that the dialogs follow on each call and are not moved just once.
    for (const wxPoint p : {wxPoint(50, 60), wxPoint(200, 120)}) {
        point_at(p);
        // Dialogs are placed in screen coordinates while point_at works in those of the canvas, so
        // the expected place is read from the display.
        const wxPoint at = wxGetMousePosition();
        canvas->collect_open_wxdialogs();
        // Each further dialog is set 10 pixels right and down from the one before, so with the
        // pointer at 300,200 they would stand at 300,200 and 310,210.
        EXPECT_EQ(places(), (journal{std::to_string(at.x) + "," + std::to_string(at.y),
                                     std::to_string(at.x + 10) + "," + std::to_string(at.y + 10)}));
    }
    // While a dialog is open the log window is not called for.
    EXPECT_TRUE(commands.empty());

    // No dialog open: the log window comes instead.
    dialogs.back()->Destroy();
    // The shell's callback returns this list, so it must be empty before the next call. Ctrl and
    // Shift are still held from above.
    dialogs.pop_back();
    dialogs.front()->Destroy();
    dialogs.pop_back();
    canvas->collect_open_wxdialogs();
    const wxPoint at = wxGetMousePosition();
    EXPECT_EQ(commands, (journal{"log window at " + std::to_string(at.x) + "," + std::to_string(at.y)}));
}

TEST_F(CanvasInput, ImGuiGetsThePointerOverItsWindowUnlessADialogIsOpen)
{
    imgui_dummy = std::make_unique<kvl_widget_imgui_dummy>();
    imgui_dummy->box = BBOX(0, 0, 5, 5);
    // Drawn first: at equal depth the widget drawn first is the one found first.
    kvl_widget::mr->render_trav_remove(kvl_wptr<kvl_widget>(target.get()));
    pick_list({imgui_dummy.get(), target.get()});
    // The pointer decision is tested with a window of the program in focus; a display that gives
    // none cannot run the rows.
    canvas->SetFocus();
    if (!kvl_test::wait_until(
            [] {
                kvl_test::pump_events(5ms);
                return wxWindow::FindFocus() != nullptr;
            },
            std::chrono::seconds(5)))
        KVL_SKIP_OR_FAIL("the test display gives no keyboard focus");

    struct row {
        const char* what;
        wxPoint at;
        bool dialog_open;
        bool imgui_gets_pointer;
    };
    // The placeholder covers the canvas's lower left (GL's origin).
    const row rows[] = {
        {"over the ImGui placeholder", wxPoint(20, canvas_h - 20), false, true},
        {"over a widget", wxPoint(canvas_w - 20, 20), false, false},
        {"over the placeholder with a dialog open", wxPoint(20, canvas_h - 20), true, false},
    };
    // At 20,380 the pointer is 20 pixels above the lower edge, inside the placeholder; at 620,20
    // it is in the upper right, where only the target lies. The dialog row comes last because its
    // dialog stays open until TearDown.
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.dialog_open)
            dialogs.push_back(new wxDialog(frame, wxID_ANY, "dialog"));
        point_at(r.at);
        EXPECT_EQ(canvas->check_imgui_mousehandling(), r.imgui_gets_pointer);
    }
}

// ---- the wheel-end watch on its own, on a clock the test moves

namespace {

struct watch_fixture {
    // Atomic, because the watch's worker reads the clock while the test moves it on.
    std::atomic<int64_t> now{5000};
    std::atomic<int> posts{0};
    // Runs on the thread that posts. It has to be set before the watch is armed, as nothing guards
    // it.
    std::function<void()> on_post;
    kvl_wheel_end_watch::t_io io()
    {
        return {[this] { return now.load(); },
                [this] {
                    // The hook runs before the count goes up, so while it blocks, posts still
                    // shows the number of finished posts.
                    if (on_post)
                        on_post();
                    ++posts;
                }};
    }
    bool wait_for_posts(int n)
    {
        // Satisfied by n or more; a test that must rule out a surplus post compares the exact
        // count afterwards.
        return kvl_test::wait_until([&] { return posts.load() >= n; }, std::chrono::seconds(10));
    }
};

} // namespace

TEST(WheelEndWatch, EachBurstPostsOnceAfterItsLastStep)
{
    watch_fixture f;
    // Declared after the fixture, whose clock and counter it uses through a captured pointer, so
    // it is destroyed first.
    kvl_wheel_end_watch watch(f.io());
    watch.arm();
    // The first step at 5000 would end the burst at 6000. The second at 5600 moves the end to
    // 6600, so nothing may be posted at 6599 and one post is due at 6600.
    f.now += 600;
    watch.arm(); // moves the end to 600 + 1000
    f.now += 999;
    // The test's clock stands still meanwhile; the real pause gives the worker time to look at it
    // and post too early if it were going to.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(f.posts.load(), 0) << "still within the burst";
    EXPECT_EQ(watch.end_time(), 5000 + 600 + kvl_wheel_end_watch::burst_end_delay_ms);
    f.now += 1;
    ASSERT_TRUE(f.wait_for_posts(1));
    // The post is counted before the worker has finished. Waiting for this as well makes the next
    // step the start of a new burst.
    ASSERT_TRUE(kvl_test::wait_until([&] { return !watch.waiting(); }, std::chrono::seconds(10)));

    // The next step is a new burst with a worker of its own.
    watch.arm();
    EXPECT_TRUE(watch.waiting());
    // The second burst began at 6600, so its end is 7600.
    f.now += kvl_wheel_end_watch::burst_end_delay_ms;
    ASSERT_TRUE(f.wait_for_posts(2));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(f.posts.load(), 2);
}

TEST(WheelEndWatch, AStepWhileTheWorkerPostsStartsTheNextBurst)
{
    watch_fixture f;
    std::atomic<bool> posting{false}, release{false};
    f.on_post = [&] {
        // Holds only the first post, since the count is still 0 during it; the second burst's post
        // goes straight through.
        if (f.posts.load() == 0) {
            posting = true;
            while (!release)
                std::this_thread::sleep_for(1ms);
        }
    };
    kvl_wheel_end_watch watch(f.io());
    watch.arm();
    f.now += kvl_wheel_end_watch::burst_end_delay_ms;
    ASSERT_TRUE(kvl_test::wait_until([&] { return posting.load(); }, std::chrono::seconds(10)));
    // A step arrives while the first end is being posted.
    std::thread stepper([&] { watch.arm(); });
    // Gives the stepper time to reach arm() while the first post is still held.
    std::this_thread::sleep_for(20ms);
    release = true;
    stepper.join();
    ASSERT_TRUE(f.wait_for_posts(1));
    EXPECT_TRUE(watch.waiting()) << "the step started a worker for its own burst";
    // The second step was armed with the clock at 6000, so its burst ends at 7000.
    f.now += kvl_wheel_end_watch::burst_end_delay_ms;
    ASSERT_TRUE(f.wait_for_posts(2));
}

TEST(WheelEndWatch, GoingDuringABurstStopsTheWorkerWithoutAPost)
{
    watch_fixture f;
    {
        kvl_wheel_end_watch watch(f.io());
        watch.arm();
        EXPECT_TRUE(watch.waiting());
    } // the clock never reaches the end: only the stop lets the worker go
    // Moved on only after the watch is gone, from 5000 to 15000: a worker that had outlived it
    // would now find its end time passed and post.
    f.now += 10 * kvl_wheel_end_watch::burst_end_delay_ms;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(f.posts.load(), 0);
}
