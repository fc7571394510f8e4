// The PNG screenshot's read-back of a 1920 x 1080 result (the texture's level 0
// as BGR rows into a buffer of the large-buffer heap) against glReadPixels of
// the same image in the same format from a framebuffer, the plain way to get
// it; and the whole screenshot write, read-back and PNG file, for scale. Needs
// a display (run under xvfb-run).
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <GL/glew.h>

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench_gl_pool.h"
#include "bench_goal.h"
#include "bench_work.h"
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

// The middle pixel of a BGR read-back is the result's there (RGBA inside).
bool holds_result(const uint8_t* bgr, size_t pitch)
{
    const size_t x = kWidth / 2, y = kHeight / 2, at = (y * kWidth + x) * 4;
    const uint8_t* p = bgr + y * pitch + x * 3;
    auto source = [](size_t i) { return uint8_t(i * 2654435761u >> 24); };
    return p[0] == source(at + 2) && p[1] == source(at + 1) && p[2] == source(at);
}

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
    if (!kvl_bench::work_done(state, holds_result(dst.data(), kvl_bgr_row_pitch(kWidth)),
                              "glReadPixels did not read the result"))
        return;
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
    const kvl_bgr_readback read = kvl_read_texture_bgr(t);
    const bool read_whole =
        read.pixels && read.w == kWidth && read.h == kHeight && holds_result(read.pixels.get(), read.pitch);
    if (!kvl_bench::work_done(state, read_whole, "the screenshot's read-back missed the result") ||
        !kvl_bench::work_done(state, holds_result(dst.data(), kvl_bgr_row_pitch(kWidth)),
                              "glReadPixels did not read the result"))
        return;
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
    int64_t written = 0;
    for (auto _ : state) {
        wxRect crop(0, 0, 0, 0);
        written += kvl_write_screenshot_png_from_texture(t, crop, wxString::FromUTF8(path)) ? 1 : 0;
    }
    struct stat st {};
    const bool file = ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
    unlink(path.c_str());
    kvl_bench::work_done(state, written == int64_t(state.iterations()) && file, "a screenshot was not written");
    rmdir(dir);
}
BENCHMARK(BM_ScreenshotPngFile)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
