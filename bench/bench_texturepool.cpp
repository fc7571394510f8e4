// One frame's 64 textures of mixed render-size descriptions: handed out by the
// texture pool and given back, against making and deleting the same textures
// with GL directly (the baseline, measured in the same run). The pool should
// be at least ten times faster: a steady frame allocates no GL storage. Needs
// a display (run under xvfb-run).
#include <benchmark/benchmark.h>

#include <algorithm>

#include <GL/glew.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench_gl_pool.h"
#include "bench_goal.h"
#include "bench_work.h"
#include "media/kvl_globalmediacache.h"
#include "utils/kvl_fbo.h"

extern "C" __attribute__((weak)) const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace {

using pool = kvl_globalmediacache;

struct t_desc {
    uint32_t w, h;
    pool::compressiontype compression;
    uint32_t format;
};

// What a frame of a show asks for: render-size passes and tracks, previews,
// half-size blurs, compressed media frames.
const std::array<t_desc, 8> kinds = {{{1920, 1080, pool::compression_raw, GL_RGBA8},
                                      {1920, 1080, pool::compression_raw, GL_BGRA},
                                      {1280, 720, pool::compression_raw, GL_RGBA8},
                                      {960, 540, pool::compression_raw, GL_RGBA8},
                                      {320, 240, pool::compression_raw, GL_RGBA8},
                                      {1920, 1080, pool::compression_dxt5, GL_RGBA8},
                                      {1920, 1080, pool::compression_dxt1, GL_RGBA8},
                                      {640, 360, pool::compression_raw, GL_RGB}}};
constexpr int kTextures = 64;

bool have_gl(benchmark::State& state)
{
    if (kvl_bench::gl_with_pool())
        return true;
    state.SkipWithError("no GL context: run under xvfb-run with a display");
    return false;
}

// The pool against GL: how many times faster, at least.
constexpr double speedup_goal = 10.0;

// Baseline: every texture made with its storage and deleted again.
void make_and_delete(std::vector<GLuint>& names)
{
    {
        glGenTextures(kTextures, names.data());
        for (int i = 0; i < kTextures; ++i) {
            const t_desc& d = kinds[size_t(i) % kinds.size()];
            glBindTexture(GL_TEXTURE_2D, names[size_t(i)]);
            if (d.compression == pool::compression_raw) {
                const GLint storage = d.format == GL_RGB ? GL_RGB : GL_RGBA;
                glTexImage2D(GL_TEXTURE_2D, 0, storage, GLsizei(d.w), GLsizei(d.h), 0, GL_RGBA,
                             GL_UNSIGNED_BYTE, nullptr);
            } else {
                const GLenum f = d.compression == pool::compression_dxt1 ? GL_COMPRESSED_RGB_S3TC_DXT1_EXT
                                                                         : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
                glCompressedTexImage2D(GL_TEXTURE_2D, 0, f, GLsizei(d.w), GLsizei(d.h), 0,
                                       GLsizei(mesa_compressed_texture_size(int(d.w), int(d.h), 1, f)),
                                       nullptr);
            }
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(kTextures, names.data());
        glFinish();
    }
}

void BM_GlTexturesMadeAndDeleted(benchmark::State& state)
{
    if (!have_gl(state))
        return;
    std::vector<GLuint> names(kTextures);
    for (auto _ : state)
        make_and_delete(names);
    if (!kvl_bench::work_done(state, names.back() != 0 && glGetError() == GL_NO_ERROR, "GL made no texture"))
        return;
    state.SetItemsProcessed(int64_t(state.iterations()) * kTextures);
}
BENCHMARK(BM_GlTexturesMadeAndDeleted)->Unit(benchmark::kMicrosecond);

// The pool: after the first frame every request finds a free texture.
void BM_PoolTexturesGivenAndReleased(benchmark::State& state)
{
    if (!have_gl(state))
        return;
    std::vector<GLuint> names(kTextures), made(kTextures);
    kvl_bench::paired_timer timer(state);
    for (auto _ : state) {
        timer.baseline([&] { make_and_delete(made); });
        timer.measured([&] {
            for (int i = 0; i < kTextures; ++i) {
                const t_desc& d = kinds[size_t(i) % kinds.size()];
                names[size_t(i)] = pool::giveTexture(d.w, d.h, pool::texlifetime_frame, d.compression, d.format);
            }
            for (GLuint& n : names)
                pool::release_texture(&n);
            glFinish();
        });
    }
    // One frame more: the pool gave a texture for every request.
    for (int i = 0; i < kTextures; ++i) {
        const t_desc& d = kinds[size_t(i) % kinds.size()];
        names[size_t(i)] = pool::giveTexture(d.w, d.h, pool::texlifetime_frame, d.compression, d.format);
    }
    const bool given = std::all_of(names.begin(), names.end(), [](GLuint n) { return n != 0; });
    for (GLuint& n : names)
        pool::release_texture(&n);
    pool::purge_freetextures();
    if (!kvl_bench::work_done(state, given, "the pool gave no texture") ||
        !kvl_bench::work_done(state, made.back() != 0 && glGetError() == GL_NO_ERROR, "GL made no texture"))
        return;
    const double speedup = timer.measured_seconds() > 0 ? timer.baseline_seconds() / timer.measured_seconds() : 0;
    kvl_bench::report_goal(state, speedup, speedup_goal, kvl_bench::goal_kind::at_least);
    state.SetItemsProcessed(int64_t(state.iterations()) * kTextures);
}
// A fixed count: each iteration also makes and deletes the baseline's textures,
// which take far longer than the pool's step the iteration is timed by.
BENCHMARK(BM_PoolTexturesGivenAndReleased)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(300);

} // namespace
