// The clip trigger's editor panel in real ImGui frames with a scripted
// pointer and keyboard: typed and clicked settings, what reaches the
// selection and the running clip, the clip strip's scrubbing and rehearsal
// points, and the subtitle field.
#include "panel_fixture.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "media/kvl_cached_media.h"
#include "playlist/imgui_panel_scope.h"
#include "playlist/kvl_playlistitem_fade.h"
#include "support/kvl_test_imgui.h"
#include "support/kvl_test_imgui_items.h"
#include "widgets/kvl_imgui_impl.h"

namespace {

using trigger = kvl_playlistitem_trigger;

using TriggerPanel = plcell_test::cell_panels;

// ImGui shows only the part of a label before "##" but makes the id from the whole string, so
// these names must match the panel's labels exactly, number included.
TEST_F(TriggerPanel, ATypedPreloadIndexIsHeldToOneAndTheGreaterOfBankSizeAnd500)
{
    struct row {
        long bank;
        const char* typed;
        int64_t index;
    };
    // With a bank of 20 the upper limit is 500, so 900 becomes 500. With a bank of 700 the limit
    // is 700. Anything below 1 becomes 1, and 3 lies within the range and stays.
    const row rows[] = {{20, "0", 1}, {20, "900", 500}, {700, "900", 700}, {20, "-5", 1}, {20, "3", 3}};
    trigger& t = make_trigger(0, 0, 1);
    show(t);
    scan();
    for (const row& r : rows) {
        SCOPED_TRACE(r.typed);
        // Changed while the panel is already open, so the limit has to be taken from the current
        // bank size at the time of the edit.
        bank_size = r.bank;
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
    EXPECT_EQ(t.PreloadIndexString, "7");
    // The mode switch has swapped one field for another, so the items found by the first scan no
    // longer fit the panel.
    scan();
    ASSERT_TRUE(items.point_of("Range##107")) << "the range field replaces the index field";
    EXPECT_FALSE(items.point_of("Preload Index##104"));
    type_into("Range##107", "2-3");
    EXPECT_EQ(t.PreloadIndexString, "2-3");
    click("Fixed##102");
    settle();
    // An empty range string is what a fixed index leaves behind, so the typed "2-3" must not
    // survive the switch back.
    EXPECT_TRUE(t.PreloadIndexString.empty());
}

TEST_F(TriggerPanel, TheRepeatCountGivesThePlayModeAndAChosenModeReachesTheRunningClip)
{
    trigger& t = make_trigger(0, 0, 1);
    // Started before the panel is shown, so there is a running clip for the chosen mode to reach.
    t.action();
    const kvl_wptr<kvl_clip> clip = t.get_triggered_clip();
    ASSERT_TRUE(clip);
    show(t);
    scan();
    ASSERT_FALSE(items.point_of("Repeat Count##118")) << "only for the repeating modes";
    choose("Clip play mode##116", 0);
    EXPECT_EQ(t.ClipPlayMode, "loop");
    EXPECT_EQ(clip->getModeAsString(), "loop") << "the running clip at once";

    // Set directly and not through the panel. The frames drawn by settle() then derive the play
    // mode from the repeat count: 0 gives "oneshot" and 2 gives "loop", replacing the "loop"
    // chosen above.
    t.ClipTriggerMode = trigger::mode_default;
    settle();
    EXPECT_EQ(t.ClipPlayMode, "oneshot") << "no repeats: one shot";
    // The repeat count field has only now appeared, so it needs a new scan before it can be typed
    // into.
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
    // Selected before the cell at (1, 1) is emptied, so the selection still names a cell whose
    // trigger is gone when the edit goes through it.
    select({wxPoint(0, 0), wxPoint(1, 0), wxPoint(2, 0), wxPoint(0, 1), wxPoint(1, 1)});
    // Only the address is kept, to find the entry to erase. Neither this pointer nor the reference
    // may be used to reach the item after that.
    kvl_playlistitem* old = &gone;
    list->grid_create_item_at(wxPoint(1, 1), kvl_plitem_none);
    std::erase_if(kvl_playlistcontainer::created_playlistitems, [old](const auto& p) { return p.get() == old; });
    show(a);
    scan();
    // Typed in the panel of the first trigger only. The other two get the value through the
    // selection.
    type_into("Fade out (ms)##113", "2500", true);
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
    // get_position() is a fraction of the clip from 0 to 1, so multiplying by this length gives
    // milliseconds.
    const double d = clip->getDurationOfClipInMillis();
    const float y = box->GetCenter().y;
    // Outside rehearsal mode a press scrubs: two presses give the slider's scale.
    const auto press = [&](float x) {
        // One frame with the pointer in place comes before the press, as ImGui has to see the item
        // hovered before a click can count for it. Press and release each need a frame of their
        // own too.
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
    // A straight line through the two measured presses turns a time into a pointer position, so
    // the test needs no knowledge of the slider's margins.
    const auto x_of = [&](double ms) { return x1 + float((ms - ms1) / (ms2 - ms1)) * (x2 - x1); };
    // The two presses have moved the clip, so it is put at a known time against which the drag can
    // be checked.
    clip->setMediaPositionMillis(3000);
    // Switched on only after measuring: in this mode a press near a point would take hold of that
    // point instead of scrubbing.
    playlist->rehearsal_toggle.setValue(1);
    settle();

    mouse = ImVec2(x_of(7900), y); // within 2 % of the length from the out point
    draw();
    left = true;
    draw();
    // These times lie more than 200 ms, 2 % of the 10 s clip, from where the out point stood at
    // the press. The drag must still hold it, so the choice is made at the press and kept until
    // the release.
    for (const double ms : {7500.0, 7000.0, 6000.0}) {
        mouse = ImVec2(x_of(ms), y);
        draw();
    }
    left = false;
    draw();
    mouse = ImVec2(1, 1);
    settle();
    // The 40 ms of tolerance are one frame of this clip.
    EXPECT_NEAR(double(t.RehearsalOutTime), 6000, 40);
    EXPECT_EQ(t.RehearsalInTime, 1000);
    EXPECT_NEAR(clip->get_position() * d, 3000, 1) << "the clip stays where it was";
    // The flag is static and so shared by every trigger. Left set, it would carry over to the next
    // panel or test.
    EXPECT_FALSE(trigger::slider_dragging);

    // Pressed far from both points, the drag scrubs the running clip.
    mouse = ImVec2(x_of(5000), y);
    draw();
    left = true;
    draw();
    left = false;
    draw();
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
    // The last field of a typed time counts frames: 00:00:00:10 is 10 frames of 40 ms, so 400 ms.
    // When a point would cross the other, the other is set to the same time, and otherwise it
    // stays where it was.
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
        // Both points are set again for each row, so no row depends on what the one before has
        // moved.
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
    // 0.3 is the 3000 ms set before the loop, so this also shows that typing rehearsal points has
    // not moved the clip.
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
    // A frame after the typed characters lets the field take them in before the next key arrives.
    draw();
    key(ImGuiKey_Enter, true); // Ctrl+Enter: a new line
    kvl_test::type_text("second");
    draw();
    // Enter alone ends the edit, while Ctrl+Enter above only breaks the line.
    key(ImGuiKey_Enter);
    mouse = ImVec2(1, 1);
    settle();
    EXPECT_EQ(t.PreloadTitleTextString, "first;second");

    // A subtitle far beyond any fixed buffer, of two-byte characters.
    wxString long_text;
    // 3000 characters take 6000 bytes in UTF-8, so a limit counted in bytes would show here sooner
    // than one counted in characters.
    for (int i = 0; i < 3000; ++i)
        long_text += wxString::FromUTF8("\xc3\xbc");
    t.PreloadTitleTextString = long_text;
    settle();
    click("Text##120");
    key(ImGuiKey_End, true); // Ctrl+End: the end of the text
    kvl_test::type_text("!");
    draw();
    key(ImGuiKey_Enter);
    mouse = ImVec2(1, 1);
    settle();
    // Counts characters and not bytes: the 3000 from before and the added "!".
    EXPECT_EQ(t.PreloadTitleTextString.length(), 3001u);
    EXPECT_EQ(t.PreloadTitleTextString, long_text + "!");
}

// At the size the editor has in a main window of its first size, every label
// stays whole beside its field and within its column: a cut one may read like
// its neighbour ("Trigger Lay", "Trigger Tra").
TEST_F(TriggerPanel, EveryLabelStaysWholeWithinItsColumnAtTheStartSize)
{
    // The sizes have to be set before the panel is shown, since the layout checked below follows
    // from them.
    playlist->bottom_area.extents = BBOX(0, 0, 632, 200);
    playlist->zoom_slider.extents = BBOX(0, 200, 632, 217);
    kvl_playlist::services.preload_placement = [](long) {
        return std::optional<kvl_playlist_services::placement>(kvl_playlist_services::placement{0, 0});
    };
    trigger& t = make_trigger(0, 0, 1);
    show(t);
    // The scan feels its way over the panel in steps of 3 pixels, so a box it reports can be a
    // little smaller than the item. The checks below add the steps back.
    constexpr float step_x = 3, step_y = 3;
    items.scan(imgui_panel_scope::window_name, mouse, [this] { draw(); }, step_x, step_y);
    ImGuiWindow* window = ImGui::FindWindowByName(imgui_panel_scope::window_name);
    ASSERT_TRUE(window);
    // The rows below the panel's lower edge, with the panel scrolled to its end.
    const std::map<ImGuiID, ImRect> at_top = items.boxes;
    window->Scroll.y = window->ScrollMax.y;
    items.scan(imgui_panel_scope::window_name, mouse, [this] { draw(); }, step_x, step_y);
    const std::map<ImGuiID, ImRect> at_end = items.boxes;
    // Points into the window's own storage, which can move when ImGui lays out new columns. No
    // further frame may be drawn while this pointer is in use.
    const ImGuiOldColumns* columns = nullptr;
    for (const ImGuiOldColumns& c : window->ColumnsStorage)
        if (c.Count == 2)
            columns = &c;
    ASSERT_TRUE(columns) << "the panel has no two columns";
    ImFont* font = kvl_imgui_impl_detail::ui_font();
    ASSERT_TRUE(font);
    const ImGuiStyle& style = ImGui::GetStyle();

    struct row {
        const char* label;
        bool checkbox; // the box first, then the label; else the label after the row's fields
    };
    const row rows[] = {
        {"Text or media##101", false},  {"Preload Index##104", false},   {"Preload Name##105", false},
        {"Display Name##106", false},   {"Clear on end##110", true},     {"Start delay (ms)##111", false},
        {"Fade in (ms)##112", false},   {"Fade out (ms)##113", false},   {"Trigger Layer##114", false},
        {"Trigger Track##115", false},  {"Clip play mode##116", false},  {"Item trigger mode##117", false},
    };
    // The height ImGui gives a framed field: one line of text plus the padding above and below.
    const float frame_h = font->FontSize + 2 * style.FramePadding.y;
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        // Where the row shows whole: at the top, else scrolled down.
        const ImGuiID id = items.id_of(r.label);
        std::optional<ImRect> box;
        // A row cut by the panel's edge has a lower box, so the scroll position with the taller
        // one is taken, and the top one when they are equal. items.boxes is switched along with
        // it, because the neighbours looked up later must come from the same scroll position.
        for (const std::map<ImGuiID, ImRect>* seen : {&at_top, &at_end}) {
            const auto it = seen->find(id);
            if (it != seen->end() && (!box || it->second.GetHeight() > box->GetHeight())) {
                box = it->second;
                items.boxes = *seen;
            }
        }
        ASSERT_TRUE(box) << "not in the panel";
        EXPECT_GE(box->GetHeight() + 2 * step_y, frame_h) << "the row is never shown whole";
        const ImGuiOldColumnData* column = nullptr;
        // The column is the one that holds the box's left edge. The right border is excluded, so
        // an edge exactly there isn't counted for the column that ends at it.
        for (int n = 0; n < columns->Count; ++n)
            if (box->Min.x >= columns->Columns[n].ClipRect.Min.x && box->Min.x < columns->Columns[n].ClipRect.Max.x)
                column = &columns->Columns[n];
        ASSERT_TRUE(column);
        const std::string label = r.label;
        const std::string shown = label.substr(0, label.find("##"));
        // FLT_MAX and 0 turn off cutting and wrapping, so this is the full width of the label on
        // one line.
        const float text_w = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, shown.c_str()).x;
        // A checkbox is a square as high as a frame, and its label follows after the inner
        // spacing.
        float start = box->Min.x + font->FontSize + 2 * style.FramePadding.y + style.ItemInnerSpacing.x;
        if (!r.checkbox) {
            // After the last field of the row in this column (a number field's buttons too).
            float right = box->Max.x;
            // Takes in items that start at or right of the field, end inside the column and cross
            // the row's middle, so the label's start is reckoned from the rightmost of them.
            for (const auto& [id, other] : items.boxes)
                if (other.Min.x >= box->Min.x && other.Max.x < column->ClipRect.Max.x &&
                    other.Min.y <= box->GetCenter().y && other.Max.y >= box->GetCenter().y)
                    right = std::max(right, other.Max.x);
            start = right + step_x + style.ItemInnerSpacing.x;
        }
        EXPECT_LE(start + text_w, column->ClipRect.Max.x + 1)
            << "the label \"" << shown << "\" needs " << text_w << " pixels from " << start
            << " and its column ends at " << column->ClipRect.Max.x;
    }

    // The last row of the left column, the place's 100-pixel preview, shows
    // whole with the panel scrolled to its end. The button's id is its
    // texture's under the cell's id for it.
    const kvl_wptr<kvl_clip> place = kvl_playlist::services.get_preload_place(0);
    ASSERT_TRUE(place && place->getMedia());
    // Repeats how ImGui nests ids: window, then the number, then the texture as a pointer, then
    // the name. The bytes are hashed as they are, so the int and the pointer must keep exactly
    // these types or the id won't be found.
    const int preview_id = 109;
    const void* texture = reinterpret_cast<void*>(uintptr_t(place->get_preview_texture()));
    ImGuiID seed = ImHashData(&preview_id, sizeof(preview_id), window->ID);
    seed = ImHashData(&texture, sizeof(texture), seed);
    const auto preview = at_end.find(ImHashStr("#image", 0, seed));
    ASSERT_NE(preview, at_end.end()) << "the preview is not in the panel";
    const kvl_cached_media* m = place->getMedia();
    // The longer side of the preview is 100 pixels. A 64 x 32 media would be 50 high. The
    // conversion to float keeps the division from dropping its fraction.
    const float image_h = 100.0f * float(m->height) / float(std::max(m->width, m->height));
    EXPECT_GE(preview->second.GetHeight() + 2 * step_y, image_h) << "the preview is cut at the panel's edge";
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
    // Both start at -1 because 0 is a valid tab and a valid index, so a callback that never ran
    // can't pass for a right answer.
    int shown_tab = -1;
    long activated = -1;
    kvl_playlist::services.select_tab = [&](int tab) { shown_tab = tab; };
    kvl_playlist::services.set_active_preload = [&](long i) { activated = i; };
    click("View in Preload##108");
    EXPECT_EQ(shown_tab, 0);
    // Place 3 of the trigger is index 2 for the service, which counts from 0.
    EXPECT_EQ(activated, 2);
}

} // namespace

