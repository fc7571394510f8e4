// A clip playing the test media kind on a frame clock the test moves: the
// calculator's positions taken over frame by frame, modes by name and pausing,
// key-point ordering, seeks near key-out, durations of media that cannot give
// a length, and the decoders' sync interface with its once-only loop jump,
// also read from other threads while the main thread plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "documents/kvl_editor.h"
#include "show/kvl_calcframe.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_desktop.h"
#include "widgets/kvl_routebase.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

constexpr double kFrameMs = 10;

class ClipPlayback : public ::testing::Test {
protected:
    void SetUp() override
    {
        services.set(kvl_widget::mr, registry.get());
        kvl_test::set_frame_clock(1000);
    }

    static void tick(double ms) { kvl_test::set_frame_clock(kvl_frameclock::millis_double + ms); }

    static std::unique_ptr<kvl_test::solid_media> make_media(uint32_t frames, float frame_ms = kFrameMs,
                                                             mediatype type = mediatype_ffmpeg)
    {
        auto m = std::make_unique<kvl_test::solid_media>(4, 4, frames, frame_ms, type);
        wxString name("solid");
        m->openVerifyInit(&name);
        return m;
    }

    // The clip plays the media between the key points, from key-in.
    static void play_between(kvl_clip& clip, kvl_cached_media& m, float keyin, float keyout)
    {
        clip.setMedia(&m, 1);
        clip.setKeyInValue(keyin);
        clip.setKeyOutValue(keyout);
        clip.goToKeyIn();
    }

    std::unique_ptr<kvl_widgetregistry> registry = std::make_unique<kvl_widgetregistry>();
    kvl_test::services services;
};

TEST_F(ClipPlayback, LoopsForwardAndReportsTheWrapOnce)
{
    auto media = make_media(100);
    kvl_clip clip;
    play_between(clip, *media, 0.2f, 0.6f);
    // 20 ms at speed 1 on 10 ms frames of 100: 0.02 per frame.
    const double want[] = {0.22, 0.24, 0.26};
    for (const double w : want) {
        tick(20);
        clip.advance();
        EXPECT_NEAR(clip.get_position(), w, 1e-5);
        EXPECT_NEAR(clip.getCurrentframe(), w * 100, 1e-3);
    }
    double ms = 0, jump = 0, frames = 0;
    clip.getSyncTime(&ms, &jump, &frames);
    EXPECT_EQ(jump, -1);
    EXPECT_NEAR(ms, 0.26 * 100 * kFrameMs, 1e-2);
    EXPECT_NEAR(frames, 26, 1e-3);

    clip.set_position(0.59);
    tick(20);
    clip.advance();
    EXPECT_NEAR(clip.get_position(), 0.21, 1e-5);
    clip.getSyncTime(&ms, &jump, &frames);
    EXPECT_NEAR(jump, 0.2 * 100 * kFrameMs, 1e-2); // back to key-in
    clip.getSyncTime(&ms, &jump, &frames);
    EXPECT_EQ(jump, -1); // only the first reader learns of it
}

// Movies never step backwards through the calculator; the other kinds do.
TEST_F(ClipPlayback, BackwardWrapJumpsToKeyOut)
{
    auto movie = make_media(100);
    kvl_clip still;
    still.setMedia(movie.get(), 1);
    still.setSpeed(-1);
    still.set_position(0.5);
    tick(20);
    still.advance();
    EXPECT_NEAR(still.get_position(), 0.5, 1e-9);

    auto media = make_media(100, kFrameMs, mediatype_hap);
    kvl_clip clip;
    clip.setMedia(media.get(), 1);
    clip.setKeyInValue(0.2f);
    clip.setKeyOutValue(0.6f);
    clip.setSpeed(-1);
    clip.set_position(0.21);
    tick(20);
    clip.advance();
    EXPECT_NEAR(clip.get_position(), 0.59, 1e-5);
    double ms = 0, jump = 0;
    clip.getSyncTime(&ms, &jump, nullptr);
    EXPECT_NEAR(jump, 0.6 * 100 * kFrameMs, 1e-2);
}

TEST_F(ClipPlayback, WithoutMediaSyncAnswersNothing)
{
    kvl_clip clip;
    double ms = 7, jump = 7, frames = 7;
    clip.getSyncTime(&ms, &jump, &frames);
    EXPECT_EQ(ms, 0);
    EXPECT_EQ(jump, -1);
    EXPECT_EQ(frames, 7); // not written
    clip.advance();
    EXPECT_EQ(clip.get_position(), 0);
}

