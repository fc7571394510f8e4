// The output's brightness: a probe of a white or black mix (read back one probe
// late, through buffers that start as zeros), and the request queue's rule,
// whose configured length is made safe.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <memory>
#include <vector>

#include "render/kvl_luminanceprobe.h"
#include "support/kvl_test_support.h"
#include "support/kvl_test_texturepool.h"
#include "utils/kvl_config.h"
#include "utils/kvl_fbo.h"
#include "utils/kvl_singleton.h"

namespace {

constexpr float white_probe = 0.747f; // 256 * 3 * 255 / 262144

float mean(const std::vector<float>& v)
{
    double s = 0;
    for (float x : v)
        s += x;
    return float(s / double(v.size()));
}

} // namespace

TEST(LuminanceQueue, ConfiguredLengthsAreMadeSafe)
{
    struct row {
        int64_t configured;
        size_t used;
    };
    const row rows[] = {{5, 5},         {1, 1},       {0, 1},       {-1, 1},
                        {INT64_MIN, 1}, {1000, 1000}, {1001, 1000}, {INT64_MAX, 1000}};
    for (const row& r : rows)
        EXPECT_EQ(kvl_luminanceprobe::clamp_queue_length(r.configured), r.used) << r.configured;
}

TEST(LuminanceQueue, EachRequestAddsOneValueAndTheMeanCoversTheLastN)
{
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg;
    kvl_luminanceprobe probe;
    probe.luminance_requested = false;
    // Six requests at length 5: the sixth drops the first.
    std::vector<float> seen;
    for (int i = 1; i <= 6; ++i) {
        probe.output_color = glcolor(0.1f * float(i), 0.1f * float(i), 0.1f * float(i), 1);
        const float l = 0.1f * float(i); // 0.299 + 0.587 + 0.114 = 1
        seen.push_back(l);
        const float got = probe.averaged_luminance();
        EXPECT_TRUE(probe.luminance_requested) << "a request asks for the next probe";
        const std::vector<float> window(seen.size() > 5 ? seen.end() - 5 : seen.begin(), seen.end());
        EXPECT_NEAR(got, mean(window), 1e-6f) << "request " << i;
    }
    EXPECT_EQ(probe.luminance_queue.size(), 5u);

    // A length of 0 counts as 1: the answer is the last value, never NaN.
    cfg->setLong("/performance/engine/", "output_luminance_averageing_queue", 0);
    probe.output_color = glcolor(0, 0, 0, 1);
    EXPECT_EQ(probe.averaged_luminance(), 0.0f);
    EXPECT_EQ(probe.luminance_queue.size(), 1u) << "trimmed to the length at once, not one per request";
    // A negative length does not let the queue grow.
    cfg->setLong("/performance/engine/", "output_luminance_averageing_queue", -3);
    for (int i = 0; i < 10; ++i)
        probe.averaged_luminance();
    EXPECT_EQ(probe.luminance_queue.size(), 1u);
    cfg->setLong("/performance/engine/", "output_luminance_averageing_queue", 5);
}

TEST(LuminanceProbe, WhiteAndBlackMixesReadOneProbeLate)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display with GL");
    auto gl = std::make_unique<kvl_test::gl_context>(16, 16);
    if (!gl->ok())
        KVL_SKIP_OR_FAIL("needs a GL context");
    kvl_test::reset_gl_state_for_passes();
    {
        kvl_test::texture_pool pool;
        const float white[3] = {1, 1, 1}, black[3] = {0, 0, 0};
        const GLuint white_mix = kvl_test::solid_texture(32, 32, white);
        const GLuint black_mix = kvl_test::solid_texture(32, 32, black);
        kvl_luminanceprobe probe;
        FramebufferObject fbo;
        auto run = [&](GLuint mix) {
            fbo.Bind();
            fbo.AttachTexture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mix);
            probe.evaluate(fbo, mix);
            fbo.Unbind();
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            return probe.output_color;
        };
        // The first read-back is of buffers no probe filled: zeros, not garbage.
        EXPECT_EQ(run(white_mix).r, 0.0f);
        // Without a request no probe runs.
        probe.output_color = glcolor(0.5f, 0.5f, 0.5f, 1);
        EXPECT_EQ(run(white_mix).r, 0.5f);

        struct row {
            const char* what;
            GLuint mix;
            float want; // what this probe reads: the one before it
        };
        const row rows[] = {
            {"the second white probe reads the first", white_mix, white_probe},
            {"black reads the white before it", black_mix, white_probe},
            {"then the black", black_mix, 0.0f},
        };
        for (const row& r : rows) {
            SCOPED_TRACE(r.what);
            probe.output_color_1x1();
            const glcolor c = run(r.mix);
            EXPECT_NEAR(c.r, r.want, 1e-3f);
            EXPECT_EQ(c.r, c.g);
            EXPECT_EQ(c.g, c.b);
            EXPECT_EQ(c.a, 1.0f);
        }
        glDeleteTextures(1, &white_mix);
        glDeleteTextures(1, &black_mix);
        kvl_texturepool::release(&probe.probe_texture);
    }
}
