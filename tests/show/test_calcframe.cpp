// The play position calculator on a fake clip and frame clock: every mode's
// step from one state, the speed cut and mode snapping, mode switches and the
// speed they save and restore, media that cannot give a step, and seeded noise.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "show/kvl_calcframe.h"
#include "show/kvl_calcframe_host.h"

namespace {

// The calculator must turn these two into a defined result, a standstill or a clamp, and never
// into a position that is not finite.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The mode control runs from 0 to 1 and holds seven modes, index 0 to 6, so neighbours lie a sixth
// apart: index 3, bounce, sits at 0.5.
constexpr double kModeStep = 1.0 / 6.0;

// A clip as the calculator sees it, with a clock the test moves.
class fake_clip : public kvl_calcframe_host {
public:
    // The defaults describe a clip in the middle of its loop: key points 0.2 and 0.6, position
    // 0.3, playing forward at speed 1. A test sets just the fields its case depends on.
    bool has_media = true;
    uint32_t frames = 100;
    // Milliseconds per frame: 100 frames of 10 ms make a clip of 1000 ms, and 20 ms of that is
    // 0.02 of its length.
    float duration = 10; // so 20 ms at speed 1 is a step of 0.02
    bool movie = false;
    // A control value, not a speed: the speed is value * 10 - 5, so 0.5 stands still, 0.6 is 1
    // forward and 0.4 is 1 backward.
    double speed = 0.6;
    double keyin = 0.2;
    double keyout = 0.6;
    double mode = kModeStep;
    double position = 0.3;
    double now = 1000;
    // Equal to now, so no time has passed until a test moves the clock.
    double last_advance = 1000;
    bool wrapped = false;
    // Lies outside the -5 to 5 that control values from 0 to 1 give, so a test can tell a stored
    // speed from an untouched field.
    double speed_before_oneshot = -99;
    int speed_notices = 0;

    bool calc_has_media() const override { return has_media; }
    uint32_t calc_framecount() const override { return frames; }
    float calc_frameduration() const override { return duration; }
    bool calc_media_is_movie() const override { return movie; }
    double calc_speed_value() const override { return speed; }
    // The interface passes a float, so a value written back comes out slightly off its double: 0.4
    // returns about 6e-9 away. That is why written speeds and modes are compared with a tolerance
    // or as floats, except for 0.5, which a float holds exactly.
    void calc_set_speed_value(float v) override { speed = v; }
    double calc_keyin_value() const override { return keyin; }
    double calc_keyout_value() const override { return keyout; }
    double calc_mode_value() const override { return mode; }
    void calc_set_mode_value(float v) override { mode = v; }
    double calc_position() const override { return position; }
    double getMyMillisDouble() override { return now; }
    double calc_last_advance_millis() const override { return last_advance; }
    void calc_set_last_advance_millis(double ms) override { last_advance = ms; }
    bool calc_has_wrapped() const override { return wrapped; }
    void calc_raise_wrapped() override { wrapped = true; }
    void calc_set_speed_before_oneshot(double s) override { speed_before_oneshot = s; }
    void on_set_speed() override { ++speed_notices; }

