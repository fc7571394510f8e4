#pragma once
// A fixture for end-to-end tests of movie media on a real GL context: the clip
// fixture with the media hooks installed as the application installs them, a
// show clock of 40 ms frames and the test program's thread count. Tests of one
// program; main thread.
#include <chrono>
#include <filesystem>
#include <functional>

#include "app/kvl_media_hooks.h"
#include "clip_gl_fixture.h"
#include "media/kvl_globalmediacache.h"
#include "show/kvl_clip.h"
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
    static void next_frame()
    {
        kvl_globalmediacache::releaseTex(kvl_texturepool::texlifetime_frame);
        ++kvl_frameclock::framecounter;
        set_frame_clock(kvl_frameclock::millis_double + frame_ms);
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
