// Number fields on a real canvas: range, caption and notices, values from
// outside (text and remote button values), the two buttons, the drag, the
// wheel and the keys, number pools, and the settings dialog filled and read
// back without its modal loop.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "support/kvl_test_log.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/input_events.h"
#include "widgets/kvl_event.h"
#include "widgets/kvl_intcontrol.h"
#include "widgets/kvl_intcontrol_settings.h"
#include "widgets/kvl_widgetregistry.h"
#include "widgets/osc_wire.h"
#include "widgets/scene_fixture.h"

using kvl_scenetest::probe;

namespace {

using key_receiver = kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent>;
using mouse_receiver = kvl_mutual_exclusive_eventreceiver<wxMouseEvent>;

using kvl_scenetest::key;
using kvl_scenetest::wheel;

// Keeps the owner's notices in the order they arrived but drops the kinds not asked for, so a test
// can check the sequence of number notices without also pinning down the press and release records
// mixed in between.
std::vector<int> kinds_of(const probe& p, std::initializer_list<int> wanted)
{
    std::vector<int> out;
    for (int k : p.kinds())
        for (int w : wanted)
            if (k == w)
                out.push_back(k);
    return out;
}

// Fixture for fields drawn on a canvas measured in pixels. Tests lay a field out, show it, and
// then aim the mouse at canvas pixels, so the coordinates used below depend on the shift made in
// SetUp.
class IntControl : public kvl_scenetest::scene {
protected:
    void SetUp() override
    {
        // Without a usable scene there is nothing to project onto, so the set-up stops before
        // touching the projection.
        if (!scene_ready())
            return;
        interface_projection(units::pixels);
        // Room below the field for dragging down.
        kvl_glTranslated(0, 100, 0);
    }
    void TearDown() override
    {
        // The hook is a static member shared by all fields, and one test installs a lambda that
        // captures its locals by reference. Left in place, it would point into a finished stack
        // frame when the next test opened a dialog.
        kvl_intcontrol::run_settings_dialog = nullptr;
        scene::TearDown();
    }

    // A field of 60 by 20 pixels whose lower left corner lands on canvas pixel
    // (0, 100), its buttons 20 by 20 to its right (minus at x 60..80, plus at
    // 80..100).
    static void lay_out(kvl_intcontrol& f)
    {
        // All three boxes start at their own origin; the field places the buttons itself. Aim
        // points follow from that: (30, 110) is the middle of the number, (70, 110) the minus
        // button and (90, 110) the plus button.
        f.box = BBOX(0, 0, 60, 20);
        f.minus_button.box = BBOX(0, 0, 20, 20);
        f.plus_button.box = BBOX(0, 0, 20, 20);
    }

    // Laid out as above, with a range and a value, telling `owner` as id 1.
    static void ready(kvl_intcontrol& f, probe& owner, int min, int max, int step, int value)
    {
        // The order matters. The range comes before the value because setIntValue clamps to it: a
        // start of 100 in a range of 0 to 1000 has to meet that range first. The owner is attached
        // last, so the notices of the set-up never reach it and its record starts empty.
        lay_out(f);
        f.setRange(min, max, step);
        f.setIntValue(value);
        f.set_callback(kvl_wptr<kvl_widget>(&owner), 1);
    }
};

} // namespace

TEST_F(IntControl, NewFieldCaptionAndRange)
{
    probe& owner = add(kvl_wt::panel, BBOX(300, 250, 310, 260));
    kvl_intcontrol f;
    EXPECT_EQ(f.getType(), kvl_wt::intcontrol);
    EXPECT_EQ(f.get_caption(), wxString(" 0"));
    EXPECT_EQ(f.number_pool, wxString("0"));
    EXPECT_FLOAT_EQ(f.get_w(), 8.0f); // 6 and the two buttons
    f.plusminus_visible = false;
    EXPECT_FLOAT_EQ(f.get_w(), 6.0f);

    f.set_callback(kvl_wptr<kvl_widget>(&owner), 9);
    // The new field holds 0, which lies below the new minimum, so setRange raises it to 2 and
    // tells the owner once.
    f.setRange(2, 8, 1);
    EXPECT_EQ(f.getIntValue(), 2);
    // An assertion rather than an expectation, because the next line indexes the first record.
    ASSERT_EQ(owner.kinds(), (std::vector<int>{kvl_cb::number_set}));
    EXPECT_EQ(owner.calls[0].id, 9.0f);
    // The value 2 also fits 0 to 50, so the count stays at the one notice from the first range.
    f.setRange(0, 50, 1);
    EXPECT_EQ(owner.calls.size(), 1u) << "an unchanged value announces nothing";

    f.setText("Columns");
    f.setIntValue(4);
    EXPECT_EQ(f.get_caption(), wxString("Columns 4"));
    f.setIntValue(70);
    EXPECT_EQ(f.getIntValue(), 50);
    EXPECT_FLOAT_EQ(f.getFloatValue(), 50.0f);

    // A step below 1 counts as 1: the drag divides by it.
    for (int step : {0, -4}) {
        f.setRange(0, 50, step);
        EXPECT_EQ(f.int_step, 1) << step;
    }
}

