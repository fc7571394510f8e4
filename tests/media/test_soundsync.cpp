// What keeps a movie's sound on its picture: the step after a start, the tempo
// for a small drift, the step for a large one, and what it learns of the
// output from the pictures' take-ups.
#include "media/kvl_soundsync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double period = 0.04;
constexpr double rate = 48000.0;
// The monotonic clock stands this far from the clip's: a clip started then.
constexpr double started_at = 1000.0;

// A clip playing at 1x: at clip time c the monotonic clock reads
// started_at + c, the reading taken `stale` after the clock was set.
kvl_soundsync::t_plan plan_at(kvl_soundsync& s, double clip, double heard_after, double chunk, double stale = 0.0)
{
    return s.plan(started_at + clip + stale, clip, heard_after, chunk);
}

// Teaches the sync that the output takes each picture up `delay` after the
// clip's clock reaches it.
void learn_delay(kvl_soundsync& s, double delay, int pictures = 100)
{
    for (int k = 0; k < pictures; ++k) {
        plan_at(s, k * period, 0.0, k * period);
        s.note_shown(k, started_at + k * period + delay);
    }
}

// Restarts, and plays on time up to clip time `until`, past the plans in
// which the start still settles.
void restarted_on_time(kvl_soundsync& s, double until)
{
    s.restart();
    for (int k = 40; k >= 0; --k)
        plan_at(s, until - k * period, 0.0, until - k * period);
    ASSERT_FALSE(s.restart_pending());
}

