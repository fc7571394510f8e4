// The PNG screenshot's read-back of a 1920 x 1080 result (the texture's level 0
// as BGR rows into a buffer of the large-buffer heap) against glReadPixels of
// the same image in the same format from a framebuffer, the plain way to get
// it; and the whole screenshot write, read-back and PNG file, for scale. Needs
// a display (run under xvfb-run).
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench_gl_pool.h"
#include "bench_goal.h"
#include "render/kvl_render_sinks.h"
#include "utils/kvl_fbo.h"

extern "C" __attribute__((weak)) const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// The result for the whole run: a texture with content, so nothing can be
// skipped as blank, attached to a framebuffer for the baseline.
class screenshot_source {
public:
    static screenshot_source& get()
    {
        static screenshot_source s;
        return s;
    }
    bool ok() const { return m_ok; }
    GLuint texture() const { return m_tex; }
    FramebufferObject& framebuffer() { return *m_fbo; }

private:
    screenshot_source()
    {
        if (!kvl_bench::gl_with_pool())
            return;
        std::vector<uint8_t> px(size_t(kWidth) * kHeight * 4);
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = uint8_t(i * 2654435761u >> 24);
        glGenTextures(1, &m_tex);
        glBindTexture(GL_TEXTURE_2D, m_tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        m_fbo = std::make_unique<FramebufferObject>();
        m_fbo->AttachTexture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, m_tex, 0, 0);
        m_ok = glGetError() == GL_NO_ERROR;
    }

    bool m_ok = false;
    GLuint m_tex = 0;
    std::unique_ptr<FramebufferObject> m_fbo;
};

bool have_gl(benchmark::State& state)
{
    if (screenshot_source::get().ok())
        return true;
    state.SkipWithError("no GL context: run under xvfb-run with a display");
    return false;
}

constexpr int64_t image_bytes()
{
    return int64_t(kWidth) * kHeight * 3;
}

constexpr double readback_goal = 1.5;

// Baseline: the same image, the same format and packing, read from a framebuffer.
void read_pixels(std::vector<uint8_t>& dst)
{
    screenshot_source& s = screenshot_source::get();
    s.framebuffer().Bind();
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, kWidth, kHeight, GL_BGR, GL_UNSIGNED_BYTE, dst.data());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
    s.framebuffer().Unbind();
}

void BM_ReadPixelsOfTheResult(benchmark::State& state)
{
    if (!have_gl(state))
        return;
    std::vector<uint8_t> dst(kvl_bgr_row_pitch(kWidth) * kHeight);
    for (auto _ : state)
        read_pixels(dst);
    state.SetBytesProcessed(state.iterations() * image_bytes());
}
BENCHMARK(BM_ReadPixelsOfTheResult)->Unit(benchmark::kMillisecond);

// The screenshot's read-back: goal at most 1.5 times the baseline.
void BM_ScreenshotReadback(benchmark::State& state)
{
    if (!have_gl(state))
        return;
    const GLuint t = screenshot_source::get().texture();
    std::vector<uint8_t> dst(kvl_bgr_row_pitch(kWidth) * kHeight);
    kvl_bench::paired_timer timer(state);
    for (auto _ : state) {
        timer.baseline([&] { read_pixels(dst); });
        timer.measured([&] {
            kvl_bgr_readback read = kvl_read_texture_bgr(t);
            benchmark::DoNotOptimize(read.pixels.get());
            benchmark::ClobberMemory();
        });
    }
    kvl_bench::report_goal(state, timer.ratio(), readback_goal, kvl_bench::goal_kind::at_most);
    state.SetBytesProcessed(state.iterations() * image_bytes());
}
BENCHMARK(BM_ScreenshotReadback)->Unit(benchmark::kMillisecond)->UseManualTime();

// The whole screenshot, read-back and PNG file; no goal (the encoder dominates).
void BM_ScreenshotPngFile(benchmark::State& state)
{
    if (!have_gl(state))
        return;
    const GLuint t = screenshot_source::get().texture();
    char dir[] = "/tmp/kvl-bench-shot-XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = std::string(dir) + "/shot.png";
    for (auto _ : state) {
        wxRect crop(0, 0, 0, 0);
        benchmark::DoNotOptimize(kvl_write_screenshot_png_from_texture(t, crop, wxString::FromUTF8(path)));
    }
    unlink(path.c_str());
    rmdir(dir);
}
BENCHMARK(BM_ScreenshotPngFile)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