namespace {

TEST_F(TriggerPanel, AMediaWithoutFrameTimeOrLengthGetsNoStrip)
{
    playlist->rehearsal_toggle.setValue(1);
    // A one-frame media whose frame time reads 0: no length to divide by.
    kvl_test::solid_media odd{16, 16, 1, 40};
    const wxString name = "odd";
    ASSERT_TRUE(odd.openVerifyInit(const_cast<wxString*>(&name)));
    odd.frameduration = 0;
    places.push_back(std::make_unique<kvl_clip>());
    places.back()->setMedia(&odd, 1);
    // The trigger's number counts from 1, so the number of places is the number of the one just
    // added.
    trigger& t = make_trigger(0, 0, long(places.size()));
    // Holding these points to a length of 0 would pull both to 0. With no length known they have
    // to stay as they are, even in rehearsal mode.
    t.RehearsalInTime = 100;
    t.RehearsalOutTime = 200;
    show(t);
    scan();
    EXPECT_FALSE(items.point_of("##set_time"));
    EXPECT_FALSE(items.point_of("##smtpe"));
    EXPECT_FALSE(items.point_of("-##txt_r_in"));
    EXPECT_TRUE(items.point_of("Fade in (ms)##112")) << "the settings stay";
    EXPECT_EQ(t.RehearsalInTime, 100);
    EXPECT_EQ(t.RehearsalOutTime, 200);
    // The media is a local of this test and the clip belongs to the fixture's list, so it is
    // detached and removed before the media is destroyed.
    places.back()->setMedia(nullptr, 1);
    places.pop_back();
}

} // namespace

