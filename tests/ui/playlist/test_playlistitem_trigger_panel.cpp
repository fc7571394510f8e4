// The clip trigger's editor panel in real ImGui frames with a scripted
// pointer and keyboard: typed and clicked settings, what reaches the
// selection and the running clip, the clip strip's scrubbing and rehearsal
// points, and the subtitle field.
#include "media_cells_fixture.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>

#include "support/kvl_test_imgui.h"
#include "support/kvl_test_imgui_items.h"
#include "ui/playlist/imgui_panel_scope.h"
#include "ui/playlist/kvl_playlistitem_fade.h"
#include "widgets/kvl_imgui_impl.h"

namespace {

using trigger = kvl_playlistitem_trigger;

// Tests set mouse and left or use the helpers, and each draw() feeds that state into one ImGui
// frame. Input therefore takes effect only when a frame is drawn, which is why presses, releases
// and typed text are separated by draw() calls.
class TriggerPanel : public plcell_test::media_cells {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs the toolkit as a GUI application");
        media_cells::SetUp();
        ASSERT_TRUE(imgui.start_without_gl(ImVec2(1000, 700)));
        // The same size as the ImGui display started above.
        kvl_widget::hoehe = 700;
        kvl_widget::breite = 1000;
        // These flags are static and outlive a test, so each test starts them from a known state.
        imgui_panel_scope::some_edit_flag = false;
        trigger::autopause = 0;
        trigger::slider_dragging = false;
        trigger::slider_drag_mode = trigger::drag_scrub;
        playlist->bottom_area.extents = BBOX(0, 0, 700, 300);
        playlist->zoom_slider.extents = BBOX(0, 300, 700, 300 + 17);
        kvl_playlist_services& s = kvl_playlist::services;
        // Reads bank_size at each call, so a test can change the size of the bank between two
        // frames.
        s.preload_count = [this] { return bank_size; };
        s.preload_labels = [] {
            wxArrayString a;
            a.Add("Intro");
            a.Add("Still");
            a.Add("3");
            return a;
        };
    }
    void TearDown() override
    {
        // Lets go of Ctrl in case a test ended early with it held. ImGui stops before the base
        // fixture takes the cells away.
        kvl_test::hold_ctrl(false);
        imgui.stop();
        media_cells::TearDown();
    }

    void draw()
    {
        // The pointer has to be fed before NewFrame, which works out hovering and clicks from it.
        kvl_test::feed_pointer(mouse, left, false);
        ImGui::NewFrame();
        ImGui::PushFont(kvl_imgui_impl_detail::ui_font());
        if (panel_of)
            panel_of->render_in_panel();
        ImGui::PopFont();
        ImGui::Render();
        // Characters typed for this frame must not be entered again in the next one.
        ImGui::GetIO().InputQueueCharacters.resize(0);
    }
    void show(trigger& t)
    {
        // The drawn trigger is also made the list's active item, so the panel and the list agree
        // on what is being edited.
        panel_of = &t;
        list->set_active_item(kvl_wptr<kvl_playlistitem>(&t));
        draw();
    }
    // Later clicks use the positions found here. When an edit brings up other fields, the test has
    // to scan again before it looks for them.
    void scan() { items.scan(imgui_panel_scope::window_name, mouse, [this] { draw(); }, 10, 5); }
    void settle(int frames = 3)
    {
        for (int i = 0; i < frames; ++i)
            draw();
    }
    void click_at(ImVec2 p, bool ctrl = false)
    {
        kvl_test::hold_ctrl(ctrl);
        kvl_test::click_in_frames(p, mouse, left, [this] { draw(); });
        kvl_test::hold_ctrl(false);
    }
    void click(const std::string& label, bool ctrl = false)
    {
        const std::optional<ImVec2> p = items.point_of(label);
        // A missing label is a fatal failure, but it leaves this helper only; the calling test
        // goes on.
        ASSERT_TRUE(p) << label << " not found in the panel";
        click_at(*p, ctrl);
    }
    void key(ImGuiKey k, bool ctrl = false)
    {
        kvl_test::hold_ctrl(ctrl);
        // Down and up get a frame each, otherwise ImGui would never see the key pressed.
        kvl_test::hold_key(k, true);
        draw();
        kvl_test::hold_key(k, false);
        draw();
        kvl_test::hold_ctrl(false);
    }
    // Activates the field (a drag field by Ctrl+click), replaces its text and
    // confirms with Enter.
    void type_into(const std::string& label, const std::string& text, bool ctrl_click = false)
    {
        click(label, ctrl_click);
        // Ctrl+A selects the old content, so the typed text replaces it instead of being added to
        // it.
        key(ImGuiKey_A, true);
        kvl_test::type_text(text);
        draw();
        key(ImGuiKey_Enter);
        // The pointer leaves the field so that nothing is hovered or held.
        mouse = ImVec2(1, 1);
        settle();
    }
    // Opens the combo and picks its entry k from the top.
    void choose(const std::string& label, size_t k)
    {
        click(label);
        // The open list is a window of its own, so it gets its own scan and leaves the positions
        // in items as they are.
        kvl_test::imgui_items popup;
        popup.scan("##Combo_00", mouse, [this] { draw(); }, 10, 3);
        const std::vector<ImGuiID> entries = popup.in_order();
        ASSERT_GT(entries.size(), k) << label;
        click_at(popup.box_of(entries[k])->GetCenter());
        mouse = ImVec2(1, 1);
        settle();
    }