TEST(SoundSync, TheFirstPlanStepsTheSoundOntoThePicture)
{
    struct row {
        const char* what;
        double heard_after, chunk, delay;
        int64_t drop, silence;
    };
    // With the picture shown when the clock reaches it (delay 0), a chunk of
    // clip time c must be heard at started_at + c.
    const row rows[] = {
        {"heard 100 ms late: 100 ms dropped", 0.1, 2.0, 0.0, 4800, 0},
        {"heard on time: nothing", 0.0, 2.0, 0.0, 0, 0},
        {"the chunk 50 ms ahead of the clock: 50 ms of silence first", 0.0, 2.05, 0.0, 0, 2400},
        {"a picture shown 30 ms after its time waits the sound too", 0.05, 2.0, 0.03, 960, 0},
        {"a picture shown a frame early takes the sound a frame earlier", 0.0, 2.0, -0.04, 1920, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        kvl_soundsync s(period, rate);
        learn_delay(s, r.delay);
        s.restart();
        const kvl_soundsync::t_plan p = plan_at(s, 2.0, r.heard_after, r.chunk);
        EXPECT_NEAR(double(p.drop_frames), double(r.drop), 2.0);
        EXPECT_NEAR(double(p.silence_frames), double(r.silence), 2.0);
        EXPECT_FLOAT_EQ(p.tempo, 1.0f);
        EXPECT_FALSE(s.restart_pending());
    }
}

TEST(SoundSync, RightAfterAStartTwoReadingsThatAgreeStepAgain)
{
    struct row {
        const char* what;
        double first, second; // how late the two readings after the start's step are
        bool steps;
    };
    const row rows[] = {
        {"20 ms late twice", 0.020, 0.020, true},
        {"20 ms early twice", -0.020, -0.020, true},
        {"late, then early", 0.020, -0.020, false},
        {"within the settling's reach", 0.005, 0.005, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        kvl_soundsync s(period, rate);
        learn_delay(s, 0.0);
        s.restart();
        plan_at(s, 4.0, 0.0, 4.0);
        const auto at = [&](int k, double late) {
            const double clip = 4.0 + k * period;
            return plan_at(s, clip, std::max(0.0, late), clip + std::max(0.0, -late));
        };
        const kvl_soundsync::t_plan first = at(1, r.first);
        EXPECT_EQ(first.drop_frames + first.silence_frames, 0) << "one reading never steps";
        const kvl_soundsync::t_plan second = at(2, r.second);
        EXPECT_EQ(second.drop_frames + second.silence_frames > 0, r.steps);
        if (r.steps) {
            EXPECT_NEAR(double(second.drop_frames - second.silence_frames), r.second * rate, 2.0);
        }
    }
    // Past the settling, two such readings only change the tempo.
    kvl_soundsync s(period, rate);
    learn_delay(s, 0.0);
    restarted_on_time(s, 4.0);
    for (int k = 1; k <= 2; ++k) {
        const double clip = 4.0 + k * period;
        const kvl_soundsync::t_plan p = plan_at(s, clip, 0.020, clip);
        EXPECT_EQ(p.drop_frames + p.silence_frames, 0);
    }
}

TEST(SoundSync, ASmallDriftChangesTheTempoAndALargeOneSteps)
{
    struct row {
        const char* what;
        double late; // held for every plan after the start
        float tempo;
        bool steps;
    };
    const row rows[] = {
        {"on time", 0.0, 1.0f, false},
        {"15 ms late plays faster", 0.015, kvl_soundsync::tempo_faster, false},
        {"15 ms early plays slower", -0.015, kvl_soundsync::tempo_slower, false},
        {"two frames late steps", 0.080, 1.0f, true},
        {"two frames early steps", -0.080, 1.0f, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        kvl_soundsync s(period, rate);
        learn_delay(s, 0.0);
        restarted_on_time(s, 4.0);
        bool stepped = false;
        kvl_soundsync::t_plan p;
        for (int k = 1; k <= 50 && !stepped; ++k) {
            const double clip = 4.0 + k * period;
            // Early sound is sound for a later time than the clip's.
            p = plan_at(s, clip, std::max(0.0, r.late), clip + std::max(0.0, -r.late));
            stepped = p.drop_frames > 0 || p.silence_frames > 0;
        }
        EXPECT_EQ(stepped, r.steps);
        if (stepped) {
            EXPECT_NEAR(double(p.drop_frames - p.silence_frames), r.late * rate, 2.0);
        } else {
            EXPECT_FLOAT_EQ(p.tempo, r.tempo);
        }
    }
}

TEST(SoundSync, TheTempoReturnsToOneOnceTheDriftIsTakenUp)
{
    kvl_soundsync s(period, rate);
    learn_delay(s, 0.0);
    restarted_on_time(s, 4.0);
    double clip = 4.0;
    for (int k = 0; k < 30; ++k) {
        clip += period;
        plan_at(s, clip, 0.015, clip);
    }
    clip += period;
    EXPECT_FLOAT_EQ(plan_at(s, clip, 0.015, clip).tempo, kvl_soundsync::tempo_faster);
    float tempo = 0.0f;
    for (int k = 0; k < 60; ++k) {
        clip += period;
        tempo = plan_at(s, clip, 0.0, clip).tempo;
    }
    EXPECT_FLOAT_EQ(tempo, 1.0f);
}

TEST(SoundSync, TheClockIsReadAtItsFreshestAndStallsTeachNothing)
{
    kvl_soundsync s(period, rate);
    // Readings taken 0 to 12 ms after the clock was set: the freshest one
    // counts.
    for (int k = 0; k < 100; ++k)
        plan_at(s, k * period, 0.0, k * period, (k % 4) * 0.004);
    for (int k = 0; k < 25; ++k)
        s.note_shown(75 + k, started_at + (75 + k) * period);
    // A picture taken up a second late (a stall) and one from before a seek.
    s.note_shown(90, started_at + 90 * period + 1.0);
    s.note_shown(500, started_at);
    EXPECT_NEAR(s.picture_delay(), 0.0, 0.001);
    // Sent 12 ms after the clock was set, a sound heard at once is 12 ms late.
    EXPECT_NEAR(plan_at(s, 100 * period, 0.0, 100 * period, 0.012).late_s, 0.012, 0.0005);
    // Right after a restart one reading is all there is: it counts as late
    // as readings came on the mean (6 ms), so a sound sent with a reading
    // that came 6 ms late and heard at once is known to be 6 ms late, not
    // taken as on time.
    s.restart();
    EXPECT_NEAR(plan_at(s, 200 * period, 0.0, 200 * period, 0.006).late_s, 0.006, 0.0015);
}

// A start whose clock readings still settle (the first two seconds' come up to
// 40 ms late, then none), while the output shows every picture 20 ms after its
// time: the delay learnt against those readings is off, the take-ups are not.
TEST(SoundSync, OnceTenPicturesWereShownTheyAloneSayWhenTheSoundIsDue)
{
    constexpr double delay = 0.02;
    kvl_soundsync s(period, rate);
    for (int k = 0; k < 75; ++k) {
        const double clip = k * period;
        plan_at(s, clip, 0.0, clip, std::max(0.0, 0.04 * (1.0 - clip / 2.0)));
        s.note_shown(k, started_at + clip + delay);
    }
    // At 3 s a chunk heard 20 ms after the clock reaches it is heard with its picture.
    const double clip = 75 * period;
    EXPECT_NEAR(plan_at(s, clip, delay, clip).late_s, 0.0, 0.002);
    // Two pictures taken up 80 ms late after a stall of the output leave it so.
    s.note_shown(76, started_at + 76 * period + delay + 0.08);
    s.note_shown(77, started_at + 77 * period + delay + 0.08);
    EXPECT_NEAR(plan_at(s, 78 * period, delay, 78 * period).late_s, 0.0, 0.002);

    // After a restart the output shows the pictures 30 ms later than the
    // learnt delay says: nine take-ups leave the sound to the delay, the
    // tenth places it.
    kvl_soundsync t(period, rate);
    learn_delay(t, 0.0);
    t.restart();
    const auto heard_late = [&](int k) { return plan_at(t, 4.0 + k * period, 0.03, 4.0 + k * period).late_s; };
    for (int k = 0; k < 10; ++k) {
        const double late = heard_late(k);
        if (k == 9) {
            EXPECT_GT(late, 0.02) << "after nine take-ups";
        }
        t.note_shown(100 + k, started_at + 4.0 + k * period + 0.03);
    }
    EXPECT_NEAR(heard_late(10), 0.0, 0.002) << "after ten";
}

// After a restart the take-ups place the sound from the tenth on. Once the
// output's delay was learnt, the first pictures after a seek showing 20 ms
// later than it says (decoded up from a key frame) are a stir the tempo takes
// up: a step would cut a gap into sound already heard. A first play, which
// knew no delay yet, still steps onto them.
TEST(SoundSync, AfterARestartTheTakeUpsMoveTheSoundByTheTempoOnceTheDelayIsLearnt)
{
    struct row {
        const char* what;
        int learnt_pictures;
        bool steps;
    };
    const row rows[] = {
        {"the delay learnt from 100 pictures", 100, false},
        {"a first play's start, 5 pictures seen", 5, true},
    };
    constexpr double stir = 0.02;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        kvl_soundsync s(period, rate);
        learn_delay(s, 0.0, r.learnt_pictures);
        s.restart();
        plan_at(s, 4.0, 0.0, 4.0);
        bool stepped = false;
        float tempo = 1.0f;
        for (int k = 1; k <= 20; ++k) {
            const double clip = 4.0 + k * period;
            s.note_shown(100 + k, started_at + clip + stir);
            const kvl_soundsync::t_plan p = plan_at(s, clip, 0.0, clip);
            stepped = stepped || p.drop_frames > 0 || p.silence_frames > 0;
            tempo = p.tempo;
        }
        EXPECT_EQ(stepped, r.steps);
        if (!r.steps) {
            EXPECT_FLOAT_EQ(tempo, kvl_soundsync::tempo_slower) << "the sound early by the stir plays slower";
        }
    }
}

// After a seek the clip's time stands elsewhere against the monotonic clock:
// the pictures shown before it say nothing of the ones after it.
TEST(SoundSync, TheTakeUpsBeforeARestartDoNotPlaceTheSoundAfterIt)
{
    kvl_soundsync s(period, rate);
    learn_delay(s, 0.0);
    s.restart();
    // The clip now stands at 4 s one second later than before.
    const kvl_soundsync::t_plan p = s.plan(started_at + 1.0 + 4.0, 4.0, 0.0, 4.0);
    EXPECT_NEAR(p.late_s, 0.0, 0.002);
    EXPECT_EQ(p.drop_frames + p.silence_frames, 0);
}

TEST(SoundSync, InputThatIsNoTimePlansNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double cases[][4] = {
        {nan, 0, 0, 0}, {0, inf, 0, 0}, {0, 0, nan, 0}, {0, 0, 0, -inf},
    };
    for (const auto& c : cases) {
        kvl_soundsync s(period, rate);
        const kvl_soundsync::t_plan p = s.plan(c[0], c[1], c[2], c[3]);
        EXPECT_EQ(p.drop_frames, 0);
        EXPECT_EQ(p.silence_frames, 0);
        EXPECT_FLOAT_EQ(p.tempo, 1.0f);
        EXPECT_TRUE(s.restart_pending()) << "the step waits for a plan it can make";
    }
    kvl_soundsync s(period, rate);
    s.note_shown(3, nan);
    EXPECT_NEAR(s.picture_delay(), -period, 1e-9) << "nothing learnt before a clock reading";
}

} // namespace