namespace {

TEST_F(TriggerPanel, ThePlayPauseButtonPausesThePlaylistAndIsRemembered)
{
    trigger& t = make_trigger(0, 0, 1);
    t.action();
    show(t);
    scan();
    ASSERT_FALSE(playlist->paused);
    click("||##autopause");
    settle();
    EXPECT_TRUE(playlist->paused);
    EXPECT_EQ(trigger::autopause, 1);
    // The fallback here is 0 and at the end of the test 1, each the opposite of what is expected,
    // so a missing entry can't pass as a stored one.
    EXPECT_EQ((*conf)->getLong("/windows/misc/playlistgrid", trigger::autopause_key, 0), 1);
    // The label changes from "||" to ">", and with it the button's id, since ImGui hashes the text
    // before "##" as well. The old entry would no longer find it.
    scan();
    EXPECT_TRUE(items.point_of(">##autopause")) << "the button now offers to play";
    // The second click also puts the static flag and the stored setting back to 0, so the pause
    // isn't left on after this test.
    click(">##autopause");
    settle();
    EXPECT_FALSE(playlist->paused);
    EXPECT_EQ(trigger::autopause, 0);
    EXPECT_EQ((*conf)->getLong("/windows/misc/playlistgrid", trigger::autopause_key, 1), 0);
}

} // namespace