    kvl_test::imgui_scope imgui;
    kvl_test::imgui_items items;
    trigger* panel_of = nullptr;
    ImVec2 mouse{1, 1};
    bool left = false;
    long bank_size = 20;
};

TEST_F(TriggerPanel, ATypedPreloadIndexIsHeldToOneAndTheGreaterOfBankSizeAnd500)
{
    struct row {
        long bank;
        const char* typed;
        int64_t index;
    };
    // The upper bound is the greater of the bank size and 500: with a bank of 20, 900 becomes 500;
    // with a bank of 700, it becomes 700. Zero and negative numbers become 1.
    const row rows[] = {{20, "0", 1}, {20, "900", 500}, {700, "900", 700}, {20, "-5", 1}, {20, "3", 3}};
    trigger& t = make_trigger(0, 0, 1);
    show(t);
    scan();
    for (const row& r : rows) {
        SCOPED_TRACE(r.typed);
        bank_size = r.bank;
        // Each row starts from 1, so no row passes on the value left by the one before.
        t.PreloadIndex = 1;
        type_into("Preload Index##104", r.typed);
        EXPECT_EQ(t.PreloadIndex, r.index);
    }
}

TEST_F(TriggerPanel, RandomRangeStartsFromTheIndexAndFixedEmptiesIt)
{
    trigger& t = make_trigger(0, 0, 7);
    show(t);
    scan();
    click("Random Range##103");
    settle();
    // The range text is filled from the index, here 7, so switching over keeps the choice made
    // before.
    EXPECT_EQ(t.PreloadIndexString, "7");
    scan();
    ASSERT_TRUE(items.point_of("Range##107")) << "the range field replaces the index field";
    EXPECT_FALSE(items.point_of("Preload Index##104"));
    type_into("Range##107", "2-3");
    EXPECT_EQ(t.PreloadIndexString, "2-3");
    click("Fixed##102");
    settle();
    EXPECT_TRUE(t.PreloadIndexString.empty());
}

TEST_F(TriggerPanel, TheRepeatCountGivesThePlayModeAndAChosenModeReachesTheRunningClip)
{
    trigger& t = make_trigger(0, 0, 1);
    // Starts the clip, so that there is a running one for the chosen mode to reach.
    t.action();
    const kvl_wptr<kvl_clip> clip = t.get_triggered_clip();
    ASSERT_TRUE(clip);
    show(t);
    scan();
    ASSERT_FALSE(items.point_of("Repeat Count##118")) << "only for the repeating modes";
    // Entry 0 is the loop mode. It has to arrive at the clip without a new trigger action.
    choose("Clip play mode##116", 0);
    EXPECT_EQ(t.ClipPlayMode, "loop");
    EXPECT_EQ(clip->getModeAsString(), "loop") << "the running clip at once";

    // Set on the trigger directly; drawing the panel then derives the play mode from the repeat
    // count. A count of 0 gives oneshot, 2 gives loop, and going back to 0 gives oneshot again.
    t.ClipTriggerMode = trigger::mode_default;
    settle();
    EXPECT_EQ(t.ClipPlayMode, "oneshot") << "no repeats: one shot";
    scan();
    type_into("Repeat Count##118", "2", true);
    EXPECT_EQ(t.RepeatPlayback, 2);
    EXPECT_EQ(t.ClipPlayMode, "loop");
    type_into("Repeat Count##118", "0", true);
    EXPECT_EQ(t.ClipPlayMode, "oneshot");
}