TEST_F(IntControl, DisabledFieldShowsDashesAndClampsOnlyWhenEnabledAgain)
{
    probe& owner = add(kvl_wt::panel, BBOX(300, 250, 310, 260));
    kvl_intcontrol f;
    f.setText("Columns");
    f.set_callback(kvl_wptr<kvl_widget>(&owner), 1);
    f.set_enabled(0);
    EXPECT_EQ(f.get_caption(), wxString("---"));
    f.increment_value(1);
    // Written straight into the member to get past the clamping of setIntValue; the default range
    // ends at 100, so 500 is out of range until something clamps it.
    f.int_value = 500;
    f.updateCommand(intctrl_cb_set);
    EXPECT_TRUE(owner.calls.empty()) << "no notice while disabled";
    EXPECT_EQ(f.getIntValue(), 500) << "and no clamping";
    // Enabling runs the update that was held back: 500 becomes 100, the caption replaces the
    // dashes, and the owner gets its single notice.
    f.set_enabled(1);
    EXPECT_EQ(f.getIntValue(), 100);
    EXPECT_EQ(f.get_caption(), wxString("Columns 100"));
    EXPECT_EQ(owner.kinds(), (std::vector<int>{kvl_cb::number_set}));
}

TEST_F(IntControl, ValuesFromOutsideAreReadClampedAndShownInTheDisplayFormat)
{
    probe& owner = add(kvl_wt::panel, BBOX(300, 250, 310, 260));
    kvl_intcontrol f;
    f.setRange(0, 1000, 1);
    f.set_callback(kvl_wptr<kvl_widget>(&owner), 1);
    struct row {
        const char* text;
        int value;
    };
    // Text with a time unit is read as milliseconds, so "1h" is 3600000 and clamps to 1000. Text
    // without a number gives 0, and numbers far beyond 32 bits must end at the maximum instead of
    // wrapping.
    const row rows[] = {{"42", 42},     {"250ms", 250},  {"1h", 1000},
                        {"-5", 0},      {"nonsense", 0}, {"99999999999999999999", 1000},
                        {"1e300", 1000}};
    for (const row& r : rows) {
        owner.calls.clear();
        f.setStringValue(r.text);
        EXPECT_EQ(f.getIntValue(), r.value) << r.text;
        // Setting text announces itself even when the number stays the same: "nonsense" follows
        // "-5" with 0 both times, and still one notice is expected.
        EXPECT_EQ(owner.kinds(), (std::vector<int>{kvl_cb::number_set})) << r.text;
    }

    // A time field shows its milliseconds in its format.
    kvl_intcontrol t(intctrl_time);
    // The default maximum of 100 would clamp the 90000 milliseconds of "1m 30s" (90 seconds times
    // 1000).
    t.setRange(0, 100000000, 1);
    t.setStringValue("1m 30s");
    EXPECT_EQ(t.getIntValue(), 90000);
    // Ordered by the numeric value of kvl_timeformat, since the loop casts its index to that type.
    const char* shown[] = {"90000", "1m 30s", "00:01:30:00"};
    for (int fmt = 0; fmt < 3; ++fmt) {
        t.time_format = kvl_timeformat(fmt);
        EXPECT_EQ(t.getStringValue(), wxString(shown[fmt])) << fmt;
    }

    // A remote number reaches the button's value path: the owner hears a
    // press and a release, and the integer stays.
    owner.calls.clear();
    f.setIntValue(7);
    // Drops the notice caused by setIntValue, so that only the two remote values show up in the
    // record.
    owner.calls.clear();
    t_event e;
    e.value = 1;
    e.kind = t_event::kind_set;
    f.setValue(e);
    e.value = 0;
    f.setValue(e);
    EXPECT_EQ(owner.kinds(), (std::vector<int>{kvl_zs::press, kvl_zs::release}));
    EXPECT_EQ(f.getIntValue(), 7);
}

