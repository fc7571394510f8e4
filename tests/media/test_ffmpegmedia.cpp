// The FFmpeg movie media: what opening a file fills in and refuses, the
// conversion effects it names, the speed it writes back, one decoder per
// widget with spares beside them, sound files as transparent 1 x 1 media, and
// files cut short. Real fixtures, a GL context for the decoders' stream
// textures, real widgets and clips.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>

#include "gl_cache_fixture.h"
#include "media/kvl_decoder_sync.h"
#include "media/kvl_ffdecoder.h"
#include "media/kvl_ffmpegmedia.h"
#include "media/kvl_globalmediacache.h"
#include "media/kvl_mediaclassffmpeg_decoder.h"
#include "media/kvl_mediaclassffmpeg_unpacker.h"
#include "media/kvl_streamtexture.h"
#include "show/kvl_clip.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_movies.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using kvl_test::test_movie;

// A bare widget that asks for frames. The sync hook in SetUp recognises it by dynamic_cast, so the
// clocked flag can take the clock from askers while clips keep theirs.
class asker : public kvl_widget {
public:
    kvl_wtype getType() override { return kvl_wt::button; }
};

// A clock that plays from 0 at normal speed from its making on.
class running_clock : public kvl_decoder_sync {
public:
    double getAudioFade() override { return 1.0; }
    // The position is computed anew at each call, in milliseconds and in frames: 1000 ms after
    // construction gives 1000 / 40 = frame 25.
    void getSyncTime(double* position_ms, double* jump_ms, double* position_frames) override
    {
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        *position_ms = ms;
        *jump_ms = -1.0;
        *position_frames = ms / frame_ms;
    }
    int getAudioStartChannel() override { return 0; }

    double frame_ms = 40.0;
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

// A clock whose reading throws: the decoder thread that reads it ends by itself.
class broken_clock : public kvl_decoder_sync {
public:
    double getAudioFade() override { return 1.0; }
    void getSyncTime(double*, double*, double*) override { throw std::runtime_error("clock broke"); }
    int getAudioStartChannel() override { return 0; }
};

wxString u8(const fs::path& p)
{
    return wxString::FromUTF8(p.string());
}

// The media finds widgets and clocks through two static hooks, which this fixture fills for the
// length of one test. Tests steer the clock hook with clocked and broken, then drive the media by
// calling loadFrameIntoTexture and on_frame_end_globalmediacache themselves.
class FFmpegMedia : public kvl_test::gl_cache_fixture {
protected:
    void SetUp() override
    {
        kvl_test::gl_cache_fixture::SetUp();
        // A skip or fatal failure in the base returns from the base's SetUp alone, so it has to be
        // asked for here. GoogleTest runs TearDown even then.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_services.set(kvl_widget::mr, m_registry.get());
        kvl_ffmpegmedia::widget_of_clip = [](const kvl_wptr<kvl_clip>& c) { return kvl_wptr<kvl_widget>(c); };
        // The lambda reads both flags when it is called, not when SetUp runs. The clocked test
        // comes first, so an asker without a clock gets null even if broken is set.
        kvl_ffmpegmedia::sync_of_widget = [this](kvl_widget* w) -> std::shared_ptr<kvl_decoder_sync> {
            if (dynamic_cast<asker*>(w) && !clocked)
                return nullptr;
            if (broken)
                return std::make_shared<broken_clock>();
            auto c = std::make_shared<running_clock>();
            clocks[w] = c;
            return c;
        };
    }
    void TearDown() override
    {
        // Both hooks outlive the test and one of them holds this, so they are cleared before the
        // fixture is destroyed.
        kvl_ffmpegmedia::widget_of_clip = nullptr;
        kvl_ffmpegmedia::sync_of_widget = nullptr;
        kvl_test::gl_cache_fixture::TearDown();
    }

    // ADD_FAILURE is used because the ASSERT macros cannot stand in a function that returns a
    // value. After a failed open the caller still gets a non-null media, and the test goes on with
    // it.
    static std::unique_ptr<kvl_ffmpegmedia> open(const fs::path& file)
    {
        auto m = std::make_unique<kvl_ffmpegmedia>();
        wxString name = u8(file);
        if (!m->openVerifyInit(&name))
            ADD_FAILURE() << "cannot open " << file << ": " << m->errortext.utf8_str().data();
        return m;
    }
    static void set_preloaded(int64_t n)
    {
        kvl_singleton_ref<kvl_config> conf;
        conf->setLong("/media/ffmpeg/", "preloaded_decoders", n);
    }
    // Asks for frames as the GL thread does until the widget's decoder has
    // uploaded one.
    static bool wait_ready(kvl_ffmpegmedia& m, kvl_widget* w)
    {
        // Asking also makes a decoder for a widget that has none, so callers need not load first.
        // A decoder that uploads nothing ends the wait after ten seconds.
        return kvl_test::wait_until(
            [&] {
                int io = 0;
                m.loadFrameIntoTexture(&io, kvl_wptr<kvl_widget>(w), 0);
                return m.ready_for_playback(kvl_wptr<kvl_widget>(w));
            },
            10s);
    }

