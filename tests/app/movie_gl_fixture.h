#pragma once
// A fixture for end-to-end tests of media played by clips on a real GL
// context (movies, pictures, documents): the clip fixture with the media hooks
// installed as the application installs them, a show clock of 40 ms frames (or
// any step), the test program's thread count and a comparison with ffmpeg's
// own decode. Tests of one
// program; main thread.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/kvl_media_hooks.h"
#include "clip_gl_fixture.h"
#include "media/kvl_globalmediacache.h"
#include "show/kvl_clip.h"
#include "support/kvl_test_movies.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_frameclock.h"

namespace kvl_test {

class movie_gl_fixture : public clip_gl_fixture {
protected:
    static constexpr double frame_ms = 40.0;

    void SetUp() override
    {
        clip_gl_fixture::SetUp();
        if (gl)
            kvl_install_media_hooks();
    }
    void TearDown() override
    {
        if (!gl)
            return;
        effects.reset();
        cache.reset();
        kvl_clear_media_hooks();
        clip_gl_fixture::TearDown();
    }

    static size_t thread_count()
    {
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
            ++n;
        return n;
    }
    static void next_frame(double ms = frame_ms)
    {
        kvl_globalmediacache::releaseTex(kvl_texturepool::texlifetime_frame);
        ++kvl_frameclock::framecounter;
        set_frame_clock(kvl_frameclock::millis_double + ms);
    }
    // How a w x h BGRA texture differs from ffmpeg's own decode of `file`'s
    // frame `shown`: the mean difference per channel, the channels differing
    // by more than `far_above` and the pixels that are not opaque.
    struct t_difference {
        double mean = 0.0;
        size_t far = 0;
        size_t not_opaque = 0;
    };
    static t_difference differ_from_ffmpeg(const std::filesystem::path& file, int shown, unsigned texture, int w,
                                           int h, int far_above)
    {
        t_difference d;
        std::vector<unsigned char> ref;
        std::string why;
        EXPECT_TRUE(ffmpeg_decode_bgra(file, shown + 1, ref, &why)) << why;
        const std::vector<uint8_t> got = read_texture(texture, w, h);
        const size_t picture_size = size_t(w) * size_t(h) * 4;
        EXPECT_EQ(ref.size(), picture_size * size_t(shown + 1));
        EXPECT_EQ(got.size(), picture_size);
        if (ref.size() != picture_size * size_t(shown + 1) || got.size() != picture_size) {
            d.mean = 255.0;
            return d;
        }
        const unsigned char* picture = ref.data() + picture_size * size_t(shown);
        // The texture's rows are bottom-up, ffmpeg's top-down; BGRA against RGBA.
        double sum = 0.0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* g = &got[(size_t(h - 1 - y) * size_t(w) + size_t(x)) * 4];
                const unsigned char* r = &picture[(size_t(y) * size_t(w) + size_t(x)) * 4];
                for (const int c : {std::abs(int(g[0]) - r[2]), std::abs(int(g[1]) - r[1]),
                                    std::abs(int(g[2]) - r[0])}) {
                    sum += c;
                    d.far += c > far_above;
                }
                d.not_opaque += g[3] != 255;
            }
        d.mean = sum / (double(w) * h * 3);
        return d;
    }

    // Frames of the show until `ready` holds and `more` frames have passed.
    bool play_until(kvl_clip& clip, const std::function<bool()>& ready, int more)
    {
        int after = -1;
        return wait_until(
            [&] {
                next_frame();
                clip.updatecliptex();
                cache->on_frame_end_globalmediacache();
                if (after < 0 && ready())
                    after = 0;
                return after >= 0 && ++after > more;
            },
            std::chrono::seconds(20));
    }
};

} // namespace kvl_test