TEST_F(IntControl, KeysAndWheelStepWhileHovered)
{
    kvl_singleton_ref<kvl_config> conf;
    probe& owner = add(kvl_wt::panel, BBOX(300, 250, 310, 260));
    kvl_intcontrol f;
    ready(f, owner, 0, 100, 5, 50);
    show(f);
    hover(30, 110);
    // The forward_event calls below name no target and go to whichever widget currently receives,
    // so the rows mean nothing unless the hover has made this field the receiver.
    ASSERT_TRUE(f.key_receiver::mutual_receiver_is_receiving());

    struct row {
        const char* what;
        int code; // 0: a wheel turn
        int rotation;
        bool reversed;
        int after;
    };
    // Each row starts again from 50 with a step of 5, so one step ends at 55 or 45. A key code of
    // 0 selects the wheel branch, where only the sign of the rotation and the reverse setting
    // decide the direction.
    const row rows[] = {
        {"left raises", 314, 0, false, 55},  {"up raises", 315, 0, false, 55},
        {"right lowers", 316, 0, false, 45}, {"down lowers", 317, 0, false, 45},
        {"other key", 'a', 0, false, 50},    {"wheel up", 0, 120, false, 55},
        {"wheel down", 0, -120, false, 45},  {"reversed wheel up", 0, 120, true, 45},
        {"no rotation", 0, 0, false, 50},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Written for every row, so the reversed setting of one row does not carry over into the
        // next.
        conf->setBool("/windows/misc/", "reverse_mousewheel", r.reversed);
        f.setIntValue(50);
        owner.calls.clear();
        if (r.code)
            key_receiver::forward_event(key(r.code));
        else
            mouse_receiver::forward_event(wheel(r.rotation));
        EXPECT_EQ(f.getIntValue(), r.after);
        // A step that changes the value sends exactly one notice; an ignored key or a wheel event
        // without rotation sends none.
        EXPECT_EQ(owner.calls.size(), r.after == 50 ? 0u : 1u);
    }
    // The wheel direction lives in the shared configuration, not in the field, so it is put back
    // for whatever runs later.
    conf->setBool("/windows/misc/", "reverse_mousewheel", false);

    // Key-down events do not step; the value stays within the range.
    f.setIntValue(100);
    key_receiver::forward_event(key(315, kvl_wxkeyevent::key_down));
    key_receiver::forward_event(key(315));
    EXPECT_EQ(f.getIntValue(), 100);

    // Leaving the field hands the keys back.
    add(kvl_wt::panel, BBOX(200, 200, 250, 250));
    // Shown again with the panel in the scene, so that the pointer at (220, 220) lands on another
    // widget and the field loses the hover.
    show(f);
    hover(220, 220);
    EXPECT_FALSE(f.key_receiver::mutual_receiver_is_receiving());
}

TEST_F(IntControl, DraggingUpOrDownMovesByUpToFiftySteps)
{
    // The distance dragged, as a share of 120 pixels and at most 1, is applied to a span of 50
    // steps or the whole range, whichever is smaller. 60 pixels up from 10 gives half of 50, so
    // 35; with a range of 20 it gives half of 20, so 20. With a step of 5 the span is 250, and 30
    // pixels make 62.5, cut to twelve whole steps: 100 + 60 = 160.
    struct row {
        const char* what;
        int min, max, step, start, dy;
        int after;
    };
    // The field is 20 pixels high: six heights are 120 pixels.
    const row rows[] = {
        {"three heights up", 0, 100, 1, 10, 60, 35}, {"beyond six heights", 0, 100, 1, 10, 150, 60},
        {"down, clamped", 0, 100, 1, 10, -100, 0},   {"span cut to the range", 0, 20, 1, 10, 60, 20},
        {"whole steps", 0, 1000, 5, 100, 30, 160},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        probe& owner = add(kvl_wt::panel, BBOX(300, 250, 310, 260));
        kvl_intcontrol f;
        ready(f, owner, r.min, r.max, r.step, r.start);
        show(f);
        press(30, 110);
        // Canvas y grows upwards here, so a positive distance raises the value.
        drag(30, 110 + r.dy);
        EXPECT_EQ(f.getIntValue(), r.after);
        release();
        // The move reports number_dragging and the release closes with one number_set, even when
        // the value ended at a limit.
        EXPECT_EQ(kinds_of(owner, {kvl_cb::number_dragging, kvl_cb::number_set}),
                  (std::vector<int>{kvl_cb::number_dragging, kvl_cb::number_set}));
        // Removes this row's owner panel, otherwise panels would pile up on the same spot from row
        // to row.
        widgets.clear();
    }
}

