// The value generator on a frame clock the tests set themselves, and the
// widget's per-frame step that applies it.
#include "widgets/kvl_valuegenerator.h"

#include "frame_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using kvl_frametest::FrameTest;
using kvl_frametest::probe;

namespace {

// Moves both static clocks together. The double keeps fractions and the integer is cut off, so
// 1999.5 gives 1999.5 and 1999. Evaluations and frames take their time from here, so a test sets
// the clock before each of them.
void set_clock(double ms)
{
    kvl_widget::millis_double = ms;
    kvl_widget::millis = static_cast<int64_t>(ms);
}

// The clock goes back to 0 after each test.
class ValueGenerator : public ::testing::Test {
protected:
    // The clocks are statics of kvl_widget and outlive the fixture object; without this the next
    // test would begin at the last time set here.
    void TearDown() override { set_clock(0); }
};

// Milliseconds. The start is not zero, so that clock time and elapsed time differ: a run starts at
// 1000, is halfway at 1500 and ends at 2000.
constexpr double t0 = 1000, dur = 1000;

// Evaluating is not a pure read: the call that reaches the end also switches the generator to
// vg_do_nothing.
double at(kvl_valuegenerator& g, double ms)
{
    set_clock(ms);
    return g.evaluate();
}

} // namespace

TEST_F(ValueGenerator, EachBehaviourAtTheStartHalfwayAndTheEnd)
{
    // The last three columns are the results at 1000, 1500 and 2000. Going from 0.9 by 0.5, the
    // stop behaviour is held at 1.0, while the loop wraps 1.15 to 0.15 and 1.4 to 0.4. The bounce
    // from 0.25 by 1.0 reaches 1.25 and is folded back to 0.75. The opposite of pass value 0.3 is
    // 0.7, set at the end only.
    const struct {
        behaviour b;
        double start, pass, amount;
        double first, half, last;
    } rows[] = {
        {vg_do_nothing, 0.4, 0.3, 0.8, 0, 0, 0.4},
        {vg_pass_value, 0.4, 0.3, 0.8, 0.4, 0.4, 0.3},
        {vg_pass_opposite_value, 0.6, 0.3, 0.8, 0.6, 0.6, 0.7},
        {vg_go_to, 0.2, 0, 0.8, 0.2, 0.5, 0.8},
        {vg_go_to, 0.9, 0, 0.1, 0.9, 0.5, 0.1},
        {vg_reserved_4, 0.2, 0, 0.8, 0, 0, 0.8},
        {vg_reserved_5, 0.2, 0, 0.8, 0, 0, 0.8},
        {vg_go_for_and_stop, 0.9, 0, 0.5, 0.9, 1.0, 1.0},
        {vg_go_for_and_stop, 0.2, 0, 0.4, 0.2, 0.4, 0.6},
        {vg_go_for_and_stop, 0.3, 0, -0.5, 0.3, 0.05, 0.0},
        {vg_go_for_and_loop, 0.9, 0, 0.5, 0.9, 0.15, 0.4},
        {vg_go_for_and_bounce, 0.2, 0, 0.5, 0.2, 0.45, 0.7},
        {vg_go_for_and_bounce, 0.25, 0, 1.0, 0.25, 0.75, 0.75},
        {vg_pass_double_precision, 0.4, 0.3, 0.8, 0, 0, 0.3},
        {vg_trigger_button_on_press, 0.4, 0.3, 0.6, 0, 0, 0.6},
        {vg_trigger_button_on_release, 0.4, 0.3, 0.6, 0, 0, 0.6},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "behaviour " << int(r.b) << " from " << r.start);
        // A new generator for each row, because the bounce count and base survive the end of a run
        // and could reach the next row.
        kvl_valuegenerator g;
        g.charge(t0, r.start, r.pass, dur, r.amount, r.b);
        EXPECT_EQ(g.behaviour, r.b);
        EXPECT_NEAR(at(g, t0), r.first, 1e-12);
        EXPECT_NEAR(at(g, t0 + dur / 2), r.half, 1e-12);
        EXPECT_EQ(g.behaviour, r.b); // still running
        EXPECT_NEAR(at(g, t0 + dur), r.last, 1e-12);
        EXPECT_EQ(g.behaviour, vg_do_nothing);
        EXPECT_NEAR(at(g, t0 + 5 * dur), r.last, 1e-12); // and it stays there
    }
}

TEST_F(ValueGenerator, GoToReachesItsTargetExactly)
{
    kvl_valuegenerator g;
    g.charge(t0, 0.2, 0, dur, 0.8, vg_go_to);
    // One millisecond before the end the value is 0.2 + 0.6 * 0.999 = 0.7994.
    EXPECT_LT(at(g, t0 + dur - 1), 0.8);
    EXPECT_EQ(g.behaviour, vg_go_to);
    // The whole-millisecond clock decides the end: a frame time just past the
    // end in fractions does not end it, the next whole one does.
    set_clock(t0 + dur - 0.5);
    EXPECT_NE(g.evaluate(), 0.8);
    // Compared exactly: the end has to deliver the target as it was given, not a sum that rounding
    // may leave slightly off.
    EXPECT_EQ(at(g, t0 + dur + 3), 0.8);
    EXPECT_EQ(g.behaviour, vg_do_nothing);
}