TEST_F(ClipPlayback, ModesByNameAndPausing)
{
    auto media = make_media(100); // outlives the clip that binds it
    kvl_clip clip;
    EXPECT_EQ(clip.getModeAsString(), "loop"); // the reset value 0.2
    const struct {
        const char* name;
        const char* reads;
    } rows[] = {{"stop", "stop"},     {"loop", "loop"},     {"oneshot", "oneshot"}, {"bounce", "bounce"},
                {"jitter", "jitter"}, {"random", "random"}, {"Loop", "random"},     {"", "random"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        clip.setPlayMode(r.name);
        EXPECT_EQ(clip.getModeAsString(), r.reads);
    }
    clip.setPlayMode("oneshot");
    EXPECT_TRUE(clip.is_oneshot());

    clip.setMedia(media.get(), 1);
    clip.setPlayMode("bounce");
    tick(20);
    clip.advance();
    clip.goPaused(1);
    EXPECT_EQ(clip.getModeAsString(), "stop");
    tick(20);
    clip.advance();
    EXPECT_TRUE(clip.is_stopped());
    const double held = clip.get_position();
    tick(20);
    clip.advance();
    EXPECT_NEAR(clip.get_position(), held, 1e-12);
    clip.goPaused(0);
    EXPECT_EQ(clip.getModeAsString(), "bounce");
    tick(20);
    clip.advance();
    EXPECT_NEAR(clip.getCurrentspeed(), 1.0, 1e-5);
}

TEST_F(ClipPlayback, OneshotEndsStoppedBeforeKeyOut)
{
    auto media = make_media(100);
    kvl_clip clip;
    clip.setMedia(media.get(), 1);
    clip.setPlayMode("oneshot");
    clip.set_position(0.99);
    tick(20);
    clip.advance();
    EXPECT_TRUE(clip.is_oneshot());
    EXPECT_TRUE(clip.is_stopped());
    EXPECT_NEAR(clip.get_position(), 1.0 - 0.001 / 100, 1e-6);
    EXPECT_NEAR(clip.speed_before_oneshot, 1.0, 1e-5);
    // A stopped one-shot still jumps forward to key-in when looped again.
    double jump = 0;
    clip.getSyncTime(nullptr, &jump, nullptr);
    EXPECT_EQ(jump, 0);
}

TEST_F(ClipPlayback, KeyPointsStayOrderedAndNameFrames)
{
    auto media = make_media(100);
    kvl_clip clip;
    clip.setMedia(media.get(), 1);
    clip.setKeyInValue(0.7f);
    clip.setKeyOutValue(0.3f);
    tick(20);
    clip.advance();
    EXPECT_FLOAT_EQ(clip.getKeyInValue(), 0.3f);
    EXPECT_FLOAT_EQ(clip.getKeyOutValue(), 0.3f);

    clip.setKeyInValue(0.25f);
    clip.setKeyOutValue(0.5f);
    EXPECT_FLOAT_EQ(clip.getKeyInFrame(), 25.0f);
    EXPECT_FLOAT_EQ(clip.getKeyOutFrame(), 49.5f); // N - 1, not N

    kvl_clip bare;
    EXPECT_EQ(bare.getKeyInFrame(), 0);
    EXPECT_EQ(bare.getKeyOutFrame(), 0);
}

TEST_F(ClipPlayback, SeeksBeforeKeyOut)
{
    const struct {
        const char* what;
        uint32_t frames;
        double want;
    } rows[] = {
        {"a one-second medium goes back half its length", 100, 0.5},
        {"a hundred-second medium goes back five seconds", 10000, 0.95},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        auto media = make_media(r.frames);
        kvl_clip clip;
        clip.setMedia(media.get(), 1);
        clip.seek_before_keyout();
        EXPECT_NEAR(clip.get_position(), r.want, 1e-5);
    }
    auto media = make_media(100);
    kvl_clip clip;
    clip.setMedia(media.get(), 1);
    clip.seek_ms_before_keyout(250);
    EXPECT_NEAR(clip.get_position(), 0.75, 1e-5);
}

// Media that give no length leave the play head inside the media and every
// duration finite.
TEST_F(ClipPlayback, NoLengthNoRunawayPosition)
{
    const struct {
        const char* what;
        bool with_media;
        float frame_ms;
    } rows[] = {
        {"no media", false, 10},
        {"frame duration 0", true, 0},
        {"negative frame duration", true, -10},
        {"NaN frame duration", true, std::nanf("")},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        auto media = make_media(100);
        kvl_clip clip;
        if (r.with_media) {
            clip.setMedia(media.get(), 1);
            media->frameduration = r.frame_ms;
        }
        for (const float ms : {250.0f, 1e9f, -1e9f, std::nanf("")}) {
            clip.seek_ms_before_keyout(ms);
            EXPECT_GE(clip.get_position(), 0);
            EXPECT_LE(clip.get_position(), 1);
        }
        clip.seek_before_keyout();
        EXPECT_TRUE(std::isfinite(clip.get_position()));
        tick(20);
        clip.advance();
        EXPECT_TRUE(std::isfinite(clip.get_position()));
        EXPECT_TRUE(std::isfinite(clip.getDurationOfClipInMillis()));
        EXPECT_TRUE(std::isfinite(clip.getRemainingDurationOfClipInMillis()));
        EXPECT_TRUE(std::isfinite(clip.getBeginEndRespectingDurationOfClipInMillis()));
        EXPECT_TRUE(std::isfinite(clip.getLengthInMillis()));
        double ms = 0, jump = 0, frames = 0;
        clip.getSyncTime(&ms, &jump, &frames);
        EXPECT_TRUE(std::isfinite(ms));
        EXPECT_TRUE(std::isfinite(jump));
    }
}

TEST_F(ClipPlayback, DurationsFollowTheSpeed)
{
    auto media = make_media(100); // 1000 ms
    kvl_clip clip;
    clip.setMedia(media.get(), 1);
    const struct {
        float speed;
        double length;
    } rows[] = {{1, 1000}, {2, 500}, {0, 1000}, {-1, -1000}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.speed);
        clip.setSpeed(r.speed);
        EXPECT_NEAR(clip.getDurationOfClipInMillis(), r.length, 1e-2);
        EXPECT_NEAR(clip.getLengthInMillis(), r.length, 1e-2);
    }
}