TEST_F(IntControl, PlusAndMinusButtonsStepAndADoubleClickStepsTwice)
{
    probe& owner = add(kvl_wt::panel, BBOX(300, 250, 310, 260));
    kvl_intcontrol f;
    ready(f, owner, 0, 10, 2, 4);

    show(f);
    click(90, 110);
    EXPECT_EQ(f.getIntValue(), 6);
    show(f);
    click(70, 110);
    EXPECT_EQ(f.getIntValue(), 4);

    // A fast double-click: press, release, double click, release.
    show(f);
    click(90, 110);
    point(90, 110);
    kvl_widget::mouse(0, kvl_zs::double_click);
    // The first click takes 4 to 6 and the double click counts as a step of its own, taking 6 to
    // 8.
    EXPECT_EQ(f.getIntValue(), 8);

    // Other records reaching the field do nothing.
    f.callback(KVL_CALLBACK{float(kvl_intcontrol::plus_button_id), 0, 0, kvl_zs::press});
    f.callback(KVL_CALLBACK{5, 0, 0, kvl_zs::release});
    EXPECT_EQ(f.getIntValue(), 8);
}

TEST_F(IntControl, ComplexPoolLocksButtonsAndDragButNotWheelAndKeys)
{
    kvl_intcontrol f(intctrl_pool);
    lay_out(f);
    f.setIntValue(4);
    wxString pool = "1,2,3";
    f.setNumberPool(pool);
    f.updateCommand(intctrl_cb_set);
    EXPECT_TRUE(f.is_number_pool_complex());
    EXPECT_FALSE(f.can_update_by_plus_minus_motion());
    // The caption puts the current number first and the pool in brackets; both are kept side by
    // side, and the number need not be one of the pool's entries.
    EXPECT_EQ(f.get_caption(), wxString("4 (1,2,3)"));

    show(f);
    click(90, 110);
    EXPECT_EQ(f.getIntValue(), 4) << "the plus button";
    show(f);
    press(30, 110);
    drag(30, 180);
    release();
    EXPECT_EQ(f.getIntValue(), 4) << "the drag and its release";

    // Events are handed directly to the field, so no hover is needed. The default step of 1
    // applies, and the caption check below shows that stepping leaves the pool text alone.
    f.event_happened(key(315));
    EXPECT_EQ(f.getIntValue(), 5);
    f.event_happened(wheel(-120));
    EXPECT_EQ(f.getIntValue(), 4);
    EXPECT_EQ(f.get_caption(), wxString("4 (1,2,3)"));

    // A plain number is no pool of its own; a time field never holds one.
    struct row {
        t_intctrltype kind;
        const char* pool;
        bool is_pool, complex;
    };
    // Any non-empty text counts as a pool, except in a time field, but it is complex only when it
    // is more than a single number. The minus in "-7" is a sign, not a range. A plain field
    // accepts a pool too, although its dialog does not offer one.
    const row rows[] = {{intctrl_pool, "7", true, false},    {intctrl_pool, "-7", true, false},
                        {intctrl_pool, "1-3", true, true},   {intctrl_pool, "", false, false},
                        {intctrl_time, "1,2", false, false}, {intctrl_plain, "2x3", true, true}};
    for (const row& r : rows) {
        kvl_intcontrol g(r.kind);
        wxString p = r.pool;
        g.setNumberPool(p);
        EXPECT_EQ(g.is_number_pool(), r.is_pool) << r.pool;
        EXPECT_EQ(g.is_number_pool_complex(), r.complex) << r.pool;
    }
}