TEST_F(ValueGenerator, RandomBehavioursStayInTheirBand)
{
    // A fixed seed makes whatever is drawn from std::rand repeat from run to run on the same C
    // library.
    std::srand(7);
    kvl_valuegenerator jitter, wander;
    jitter.charge(t0, 0.2, 0, dur, 0.8, vg_go_to_jittering);
    wander.charge(t0, 0.2, 0.9, dur, 0.8, vg_randomly_move);
    for (double ms = t0; ms < t0 + dur; ms += 50) {
        // The straight path from 0.2 to 0.8. Jitter only adds to it, by at most 0.1, so at 1500
        // the value lies between 0.5 and 0.6.
        const double line = 0.2 + 0.6 * (ms - t0) / dur;
        const double j = at(jitter, ms);
        EXPECT_GE(j, line - 1e-12) << ms;
        EXPECT_LE(j, line + 0.1 + 1e-12) << ms;
        const double w = at(wander, ms);
        EXPECT_GE(w, 0.0);
        EXPECT_LE(w, 1.0);
    }
    EXPECT_EQ(at(jitter, t0 + dur), 0.8);
    EXPECT_EQ(at(wander, t0 + dur), 0.9); // its pass value
}

TEST_F(ValueGenerator, BounceSeriesContinuesWhereTheLastChargeStopped)
{
    kvl_valuegenerator g;
    const double a = 0.5;
    // The series is the first start plus all the amounts so far, folded at the top: 0.7, then 1.2
    // folded to 0.8, then 1.7 folded to 0.3.
    g.charge(t0, 0.2, 0, dur, a, vg_go_for_and_bounce);
    EXPECT_EQ(g.repeat_count, 1u);
    const double end1 = at(g, t0 + dur);
    EXPECT_NEAR(end1, 0.7, 1e-12);

    // Same duration and amount: the wave goes on, whatever start value is passed.
    const double t1 = t0 + dur;
    g.charge(t1, 0.0, 0, dur, a, vg_go_for_and_bounce);
    EXPECT_EQ(g.repeat_count, 2u);
    // The base stays at the start of the first charge; the 0.0 just passed is ignored, otherwise
    // the value would jump between two charges.
    EXPECT_EQ(g.phase_base, 0.2);
    EXPECT_NEAR(at(g, t1), end1, 1e-12);
    // 0.7 plus half of 0.5. At 0.8 of the duration the sum is 1.1, which folds to 0.9.
    EXPECT_NEAR(at(g, t1 + dur / 2), 0.95, 1e-12);
    EXPECT_NEAR(at(g, t1 + 0.8 * dur), 0.9, 1e-12); // past the top, coming down
    EXPECT_NEAR(at(g, t1 + dur), 0.8, 1e-12);

    const double t2 = t1 + dur;
    g.charge(t2, 0.0, 0, dur, a, vg_go_for_and_bounce);
    EXPECT_EQ(g.repeat_count, 3u);
    EXPECT_NEAR(at(g, t2), 0.8, 1e-12);
    EXPECT_NEAR(at(g, t2 + dur), 0.3, 1e-12);

    // Another amount, or another duration, starts a new series from the new start.
    const double t3 = t2 + dur;
    g.charge(t3, 0.1, 0, dur, 0.25, vg_go_for_and_bounce);
    EXPECT_EQ(g.repeat_count, 1u);
    EXPECT_EQ(g.phase_base, 0.1);
    EXPECT_NEAR(at(g, t3), 0.1, 1e-12);
    EXPECT_NEAR(at(g, t3 + dur), 0.35, 1e-12);

    const double t4 = t3 + dur;
    // The amount is the same as in the charge before, so the changed duration alone has to break
    // the series.
    g.charge(t4, 0.6, 0, 2 * dur, 0.25, vg_go_for_and_bounce);
    EXPECT_EQ(g.repeat_count, 1u);
    EXPECT_EQ(g.phase_base, 0.6);
    EXPECT_NEAR(at(g, t4 + 2 * dur), 0.85, 1e-12);
}

TEST_F(ValueGenerator, ZeroDurationEndsAtTheFirstEvaluation)
{
    kvl_valuegenerator g;
    g.charge(t0, 0.2, 0, 0, 0.8, vg_go_to);
    EXPECT_EQ(at(g, t0), 0.8);
    EXPECT_EQ(g.behaviour, vg_do_nothing);

    // Charged for a moment still ahead of the clock: it stands at its start
    // instead of dividing by zero.
    g.charge(t0 + 100, 0.2, 0, 0, 0.8, vg_go_to);
    // The clock is 100 ms before the start, so the run is not over, and elapsed time over duration
    // would be -100 / 0.
    const double v = at(g, t0);
    EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(v, 0.2);
}

