// End to end on a real GL context: HAP movies opened through the media cache's
// type detection, played by real clips through the engine's effect manager
// with the media's own conversion effects, the hooks installed as the
// application installs them. A clip held at a frame must read back as
// ffmpeg's own decode of that picture, within what DXT and YCoCg rounding
// allow, with the worker's own upload context and without it; quitting with
// HAP clips playing must leave no worker thread behind.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "media/kvl_globalmediacache.h"
#include "media/kvl_hapthreadpool.h"
#include "media/kvl_media_hap.h"
#include "movie_gl_fixture.h"
#include "render/kvl_effectmanager.h"
#include "show/kvl_clip.h"
#include "support/kvl_test_movies.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kvl_test::test_movie;

class HapPlaybackGL : public kvl_test::movie_gl_fixture {
protected:
    void TearDown() override
    {
        movie_gl_fixture::TearDown();
        kvl_media_hap::use_separate_upload_context = true;
    }
    kvl_media_hap* open(const fs::path& file, bool upload_context)
    {
        {
            kvl_singleton_ref<kvl_config> conf;
            conf->setLong("/media/hap/", "use_separate_upload_context", upload_context ? 1 : 0);
        }
        kvl_cached_media* m = cache->openMedia(wxString::FromUTF8(file.string()), 0, 0);
        EXPECT_NE(m, nullptr) << file;
        EXPECT_EQ(m ? m->getType() : mediatype_unknown, mediatype_hap) << file;
        return dynamic_cast<kvl_media_hap*>(m);
    }
    // Frames of the show until the media has frames ready and a few more
    // frames have passed.
    bool play_until_shown(kvl_clip& clip, kvl_media_hap& media)
    {
        return play_until(
            clip, [&] { return media.ready_for_playback(kvl_wptr<kvl_widget>(&clip)); }, 4);
    }
};

TEST_F(HapPlaybackGL, AHeldFrameReadsBackAsFfmpegDecodesIt)
{
    for (test_movie which : {test_movie::hap_dxt1, test_movie::hap_alpha, test_movie::hap_q_chunks4}) {
        KVL_TEST_MOVIE(file, which);
        for (const bool context : {true, false}) {
            SCOPED_TRACE(file.string() + (context ? " with" : " without") + " the upload context");
            cache = std::make_unique<kvl_globalmediacache>();
            kvl_media_hap* media = open(file, context);
            ASSERT_NE(media, nullptr);
            EXPECT_EQ(media->has_upload_context(), context);
            auto clip = std::make_unique<kvl_clip>();
            clip->setMedia(media, 1);
            clip->setSpeed(0);
            clip->set_position(0.5);
            ASSERT_TRUE(play_until_shown(*clip, *media));
            const int shown = int(clip->getCurrentframe());
            ASSERT_GT(shown, 0) << "held away from the first frame";
            ASSERT_LT(shown, int(media->framecount));

            const int w = int(media->width), h = int(media->height);
            const t_difference diff = differ_from_ffmpeg(file, shown, clip->clip_texture, w, h, 12);
            // Both decode the same blocks: only the interpolation and the
            // YCoCg arithmetic round differently.
            EXPECT_LE(diff.mean, 1.0);
            EXPECT_LE(diff.far, size_t(w) * h * 3 / 200);
            clip.reset();
            cache.reset();
        }
    }
}

TEST_F(HapPlaybackGL, QuittingWithHapClipsPlayingJoinsEveryWorker)
{
    KVL_TEST_MOVIE(hap, test_movie::hap_dxt1);
    KVL_TEST_MOVIE(hapq, test_movie::hap_q_chunks4);
    cache.reset();
    const size_t before = thread_count();
    cache = std::make_unique<kvl_globalmediacache>();
    kvl_media_hap* a = open(hap, true);
    kvl_media_hap* b = open(hapq, true);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::vector<std::unique_ptr<kvl_clip>> clips;
    for (kvl_media_hap* m : {a, a, b}) {
        clips.push_back(std::make_unique<kvl_clip>());
        clips.back()->setMedia(m, 1);
        ASSERT_TRUE(play_until_shown(*clips.back(), *m));
    }
    EXPECT_GE(thread_count(), before + 2) << "a worker per media";
    clips.clear();
    cache.reset();
    // The chunk pool's threads stay for the run; the media's workers do not.
    EXPECT_LE(thread_count(), before + size_t(kvl_hap_decode_thread_count()));
}

} // namespace