TEST_F(IntControl, StepsNeverOverflowThe32BitValue)
{
    kvl_intcontrol f;
    // The widest range with the largest step: adding or subtracting a single step at either end
    // would leave 32 bits, so the sum has to be formed in a wider type and then clamped.
    f.setRange(INT_MIN, INT_MAX, INT_MAX);
    f.setIntValue(INT_MAX);
    f.increment_value(1);
    EXPECT_EQ(f.getIntValue(), INT_MAX);
    f.setIntValue(INT_MIN);
    f.event_happened(key(317));
    EXPECT_EQ(f.getIntValue(), INT_MIN);
    f.callback(KVL_CALLBACK{float(kvl_intcontrol::minus_button_id), 0, 0, kvl_zs::release});
    EXPECT_EQ(f.getIntValue(), INT_MIN);

    // The drag's span (50 steps, the whole range) is worked out wide too.
    lay_out(f);
    f.setIntValue(0);
    show(f);
    press(30, 110);
    drag(30, 270);
    // The 160 pixels count as one full span. Fifty steps of INT_MAX exceed the range, so the span
    // is cut to 4294967295, which holds two whole steps, 4294967294. Added to 0, that clamps to
    // INT_MAX.
    EXPECT_EQ(f.getIntValue(), INT_MAX) << "two steps of INT_MAX, kept within 32 bits";
    release();
}

TEST_F(IntControl, ShuffleDrawsFromThePool)
{
    struct row {
        const char* pool;
        std::set<long> allowed;
    };
    // Entries are separated by commas; each is a number or a range, optionally preceded by a count
    // and an x, so "5x7-9" means 7 to 9 five times over. Blanks around an entry are ignored, and
    // entries that are empty, negative, counted zero times, malformed or above INT_MAX are
    // skipped. When nothing is left the result is 0. The last row ends exactly at INT_MAX, where a
    // 32-bit loop counter would run over.
    const row rows[] = {
        {"5", {5}},
        {"3x4", {4}},
        {"2-4", {2, 3, 4}},
        {"5x7-9", {7, 8, 9}},
        {"1,,2", {1, 2}},
        {" 1 , 2 ", {1, 2}},
        {"a,b", {0}},
        {"", {0}},
        {"-3", {0}},
        {"0x9,6", {6}},
        {"-2x9,6", {6}},
        {"1x2x3,6", {6}},
        {"1-2-3,6", {6}},
        {"2147483647", {2147483647}},
        {"2147483648,6", {6}},
        {"2147483640-2147483647",
         {2147483640, 2147483641, 2147483642, 2147483643, 2147483644, 2147483645, 2147483646, 2147483647}},
    };
    // The draw is random, so each pool is drawn 40 times and every result must belong to the
    // allowed set.
    for (const row& r : rows)
        for (int i = 0; i < 40; ++i) {
            const long v = kvl_intcontrol::shuffle_value(r.pool);
            EXPECT_EQ(r.allowed.count(v), 1u) << "\"" << r.pool << "\" gave " << v;
        }

    // Every entry gets its chances: over many draws each value turns up.
    std::set<long> seen;
    // Six values over 400 draws: even a value with a chance of one in twelve would be missed with
    // a probability far below one in a billion.
    for (int i = 0; i < 400; ++i)
        seen.insert(kvl_intcontrol::shuffle_value("1,2,3,10-12"));
    EXPECT_EQ(seen, (std::set<long>{1, 2, 3, 10, 11, 12}));

    // Repeats weigh: "9x1,2" gives 1 about nine times in ten.
    int ones = 0;
    for (int i = 0; i < 2000; ++i)
        ones += kvl_intcontrol::shuffle_value("9x1,2") == 1;
    // About 1800 ones are expected with a standard deviation near 13, so limits 150 away on each
    // side leave practically no room for a chance failure while still ruling out an even split
    // between 1 and 2.
    EXPECT_GT(ones, 1650);
    EXPECT_LT(ones, 1950);
}