TEST_F(ValueGenerator, StopJumpsOrStays)
{
    kvl_valuegenerator g;
    g.charge(t0, 0.2, 0, dur, 0.8, vg_go_to);
    set_clock(t0 + dur / 4);
    g.stop_and_jump_to_targetvalue();
    EXPECT_EQ(g.evaluate(), 0.8);
    EXPECT_EQ(g.behaviour, vg_do_nothing);

    // The start time is an argument, so a stopped generator can be charged again for a moment the
    // clock has already passed.
    g.charge(t0, 0.2, 0, dur, 0.8, vg_go_to);
    set_clock(t0 + dur / 2);
    g.stop_and_stay_at_currentvalue();
    set_clock(t0 + dur / 2 + 16);
    // Still running, it would have moved on to 0.5096 in these 16 ms.
    EXPECT_NEAR(g.evaluate(), 0.5, 1e-12);
    EXPECT_EQ(g.behaviour, vg_do_nothing);
}

TEST_F(ValueGenerator, BehaviourNamesInOrder)
{
    const char* expected[] = {"do nothing",
                              "pass value",
                              "pass opposite value",
                              "go to",
                              "(reserved)",
                              "(reserved)",
                              "go for and stop",
                              "go for and loop",
                              "go for and bounce",
                              "go to jittering",
                              "randomly move",
                              "pass double precision(eg. DMX 16 Bit)",
                              "trigger a button on press",
                              "trigger a button on release"};
    // Stops the build when the number of behaviours changes without this list, and keeps the loop
    // below inside it.
    static_assert(std::size(expected) == kvl_behaviour_count);
    for (int i = 0; i < kvl_behaviour_count; ++i)
        EXPECT_EQ(behaviournames[i], expected[i]) << i;
}

// ------------------------------------------------------- in the widget

using GeneratorInWidget = FrameTest;

TEST_F(GeneratorInWidget, FirstRequestMakesAnIdleGeneratorAndJoinsTheFrameWork)
{
    probe* w = make();
    EXPECT_FALSE(in_before_render_set(w));
    kvl_valuegenerator* g = w->getValueGenerator();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->behaviour, vg_do_nothing);
    EXPECT_EQ(g->repeat_count, 0u);
    EXPECT_TRUE(in_before_render_set(w));
    // A second request returns the same object and adds no second entry to the set.
    EXPECT_EQ(w->getValueGenerator(), g);
    EXPECT_EQ(reg->before_render_set.size(), 1u);

    // Idle: the frame step leaves the value alone.
    frame();
    EXPECT_TRUE(w->values.empty());
}

TEST_F(GeneratorInWidget, TheEndingFrameAppliesTheFinalValueOnce)
{
    probe* w = make();
    set_clock(t0);
    w->getValueGenerator()->charge(kvl_widget::millis_double, w->getValue(), 0, dur, 0.8, vg_go_to);
    // Five frames but three values: 0 at 1000, 0.4 at 1500 and 0.8 at 2007. By 2040 the generator
    // is idle, so a value set by hand afterwards would not be overwritten.
    for (double ms : {t0, t0 + dur / 2, t0 + dur + 7, t0 + dur + 40, t0 + 3 * dur}) {
        set_clock(ms);
        frame();
    }
    ASSERT_EQ(w->values.size(), 3u);
    EXPECT_FLOAT_EQ(w->values[0], 0.0f);
    EXPECT_FLOAT_EQ(w->values[1], 0.4f);
    EXPECT_EQ(w->values[2], 0.8f);
    EXPECT_EQ(w->getValue(), 0.8f);
}

TEST_F(GeneratorInWidget, PassOppositeHoldsTheStartThenSetsTheOpposite)
{
    probe* w = make();
    w->setValue(0.6f);
    // Setting the start value was recorded too and would shift the count below.
    w->values.clear();
    set_clock(t0);
    w->getValueGenerator()->charge(t0, w->getValue(), 0.3, dur, 0, vg_pass_opposite_value);
    // Steps of 250 are exact in a double, so the last pass hits 2000 and there are five frames.
    for (double ms = t0; ms <= t0 + dur; ms += dur / 4) {
        set_clock(ms);
        frame();
    }
    ASSERT_EQ(w->values.size(), 5u);
    // Written as i + 1 < size because size() - 1 would wrap round on an empty vector.
    for (size_t i = 0; i + 1 < w->values.size(); ++i)
        EXPECT_FLOAT_EQ(w->values[i], 0.6f);
    EXPECT_FLOAT_EQ(w->values.back(), 0.7f);
}
