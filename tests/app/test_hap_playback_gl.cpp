// End to end on a real GL context: HAP movies opened through the media cache's
// type detection, played by real clips through the engine's effect manager
// with the media's own conversion effects, the hooks installed as the
// application installs them. A clip held at a frame must read back as
// ffmpeg's own decode of that picture, within what DXT and YCoCg rounding
// allow, with the worker's own upload context and without it; a movie whose
// display matrix turns it must read back as ffmpeg shows it turned, at the
// shown size, on both paths; quitting with HAP clips playing must leave no
// worker thread behind.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "media/kvl_displayturn.h"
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

// A stream copy with a rotate tag must read back as the untagged movie does,
// turned on the CPU: every kind (BPTC, whose blocks cannot be rearranged, and
// HAP Q Alpha, which needs the upload context, among them) and both upload
// paths.
TEST_F(HapPlaybackGL, ATurnedMovieReadsBackAsItsUntaggedCopyTurned)
{
    using kvl_displayturn::t_turn;
    const struct {
        test_movie which;
        int rotate;
        t_turn turn; // as the rotate tag's matrix gives it
        bool without_context;
    } rows[] = {
        {test_movie::hap_dxt1, 90, t_turn::quarter_left, true},
        {test_movie::hap_alpha, 180, t_turn::half, true},
        {test_movie::hap_q_chunks4, 270, t_turn::quarter_right, true},
        {test_movie::hap_r, 90, t_turn::quarter_left, true},
        {test_movie::hap_q_alpha, 270, t_turn::quarter_right, false},
    };
    kvl_test::temp_dir folder;
    // The clip's picture held at the middle of the movie, rows bottom-up.
    const auto held_picture = [&](const fs::path& file, bool context, kvl_media_hap*& media, int& frame) {
        cache = std::make_unique<kvl_globalmediacache>();
        media = open(file, context);
        std::vector<uint8_t> picture;
        if (!media)
            return picture;
        EXPECT_EQ(media->has_upload_context(), context);
        auto clip = std::make_unique<kvl_clip>();
        clip->setMedia(media, 1);
        clip->setSpeed(0);
        clip->set_position(0.5);
        EXPECT_TRUE(play_until_shown(*clip, *media));
        frame = int(clip->getCurrentframe());
        picture = kvl_test::read_texture(clip->clip_texture, int(media->width), int(media->height));
        return picture;
    };
    for (const auto& r : rows) {
        KVL_TEST_MOVIE(coded, r.which);
        const fs::path file =
            folder.path() / (coded.stem().string() + "_" + std::to_string(r.rotate) + ".mov");
        std::string why;
        ASSERT_TRUE(kvl_test::run_ffmpeg({"-i", coded.string(), "-c", "copy", "-metadata:s:v:0",
                                          "rotate=" + std::to_string(r.rotate), file.string()},
                                         &why))
            << why;
        for (const bool context : {true, false}) {
            if (!context && !r.without_context)
                continue;
            SCOPED_TRACE(file.filename().string() + (context ? " with" : " without") + " the upload context");
            kvl_media_hap* media = nullptr;
            int coded_frame = -1, turned_frame = -1;
            const std::vector<uint8_t> untagged = held_picture(coded, context, media, coded_frame);
            ASSERT_NE(media, nullptr);
            const unsigned cw = media->width, ch = media->height;
            const std::vector<uint8_t> turned = held_picture(file, context, media, turned_frame);
            ASSERT_NE(media, nullptr);
            unsigned sw = 0, sh = 0;
            kvl_displayturn::shown_size(r.turn, cw, ch, sw, sh);
            ASSERT_EQ(media->width, sw);
            ASSERT_EQ(media->height, sh);
            ASSERT_EQ(turned_frame, coded_frame);
            ASSERT_EQ(untagged.size(), size_t(cw) * ch * 4);
            ASSERT_EQ(turned.size(), untagged.size());
            // Both bottom-up: the copy walks them from their top rows.
            std::vector<uint8_t> want(turned.size());
            const ptrdiff_t coded_row = ptrdiff_t(cw) * 4, shown_row = ptrdiff_t(sw) * 4;
            kvl_displayturn::turn_plane(untagged.data() + (ch - 1) * coded_row, -coded_row, cw, ch, 4, r.turn,
                                        want.data() + (sh - 1) * shown_row, -shown_row);
            size_t far = 0;
            for (size_t i = 0; i < want.size(); ++i)
                far += std::abs(int(want[i]) - int(turned[i])) > 2;
            EXPECT_EQ(far, 0u) << "channels away from the untagged picture turned";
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