TEST_F(IntControl, ShuffleRefusesReversedRangesAndHugePoolsWithANotice)
{
    kvl_test::log_capture log;
    kvl_test::log_capture::scope s(log, wxLOG_Max);
    struct row {
        const char* pool;
        long expect;
        const char* code;
    };
    // A reversed range costs only its own entry, so "9-1,3" still gives 3, whereas too large a
    // pool is refused as a whole and gives 0. The size is the sum over all entries: twice 600000
    // is refused although 1000000 in one entry is accepted. The count 9223372036854775807 still
    // parses, so it has to be refused without overflowing the sum.
    const row rows[] = {
        {"5-4", 0, "PL102"},
        {"9-1,3", 3, "PL102"},
        {"2000000000x1", 0, "PL103"},
        {"600000x1,600000x2", 0, "PL103"},
        {"1000000x4", 4, nullptr},
        {"9223372036854775807x1", 0, "PL103"},
        {"99999999999999999999x1,5", 5, nullptr}, // a count beyond 64 bits does not parse
    };
    for (const row& r : rows) {
        // Messages from the previous row would otherwise be matched against this row's code.
        log.clear();
        EXPECT_EQ(kvl_intcontrol::shuffle_value(r.pool), r.expect) << r.pool;
        bool found = false;
        for (const wxString& t : log.take_texts())
            found |= r.code && t.StartsWith(r.code);
        EXPECT_EQ(found, r.code != nullptr) << r.pool;
    }
}

TEST_F(IntControl, SettingsHandedToTheDialogAndTakenBackOnOk)
{
    // What the field hands over, by kind and pool.
    {
        kvl_intcontrol f;
        f.setRange(-5, 200, 1);
        f.setIntValue(17);
        t_intcontrol_settings s;
        f.fill_settings_dialog(s);
        EXPECT_EQ(s.min, -5);
        EXPECT_EQ(s.max, 200);
        EXPECT_EQ(s.number, 17);
        EXPECT_FALSE(s.text_mode);
        EXPECT_FALSE(s.pool_allowed);
        EXPECT_TRUE(s.pool.empty());
        EXPECT_TRUE(s.time_text.empty());
    }
    // A single number is already carried by the number member, so "7" is not handed over as a
    // pool; a plain field keeps its pool to itself because its dialog has no place for one.
    const struct {
        t_intctrltype kind;
        const char* pool;
        const char* handed; // only a real pool where pools are offered
    } pools[] = {{intctrl_pool, "1-3,4", "1-3,4"}, {intctrl_pool, "7", ""}, {intctrl_plain, "1-3,4", ""}};
    for (const auto& r : pools) {
        kvl_intcontrol f(r.kind);
        wxString p = r.pool;
        f.setNumberPool(p);
        t_intcontrol_settings s;
        f.fill_settings_dialog(s);
        EXPECT_EQ(s.pool_allowed, r.kind == intctrl_pool);
        EXPECT_EQ(s.pool, wxString(r.handed)) << r.kind << " " << r.pool;
    }
    {
        kvl_intcontrol f(intctrl_time);
        // Has to come before the value, as 90000 would be clamped to the default maximum of 100.
        f.setRange(0, 100000000, 1);
        f.setIntValue(90000);
        t_intcontrol_settings s;
        f.fill_settings_dialog(s);
        EXPECT_TRUE(s.text_mode);
        EXPECT_EQ(s.time_text, wxString("90000"));
        EXPECT_EQ(s.time_format, 0);
    }

    // What it takes back: the chosen type decides which text counts.
    struct row {
        t_intctrltype kind;
        bool pool_chosen;
        int number;
        const char* time_text;
        const char* pool;
        int format;
        int value_after;
        const char* pool_after;
    };
    // In the second row the pool text "5" wins over the number 3; in the third the pool is not
    // chosen, so 12 wins and "1-3" is replaced by "12". A time field reads its text and ignores
    // the number: "2m" is 2 times 60000 milliseconds. In all rows number_pool ends up as the text
    // of the new value.
    const row rows[] = {
        {intctrl_plain, false, 42, "", "ignored", 0, 42, "42"},
        {intctrl_pool, true, 3, "", "5", 0, 5, "5"},
        {intctrl_pool, false, 12, "", "1-3", 0, 12, "12"},
        {intctrl_time, false, 7, "2m", "", 1, 120000, "120000"},
        {intctrl_time, false, 7, "250", "", 99, 250, "250"}, // a format beyond the list is the last one
    };
    for (const row& r : rows) {
        kvl_intcontrol f(r.kind);
        f.setRange(0, 100000000, 1);
        t_intcontrol_settings s;
        // Filled from the field first, so members the row does not set hold what a real dialog
        // would have been given.
        f.fill_settings_dialog(s);
        s.pool_chosen = r.pool_chosen;
        s.number = r.number;
        s.time_text = r.time_text;
        s.pool = r.pool;
        s.time_format = r.format;
        f.read_settings_dialog(s);
        EXPECT_EQ(f.getIntValue(), r.value_after) << r.kind << " " << r.pool;
        EXPECT_EQ(f.number_pool, wxString(r.pool_after)) << r.kind << " " << r.pool;
        if (r.kind == intctrl_time) {
            EXPECT_EQ(int(f.time_format), std::min(r.format, 2));
        }
    }
}