TEST_F(TriggerPanel, AnEditReachesEverySelectedTriggerAndPassesOverCellsThatAreGone)
{
    trigger& a = make_trigger(0, 0);
    trigger& b = make_trigger(1, 0);
    trigger& c = make_trigger(2, 0);
    auto& f = make<kvl_playlistitem_fade>(0, 1, kvl_plitem_fade);
    auto& gone = make_trigger(1, 1);
    select({wxPoint(0, 0), wxPoint(1, 0), wxPoint(2, 0), wxPoint(0, 1), wxPoint(1, 1)});
    // Used only as an address to compare. The cell is selected first, then replaced in the grid
    // and dropped from the created items, so the selection still includes a place whose trigger is
    // gone.
    kvl_playlistitem* old = &gone;
    list->grid_create_item_at(wxPoint(1, 1), kvl_plitem_none);
    std::erase_if(kvl_playlistcontainer::created_playlistitems, [old](const auto& p) { return p.get() == old; });
    show(a);
    scan();
    type_into("Fade out (ms)##113", "2500", true);
    // The panel shows a alone, yet b and c take the value too, because they are selected.
    for (trigger* t : {&a, &b, &c})
        EXPECT_EQ(t->FadeOutTime, 2500);
    EXPECT_EQ(f.FadeTargetTime, 1000) << "a fade has no fade-out";
    click("Clear on end##110");
    settle();
    for (trigger* t : {&a, &b, &c})
        EXPECT_EQ(t->ClearOnEnd, 0);
}

TEST_F(TriggerPanel, ADragStartingNearTheOutPointMovesOnlyThatPoint)
{
    trigger& t = make_trigger(0, 0, 1);
    t.RehearsalInTime = 1000;
    t.RehearsalOutTime = 8000;
    t.action();
    const kvl_wptr<kvl_clip> clip = t.get_triggered_clip();
    show(t);
    scan();
    const std::optional<ImRect> box = items.box_of("##set_time");
    ASSERT_TRUE(box);
    // The clip's position is a fraction of its length; multiplied by this it gives milliseconds.
    const double d = clip->getDurationOfClipInMillis();
    const float y = box->GetCenter().y;
    // Outside rehearsal mode a press scrubs: two presses give the slider's scale.
    const auto press = [&](float x) {
        mouse = ImVec2(x, y);
        draw();
        left = true;
        draw();
        left = false;
        draw();
        return clip->get_position() * d;
    };
    const float x1 = box->Min.x + 40, x2 = box->Max.x - 40;
    const double ms1 = press(x1), ms2 = press(x2);
    ASSERT_LT(ms1, ms2);
    // A straight line through the two measured points. A time halfway between ms1 and ms2, for
    // example, lies halfway between x1 and x2.
    const auto x_of = [&](double ms) { return x1 + float((ms - ms1) / (ms2 - ms1)) * (x2 - x1); };
    // The presses above moved the clip. It goes back to 3000 ms before rehearsal mode is switched
    // on, and the check after the drag relies on that value.
    clip->setMediaPositionMillis(3000);
    playlist->rehearsal_toggle.setValue(1);
    settle();

    mouse = ImVec2(x_of(7900), y); // within 2 % of the length from the out point
    draw();
    left = true;
    draw();
    // The pointer moves well away from where the out point was. The drag must stay with the point
    // it took hold of at the press and not choose again in each frame.
    for (const double ms : {7500.0, 7000.0, 6000.0}) {
        mouse = ImVec2(x_of(ms), y);
        draw();
    }
    left = false;
    draw();
    mouse = ImVec2(1, 1);
    settle();
    EXPECT_NEAR(double(t.RehearsalOutTime), 6000, 40);
    EXPECT_EQ(t.RehearsalInTime, 1000);
    EXPECT_NEAR(clip->get_position() * d, 3000, 1) << "the clip stays where it was";
    EXPECT_FALSE(trigger::slider_dragging);

    // Pressed far from both points, the drag scrubs the running clip.
    mouse = ImVec2(x_of(5000), y);
    draw();
    left = true;
    draw();
    left = false;
    draw();
    // 5000 ms is 1000 ms from the out point, now at 6000, and 4000 ms from the in point, so
    // neither is taken hold of and the clip moves instead.
    EXPECT_NEAR(clip->get_position() * d, 5000, 40);
    EXPECT_NEAR(double(t.RehearsalOutTime), 6000, 40);
}