// Decoder threads read the sync interface while the main thread plays: every
// answer is a position inside the media and every jump goes to key-in.
TEST_F(ClipPlayback, SyncReadersOnOtherThreadsWhilePlaying)
{
    auto media = make_media(100);
    kvl_clip clip;
    play_between(clip, *media, 0.2f, 0.6f);
    std::atomic<bool> stop{false};
    std::atomic<int> jumps{0};
    std::atomic<int> bad{0};
    auto reader = [&] {
        while (!stop.load()) {
            double ms = 0, jump = 0, frames = 0;
            clip.getSyncTime(&ms, &jump, &frames);
            if (!(ms >= 0 && ms <= 1000 && frames >= 0 && frames <= 100))
                bad.fetch_add(1);
            if (jump != -1) {
                jumps.fetch_add(1);
                if (std::fabs(jump - 200) > 1e-2)
                    bad.fetch_add(1);
            }
        }
    };
    std::thread a(reader), b(reader);
    for (int i = 0; i < 2000; ++i) {
        tick(20);
        clip.advance();
    }
    stop.store(true);
    a.join();
    b.join();
    double jump = 0;
    clip.getSyncTime(nullptr, &jump, nullptr);
    if (jump != -1)
        jumps.fetch_add(1);
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GE(jumps.load(), 1); // a wrap every 20 frames
}

