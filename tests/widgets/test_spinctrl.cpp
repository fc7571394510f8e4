// Spin controls bound to sliders on a real canvas: binding and the text shown,
// values that arrive at the bound slider from outside, typed keys, steps,
// commits, the wheel, the Tab chain and the pointer's cursor and selection.
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "utils/gl_target.h"
#include "utils/kvl_config.h"
#include "utils/kvl_convert.h"
#include "utils/kvl_singleton.h"
#include "widgets/input_events.h"
#include "widgets/kvl_event.h"
#include "widgets/kvl_slider.h"
#include "widgets/kvl_spinctrl.h"
#include "widgets/kvl_textcache.h"
#include "widgets/scene_fixture.h"

using kvl_scenetest::probe;

namespace {

using key_receiver = kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent>;
using mouse_receiver = kvl_mutual_exclusive_eventreceiver<wxMouseEvent>;

// These are the wxWidgets key codes. The tables below also use 326 and 333 for the numeric pad's 2
// and 9, and 391 for its decimal key.
constexpr int kLeft = 314, kUp = 315, kRight = 316, kDown = 317;
constexpr int kBack = 8, kTab = 9, kReturn = 13, kDel = 127, kNumEnter = 370;

// A character, shifted or not.
kvl_wxkeyevent key(int code, bool shift = false)
{
    // Builds a character event, the kind that edits the text. A key-down event is consumed without
    // any change, so a test using one here would see no typing.
    return kvl_scenetest::key(code, kvl_wxkeyevent::character, shift);
}

using kvl_scenetest::wheel;

// Sends one event per character, so each is accepted or refused by itself and a refused one does
// not stop those after it.
void type(kvl_spinctrl& sp, const std::string& chars)
{
    for (char c : chars)
        sp.event_happened(key(c));
}

// Counts the recorded calls of one kind. Calls of other kinds to the same owner do not disturb the
// result.
int count_kind(const probe& p, int kind)
{
    int n = 0;
    for (int k : p.kinds())
        n += k == kind;
    return n;
}

// A remote value as the input mapping and OSC hand it to a widget.
t_event remote(float v)
{
    // The value is a share of the slider's range, not a real value: 0.025 on a slider from 0 to 10
    // means 0.25.
    t_event e;
    e.value = v;
    e.raw = v;
    e.kind = t_event::kind_set;
    e.source = t_event::source_osc;
    return e;
}

// Fixture that works in canvas pixels, so that boxes, pointer positions and pixel reads share one
// scale. A control at x 100 pressed at x 110 is hit 10 pixels in.
class Spin : public kvl_scenetest::scene {
protected:
    void SetUp() override
    {
        if (!scene_ready())
            return;
        interface_projection(units::pixels);
    }

    // A slider with a real range, set to a real value.
    static void range(kvl_slider& s, double lo, double hi, double v)
    {
        // The limits go first because the slider clamps a real value to the range in force when it
        // is set.
        s.setLimit(wxRealPoint(lo, hi));
        s.setRealValue(v, 0);
    }

    // Binds the control as a float field to a slider with a real range and value.
    static void bind(kvl_spinctrl& sp, kvl_slider& s, double lo, double hi, double v)
    {
        // The value is set before binding, since binding formats the slider's current value into
        // the text. The factor of 0 is no frame duration, which a float field does not need.
        range(s, lo, hi, v);
        sp.set_assigned_widget(kvl_wptr<kvl_widget>(&s), kvl_spinctrl::spin_float, 0);
    }

    // Gives the control a text and a cursor as if typed.
    static void put(kvl_spinctrl& sp, const wxString& text, int cursor)
    {
        sp.text = text;
        // Marks left from an earlier edit would make the next key replace a selection instead of
        // inserting at the cursor. A test that wants a selection therefore sets its marks after
        // calling this.
        sp.reset_marking();
        sp.cursor = cursor;
    }
};

} // namespace