TEST_F(TriggerPanel, TypedTimesMoveTheOtherPointAlongAndBadTextChangesNothing)
{
    playlist->rehearsal_toggle.setValue(1);
    struct row {
        const char* field;
        const char* typed;
        int64_t in, out;
    };
    // The last part of a time counts frames of 40 ms, so 10 frames are 400 ms. An in point of 9000
    // pushes the out point from 8000 to 9000; an out point of 400 pulls the in point from 1000
    // down to 400.
    const row rows[] = {
        {"-##txt_r_in", "00:00:09:00", 9000, 9000},  // an in point past the out point
        {"##txt_r_out", "00:00:00:10", 400, 400},    // an out point before the in point
        {"-##txt_r_in", "00:00:02:00", 2000, 8000},
        {"-##txt_r_in", "two seconds", 1000, 8000},  // does not parse: nothing changes
        {"##txt_r_out", "", 1000, 8000},
    };
    trigger& t = make_trigger(0, 0, 1);
    t.action();
    const kvl_wptr<kvl_clip> clip = t.get_triggered_clip();
    clip->setMediaPositionMillis(3000);
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.field) + " " + r.typed);
        // Both points are set anew for each row, so the expected values never depend on an earlier
        // edit.
        t.RehearsalInTime = 1000;
        t.RehearsalOutTime = 8000;
        show(t);
        scan();
        type_into(r.field, r.typed);
        EXPECT_EQ(t.RehearsalInTime, r.in);
        EXPECT_EQ(t.RehearsalOutTime, r.out);
    }
    // The position field: a bad text keeps the clip, a time jumps to it.
    type_into("##smtpe", "12:xx");
    // Still the 3000 ms set before the rows, 0.3 of a clip of 10000 ms, so the edits of the
    // rehearsal points did not move the clip either. Two seconds then give 0.2.
    EXPECT_NEAR(clip->get_position(), 0.3, 1e-4);
    type_into("##smtpe", "00:00:02:00");
    EXPECT_NEAR(clip->get_position(), 0.2, 1e-4);
}

TEST_F(TriggerPanel, TheSubtitleKeepsItsLineBreaksAsSemicolonsAndIsNeverCut)
{
    trigger& t = make_trigger(0, 0, 1);
    t.PreloadTriggerTextOrMedia = trigger::text_mode;
    show(t);
    scan();
    click("Text##120");
    kvl_test::type_text("first");
    // The text needs a frame of its own before the key, so that the line break falls between the
    // two words.
    draw();
    key(ImGuiKey_Enter, true); // Ctrl+Enter: a new line
    kvl_test::type_text("second");
    draw();
    key(ImGuiKey_Enter);
    mouse = ImVec2(1, 1);
    settle();
    EXPECT_EQ(t.PreloadTitleTextString, "first;second");

    // A subtitle far beyond any fixed buffer, of two-byte characters.
    wxString long_text;
    // Each round adds one character of two bytes: 3000 characters, 6000 bytes in UTF-8. The length
    // expected below counts characters, 3001 with the exclamation mark.
    for (int i = 0; i < 3000; ++i)
        long_text += wxString::FromUTF8("\xc3\xbc");
    t.PreloadTitleTextString = long_text;
    settle();
    click("Text##120");
    // The click puts the cursor somewhere inside the text, so it has to go to the end before
    // typing.
    key(ImGuiKey_End, true); // Ctrl+End: the end of the text
    kvl_test::type_text("!");
    draw();
    key(ImGuiKey_Enter);
    mouse = ImVec2(1, 1);
    settle();
    EXPECT_EQ(t.PreloadTitleTextString.length(), 3001u);
    EXPECT_EQ(t.PreloadTitleTextString, long_text + "!");
}

TEST_F(TriggerPanel, APlaceWithoutMediaSaysSoAndStillOffersTheSettings)
{
    trigger& t = make_trigger(0, 0, 3);
    show(t);
    scan();
    EXPECT_FALSE(items.point_of("##set_time")) << "no strip";
    EXPECT_TRUE(items.point_of("View in Preload##108"));
    EXPECT_TRUE(items.point_of("Fade in (ms)##112"));
    EXPECT_TRUE(items.point_of("Item trigger mode##117"));
    // Both start at -1, a value the button does not send, so a call that never comes shows in the
    // checks.
    int shown_tab = -1;
    long activated = -1;
    kvl_playlist::services.select_tab = [&](int tab) { shown_tab = tab; };
    kvl_playlist::services.set_active_preload = [&](long i) { activated = i; };
    click("View in Preload##108");
    EXPECT_EQ(shown_tab, 0);
    // The trigger counts preloads from 1 and the service from 0, so index 3 arrives as 2.
    EXPECT_EQ(activated, 2);
}

} // namespace
