// Reading a 1920 x 1080 RGBA framebuffer back to the CPU: the framebuffer
// grabber (draw into its own target, read through the pixel-pack buffers, copy
// out as RGBA) and its pixel-pack reader alone, against a plain glReadPixels
// into client memory. Needs a display (run under xvfb-run).
#include <benchmark/benchmark.h>

#include <algorithm>

#include <GL/glew.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_work.h"
#include "bench_gl_pool.h"
#include "media/kvl_globalmediacache.h"
#include "utils/kvl_fbo.h"
#include "utils/kvl_glstate.h"

// The GL driver and the toolkit keep allocations for the life of the process;
// in a sanitizer build they are not this program's leaks. Weak, so another
// benchmark file may say the same.
extern "C" __attribute__((weak)) const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr size_t kBytes = size_t(kWidth) * kHeight * 4;

// The source's byte i (RGBA).
uint8_t source_byte(size_t i)
{
    return uint8_t(i * 2654435761u >> 24);
}

// The middle pixel of a BGRA read-back is the source's there: the read took
// the picture, not what the memory held before.
bool holds_source_bgra(const std::vector<uint8_t>& dst)
{
    const size_t at = (size_t(kHeight / 2) * kWidth + kWidth / 2) * 4;
    return dst[at] == source_byte(at + 2) && dst[at + 1] == source_byte(at + 1) && dst[at + 2] == source_byte(at) &&
           dst[at + 3] == source_byte(at + 3);
}

// The source framebuffer for the whole run, made on first use in the run's GL
// context.
class bench_gl {
public:
    static bench_gl& get()
    {
        static bench_gl g;
        return g;
    }

    bool ok() const { return m_ok; }
    GLuint source_texture() const { return m_source_tex; }
    FramebufferObject& source() { return *m_source; }

private:
    bench_gl()
    {
        if (!kvl_bench::gl_with_pool())
            return;

        glEnableClientState(GL_VERTEX_ARRAY); // as the engine keeps it

        // A source with content, so nothing can be skipped as blank.
        std::vector<uint8_t> px(kBytes);
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = source_byte(i);
        glGenTextures(1, &m_source_tex);
        glBindTexture(GL_TEXTURE_2D, m_source_tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        m_source = std::make_unique<FramebufferObject>();
        m_source->AttachTexture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, m_source_tex, 0, 0);
        m_ok = glGetError() == GL_NO_ERROR;
    }

    bool m_ok = false;
    std::unique_ptr<FramebufferObject> m_source;
    GLuint m_source_tex = 0;
};

bool have_gl(benchmark::State& state)
{
    if (bench_gl::get().ok())
        return true;
    state.SkipWithError("no GL context: run under xvfb-run with a display");
    return false;
}

// Baseline: a synchronous read into client memory.
void BM_PlainReadPixels(benchmark::State& state)
{
    if (!have_gl(state))
        return;
    bench_gl& gl = bench_gl::get();
    std::vector<uint8_t> dst(kBytes);
    gl.source().Bind();
    for (auto _ : state) {
        glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, dst.data());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    gl.source().Unbind();
    if (!kvl_bench::work_done(state, holds_source_bgra(dst), "glReadPixels did not read the source"))
        return;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_PlainReadPixels)->Unit(benchmark::kMillisecond);

// The two pixel-pack buffers alone: read, map the previous read, copy out.
void BM_PboReader(benchmark::State& state)
{
    if (!have_gl(state))
        return;
    bench_gl& gl = bench_gl::get();
    std::vector<uint8_t> dst(kBytes);
    kvl_glpbograbber reader;
    reader.init(wxSize(kWidth, kHeight), GL_BGRA);
    gl.source().Bind();
    for (auto _ : state) {
        const unsigned char* p = reader.bind_read_map();
        if (p)
            std::memcpy(dst.data(), p, kBytes);
        reader.unmap_unbind();
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    // The reader hands back the read of the frame before: two frames more,
    // outside the clock, whatever the iterations were.
    for (int i = 0; i < 2; ++i) {
        std::fill(dst.begin(), dst.end(), 0);
        if (const unsigned char* p = reader.bind_read_map())
            std::memcpy(dst.data(), p, kBytes);
        reader.unmap_unbind();
    }
    gl.source().Unbind();
    if (!kvl_bench::work_done(state, holds_source_bgra(dst), "the pixel-pack reader did not read the source"))
        return;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_PboReader)->Unit(benchmark::kMillisecond);

// One pixel-grabber frame: draw the source into the grabber's target, read it
// back one frame behind, copy out as RGBA, give the target back to the pool.
void BM_FramebufferGrabber(benchmark::State& state)
{
    if (!have_gl(state))
        return;
    bench_gl& gl = bench_gl::get();
    std::vector<uint8_t> dst(kBytes);
    kvl_framebuffer_grabber grabber;
    grabber.init(wxSize(kWidth, kHeight));
    kvl_glViewport(0, 0, 64, 64);
    for (auto _ : state) {
        glBindTexture(GL_TEXTURE_2D, gl.source_texture());
        grabber.grab_1(wxRealPoint(0, 0), wxRealPoint(1, 1));
        glBindTexture(GL_TEXTURE_2D, 0);
        grabber.grab_2(dst.data());
        kvl_globalmediacache::releaseTex(kvl_globalmediacache::texlifetime_frame);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    // One frame behind, like the reader: two frames more, outside the clock.
    for (int i = 0; i < 2; ++i) {
        std::fill(dst.begin(), dst.end(), 0);
        glBindTexture(GL_TEXTURE_2D, gl.source_texture());
        grabber.grab_1(wxRealPoint(0, 0), wxRealPoint(1, 1));
        glBindTexture(GL_TEXTURE_2D, 0);
        grabber.grab_2(dst.data());
        kvl_globalmediacache::releaseTex(kvl_globalmediacache::texlifetime_frame);
    }
    if (!kvl_bench::work_done(state, std::any_of(dst.begin(), dst.end(), [](uint8_t b) { return b != 0; }),
                              "the grabber copied out no picture"))
        return;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_FramebufferGrabber)->Unit(benchmark::kMillisecond);

} // namespace