TEST_F(IntControl, DoubleClickRunsTheDialogAndOnlyOkChangesTheField)
{
    kvl_intcontrol f;
    lay_out(f);
    f.setIntValue(5);
    int answer = wxID_CANCEL;
    int new_value = 0;
    std::vector<t_intcontrol_settings> handed;
    // Stands in for the modal loop. Capturing by reference lets the test change the answer and the
    // number between the two double clicks without installing a new hook.
    kvl_intcontrol::run_settings_dialog = [&](t_intcontrol_settings& s) {
        // Copied before the number is overwritten, so the record shows what the field offered and
        // not what was typed.
        handed.push_back(s);
        s.number = new_value;
        return answer == wxID_OK;
    };
    new_value = 33;
    show(f);
    point(30, 110);
    kvl_widget::mouse(0, kvl_zs::double_click);
    // The hook did write 33 into the settings, but it returned false, so the field must discard
    // them.
    EXPECT_EQ(f.getIntValue(), 5);

    answer = wxID_OK;
    show(f);
    point(30, 110);
    kvl_widget::mouse(0, kvl_zs::double_click);
    EXPECT_EQ(f.getIntValue(), 33);
    ASSERT_EQ(handed.size(), 2u) << "one dialog per double click";
    EXPECT_EQ(handed[0].number, 5);
    EXPECT_EQ(handed[0].min, 0);
    EXPECT_EQ(handed[0].max, 100);
}

TEST_F(IntControl, FieldDeletedWhileItsDialogRunsIsNotWrittenTo)
{
    // Static so that the lambda can reach it without a capture.
    static kvl_intcontrol* doomed;
    doomed = new kvl_intcontrol();
    // Deletes the field in the middle of its own call and then answers OK, the answer that
    // normally leads to reading back. The field therefore has to find out whether it still exists
    // before touching any member after the hook returns.
    kvl_intcontrol::run_settings_dialog = [](t_intcontrol_settings& s) {
        s.number = 50;
        delete doomed;
        return true;
    };
    doomed->open_settings_dialog();
    SUCCEED() << "nothing was read back into the deleted field";
}

// Needs no canvas, hence no fixture. The nested blocks fix the lifetimes: the field goes first,
// then the reply channel and the registry, while the services and the temporary home outlast them
// all.
TEST(IntControlOsc, InfoOverLoopbackRepliesWithTheShownNumber)
{
    kvl_test::temp_home home;
    kvl_test::services s;
    {
        kvl_widgetregistry reg;
        s.set(kvl_widget::mr, &reg);
        kvl_oscwire::reply_channel channel;
        {
            kvl_intcontrol f;
            f.setRange(0, 100, 1);
            f.setText("Columns");
            f.setIntValue(42);

            kvl_oscwire::osc_wire wire("/kvl/columns");
            EXPECT_TRUE(f.osc_handler(wire.send_values("info"), wxString()));
            kvl_oscwire::osc_reply reply;
            ASSERT_TRUE(reply.receive(channel.peer)) << "a bundle comes back";
            const std::vector<std::string> strings = reply.strings();
            ASSERT_FALSE(strings.empty());
            // The shown caption, text and number together, is the last string of the reply.
            EXPECT_EQ(strings.back(), "Columns 42");

            // A remote number reaches only the unused normalised value, never the integer.
            f.osc_handler(wire.send_values(0.5f), wxString());
            // Were 0.5 applied to the range of 0 to 100, the integer would have moved to 50.
            EXPECT_EQ(f.getIntValue(), 42);
        }
    }
}