TEST_F(Spin, BindingFormatsTheValueAndPlacesTheCursor)
{
    // One binding and what the control shows right after it. The factor is the frame time in
    // milliseconds: 40 gives 25 frames per second, so frame 30 is one second and 5 frames,
    // "00:00:01:05". A factor that is zero, negative or NaN turns a time code request into a float
    // field. The cursor starts one digit behind the dot, at 3 in "0.500000" and 4 in "32.000000",
    // or at the end of a time code.
    struct row {
        const char* what;
        double lo, hi, real;
        kvl_spinctrl::t_spinctrl_type type;
        float factor;
        const char* text;
        int cursor, max_chars, kind;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const row rows[] = {
        {"float", 0, 1, 0.5, kvl_spinctrl::spin_float, 0, "0.500000", 3, 8, 0},
        {"float, two digits", 0, 64, 32, kvl_spinctrl::spin_float, 1, "32.000000", 4, 8, 0},
        {"time code at 25 fps", 0, 100000, 30, kvl_spinctrl::spin_smpte, 40, "00:00:01:05", 11, 15, 1},
        {"time code without duration", 0, 100, 25, kvl_spinctrl::spin_smpte, 0, "25.000000", 4, 8, 0},
        {"negative duration", 0, 100, 25, kvl_spinctrl::spin_smpte, -40, "25.000000", 4, 8, 0},
        {"NaN duration", 0, 100, 25, kvl_spinctrl::spin_smpte, nan, "25.000000", 4, 8, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        kvl_slider s;
        range(s, r.lo, r.hi, r.real);
        kvl_spinctrl sp;
        sp.set_assigned_widget(kvl_wptr<kvl_widget>(&s), r.type, r.factor);
        EXPECT_TRUE(sp.has_assigned_widget(kvl_wptr<kvl_widget>(&s)));
        EXPECT_EQ(sp.text, wxString(r.text));
        EXPECT_EQ(sp.cursor, r.cursor);
        EXPECT_EQ(sp.max_chars, r.max_chars);
        EXPECT_EQ(int(sp.spin_type), r.kind);
    }
}

TEST_F(Spin, RebindingKeepsTypedTextAndOnlyButtonsOrSlidersBind)
{
    kvl_slider a, b;
    // Zero is set explicitly because the time code shown further down, "00:00:00:00", is this
    // slider's value.
    a.setRealValue(0, 0);
    probe other(kvl_wt::panel);
    kvl_spinctrl sp;
    EXPECT_EQ(sp.getType(), kvl_wt::spinctrl);
    EXPECT_EQ(sp.box, BBOX(0, 0, 4, 1));

    sp.set_assigned_widget(kvl_wptr<kvl_widget>(&a), kvl_spinctrl::spin_float, 1);
    put(sp, "0.7", 3);
    // A repeated binding with the same widget and factor does nothing at all, even if the kind
    // differs. An owner can therefore repeat the call while the user types without wiping the
    // text.
    sp.set_assigned_widget(kvl_wptr<kvl_widget>(&a), kvl_spinctrl::spin_smpte, 1);
    EXPECT_EQ(sp.text, wxString("0.7")) << "same widget, same factor: the typed text stays";
    EXPECT_EQ(sp.spin_type, kvl_spinctrl::spin_float) << "and so does the kind";

    // The widget is refused, but the kind and factor are still taken over. The control stays bound
    // to a and formats its value anew, which replaces the typed "0.7".
    sp.set_assigned_widget(kvl_wptr<kvl_widget>(&other), kvl_spinctrl::spin_smpte, 40);
    EXPECT_TRUE(sp.has_assigned_widget(kvl_wptr<kvl_widget>(&a))) << "a panel does not bind";
    EXPECT_EQ(sp.spin_type, kvl_spinctrl::spin_smpte);
    EXPECT_FLOAT_EQ(sp.factor, 40);
    EXPECT_EQ(sp.text, wxString("00:00:00:00")) << "the old binding shows in the new kind";

    sp.set_assigned_widget(kvl_wptr<kvl_widget>(&b), kvl_spinctrl::spin_float, 0);
    EXPECT_TRUE(sp.has_assigned_widget(kvl_wptr<kvl_widget>(&b)));
    EXPECT_FALSE(sp.has_assigned_widget(kvl_wptr<kvl_widget>(&a)));

    // An empty handle unbinds and clears the text. The kind and factor passed along are ignored
    // here, unlike in the refused binding above.
    sp.set_assigned_widget(kvl_wptr<kvl_widget>(), kvl_spinctrl::spin_smpte, 5);
    EXPECT_FALSE(sp.has_assigned_widget(kvl_wptr<kvl_widget>(&b)));
    EXPECT_TRUE(sp.text.empty());
    EXPECT_EQ(sp.spin_type, kvl_spinctrl::spin_float) << "unbinding keeps kind and factor";

    // getValue reads the float text only.
    struct v {
        const char* text;
        float value;
    };
    // The whole text has to be a number: "1x" gives 0 and not 1. A lone minus and an empty text
    // give 0 as well.
    for (const v& c : {v{"12.5", 12.5f}, v{"-3", -3}, v{"-", 0}, v{"1x", 0}, v{"", 0}}) {
        sp.text = c.text;
        EXPECT_FLOAT_EQ(sp.getValue(), c.value) << c.text;
    }
    // In the time code kind even a text that would parse as a number gives 0.
    sp.spin_type = kvl_spinctrl::spin_smpte;
    sp.text = "12";
    EXPECT_FLOAT_EQ(sp.getValue(), 0.0f);
}

TEST_F(Spin, ShowsRemoteValuesOfTheBoundSliderEveryFrameUntilEdited)
{
    kvl_slider s;
    // With this range a remote 0.5 is the real value 5, the last one shown with four decimals. The
    // next row, 0.501, gives 5.01 with two.
    s.setLimit(wxRealPoint(0, 10));
    kvl_spinctrl sp;
    sp.box = BBOX(50, 50, 150, 70);
    sp.set_assigned_widget(kvl_wptr<kvl_widget>(&s), kvl_spinctrl::spin_float, 0);

    struct row {
        float remote;
        const char* shown;
    };
    // Magnitudes above 5 show two decimals, up to 5 four.
    const row rows[] = {{0.025f, "0.2500"}, {0.5f, "5.0000"}, {0.501f, "5.01"}, {1.0f, "10.00"}};
    for (const row& r : rows) {
        // The value goes to the slider and not to the control, which learns of it when it draws.
        // That is why each row needs a frame before the text is checked.
        s.setValue(remote(r.remote));
        show({&sp});
        EXPECT_EQ(sp.text, wxString(r.shown)) << r.remote;
    }

    // Not-a-number from outside is refused by the slider; the text stays a number.
    s.setValue(remote(std::numeric_limits<float>::quiet_NaN()));
    // The slider still holds the last good value, 1.0 of 0..10, so the frame shows "10.00" again.
    show({&sp});
    EXPECT_EQ(sp.text, wxString("10.00"));

    // While edited, the typed text stays although the value moves on.
    sp.register_for_receiving(1);
    put(sp, "3", 1);
    // This arrives during editing and is not shown yet. The slider takes it all the same, so 0.2 *
    // 10 appears as "2.0000" once editing ends.
    s.setValue(remote(0.2f));
    show({&sp});
    EXPECT_EQ(sp.text, wxString("3"));
    sp.register_for_receiving(0);
    show({&sp});
    EXPECT_EQ(sp.text, wxString("2.0000")) << "the next frame after editing shows the value";
}

TEST_F(Spin, TypedKeysEditTheFloatTextOneCheckedKeystrokeAtATime)
{
    // A start text with cursor and selection, the keys, and the outcome. Equal marks mean no
    // selection, and the two may come in either order. Backspace on "12345" with 1..3 marked
    // removes "23", puts the cursor at 1 and then removes the "1" too, leaving "45". Delete does
    // the same but takes the "4" behind the cursor, leaving "15". Both tell the owner even when
    // there was nothing to remove; typed characters and cursor keys do not.
    struct row {
        const char* what;
        const char* start;
        int cursor, sel_anchor, sel_end;
        std::vector<int> keys;
        bool shift;
        const char* text;
        int cursor_after;
        int notices; // kind 24 records
    };
    const row rows[] = {
        {"dot into empty", "", 0, 0, 0, {'.'}, false, "0.", 2, 0},
        {"numpad decimal", "1", 1, 0, 0, {391}, false, "1.", 2, 0},
        {"letter refused", "0.5", 3, 0, 0, {'x'}, false, "0.5", 3, 0},
        {"shift dot is a colon, refused", "1.5", 3, 0, 0, {'.'}, true, "1.5", 3, 0},
        {"minus, dot, digit", "", 0, 0, 0, {'-', '.', '5'}, false, "-.5", 3, 0},
        {"numpad digits", "12", 2, 0, 0, {326, 333}, false, "1229", 4, 0},
        {"left stops at 0", "12", 1, 0, 0, {kLeft, kLeft}, false, "12", 0, 0},
        {"right stops at the end", "12", 1, 0, 0, {kRight, kRight}, false, "12", 2, 0},
        {"backspace", "1.5", 3, 0, 0, {kBack}, false, "1.", 2, 1},
        {"backspace at start", "1.5", 0, 0, 0, {kBack}, false, "1.5", 0, 1},
        {"delete", "1.5", 0, 0, 0, {kDel}, false, ".5", 0, 1},
        {"delete at end", "1.5", 3, 0, 0, {kDel}, false, "1.5", 3, 1},
        {"backspace takes selection and one more", "12345", 4, 1, 3, {kBack}, false, "45", 0, 1},
        {"delete takes selection and one more", "12345", 4, 3, 1, {kDel}, false, "15", 1, 1},
        {"typing replaces the selection", "12345", 4, 1, 3, {'9'}, false, "1945", 2, 0},
        {"refused key still drops the selection marks", "12345", 4, 1, 3, {'x'}, false, "12345", 1, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row gets its own owner, so the count of notices starts at zero.
        probe& owner = add(kvl_wt::panel, BBOX(300, 250, 310, 260));
        kvl_spinctrl sp;
        sp.set_callback(kvl_wptr<kvl_widget>(&owner), 5);
        put(sp, r.start, r.cursor);
        // Set after put, which has just dropped the marks.
        sp.sel_anchor = r.sel_anchor;
        sp.sel_end = r.sel_end;
        for (int k : r.keys)
            EXPECT_EQ(sp.event_happened(key(k, r.shift)), consumed);
        EXPECT_EQ(sp.text, wxString(r.text));
        EXPECT_EQ(sp.cursor, r.cursor_after);
        // Whatever the key did, no selection is left, even after a refused character.
        EXPECT_EQ(sp.sel_anchor, sp.sel_end);
        EXPECT_EQ(count_kind(owner, kvl_cb::spin_changed), r.notices);
        // Rows without a notice have no call to look at. Where there is one, it carries the id
        // given to set_callback.
        if (!owner.calls.empty()) {
            EXPECT_EQ(owner.calls[0].id, 5.0f);
        }
    }

    // Key-down and key-up events change nothing.
    kvl_spinctrl sp;
    put(sp, "1", 1);
    EXPECT_EQ(sp.event_happened(kvl_scenetest::key('2', kvl_wxkeyevent::key_down)), consumed);
    EXPECT_EQ(sp.text, wxString("1"));
}

TEST_F(Spin, UpAndDownStepTheDigitLeftOfTheCursor)
{
    // The step is the place value of the digit left of the cursor. In "0.5000" cursor 3 stands
    // behind the 5, so Up adds 0.1; cursor 4 steps by 0.01, and Shift multiplies by ten. Behind
    // the dot the step is one, and at the start the first digit counts. The result keeps as many
    // decimals as the text had.
    struct row {
        const char* what;
        const char* start;
        int cursor;
        int key;
        bool shift;
        double real_after;
        const char* text;
        int cursor_after;
    };
    const row rows[] = {
        {"tenths", "0.5000", 3, kUp, false, 0.6, "0.6000", 3},
        {"shift: ten times", "0.5000", 3, kUp, true, 1.5, "1.5000", 3},
        {"behind the dot: ones", "0.5000", 2, kUp, false, 1.5, "1.5000", 2},
        {"at the start: first digit", "0.5000", 0, kUp, false, 1.5, "1.5000", 0},
        {"down", "0.5000", 4, kDown, false, 0.49, "0.4900", 4},
        {"clamped by the slider", "0.5000", 1, kDown, false, 0, "0.0000", 1},
        {"carry moves the cursor with the dot", "9.50", 1, kUp, false, 10.5, "10.50", 2},
        {"no dot: no decimals", "7", 1, kUp, false, 8, "8", 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        probe& owner = add(kvl_wt::panel, BBOX(300, 250, 310, 260));
        kvl_slider s;
        kvl_spinctrl sp;
        // Zero is the lower limit, which the clamped row needs: 0.5 - 1 stops at 0, and the text
        // shows what the slider accepted, not -0.5.
        bind(sp, s, 0, 20, 0);
        sp.set_callback(kvl_wptr<kvl_widget>(&owner), 1);
        double v = 0;
        ASSERT_TRUE(wxString(r.start).ToCDouble(&v));
        // Brings the slider to the value of the start text, so that text and slider agree before
        // the step.
        s.setRealValue(v, 0);
        put(sp, r.start, r.cursor);
        sp.event_happened(key(r.key, r.shift));
        EXPECT_NEAR(s.getRealValue(), r.real_after, 1e-5);
        EXPECT_EQ(sp.text, wxString(r.text));
        // When the number grows a digit the cursor has to follow: from "9.50" to "10.50" it goes
        // from 1 to 2 and stays right behind the ones, so another Up steps by one again.
        EXPECT_EQ(sp.cursor, r.cursor_after);
        EXPECT_EQ(count_kind(owner, kvl_cb::spin_changed), 1);
    }

    // Without a bound widget the arrows change nothing and tell nobody.
    probe& owner = add(kvl_wt::panel, BBOX(300, 250, 310, 260));
    kvl_spinctrl sp;
    sp.set_callback(kvl_wptr<kvl_widget>(&owner), 1);
    put(sp, "0.5", 3);
    // There is no slider to step here, so the text keeps its value and the owner gets no notice.
    sp.event_happened(key(kUp));
    EXPECT_EQ(sp.text, wxString("0.5"));
    EXPECT_TRUE(owner.calls.empty());
}

TEST_F(Spin, TimeCodeStepsKeepTheCursorOnItsDigitAndRefuseNegativeFrames)
{
    // The digit left of the cursor selects the field. With 25 frames per second, cursor 8 in
    // "00:00:01:05" adds 25 to frame 30, cursor 10 steps by ten frames, and cursor 2 adds an hour,
    // 3600 * 25 = 90000, giving 90030. A step below frame 0 is refused as a whole. An empty text
    // grows to a full time code with the cursor at its end.
    struct row {
        const char* what;
        const char* start;
        int cursor, key;
        double frames_after;
        const char* text;
        int cursor_after;
    };
    // 25 frames per second.
    const row rows[] = {
        {"frames", "00:00:01:05", 11, kUp, 31, "00:00:01:06", 11},
        {"seconds", "00:00:01:05", 8, kUp, 55, "00:00:02:05", 8},
        {"tens of frames", "00:00:01:05", 10, kDown, 20, "00:00:00:20", 10},
        {"hours", "00:00:01:05", 2, kUp, 90030, "01:00:01:05", 2},
        {"below zero refused", "00:00:00:00", 11, kDown, 0, "00:00:00:00", 11},
        {"empty text counts as frame 0", "", 0, kUp, 1, "00:00:00:01", 11},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        kvl_slider s;
        range(s, 0, 200000, 0);
        kvl_spinctrl sp;
        sp.set_assigned_widget(kvl_wptr<kvl_widget>(&s), kvl_spinctrl::spin_smpte, 40);
        // Uses the conversion from text to frame index so that the slider starts at the frame the
        // text shows; the empty text gives 0.
        s.setRealValue(double(frameindex_from_frametimestring(r.start, 40)), 0);
        put(sp, r.start, r.cursor);
        sp.event_happened(key(r.key));
        EXPECT_NEAR(s.getRealValue(), r.frames_after, 0.02);
        EXPECT_EQ(sp.text, wxString(r.text));
        EXPECT_EQ(sp.cursor, r.cursor_after);
    }
}

TEST_F(Spin, TimeCodeTypingAndCommit)
{
    kvl_slider s;
    range(s, 0, 200000, 0);
    kvl_spinctrl sp;
    sp.set_assigned_widget(kvl_wptr<kvl_widget>(&s), kvl_spinctrl::spin_smpte, 40);
    put(sp, "", 0);
    // Any non-digit becomes a field separator.
    type(sp, "2a10");
    EXPECT_EQ(sp.text, wxString("2:10"));
    // Two fields are read as seconds and frames, so "2:10" commits 2 * 25 + 10 = 60.
    sp.event_happened(key(kReturn));
    EXPECT_NEAR(s.getRealValue(), 60, 0.02);

    // Six fields are no time code: the keystroke is refused.
    put(sp, "1:1:1:1:1", 9);
    type(sp, ".");
    EXPECT_EQ(sp.text, wxString("1:1:1:1:1"));
}

TEST_F(Spin, ReturnCommitsTheTextToTheBoundWidget)
{
    // The start value is 7, so a row that still ends at 7 committed nothing. A text that is no
    // number changes neither the slider nor the owner's record. The row with 250 shows that the
    // slider clamps while the text is not rewritten: it still reads "250" with the slider at 100.
    struct row {
        const char* text;
        int code;
        double real_after;
        int notices;
    };
    const row rows[] = {
        {"12.5", kReturn, 12.5, 1}, {"12.5", kNumEnter, 12.5, 1},
        {"250", kReturn, 100, 1}, // the slider clamps
        {"-", kReturn, 7, 0},       {"", kReturn, 7, 0},
        {"-.", kNumEnter, 7, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        probe& owner = add(kvl_wt::panel, BBOX(300, 250, 310, 260));
        kvl_slider s;
        kvl_spinctrl sp;
        bind(sp, s, 0, 100, 7);
        sp.set_callback(kvl_wptr<kvl_widget>(&owner), 1);
        put(sp, r.text, int(wxString(r.text).length()));
        sp.event_happened(key(r.code));
        EXPECT_NEAR(s.getRealValue(), r.real_after, 1e-4);
        EXPECT_EQ(count_kind(owner, kvl_cb::spin_changed), r.notices);
        EXPECT_EQ(sp.text, wxString(r.text)) << "the committed text stays";
    }

    // Nothing bound: nothing committed, nothing told.
    probe& owner = add(kvl_wt::panel, BBOX(300, 250, 310, 260));
    kvl_spinctrl sp;
    sp.set_callback(kvl_wptr<kvl_widget>(&owner), 1);
    put(sp, "3", 1);
    // The text is a valid number, so the missing binding is the sole reason why no notice is sent.
    sp.event_happened(key(kReturn));
    EXPECT_TRUE(owner.calls.empty());
}

TEST_F(Spin, KeystrokeThatWouldOverflowTheFieldIsRefusedNotCut)
{
    kvl_slider s;
    kvl_spinctrl sp;
    sp.box = BBOX(50, 50, 150, 70);
    bind(sp, s, 0, 1e8, 12345678);
    // The frame matters: it replaces the text written on binding with the two-decimal form, eleven
    // characters long, which is already beyond what typing may produce.
    show({&sp});
    ASSERT_EQ(sp.text, wxString("12345678.00"));
    sp.register_for_receiving(1);

    sp.cursor = 0;
    // An insertion at the front that cut the text back to its length would change the number's
    // size. The key is refused as a whole instead, and nothing moves.
    type(sp, "9");
    EXPECT_EQ(sp.text, wxString("12345678.00")) << "no integer digit may fall off";
    sp.cursor = int(sp.text.length());
    sp.event_happened(key(kBack));
    EXPECT_EQ(sp.text, wxString("12345678.0")) << "shortening is fine";
    sp.event_happened(key(kReturn));
    // The comparison is exact, since 12345678 is below 2^24 and fits a float without rounding.
    EXPECT_FLOAT_EQ(s.getRealValue(), 12345678.0f) << "Return commits what is shown";

    // A short text grows up to seven characters.
    put(sp, "0.5000", 6);
    // The 1 makes the seventh character and is taken. The 2 would be the eighth and is refused, so
    // the cursor stops at 7.
    type(sp, "12");
    EXPECT_EQ(sp.text, wxString("0.50001"));
    EXPECT_EQ(sp.cursor, 7);
    sp.register_for_receiving(0);
}

TEST_F(Spin, WheelStepsLikeUpWithoutShiftAndFollowsReversal)
{
    kvl_singleton_ref<kvl_config> conf;
    kvl_slider s;
    kvl_spinctrl sp;
    bind(sp, s, 0, 20, 1);
    // The wheel events below are forwarded to the registered receiver and not to a named control,
    // so the control has to be editing to get them.
    sp.register_for_receiving(1);
    ASSERT_TRUE(sp.is_editing());

    // Cursor 3 in "1.0" stands behind the tenths, so a notch is worth 0.1. Shift does not multiply
    // it as it does for the Up key, reversal flips the sign, and a rotation of 0 leaves the value
    // at 1.
    struct row {
        int rotation;
        bool shift, reversed;
        double after;
    };
    const row rows[] = {
        {120, true, false, 1.1}, {-120, false, false, 0.9}, {120, false, true, 0.9}, {0, false, false, 1}};
    for (const row& r : rows) {
        // Changed between events without binding again, so the control has to follow the setting
        // as it is when the wheel turns.
        conf->setBool("/windows/misc/", "reverse_mousewheel", r.reversed);
        s.setRealValue(1, 0);
        put(sp, "1.0", 3);
        mouse_receiver::forward_event(wheel(r.rotation, r.shift));
        EXPECT_NEAR(s.getRealValue(), r.after, 1e-5) << r.rotation << " " << r.reversed;
    }
    // The configuration is a singleton and outlives this test, so a reversed wheel would carry
    // over to other users of it.
    conf->setBool("/windows/misc/", "reverse_mousewheel", false);
    sp.register_for_receiving(0);
}

TEST_F(Spin, TabMovesEditingAlongTheChain)
{
    kvl_spinctrl a, b, c;
    // Links a, b and c in both directions by hand. The forward links serve Tab; the backward ones
    // serve Shift+Tab and the search for the first control.
    a.next_spinctrl = kvl_wptr<kvl_spinctrl>(&b);
    b.previous_spinctrl = kvl_wptr<kvl_spinctrl>(&a);
    b.next_spinctrl = kvl_wptr<kvl_spinctrl>(&c);
    c.previous_spinctrl = kvl_wptr<kvl_spinctrl>(&b);

    c.register_for_receiving(1);
    // Since c has no next control, the search follows the previous links from c over b to a.
    key_receiver::forward_event(key(kTab));
    EXPECT_TRUE(a.is_editing()) << "Tab on the last wraps to the first";
    key_receiver::forward_event(key(kTab, true));
    EXPECT_TRUE(b.is_editing()) << "Shift+Tab on the first moves forward";
    key_receiver::forward_event(key(kTab, true));
    EXPECT_TRUE(a.is_editing()) << "Shift+Tab elsewhere moves back";
    // Ends editing on all three, so that none of them is still registered when the single control
    // takes over.
    for (kvl_spinctrl* w : {&a, &b, &c})
        w->register_for_receiving(0);

    // A chain of one stops editing.
    kvl_spinctrl single;
    single.register_for_receiving(1);
    key_receiver::forward_event(key(kTab));
    EXPECT_FALSE(single.is_editing());

    // Previous links that loop do not hang the search for the first.
    kvl_spinctrl x, y;
    x.previous_spinctrl = kvl_wptr<kvl_spinctrl>(&y);
    y.previous_spinctrl = kvl_wptr<kvl_spinctrl>(&x);
    // Neither x nor y has a next control, so Tab has to look for the first one. Going back from x
    // leads to y and then to x again, where the search must stop; it settles on y.
    x.register_for_receiving(1);
    x.event_happened(key(kTab));
    EXPECT_TRUE(y.is_editing());
    x.register_for_receiving(0);
    y.register_for_receiving(0);
}

TEST_F(Spin, PointerEditsWhileHoveringAndPlacesCursorAndSelection)
{
    kvl_slider s;
    kvl_spinctrl sp;
    sp.box = BBOX(100, 100, 200, 120);
    bind(sp, s, 0, 20, 12.5);
    show({&sp});
    ASSERT_EQ(sp.text, wxString("12.50"));

    // Moving over the control is enough to start editing; no click is needed.
    hover(150, 110);
    EXPECT_TRUE(sp.is_editing());
    // Digits count 9 pixels, the dot 3: 10 pixels in lands on the "2".
    show({&sp});
    // The press sets cursor and anchor together. The "1" covers 0..9 pixels, so 10 is on the
    // second character, index 1.
    press(110, 110);
    EXPECT_EQ(sp.cursor, 1);
    EXPECT_EQ(sp.sel_anchor, 1);
    EXPECT_FLOAT_EQ(sp.sel_anchor_x, 10);
    // 20 pixels in is past both digits, which end at 18, and on the dot, so the selection ends at
    // index 2. The cursor moves along with the selection's end.
    drag(120, 110);
    EXPECT_EQ(sp.sel_end, 2);
    EXPECT_EQ(sp.cursor, 2);
    EXPECT_FLOAT_EQ(sp.sel_end_x, 20);
    // 290 pixels in is far outside the control. The index stops at the text's length, 5, and the
    // drawn edge at the width, 100, so the marked area cannot leave the box.
    drag(390, 110);
    EXPECT_EQ(sp.sel_end, 5) << "beyond the text: its end";
    EXPECT_FLOAT_EQ(sp.sel_end_x, 100) << "clamped to the control's width";
    release();

    // Typing over the selection "2.50" (anchor 1, end 5).
    type(sp, "7");
    EXPECT_EQ(sp.text, wxString("17"));

    // A double click marks the whole text, now "17", wherever the pointer stands.
    ZEIGERSTATUS zs{150, 110, kvl_zs::double_click, 0};
    sp.pointer_callback(zs);
    EXPECT_EQ(sp.sel_anchor, 0);
    EXPECT_EQ(sp.sel_end, 2);
    EXPECT_FLOAT_EQ(sp.sel_end_x, 15); // (2 - 1) * 9 + 3 + 3

    // Leaving ends editing without a commit. The slider still holds 12.5, and the next frame
    // writes that over the "17".
    zs.state = kvl_zs::leave;
    sp.pointer_callback(zs);
    EXPECT_FALSE(sp.is_editing());
    show({&sp});
    EXPECT_EQ(sp.text, wxString("12.50")) << "uncommitted text gives way to the value";
}

TEST_F(Spin, TimeCodeWithoutFrameDurationOrOutOfRangeValuesStaysSafe)
{
    // Forced into the time-code kind without a frame duration: nothing can be
    // counted, so steps, commits and typing are refused.
    kvl_slider s;
    kvl_spinctrl sp;
    sp.box = BBOX(50, 50, 150, 70);
    bind(sp, s, 0, 1000, 30);
    // Set directly on the fields, because set_assigned_widget would turn a factor of 0 into a
    // float field and the case could not be reached.
    sp.spin_type = kvl_spinctrl::spin_smpte;
    sp.factor = 0;
    put(sp, "00:00:01:00", 11);
    for (int k : {kUp, kDown, kReturn, int('5')})
        sp.event_happened(key(k));
    EXPECT_FLOAT_EQ(s.getRealValue(), 30.0f);
    EXPECT_EQ(sp.text, wxString("00:00:01:00"));
    // The keys left the text alone, but drawing formats the value again. Without a frame time
    // there is no time code to show, so the text becomes empty.
    show({&sp});
    EXPECT_TRUE(sp.text.empty());

    // A frame index far beyond any integer is not converted.
    kvl_slider huge;
    huge.setLimit(wxRealPoint(0, 1e30));
    // The qualified call runs the base class version instead of any override in the slider. The
    // full share of the range gives a real value of 1e30.
    huge.kvl_widget::setValue(1.0f);
    kvl_spinctrl tc;
    tc.box = BBOX(50, 80, 150, 100);
    tc.set_assigned_widget(kvl_wptr<kvl_widget>(&huge), kvl_spinctrl::spin_smpte, 40);
    // 1e30 is beyond even a 64-bit integer, and converting such a floating-point value is
    // undefined in C++. The control shows an empty text, both on binding and on drawing.
    EXPECT_TRUE(tc.text.empty());
    show({&tc});
    EXPECT_TRUE(tc.text.empty());
}

TEST_F(Spin, TargetThatRebindsOnNoticeDoesNotMoveTheCursor)
{
    kvl_slider s;
    kvl_spinctrl sp;
    bind(sp, s, 0, 20, 1);

    // An owner that binds the control to another slider from within the notice, while the control
    // is still handling the key. Both pointers are borrowed, and sp must be set before the first
    // notice because callback uses it unchecked.
    struct rebinder : kvl_widget {
        kvl_wtype getType() override { return kvl_wt::panel; }
        void callback(KVL_CALLBACK) override
        {
            ++calls;
            sp->set_assigned_widget(kvl_wptr<kvl_widget>(other), kvl_spinctrl::spin_float, 0);
        }
        kvl_spinctrl* sp = nullptr;
        kvl_slider* other = nullptr;
        int calls = 0;
    };
    kvl_slider other;
    rebinder owner;
    owner.sp = &sp;
    owner.other = &other;
    sp.set_callback(kvl_wptr<kvl_widget>(&owner), 1);
    put(sp, "1.25", 2);
    // Delete removes the "2" behind the dot and leaves the cursor at 2, then tells the owner,
    // whose binding writes a new text. Binding by itself would put the cursor one digit behind the
    // dot, as at 3 in "0.500000"; the expected 2 is the position the key left.
    sp.event_happened(key(kDel));
    EXPECT_EQ(owner.calls, 1);
    EXPECT_TRUE(sp.has_assigned_widget(kvl_wptr<kvl_widget>(&other)));
    EXPECT_EQ(sp.cursor, 2);
}

TEST_F(Spin, DrawsRedWhileEditedWithTheSelectionDarkAndGreyOtherwise)
{
    kvl_slider s;
    kvl_spinctrl sp;
    sp.box = BBOX(50, 50, 150, 70);
    bind(sp, s, 0, 20, 12.5);
    // The colours are read from an own target of the canvas size, bound before anything is drawn.
    kvl_gltest::colour_target target(W, H);
    target.fbo.Bind();

    kvl_gltest::clear_to(0, 0, 0);
    show({&sp});
    EXPECT_EQ(kvl_test::read_pixel(100, 60), (kvl_test::rgba{115, 115, 115, 255}));
    // This point is 5 pixels left of the box, so it must keep the clear colour.
    EXPECT_EQ(kvl_test::read_pixel(45, 60), (kvl_test::rgba{0, 0, 0, 255}));

    sp.register_for_receiving(1);
    // Sets by hand what a drag would leave: the text indices and their pixel positions within the
    // control. 10 and 30 in a box that starts at 50 mark x 60 to 80, so the read at 70 is inside
    // the selection and the one at 140 is on the red part.
    sp.sel_anchor = 1;
    sp.sel_anchor_x = 10;
    sp.sel_end = 3;
    sp.sel_end_x = 30;
    // Cleared again so that the colours read below come from the second drawing and not from the
    // grey one.
    kvl_gltest::clear_to(0, 0, 0);
    show({&sp});
    EXPECT_EQ(kvl_test::read_pixel(70, 60), (kvl_test::rgba{38, 38, 38, 255}));
    EXPECT_EQ(kvl_test::read_pixel(140, 60), (kvl_test::rgba{153, 0, 0, 255}));
    sp.register_for_receiving(0);
}

TEST_F(Spin, TextStaysInsideTheControl)
{
    // A fatal failure inside a helper ends just the helper, so the macro is needed to stop the
    // test when the text could not be set up.
    ASSERT_NO_FATAL_FAILURE(use_interface_text());

    // The interface's own units, 17 across the canvas, as the text cache expects.
    kvl_glLoadIdentity();
    kvl_slider s;
    kvl_spinctrl sp;
    sp.box = BBOX(2, 2, 4, 3); // too narrow for the whole text
    bind(sp, s, 0, 100000, 12345.5);
    kvl_gltest::colour_target target(W, H);
    target.fbo.Bind();
    kvl_gltest::clear_to(0, 0, 0);
    show({&sp});

    const BBOX e = sp.getExtents();
    // White text only; the grey box is darker.
    const auto n = count_lit([](const uint8_t* p) { return p[1] >= 200; }, e.x1, e.y1, e.x2, e.y2);
    // Some lit pixels must be inside, or a control that drew no text at all would pass the check
    // for none outside.
    EXPECT_GT(n.inside, 10);
    EXPECT_EQ(n.outside, 0);
}