// Cache blocks the loader is told to read, on a 25 frames per second medium of
// 1000 frames of a kind the loader serves.
TEST_F(ClipPlayback, PredictsTheCacheBlocksAhead)
{
    const struct {
        const char* what;
        float keyin, keyout, speed;
        double position;
        int seconds;
        int result;
        std::list<int> blocks;
    } rows[] = {
        {"standing still reads the current block", 0, 1, 0, 0.12, 3, 1, {100}},
        {"normal speed", 0, 1, 1, 0, 3, 1, {0, 0, 50}},
        {"fast play steps at most one block a second", 0, 1, 4, 0, 3, 1, {0, 50, 100}},
        {"the loop wraps back to key-in", 0.5f, 1, 1, 0.99, 3, 1, {950, 500, 500}},
        {"backwards", 0.5f, 1, -1, 0.51, 3, 1, {500, 450, 450}},
        {"an empty loop reads the current block", 0, 0, 1, 0.12, 3, 1, {100}},
        {"no seconds, no blocks", 0, 1, 1, 0, 0, 1, {}},
    };
    auto media = make_media(1000, 40, mediatype_picturefolder);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        kvl_clip clip;
        clip.setMedia(media.get(), 1);
        clip.setKeyInValue(r.keyin);
        clip.setKeyOutValue(r.keyout);
        clip.setSpeed(r.speed);
        clip.position = r.position;
        clip.on_set_position();
        std::list<int> blocks;
        EXPECT_EQ(clip.predict_frame_access(blocks, r.seconds), r.result);
        EXPECT_EQ(blocks, r.blocks);
    }
    auto movie = make_media(1000, 40); // the loader does not serve movies
    kvl_clip clip;
    std::list<int> blocks;
    EXPECT_EQ(clip.predict_frame_access(blocks, 3), 0);
    clip.setMedia(movie.get(), 1);
    EXPECT_EQ(clip.predict_frame_access(blocks, 3), 0);
    EXPECT_TRUE(blocks.empty());
}

// The cache loader predicts on its own thread while the main thread plays.
TEST_F(ClipPlayback, LoaderPredictsWhileTheMainThreadPlays)
{
    auto media = make_media(1000, 40, mediatype_picturefolder);
    kvl_clip clip;
    clip.setMedia(media.get(), 1);
    clip.setKeyInValue(0.25f);
    clip.setKeyOutValue(0.75f);
    clip.setSpeed(2);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread loader([&] {
        while (!stop.load()) {
            std::list<int> blocks;
            clip.predict_frame_access(blocks, 8);
            for (const int b : blocks)
                if (b < 0 || b > 1000 || b % kvl_clip::cache_block_frames != 0)
                    bad.fetch_add(1);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        tick(20);
        clip.advance();
        if (i % 97 == 0)
            clip.goToKeyIn();
    }
    stop.store(true);
    loader.join();
    EXPECT_EQ(bad.load(), 0);
}

// Records what a condition sends.
class condition_target : public kvl_widget {
public:
    kvl_wtype getType() override { return kvl_wt::panel; }
    void callback(KVL_CALLBACK cb) override { calls.push_back(cb); }
    std::vector<KVL_CALLBACK> calls;
};

TEST_F(ClipPlayback, ConditionOnThePositionFiresOnce)
{
    auto media = make_media(100); // 1000 ms at speed 1
    kvl_clip clip;
    clip.setMedia(media.get(), 1);
    condition_target target;
    clip.set_conditional_callback("position_as_ms > 210", kvl_wptr<kvl_widget>(&target), 9, 0);
    EXPECT_EQ(clip.one_frame_in_ms, kFrameMs);
    EXPECT_EQ(clip.end_as_ms, 1000);
    int fired_at = -1;
    for (int frame = 1; frame <= 30; ++frame) {
        tick(20);
        clip.advance();
        const size_t before = target.calls.size();
        clip.before_render_frame();
        if (target.calls.size() > before && fired_at < 0)
            fired_at = frame;
    }
    EXPECT_EQ(fired_at, 11); // 220 ms is the first position past 210
    ASSERT_EQ(target.calls.size(), 1u);
    EXPECT_EQ(target.calls[0].id, 9.0f);
    EXPECT_EQ(target.calls[0].kind, kvl_cb::condition_holds);
    EXPECT_FALSE(clip.has_conditional_callbacks());
    EXPECT_NEAR(clip.progress_as_ms, 600, 1e-6);
}

// Dropping a clip's last layer removes the clip from the editor unless Shift is
// held; the registry deletes it at the next frame.
TEST_F(ClipPlayback, LastLayerGoneRemovesTheClipUnlessShiftIsHeld)
{
    static bool shift = false;
    kvl_key_state_query = [](wxKeyCode k) { return k == WXK_SHIFT && shift; };
    kvl_editor editor;
    kvl_layer a, b;
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "with Shift" : "without Shift");
        shift = held;
        const kvl_wptr<kvl_clip> clip = editor.createClip(nullptr);
        ASSERT_EQ(editor.clips.back(), clip);
        EXPECT_EQ(clip->sethasLayer(kvl_wptr<kvl_layer>(&a), 1), 1u);
        EXPECT_EQ(clip->sethasLayer(kvl_wptr<kvl_layer>(&b), 1), 2u);
        EXPECT_EQ(clip->sethasLayer(kvl_wptr<kvl_layer>(&a), 0), 1u);
        EXPECT_EQ(clip->sethasLayer(kvl_wptr<kvl_layer>(&b), 0), 0u);
        registry->clear_widgets_marked_for_deletion();
        EXPECT_EQ(static_cast<bool>(clip), held);
        EXPECT_EQ(std::count(editor.clips.begin(), editor.clips.end(), clip), held ? 1 : 0);
    }
    kvl_key_state_query = nullptr;
}

