// End to end on a real GL context: movie files opened through the media cache,
// played by real clips through the engine's effect manager with the media's
// own conversion effects, the hooks installed as the application installs
// them. A held H.264 (packed YUV) or ProRes (BGRA) frame must read back as
// ffmpeg's own decode of that picture, a sound file must play without a sound
// card and draw nothing, and quitting with movies playing must leave no
// decoder thread behind.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/kvl_media_hooks.h"
#include "media/kvl_ffmpegmedia.h"
#include "media/kvl_globalmediacache.h"
#include "media/kvl_mediaclassffmpeg_decoder.h"
#include "media/kvl_streamtexture.h"
#include "movie_gl_fixture.h"
#include "render/kvl_effectmanager.h"
#include "show/kvl_clip.h"
#include "support/kvl_test_movies.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_frameclock.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kvl_test::test_movie;

class MoviePlaybackGL : public kvl_test::movie_gl_fixture {
protected:
    kvl_ffmpegmedia* open(const fs::path& file)
    {
        kvl_cached_media* m = cache->openMedia(wxString::FromUTF8(file.string()), 0, 0);
        EXPECT_NE(m, nullptr) << file;
        EXPECT_EQ(m ? m->getType() : mediatype_unknown, mediatype_ffmpeg) << file;
        return dynamic_cast<kvl_ffmpegmedia*>(m);
    }
    // Frames of the show until the clip's decoder has shown a picture and two
    // frames more have passed.
    bool play_until_shown(kvl_clip& clip, kvl_ffmpegmedia& media)
    {
        return play_until(
            clip, [&] { return media.ready_for_playback(kvl_wptr<kvl_widget>(&clip)); }, 2);
    }
};

TEST_F(MoviePlaybackGL, AHeldFrameReadsBackAsFfmpegDecodesIt)
{
    for (test_movie which : {test_movie::h264, test_movie::prores_mov}) {
        const kvl_test::test_movie_info& info = kvl_test::describe(which);
        SCOPED_TRACE(info.name);
        KVL_TEST_MOVIE(file, which);
        kvl_ffmpegmedia* media = open(file);
        ASSERT_NE(media, nullptr);
        auto clip = std::make_unique<kvl_clip>();
        clip->setMedia(media, 1);
        clip->setSpeed(0);
        ASSERT_TRUE(play_until_shown(*clip, *media));
        t_decoder* d = media->decoder_of(kvl_wptr<kvl_widget>(clip.get()));
        ASSERT_NE(d, nullptr);
        const int64_t shown = d->get_streamtexture()->lastframe;
        ASSERT_GE(shown, 0);
        ASSERT_LT(shown, 10);

        const int w = info.width, h = info.height;
        const t_difference diff = differ_from_ffmpeg(file, int(shown), clip->clip_texture, w, h, 24);
        EXPECT_LE(diff.mean, 3.0);
        // Only chroma edges may differ more, where the upsampling differs.
        EXPECT_LE(diff.far, size_t(w) * h * 3 / 50);
        EXPECT_EQ(diff.not_opaque, 0u);
        clip.reset();
    }
}

TEST_F(MoviePlaybackGL, ASoundFilePlaysWithoutASoundCardAndDrawsNothing)
{
    KVL_TEST_MOVIE(file, test_movie::sine_wav_48k);
    kvl_ffmpegmedia* media = open(file);
    ASSERT_NE(media, nullptr);
    auto clip = std::make_unique<kvl_clip>();
    clip->setMedia(media, 1);
    ASSERT_TRUE(play_until_shown(*clip, *media));
    t_decoder* d = media->decoder_of(kvl_wptr<kvl_widget>(clip.get()));
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->get_emitter(), nullptr) << "the file's audio goes to an emitter";
    // Audio flows while the clip plays: the decoder counts it handed on.
    const int64_t before = d->get_samples_pushed();
    for (int i = 0; i < 10; ++i) {
        next_frame();
        clip->updatecliptex();
        std::this_thread::sleep_for(std::chrono::milliseconds(int(frame_ms)));
    }
    EXPECT_GT(d->get_samples_pushed(), before);
    const kvl_test::rgba px = kvl_test::texture_pixel(clip->clip_texture, 0, 0);
    EXPECT_EQ(px.a, 0) << "the layer shows nothing of a sound file";
    clip.reset();
}

TEST_F(MoviePlaybackGL, QuittingWithMoviesPlayingJoinsEveryThread)
{
    KVL_TEST_MOVIE(h264, test_movie::h264_bframes_audio);
    KVL_TEST_MOVIE(prores, test_movie::prores_mov);
    cache.reset();
    const size_t before = thread_count();
    cache = std::make_unique<kvl_globalmediacache>();
    kvl_ffmpegmedia* a = open(h264);
    kvl_ffmpegmedia* b = open(prores);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    a->preload();
    std::vector<std::pair<std::unique_ptr<kvl_clip>, kvl_ffmpegmedia*>> clips;
    for (kvl_ffmpegmedia* m : {a, a, b}) {
        clips.emplace_back(std::make_unique<kvl_clip>(), m);
        clips.back().first->setMedia(m, 1);
    }
    for (auto& [clip, media] : clips)
        ASSERT_TRUE(play_until_shown(*clip, *media));
    EXPECT_GT(thread_count(), before + 6) << "a decoder and an unpacker thread per clip";
    // The show goes as at the end of a run: clips first, then the media cache.
    clips.clear();
    cache.reset();
    EXPECT_EQ(thread_count(), before);
}

} // namespace