    // What the clip does around each advance: the calculator, then the position
    // taken over and the clock remembered.
    void play(kvl_calcframe& calc, double elapsed_ms)
    {
        // The clock has to move before advance() so that now minus last_advance is the elapsed
        // time. last_advance follows only afterwards; set earlier, it would make each step zero.
        now += elapsed_ms;
        calc.advance();
        position = calc.result_position;
        last_advance = now;
    }
};

// The expected fields follow members that have defaults and are filled by position, so a row has
// to spell out frames, duration, movie and wrapped_before even when they keep their usual values.
struct step_row {
    std::string name;
    double mode;
    double keyin, keyout, position, speed;
    double elapsed_ms;
    uint32_t frames = 100;
    float duration = 10;
    bool movie = false;
    bool wrapped_before = false;
    // expected
    double want_position;
    // The state of the flag after the step, not whether this step raised it: a row that starts
    // with it raised expects it still raised.
    bool want_wrapped;
    double want_speed;
};

const double kLoop = 1 * kModeStep, kOneshot = 2 * kModeStep, kBounce = 3 * kModeStep;

// Unless a row says otherwise, the step is 0.02 times the speed. Loop carries the overshoot over:
// 0.59 + 0.02 is 0.61, 0.01 past key-out, and lands on 0.21. Bounce drops the overshoot, lands on
// the key point and mirrors the speed value, 0.6 becoming 0.4. Oneshot also drops it and sets the
// speed value to 0.5.
const std::vector<step_row> step_rows = {
    {"loop forward past key-out wraps to key-in", kLoop, 0.2, 0.6, 0.59, 0.6, 20, 100, 10, false, false, 0.21,
     true, 0.6},
    {"loop backward past key-in wraps to key-out", kLoop, 0.2, 0.6, 0.21, 0.4, 20, 100, 10, false, false,
     0.59, true, 0.4},
    {"loop inside the key points", kLoop, 0.2, 0.6, 0.3, 0.6, 20, 100, 10, false, false, 0.32, false, 0.6},
    {"standing at key-out stays there", kLoop, 0.2, 0.6, 0.6, 0.5, 20, 100, 10, false, false, 0.6, false,
     0.5},
    {"standing at key-in stays there", kLoop, 0.2, 0.6, 0.2, 0.5, 20, 100, 10, false, false, 0.2, false, 0.5},
    {"a position past key-out is clamped first", kLoop, 0.2, 0.6, 0.9, 0.5, 20, 100, 10, false, false, 0.6,
     false, 0.5},
    {"a position before key-in is clamped first", kLoop, 0.2, 0.6, 0.05, 0.5, 20, 100, 10, false, false, 0.2,
     false, 0.5},
    {"a NaN position starts at key-in", kLoop, 0.2, 0.6, kNaN, 0.5, 20, 100, 10, false, false, 0.2, false,
     0.5},
    {"a raised wrapped flag stays raised", kLoop, 0.2, 0.6, 0.3, 0.6, 20, 100, 10, false, true, 0.32, true,
     0.6},
    {"stop mode still moves by the speed it reads", 0.0, 0.2, 0.6, 0.3, 0.6, 20, 100, 10, false, false, 0.32,
     false, 0.6},
    {"oneshot forward stops a thousandth frame before key-out", kOneshot, 0.2, 0.6, 0.595, 0.6, 20, 100, 10,
     false, false, 0.6 - 0.001 / 100, true, 0.5},
    {"oneshot backward stops on key-in", kOneshot, 0.2, 0.6, 0.21, 0.4, 20, 100, 10, false, false, 0.2, true,
     0.5},
    {"oneshot inside the key points plays on", kOneshot, 0.2, 0.6, 0.3, 0.6, 20, 100, 10, false, false, 0.32,
     false, 0.6},
    {"oneshot at standstill holds", kOneshot, 0.2, 0.6, 0.3, 0.5, 20, 100, 10, false, false, 0.3, false, 0.5},
    {"oneshot on an empty loop stops at once", kOneshot, 0.4, 0.4, 0.4, 0.6, 20, 100, 10, false, false,
     0.4 - 0.001 / 100, true, 0.5},
    {"bounce past key-out reverses onto key-out", kBounce, 0.2, 0.6, 0.59, 0.6, 20, 100, 10, false, false,
     0.6, true, 0.4},
    {"bounce past key-in reverses onto key-in", kBounce, 0.2, 0.6, 0.21, 0.4, 20, 100, 10, false, false, 0.2,
     true, 0.6},
    {"bounce inside the key points plays on", kBounce, 0.2, 0.6, 0.3, 0.4, 20, 100, 10, false, false, 0.28,
     false, 0.4},
    {"the top of the mode control holds position 0", 0.95, 0.2, 0.6, 0.3, 0.6, 20, 100, 10, false, false, 0.0,
     false, 0.6},
    {"an empty loop holds the key point", kLoop, 0.4, 0.4, 0.4, 0.6, 20, 100, 10, false, false, 0.4, true,
     0.6},
    {"a medium without frames gives no step", kLoop, 0.2, 0.6, 0.3, 0.6, 20, 0, 10, false, false, 0.3, false,
     0.6},
    {"a frame duration of 0 gives no step", kLoop, 0.2, 0.6, 0.3, 0.6, 20, 100, 0, false, false, 0.3, false,
     0.6},
    {"a negative frame duration gives no step", kLoop, 0.2, 0.6, 0.3, 0.6, 20, 100, -10, false, false, 0.3,
     false, 0.6},
    {"a NaN frame duration gives no step", kLoop, 0.2, 0.6, 0.3, 0.6, 20, 100, static_cast<float>(kNaN),
     false, false, 0.3, false, 0.6},
    {"an infinite frame duration gives no step", kLoop, 0.2, 0.6, 0.3, 0.6, 20, 100, static_cast<float>(kInf),
     false, false, 0.3, false, 0.6},
    {"a movie never steps back in time", kLoop, 0.2, 0.6, 0.3, 0.6, -20, 100, 10, true, false, 0.3, false,
     0.6},
    {"other kinds step back in time", kLoop, 0.2, 0.6, 0.3, 0.6, -20, 100, 10, false, false, 0.28, false,
     0.6},
};

// A fresh clip and calculator for each row keep the mode and speed remembered from one row out of
// the next.
TEST(Calcframe, StepsEachModeFromOneState)
{
    for (const auto& row : step_rows) {
        SCOPED_TRACE(row.name);
        fake_clip clip;
        clip.mode = row.mode;
        clip.keyin = row.keyin;
        clip.keyout = row.keyout;
        clip.position = row.position;
        clip.speed = row.speed;
        clip.frames = row.frames;
        clip.duration = row.duration;
        clip.movie = row.movie;
        clip.wrapped = row.wrapped_before;
        kvl_calcframe calc;
        calc.clip = &clip;
        clip.play(calc, row.elapsed_ms);
        EXPECT_TRUE(std::isfinite(clip.position));
        // The tolerance has to stay below 1e-5, the thousandth of a frame by which a oneshot stops
        // short of key-out; a wider one would accept key-out itself.
        EXPECT_NEAR(clip.position, row.want_position, 1e-6);
        EXPECT_EQ(clip.wrapped, row.want_wrapped);
        EXPECT_NEAR(clip.speed, row.want_speed, 1e-6);
        // One notice per advance with media, also in the rows where the position does not move.
        EXPECT_EQ(clip.speed_notices, 1);
    }
}

// What is kept is the speed, not the control value: 0.6, 0.4 and 0.8 are stored as 1, -1 and 3.
TEST(Calcframe, OneshotKeepsTheSpeedItStoppedFrom)
{
    for (const double speed : {0.6, 0.4, 0.8}) {
        SCOPED_TRACE(speed);
        fake_clip clip;
        clip.mode = kOneshot;
        // Close enough to the key point ahead for a single 20 ms step to cross it: 0.59 + 0.02
        // passes 0.6, and 0.21 - 0.02 falls below 0.2.
        clip.position = speed > 0.5 ? 0.59 : 0.21;
        clip.speed = speed;
        kvl_calcframe calc;
        calc.clip = &clip;
        clip.play(calc, 20);
        EXPECT_EQ(clip.speed, 0.5);
        EXPECT_NEAR(clip.speed_before_oneshot, speed * 10 - 5, 1e-6);
    }
}

// Cutting downwards shows on the negative side: 0.399996 gives -1.00004, which becomes -1.0001,
// while 0.600004 gives 1.00004 and becomes 1. Values that are not finite count as standstill.
TEST(Calcframe, SpeedIsCutToFourDecimalsTowardsMinusInfinity)
{
    const struct {
        double value;
        double speed;
    } rows[] = {
        {0.5, 0.0},  {0.6, 1.0}, {0.600004, 1.0}, {0.399996, -1.0001},
        {0.0, -5.0}, {1.0, 5.0}, {kNaN, 0.0},     {kInf, 0.0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.value);
        EXPECT_NEAR(kvl_calcframe::speed_from_value(r.value), r.speed, 1e-12);
    }
}

// The index is the nearest one, not the one below: 0.8 * 6 is 4.8 and gives 5. Values off the
// scale go to its nearer end, and NaN gives 0.
TEST(Calcframe, ModeIndexAndSnapping)
{
    const struct {
        double value;
        int32_t index;
    } rows[] = {
        {0.0, 0},  {0.2, 1}, {kModeStep * 2, 2}, {0.5, 3}, {0.7, 4},  {0.8, 5},
        {0.95, 6}, {1.0, 6}, {-0.5, 0},          {3.0, 6}, {kNaN, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.value);
        EXPECT_EQ(kvl_calcframe::mode_index(r.value), r.index);
    }
    fake_clip clip;
    clip.mode = 0.2;
    kvl_calcframe calc;
    calc.clip = &clip;
    // Advancing writes the snapped value back to the control: 0.2 * 6 is 1.2, so index 1, and the
    // control moves to a sixth.
    clip.play(calc, 20);
    EXPECT_EQ(static_cast<float>(clip.mode), static_cast<float>(kModeStep));
    EXPECT_EQ(kvl_calcframe::modename.GetCount(), 7u);
    EXPECT_EQ(kvl_calcframe::modename[0], "stop");
    EXPECT_EQ(kvl_calcframe::modename[3], "bounce");
    EXPECT_EQ(kvl_calcframe::modename[6], "stop");
}

// Mode switches over several frames: the journal is the speed after each one.
TEST(Calcframe, ModeSwitchesSaveAndRestoreTheSpeed)
{
    struct frame {
        const char* what;
        double mode;
        double speed_set_before; // < 0: left alone
        double want_speed;
    };
    // One clip and one calculator go through all frames, so the order of the rows matters: each
    // expectation depends on the mode and the saved speed the frames before left behind.
    const frame frames[] = {
        {"first advance in stop never touches the speed", 0.0, 0.6, 0.6},
        {"stop to loop restores the speed saved at the first advance", kLoop, -1, 0.6},
        {"loop to stop stands still", 0.0, -1, 0.5},
        {"stop to bounce restores the speed", kBounce, -1, 0.6},
        {"bounce to loop brings back the saved speed, not the current", kLoop, 0.8, 0.6},
        {"the top stop keeps the speed", 1.0, -1, 0.6},
    };
    fake_clip clip;
    clip.position = 0.3;
    kvl_calcframe calc;
    calc.clip = &clip;
    for (const auto& f : frames) {
        SCOPED_TRACE(f.what);
        clip.mode = f.mode;
        if (f.speed_set_before >= 0)
            clip.speed = f.speed_set_before;
        // At 1 ms a frame the position stays close to 0.3, far from both key points, so no bounce
        // or wrap can change the speed in place of the mode switch.
        clip.play(calc, 1);
        EXPECT_NEAR(clip.speed, f.want_speed, 1e-6);
    }
}

// The calculator itself has to move last_advance on at standstill. Otherwise the 4000 ms spent
// here would count as elapsed once the speed changed, four times the length of this clip.
TEST(Calcframe, StandingStillGathersNoTime)
{
    fake_clip clip;
    clip.speed = 0.5;
    kvl_calcframe calc;
    calc.clip = &clip;
    clip.now = 5000; // the clip would not remember the clock itself
    calc.advance();
    EXPECT_EQ(clip.last_advance, 5000);
}

TEST(Calcframe, WithoutMediaOrClipNothingChanges)
{
    kvl_calcframe lone;
    lone.advance(); // no clip at all
    EXPECT_EQ(lone.result_position, 0);

    fake_clip clip;
    clip.has_media = false;
    // Off a mode's exact value on purpose: with media an advance would snap it to a sixth, so
    // finding 0.2 afterwards shows that the mode was left alone.
    clip.mode = 0.2;
    kvl_calcframe calc;
    calc.clip = &clip;
    calc.result_position = 0.77;
    clip.now += 100;
    calc.advance();
    EXPECT_EQ(calc.result_position, 0.77);
    EXPECT_EQ(clip.mode, 0.2);
    EXPECT_EQ(clip.speed_notices, 0);
    // The value a new calculator starts with, so an advance without media does not count as having
    // seen a mode.
    EXPECT_EQ(calc.last_mode, kvl_calcframe::mode_top_stop);
}

// Jitter stays within five frames of the looped position and random between the
// key points; the same seed gives the same positions.
TEST(Calcframe, SeededNoiseStaysInItsBounds)
{
    // Index 4 is jitter and index 5 random. The bounds below are picked by this loop variable,
    // because the clip's own mode may come back rounded to a float.
    for (const double mode : {4 * kModeStep, 5 * kModeStep}) {
        SCOPED_TRACE(mode);
        std::vector<double> runs[2];
        for (auto& run : runs) {
            fake_clip clip;
            clip.mode = mode;
            clip.speed = 0.5; // so jitter's looped position is the clamped one
            kvl_calcframe calc;
            calc.clip = &clip;
            calc.seed(7);
            for (int i = 0; i < 200; ++i) {
                // Put back before each step so that every jitter is measured from 0.4; otherwise
                // the offsets would add up and leave the bound of five frames in 100, which is
                // 0.05.
                clip.position = 0.4;
                clip.play(calc, 20);
                run.push_back(clip.position);
                if (mode < 5 * kModeStep) {
                    EXPECT_LE(std::fabs(clip.position - 0.4), 5.0 / 100 + 1e-6);
                } else {
                    EXPECT_GE(clip.position, 0.2 - 1e-6);
                    EXPECT_LE(clip.position, 0.6 + 1e-6);
                }
            }
        }
        // Exact equality is intended: the same seed and the same inputs have to repeat every
        // position bit for bit. The check after it rules out a constant position, which would pass
        // all the others.
        EXPECT_EQ(runs[0], runs[1]);
        EXPECT_NE(runs[0].front(), runs[0].back());
    }
}

} // namespace