// A medium whose decoders can follow a master's play position.
class synced_media : public kvl_test::solid_media {
public:
    synced_media() : solid_media(4, 4, 100, kFrameMs, mediatype_hap)
    {
        wxString name("synced");
        openVerifyInit(&name);
    }
    bool is_remote_synchronizable() override { return true; }
};

// A movie that notes every seek it is asked for and lands where asked, or,
// refusing it, at its start.
class seeking_media : public kvl_test::solid_media {
public:
    seeking_media() : solid_media(4, 4, 100, kFrameMs, mediatype_ffmpeg)
    {
        wxString name("seeking");
        openVerifyInit(&name);
    }
    void seekToFrame(kvl_wptr<kvl_widget>, long frame, double* position) override
    {
        seeks.push_back(frame);
        if (position)
            *position = refuses ? 0.0 : double(frame) / double(framecount);
    }
    std::vector<long> seeks;
    bool refuses = false;
};

// A key point moved past the play head (or a seek beyond one) moves it as a
// seek does, so that a movie's decoder seeks instead of decoding its way
// there; a play head the key points do not move, and jitter's steps just
// outside them, ask for none. 100 frames, 20 ms a step: 2 frames on.
TEST_F(ClipPlayback, APlayHeadTheKeyPointsMoveSeeksTheMedia)
{
    const struct {
        const char* what;
        const char* mode;
        float speed;
        double from;
        float keyin, keyout;
        bool refuses;
        std::vector<long> seeks;
        double lands;
    } rows[] = {
        {"key-in ahead of a playing loop", "loop", 1, 0.06, 0.8f, 1, false, {82}, 0.82},
        {"key-out behind a playing loop", "loop", 1, 0.6, 0.1f, 0.3f, false, {12}, 0.12},
        {"key-out behind a playing one-shot", "oneshot", 1, 0.6, 0, 0.3f, false, {30}, 0.3},
        {"key-in ahead of a standing clip", "loop", 0, 0.06, 0.5f, 1, false, {50}, 0.5},
        {"a key-in the play head has passed", "loop", 1, 0.6, 0.5f, 1, false, {}, 0.62},
        {"a key-out ahead of the play head", "loop", 1, 0.6, 0, 0.7f, false, {}, 0.62},
        {"a play head just outside, as jitter leaves it", "loop", 1, 0.48, 0.5f, 1, false, {}, 0.52},
        {"a refused seek stays between the key points", "loop", 1, 0.06, 0.8f, 1, true, {82}, 0.8},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        seeking_media movie;
        movie.refuses = r.refuses;
        kvl_clip clip;
        clip.setMedia(&movie, 1);
        clip.setPlayMode(r.mode);
        clip.setSpeed(r.speed);
        clip.set_position(r.from);
        tick(20);
        clip.advance();
        movie.seeks.clear();
        clip.set_position(r.from);
        clip.setKeyInValue(r.keyin);
        clip.setKeyOutValue(r.keyout);
        tick(20);
        clip.advance();
        EXPECT_EQ(movie.seeks, r.seeks);
        EXPECT_NEAR(clip.get_position(), r.lands, 1e-5);
        double jump = 0;
        clip.getSyncTime(nullptr, &jump, nullptr);
        EXPECT_EQ(jump, -1) << "the decoder would seek a second time, to the loop's start";
        // From there it plays on without another seek.
        tick(20);
        clip.advance();
        EXPECT_EQ(movie.seeks, r.seeks);
    }
}