    // Held for the test, so that what it writes stays in the one store.
    kvl_singleton_ref<kvl_config> m_conf;
    // Declared before m_services and so destroyed after it: the service entry is a raw pointer to
    // this registry.
    std::unique_ptr<kvl_widgetregistry> m_registry = std::make_unique<kvl_widgetregistry>();
    kvl_test::services m_services;
    std::map<kvl_widget*, std::shared_ptr<running_clock>> clocks;
    bool clocked = true;
    bool broken = false;
};

TEST_F(FFmpegMedia, OpeningFillsTheMediaFromTheFile)
{
    struct row {
        test_movie which;
        unsigned w, h, frames;
        float frame_ms;
        const char* videocodec;
        const char* pixelformat;
        bool yuv420;
        const char* fx;
        const char* slomo_fx;
    };
    const row rows[] = {
        {test_movie::h264, 160, 120, 50, 40.0f, "h264", "YUV420p", true, "sys_yuv420bgra",
         "sys_yuv420bgra_slomo"},
        {test_movie::yuv444p, 160, 120, 25, 40.0f, "h264", "YUV444p", false, "sys_FFMpegBGRA",
         "sys_FFMpegBGRASlowMotion"},
        {test_movie::prores_mov, 160, 120, 25, 40.0f, "prores", "", false, "sys_FFMpegBGRA",
         "sys_FFMpegBGRASlowMotion"},
        // Sound files: 30 frames a second on a 1 x 1 picture.
        {test_movie::sine_wav_48k, 1, 1, 30, 1000.0f / 30.0f, "", "", false, "sys_FFMpegBGRA",
         "sys_FFMpegBGRASlowMotion"},
        // A cover picture is no video.
        {test_movie::mp3_cover, 1, 1, 30, 1000.0f / 30.0f, "", "", false, "sys_FFMpegBGRA",
         "sys_FFMpegBGRASlowMotion"},
    };
    for (const row& r : rows) {
        const kvl_test::test_movie_info& info = kvl_test::describe(r.which);
        SCOPED_TRACE(info.name);
        KVL_TEST_MOVIE(file, r.which);
        // The media lives for one pass of the loop, so the spare counted at its end belongs to
        // this file alone.
        auto m = open(file);
        EXPECT_EQ(m->getType(), mediatype_ffmpeg);
        // A media that opened carries no failure text.
        EXPECT_TRUE(m->errortext.empty()) << m->errortext.utf8_str().data();
        EXPECT_EQ(m->width, r.w);
        EXPECT_EQ(m->height, r.h);
        EXPECT_NEAR(double(m->framecount), double(r.frames), 1.0);
        EXPECT_FLOAT_EQ(m->frameduration.load(), r.frame_ms);
        EXPECT_EQ(m->videocodec, wxString(r.videocodec));
        // A row that names no pixel format leaves it unchecked.
        if (*r.pixelformat) {
            EXPECT_EQ(m->pixelformat, wxString(r.pixelformat));
        }
        // The 4:2:0 flag and the effect names go together in these rows: the YUV420p movie gets
        // the sys_yuv420bgra pair, while the 4:4:4, ProRes and sound files share the
        // sys_FFMpegBGRA pair.
        EXPECT_EQ(m->is_YUV420_Media(), r.yuv420);
        EXPECT_EQ(m->getDefaultFX(), wxString(r.fx));
        EXPECT_EQ(m->getDefaultSlomoFX(), wxString(r.slomo_fx));
        EXPECT_EQ(m->isAlpha(), false);
        EXPECT_EQ(m->audiochannels, unsigned(info.channels));
        EXPECT_EQ(m->audiosamplerate, unsigned(info.audio_rate));
        EXPECT_EQ(!m->audiocodec.empty(), info.audio_rate > 0);
        // Opening leaves one running spare.
        EXPECT_EQ(m->get_preload_count(), 1);
    }
}

TEST_F(FFmpegMedia, RefusalsSayWhy)
{
    kvl_test::temp_dir dir;
    const fs::path blip = fs::path(dir.path()) / "blip.wav";
    std::string why;
    // At the 30 frames a second of a sound file one frame lasts 33.3 ms, so these 10 ms are 0.3 of
    // a frame and round to none.
    ASSERT_TRUE(
        kvl_test::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=0.01", blip.string()}, &why))
        << why;
    KVL_TEST_MOVIE(subtitles, test_movie::subtitle_only);
    KVL_TEST_MOVIE(cut_end, test_movie::cut_index_end);
    const fs::path missing = fs::path(dir.path()) / "gone.mp4";
    // A damaged header's rate: no sound card takes it.
    const fs::path gigahertz = fs::path(dir.path()) / "gigahertz.wav";
    {
        // The inner block closes the stream, so the whole file is written before a media opens it.
        std::ofstream f(gigahertz, std::ios::binary);
        f << kvl_test::claimed_wav(1000000000, 1, 16, 100);
    }
    const wxString prefix = "FFMPEG Media/openVerifyInit: Cannot open Video ";
    struct row {
        fs::path file;
        wxString text; // the whole error text
    };
    const row rows[] = {
        {missing, prefix + "gone.mp4:cannot open video"},
        {subtitles, prefix + u8(subtitles.filename()) + ":cannot open video"},
        // Its index was behind the cut: the file does not open.
        {cut_end, prefix + u8(cut_end.filename()) + ":cannot open video"},
        // A sound file shorter than half a clip frame has no frames.
        {blip, "Please remove album art from sound files"},
        {gigahertz, wxString(kvl_ffmpegmedia::refused_audio_text) +
                        "gigahertz.wav (1000000000 Hz, channels 1, sample format s16)"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.file.string());
        // A fresh media for each row, so that the text of one refusal cannot pass for the next.
        kvl_ffmpegmedia m;
        wxString name = u8(r.file);
        EXPECT_FALSE(m.openVerifyInit(&name));
        EXPECT_EQ(m.errortext, r.text);
        EXPECT_EQ(m.get_preload_count(), 0);
    }
}

TEST_F(FFmpegMedia, SpeedIsWrittenBackWithinZeroToOne)
{
    KVL_TEST_MOVIE(file, test_movie::h264);
    auto m = open(file);
    asker w;
    const kvl_wptr<kvl_widget> h(&w);
    m->load(h);
    t_decoder* d = m->decoder_of(h);
    ASSERT_NE(d, nullptr);
    struct row {
        double in, out;
    };
    // The first number is what the caller passes, the second what the decoder then holds. They
    // part at 0.33333: the caller's variable keeps it, the decoder has 0.3333, and the tolerance
    // of 1e-9 tells the two apart.
    const row rows[] = {{2.5, 1.0},        {-1.0, 0.0}, {0.5, 0.5},
                        {0.33333, 0.3333}, {1.0, 1.0},  {std::numeric_limits<double>::quiet_NaN(), 0.0}};
    for (const row& r : rows) {
        double s = r.in;
        m->setSpeed(h, &s);
        // NaN is replaced before the clamp, because std::clamp compares with less-than, which is
        // false for NaN, and would hand NaN back.
        EXPECT_DOUBLE_EQ(s, std::clamp(std::isfinite(r.in) ? r.in : 0.0, 0.0, 1.0)) << r.in;
        EXPECT_NEAR(d->getSpeed(), r.out, 1e-9) << r.in;
    }
    // Without a decoder the speed is still clamped; a seek leaves the position.
    asker other;
    double s = 3.0;
    m->setSpeed(kvl_wptr<kvl_widget>(&other), &s);
    EXPECT_EQ(s, 1.0);
    double position = 0.25;
    m->seekToFrame(kvl_wptr<kvl_widget>(&other), 10, &position);
    EXPECT_EQ(position, 0.25);
}

TEST_F(FFmpegMedia, SoundFilesShowTransparentBlack)
{
    KVL_TEST_MOVIE(file, test_movie::sine_wav_48k);
    auto m = open(file);
    asker w;
    const kvl_wptr<kvl_widget> h(&w);
    // The first request of a widget without decoder is black and makes one.
    int io = 0;
    m->loadFrameIntoTexture(&io, h, 0);
    EXPECT_EQ(GLuint(io), kvl_globalmediacache::blacktex);
    ASSERT_NE(m->decoder_of(h), nullptr);
    EXPECT_EQ(m->get_preload_count(), 0) << "the widget took the spare";
    ASSERT_TRUE(wait_ready(*m, &w));
    io = 3;
    m->loadFrameIntoTexture(&io, h, 0);
    // The two black textures tell the states apart: blacktex while the widget had no decoder, the
    // transparent one once its decoder is ready.
    EXPECT_EQ(GLuint(io), kvl_globalmediacache::blacktex_transparent);
}

TEST_F(FFmpegMedia, AMovieWhoseSoundNoCardTakesPlaysItsPicturesAndSaysSo)
{
    kvl_test::temp_dir dir;
    const fs::path file = fs::path(dir.path()) / "movie.mkv";
    std::string why;
    ASSERT_TRUE(kvl_test::movie_claiming_sound_rate(file, 1e9, &why)) << why;
    kvl_test::log_capture log;
    std::unique_ptr<kvl_ffmpegmedia> m;
    {
        kvl_test::log_capture::scope scope(log);
        m = open(file);
        // The flush has to come inside the scope: wxWidgets can hold messages back until then, and
        // they would miss the capture.
        wxLog::FlushActive();
    }
    // Comparing the whole list also shows that no second error was logged.
    EXPECT_EQ(log.errors(), std::vector<wxString>{wxString(kvl_ffmpegmedia::refused_audio_text) +
                                                  "movie.mkv (1000000000 Hz, channels 1, sample format s16)"});
    EXPECT_TRUE(m->has_video);
    EXPECT_EQ(m->width, 64u);
    EXPECT_EQ(m->height, 36u);
    // The refused sound is dropped altogether instead of being kept at its claimed rate, so the
    // media looks like a silent movie.
    EXPECT_EQ(m->audiochannels, 0u);
    EXPECT_TRUE(m->audiocodec.empty());
    asker w;
    ASSERT_TRUE(wait_ready(*m, &w)) << "no picture came";
}

TEST_F(FFmpegMedia, EveryClipHasItsOwnDecoderAndSparesGoWithALeavingOne)
{
    KVL_TEST_MOVIE(file, test_movie::h264);
    // With a setting of 1, each preload below brings the spares back to one.
    set_preloaded(1);
    auto m = open(file);
    kvl_clip a, b;
    m->setClipRefcount(1, kvl_wptr<kvl_clip>(&a));
    m->setClipRefcount(1, kvl_wptr<kvl_clip>(&b));
    EXPECT_EQ(m->getClipRefcount(), 2);
    t_decoder* da = m->decoder_of(kvl_wptr<kvl_widget>(&a));
    t_decoder* db = m->decoder_of(kvl_wptr<kvl_widget>(&b));
    ASSERT_NE(da, nullptr);
    ASSERT_NE(db, nullptr);
    // Two clips of one file share neither the decoder nor the file decoder beneath it, so each can
    // stand at its own position.
    EXPECT_NE(da, db);
    EXPECT_NE(da->get_file_decoder(), db->get_file_decoder());
    ASSERT_TRUE(wait_ready(*m, &a));
    ASSERT_TRUE(wait_ready(*m, &b));

    m->preload();
    EXPECT_EQ(m->get_preload_count(), 1);
    // A count of zero takes the clip off the media. The decoder of b must stay the same object
    // through this, which the pointer comparison below checks.
    m->setClipRefcount(0, kvl_wptr<kvl_clip>(&a));
    EXPECT_EQ(m->decoder_of(kvl_wptr<kvl_widget>(&a)), nullptr);
    EXPECT_EQ(m->get_preload_count(), 0) << "the spares went with the leaving clip";
    EXPECT_EQ(m->decoder_of(kvl_wptr<kvl_widget>(&b)), db);
    EXPECT_EQ(m->getClipRefcount(), 1);
    // The shut-down decoders are kept until their threads ended.
    EXPECT_GE(m->get_retiring_count(), 1u);
    EXPECT_TRUE(kvl_test::wait_until(
        [&] {
            // Retired decoders are released at a frame end once their threads have ended, so the
            // call is repeated until none is left.
            m->on_frame_end_globalmediacache();
            return m->get_retiring_count() == 0;
        },
        5s));
    // The other clip plays on.
    const uint32_t before = db->get_streamtexture()->uploaded.load();
    EXPECT_TRUE(kvl_test::wait_until(
        [&] {
            int io = 0;
            m->loadFrameIntoTexture(&io, kvl_wptr<kvl_widget>(&b), 0);
            return uint32_t(db->get_streamtexture()->uploaded.load()) > before + 2;
        },
        10s));
    m->preload();
    EXPECT_EQ(m->get_preload_count(), 1);
    // The clips were declared after the media and are destroyed before it, so b is taken off while
    // it still exists.
    m->setClipRefcount(0, kvl_wptr<kvl_clip>(&b));
}

TEST_F(FFmpegMedia, WithoutPreloadedDecodersTheNextClipMakesItsOwn)
{
    KVL_TEST_MOVIE(file, test_movie::h264);
    set_preloaded(0);
    auto m = open(file);
    m->preload();
    EXPECT_EQ(m->get_preload_count(), 1) << "only the spare that opening made";
    kvl_clip a;
    m->setClipRefcount(1, kvl_wptr<kvl_clip>(&a));
    EXPECT_EQ(m->get_preload_count(), 0);
    m->setClipRefcount(0, kvl_wptr<kvl_clip>(&a));
    // The first clip used up the spare from opening and its leaving put nothing back, so with a
    // setting of 0 the count stays at none.
    m->preload();
    EXPECT_EQ(m->get_preload_count(), 0);
    kvl_clip b;
    m->setClipRefcount(1, kvl_wptr<kvl_clip>(&b));
    t_decoder* d = m->decoder_of(kvl_wptr<kvl_widget>(&b));
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(m->ready_for_playback(kvl_wptr<kvl_widget>(&b))) << "a new decoder has no frame yet";
    EXPECT_TRUE(wait_ready(*m, &b));
    m->setClipRefcount(0, kvl_wptr<kvl_clip>(&b));
}

TEST_F(FFmpegMedia, AWidgetThatIsNoClockNeverPlays)
{
    KVL_TEST_MOVIE(file, test_movie::h264);
    clocked = false;
    auto m = open(file);
    asker w;
    const kvl_wptr<kvl_widget> h(&w);
    m->load(h);
    ASSERT_NE(m->decoder_of(h), nullptr);
    // Ten requests 20 ms apart give the decoder at least 200 ms to upload something. It exists and
    // is asked like any other, but has no clock to tell it which frame is due.
    for (int i = 0; i < 10; ++i) {
        int io = 0;
        m->loadFrameIntoTexture(&io, h, 0);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_FALSE(m->ready_for_playback(h));
    m->unload(h);
    EXPECT_EQ(m->decoder_of(h), nullptr);
}

// A decoder whose thread ended by itself stays the widget's until the media
// lets it go: asking it for frames, seeking it, changing its speed and
// unloading it touch no freed memory.
TEST_F(FFmpegMedia, ADecoderThatEndedByItselfStaysSafeToCall)
{
    KVL_TEST_MOVIE(file, test_movie::h264);
    // Set before any decoder is made, so that the clock handed to this widget is the one that
    // throws.
    broken = true;
    auto m = open(file);
    asker w;
    const kvl_wptr<kvl_widget> h(&w);
    m->load(h);
    t_decoder* d = m->decoder_of(h);
    ASSERT_NE(d, nullptr);
    // Waiting for the thread's own end makes the calls below meet a finished decoder instead of
    // racing a running one.
    ASSERT_TRUE(kvl_test::wait_until([&] { return d->finished(); }, 5s));
    int io = 0;
    m->loadFrameIntoTexture(&io, h, 0);
    double speed = 0.5, position = 0.0;
    m->setSpeed(h, &speed);
    m->seekToFrame(h, 25, &position);
    EXPECT_FALSE(m->ready_for_playback(h));
    m->unload(h);
    EXPECT_EQ(m->decoder_of(h), nullptr);
    // A single call is enough here, as the thread ended long before the unload.
    m->on_frame_end_globalmediacache();
    EXPECT_EQ(m->get_retiring_count(), 0u) << "an ended decoder goes at the next frame end";
}

TEST_F(FFmpegMedia, AFileCutMidStreamPlaysItsWholeFramesThenEnds)
{
    KVL_TEST_MOVIE(file, test_movie::cut_index_front);
    // Unlike the copy cut at its end, this one still has its index and opens. The damage shows
    // only while packets are read.
    auto m = open(file);
    asker w;
    const kvl_wptr<kvl_widget> h(&w);
    m->load(h);
    t_decoder* d = m->decoder_of(h);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(wait_ready(*m, &w));
    // Plays on until the unpacker met the end of what is there.
    EXPECT_TRUE(kvl_test::wait_until(
        [&] {
            // The requests must go on during the wait. The unpacker idles with four pictures
            // queued, so without uploads to make room it would not reach the end.
            int io = 0;
            m->loadFrameIntoTexture(&io, h, 0);
            return d->get_unpacker()->last_result.load() == kvl::ffdec::VideoEnd;
        },
        20s));
    // Read before the unload, after which d must not be used. Decoded pictures may still be queued
    // at this moment, so the test sets bounds and no exact count.
    const unsigned uploaded = unsigned(d->get_streamtexture()->uploaded.load());
    EXPECT_GT(uploaded, 5u);
    // The whole movie has 100 frames; a cut copy cannot show them all.
    EXPECT_LT(uploaded, 100u);
    m->unload(h);
}

} // namespace