// Every play mode with the key points away from the ends, frame by frame from
// a loop near key-out: each mode's position is taken as the calculator gives
// it, the top stop's first picture too, and only a play head the mode puts
// back between the key points from outside them seeks the media.
TEST_F(ClipPlayback, EveryPlayModeKeepsItsPositionBetweenKeyPointsAwayFromTheEnds)
{
    constexpr float keyin = 0.3f, keyout = 0.6f;
    constexpr int frames = 8;
    // Jitter moves up to this far either way of the loop.
    constexpr double jitter_reach = kvl_calcframe::jitter_frames / 100.0;
    const auto mode_value = [](int index) { return float(index) / 6.0f; };
    const struct {
        const char* what;
        int before; // the mode it played in first
        int mode;
        std::vector<double> positions; // frame by frame; empty: only within lo..hi
        double lo, hi;
        std::vector<long> seeks;
    } rows[] = {
        {"stop holds where it stopped",
         kvl_calcframe::mode_loop,
         kvl_calcframe::mode_stop,
         {0.59, 0.59, 0.59, 0.59, 0.59, 0.59, 0.59, 0.59},
         keyin,
         keyout,
         {}},
        {"loop wraps to key-in",
         kvl_calcframe::mode_loop,
         kvl_calcframe::mode_loop,
         {0.59, 0.31, 0.33, 0.35, 0.37, 0.39, 0.41, 0.43},
         keyin,
         keyout,
         {}},
        {"one-shot stops before key-out",
         kvl_calcframe::mode_loop,
         kvl_calcframe::mode_oneshot,
         {0.59, 0.59999, 0.59999, 0.59999, 0.59999, 0.59999, 0.59999, 0.59999},
         keyin,
         keyout,
         {}},
        // A movie takes no backward steps: turned, it stands on key-out.
        {"bounce turns at key-out",
         kvl_calcframe::mode_loop,
         kvl_calcframe::mode_bounce,
         {0.59, 0.6, 0.6, 0.6, 0.6, 0.6, 0.6, 0.6},
         keyin,
         keyout,
         {}},
        {"jitter stays within its reach of the loop",
         kvl_calcframe::mode_loop,
         kvl_calcframe::mode_jitter,
         {},
         keyin - jitter_reach,
         keyout + jitter_reach,
         {}},
        {"random stays between the key points",
         kvl_calcframe::mode_loop,
         kvl_calcframe::mode_random,
         {},
         keyin,
         keyout,
         {}},
        {"the top stop holds the first picture",
         kvl_calcframe::mode_loop,
         kvl_calcframe::mode_top_stop,
         {0, 0, 0, 0, 0, 0, 0, 0},
         0,
         0,
         {}},
        {"a loop after the top stop seeks to key-in once",
         kvl_calcframe::mode_top_stop,
         kvl_calcframe::mode_loop,
         {0.32, 0.34, 0.36, 0.38, 0.4, 0.42, 0.44, 0.46},
         keyin,
         keyout,
         {32}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        seeking_media movie;
        kvl_clip clip;
        clip.setMedia(&movie, 1);
        clip.setKeyInValue(keyin);
        clip.setKeyOutValue(keyout);
        clip.setSpeed(1);
        clip.mode.setValue(mode_value(r.before));
        // Two frames in the first mode: the first only notes the mode.
        clip.set_position(0.53);
        tick(20);
        clip.advance();
        tick(20);
        clip.advance();
        movie.seeks.clear();
        clip.mode.setValue(mode_value(r.mode));
        std::vector<double> seen;
        for (int i = 0; i < frames; ++i) {
            tick(20);
            clip.advance();
            seen.push_back(clip.get_position());
        }
        for (int i = 0; i < frames; ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            if (!r.positions.empty()) {
                EXPECT_NEAR(seen[i], r.positions[i], 1e-5);
            }
            EXPECT_GE(seen[i], r.lo - 1e-9);
            EXPECT_LE(seen[i], r.hi + 1e-9);
        }
        if (r.positions.empty()) {
            EXPECT_NE(*std::min_element(seen.begin(), seen.end()), *std::max_element(seen.begin(), seen.end()))
                << "the play head stood";
        }
        EXPECT_EQ(movie.seeks, r.seeks);
    }
}

// Only there to be counted as an incoming route.
class idle_route : public kvl_routebase {
public:
    kvl_wtype getType() override { return kvl_wt::route; }
    void deleteFromsender() override {}
    void deleteFromreceiver() override {}
    void evaluate() override {}
    void setFormula(wxString) override {}
    bool resolve_target() override { return true; }
    bool target_pending() const override { return false; }
    bool is_pending_for(unsigned int, long) const override { return false; }
    kvl_widget* route_source() const override { return nullptr; }
    kvl_widget* route_target() const override { return nullptr; }
};

// Where the play head comes from: a route on "Position" first, then a synced
// position the media can follow, else the calculator (20 ms: 0.02 on).
TEST_F(ClipPlayback, PositionComesFromRouteSyncOrCalculator)
{
    const struct {
        const char* what;
        bool route;
        double synced;
        bool synchronizable;
        double want;
    } rows[] = {
        {"a route drives the play head", true, 0.4, true, 0.7},
        {"a synced position the media follows", false, 0.4, true, 0.4},
        {"no synced position", false, -33, true, 0.52},
        {"a NaN synced position is none", false, std::nan(""), true, 0.52},
        {"a synced position beyond the media is none", false, 5, true, 0.52},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        synced_media follows;
        auto plain = make_media(100, kFrameMs, mediatype_hap);
        idle_route route;
        kvl_clip clip;
        clip.setMedia(r.synchronizable ? static_cast<kvl_cached_media*>(&follows) : plain.get(), 1);
        // The control seeks when set: the play head goes to 0.5 afterwards.
        clip.position_control.setValue(0.7f);
        clip.set_position(0.5);
        if (r.route)
            clip.position_control.appendRoute(kvl_wptr<kvl_routebase>(&route), true);
        const double synced = r.synced;
        kvl_clip::synced_playback_position_get = [synced](const wxString&) { return synced; };
        tick(20);
        clip.advance();
        kvl_clip::synced_playback_position_get = nullptr;
        EXPECT_NEAR(clip.get_position(), r.want, 1e-5);
        if (r.route)
            clip.position_control.release_w(kvl_wptr<kvl_routebase>(&route));
    }
}

// The one case that reports ME017, so that the once-per-run report is this
// test's to see.
TEST_F(ClipPlayback, UnsynchronizableMediaIsReportedOnceAndPlaysOn)
{
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    auto media = make_media(100);
    kvl_clip clip;
    clip.setMedia(media.get(), 1);
    kvl_clip::synced_playback_position_get = [](const wxString&) { return 0.4; };
    for (int i = 0; i < 3; ++i) {
        tick(20);
        clip.advance();
    }
    kvl_clip::synced_playback_position_get = nullptr;
    int reports = 0;
    for (const wxString& t : log.take_texts())
        if (t.Contains("ME017: This media type is not synchronizable"))
            ++reports;
    EXPECT_EQ(reports, 1);
    EXPECT_NEAR(clip.get_position(), 0.06, 1e-5); // the calculator played on
}

TEST_F(ClipPlayback, AdvanceFrameChargesThePositionControl)
{
    auto media = make_media(100);
    const struct {
        behaviour b;
        bool charged;
        double amount;
    } rows[] = {
        {vg_do_nothing, false, 0},          {vg_pass_value, false, 0},
        {vg_go_to, true, (30 + 5) / 100.0}, {vg_reserved_5, true, 0.35},
        {vg_go_for_and_stop, true, 0.05},   {vg_go_for_and_bounce, true, 0.05},
        {vg_go_to_jittering, false, 0},     {vg_trigger_button_on_release, false, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.b));
        kvl_clip clip;
        clip.setMedia(media.get(), 1);
        clip.position = 0.296; // frame 29.6 rounds to 30
        clip.on_set_position();
        clip.advance_frame(5, 400, r.b);
        kvl_valuegenerator* g = clip.position_control.getValueGenerator();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->behaviour, r.charged ? r.b : vg_do_nothing);
        if (r.charged) {
            EXPECT_NEAR(g->amount, r.amount, 1e-9);
            EXPECT_EQ(g->duration, 400);
        }
    }
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    kvl_clip bare;
    bare.advance_frame(5, 400, vg_go_to);
    bool reported = false;
    for (const wxString& t : log.take_texts())
        reported |= t.Contains("Call kvl_clip::slider_pos_advance on clip without media");
    EXPECT_TRUE(reported);
}

} // namespace
