// The output renderer's whole pass per frame at 1920 x 1080 (two tracks of
// one layer each, no final effect, the sinks as configured by default)
// against its baseline in the same iteration: as many plain shader quads
// (bench_shader_quad.h) into a pool target of the same size as the pass makes
// full-screen passes (counted in one extra frame, with its draws, clears and
// uploads). Goal: at most 1.3 times those quads, and in steady state the pool
// makes no texture ("textures_made" stays 0: every target is recycled at the
// frame's end). The frame runs in the engine's GL state (blending on, client
// vertex arrays on), as the program's frames do. On llvmpipe the goal stands
// against a floor measured in the same iteration: the same counted passes as
// plain shader quads, each clearing its own target and sampling the one
// before, as the renderer's passes sample each other, with the counted copies
// ("floor_ratio" that floor against the quads, "to_floor" the pass against
// it). Each dependent pass is a scene of its own that the rasterizer threads
// must finish before the next can read it, where the quads into one target
// share one scene. The pass with the virtual output off (sinks:0) shows the
// sink step's share. And one plain fixed-function quad into a pool target,
// for scale.
#include <GL/glew.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <set>
#include <vector>

#include "bench_gl_count.h"
#include "bench_gl_pool.h"
#include "bench_goal.h"
#include "bench_work.h"
#include "bench_shader_quad.h"
#include "bench_show.h"
#include "media/kvl_globalmediacache.h"
#include "render/kvl_render.h"
#include "show/kvl_clip.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "support/kvl_test_media.h"
#include "utils/kvl_config.h"
#include "utils/kvl_fbo.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_gldraw.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

constexpr int kW = 1920, kH = 1080, kTracks = 2;
constexpr double pass_goal = 1.3;

// GL, a pool, a registry, two tracks and the renderer for the whole run.
class bench_output {
public:
    static bench_output& get()
    {
        static bench_output b;
        return b;
    }
    bool ok() const { return m_ok; }
    GLuint picture(int i) const { return m_pictures.textures[size_t(i)]; }

    // The services this show's objects read, while one of its benchmarks runs
    // (other benchmark files keep shows of their own).
    class use {
    public:
        explicit use(bench_output& b) : m_tr(kvl_widget::tr), m_rm(kvl_widget::rm)
        {
            kvl_widget::tr = b.m_manager.get();
            kvl_widget::rm = b.m_render.get();
        }
        ~use()
        {
            kvl_widget::tr = m_tr;
            kvl_widget::rm = m_rm;
        }
        use(const use&) = delete;
        use& operator=(const use&) = delete;

    private:
        kvl_trackmanager* m_tr;
        kvl_render* m_rm;
    };

    // One frame as the canvas runs it: the clips hold this frame's picture
    // already, the pass, then the frame's textures go back to the pool.
    void frame()
    {
        ++kvl_frameclock::framecounter;
        for (size_t i = 0; i < m_pictures.clips.size(); ++i) {
            m_pictures.clips[i]->clip_texture = m_pictures.textures[i];
            m_pictures.clips[i]->last_framecounter = kvl_frameclock::framecounter;
        }
        m_render->render();
        glFinish();
        kvl_globalmediacache::releaseTex(kvl_texturepool::texlifetime_frame);
    }

private:
    bench_output()
    {
        if (!kvl_bench::gl_with_pool())
            return;
        m_cfg = kvl_bench::render_settings(kTracks, kW, kH);
        kvl_trackmanager* tr_before = kvl_widget::tr;
        m_manager = std::make_unique<kvl_trackmanager>();
        kvl_widget::tr = m_manager.get();
        for (int i = 0; i < kTracks; ++i) {
            kvl_clip& clip = m_pictures.add(kW, kH, uint8_t(60 + 100 * i), wxString::Format("track%d", i));
            m_manager->getTrack(unsigned(i))->addLayer(kvl_wptr<kvl_clip>(&clip), 0);
            m_manager->getTrack(unsigned(i))->setWipeMode("Fade");
            m_manager->getTrack(unsigned(i))->setValue(0.5f);
        }
        m_render = std::make_unique<kvl_render>();
        kvl_widget::tr = tr_before;
        m_ok = glGetError() == GL_NO_ERROR;
    }
    ~bench_output()
    {
        m_render.reset();
        m_manager.reset(); // its layers leave the clips while those still exist
        m_pictures.clear();
    }

    bool m_ok = false;
    std::unique_ptr<kvl_singleton_ref<kvl_config>> m_cfg;
    kvl_bench::registry_scope m_registry;
    kvl_bench::picture_clips m_pictures;
    std::unique_ptr<kvl_trackmanager> m_manager;
    std::unique_ptr<kvl_render> m_render;
};

bool have_output(benchmark::State& state)
{
    // Every run starts in the shared context with the engine's state.
    if (bench_output::get().ok() && kvl_bench::gl_with_pool())
        return true;
    state.SkipWithError("no GL context: run under xvfb-run with a display");
    return false;
}

std::set<GLuint> pool_textures()
{
    std::set<GLuint> names;
    for (const auto& [name, proxy] : kvl_globalmediacache::createdtextures)
        names.insert(name);
    return names;
}

// For scale: one full-screen fixed-function textured quad into a pool texture of the size.
void BM_PlainQuadIntoOutputTarget(benchmark::State& state)
{
    if (!have_output(state))
        return;
    FramebufferObject fbo;
    const GLuint picture = bench_output::get().picture(0);
    {
        const GLuint target = kvl_texturepool::give(kW, kH, kvl_texturepool::texlifetime_frame,
                                                    kvl_texturepool::compression_raw, GL_BGRA);
        const bool drew = kvl_bench::draws_into(fbo, target, kW, kH,
                                                [&] { kvl_bench::draw_quads_into(fbo, target, kW, kH, {picture}); });
        kvl_globalmediacache::releaseTex(kvl_texturepool::texlifetime_frame);
        if (!kvl_bench::work_done(state, drew, "the quad drew nothing"))
            return;
    }
    for (auto _ : state) {
        const GLuint target = kvl_texturepool::give(kW, kH, kvl_texturepool::texlifetime_frame,
                                                    kvl_texturepool::compression_raw, GL_BGRA);
        kvl_bench::draw_quads_into(fbo, target, kW, kH, {picture});
        kvl_globalmediacache::releaseTex(kvl_texturepool::texlifetime_frame);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_PlainQuadIntoOutputTarget)->Unit(benchmark::kMillisecond);

// The renderer's pass: both tracks composite, the mix, the keystone step and,
// with the virtual output on (argument 1, the default), the sinks. Its
// program, targets and virtual output come in the warm-up frames.
void BM_OutputRenderPassTwoTracks(benchmark::State& state)
{
    if (!have_output(state))
        return;
    bench_output& b = bench_output::get();
    bench_output::use services(b);
    kvl_singleton_ref<kvl_config> cfg;
    cfg->setBool("/media/virtual/", "open", state.range(0) != 0);
    for (int i = 0; i < 3; ++i)
        b.frame();
    kvl_bench::gl_counts counts;
    {
        kvl_bench::gl_count_scope count(kW, kH);
        b.frame();
        counts = count.finish();
    }
    const int n = kvl_bench::whole_passes(counts);
    kvl_bench::shader_quads quads;
    const GLuint picture = b.picture(0);
    const std::set<GLuint> before = pool_textures();
    const int copies = int(counts.copies);
    {
        FramebufferObject fbo;
        const GLuint target = kvl_texturepool::give(kW, kH, kvl_texturepool::texlifetime_frame,
                                                    kvl_texturepool::compression_raw, GL_BGRA);
        const bool drew = kvl_bench::draws_into(fbo, target, kW, kH, [&] { quads.draw(picture, target, kW, kH, n); });
        kvl_globalmediacache::releaseTex(kvl_texturepool::texlifetime_frame);
        if (!kvl_bench::work_done(state, counts.draws > 0, "the pass drew nothing") ||
            !kvl_bench::work_done(state, drew, "the shader quads drew nothing")) {
            cfg->setBool("/media/virtual/", "open", true);
            return;
        }
    }
    kvl_bench::paired_timer timer(state);
    double floor_seconds = 0;
    for (auto _ : state) {
        timer.baseline([&] {
            const GLuint target = kvl_texturepool::give(kW, kH, kvl_texturepool::texlifetime_frame,
                                                        kvl_texturepool::compression_raw, GL_BGRA);
            quads.draw(picture, target, kW, kH, n);
            kvl_globalmediacache::releaseTex(kvl_texturepool::texlifetime_frame);
        });
        const auto t0 = std::chrono::steady_clock::now();
        {
            std::vector<GLuint> targets;
            for (int i = 0; i < n; ++i)
                targets.push_back(kvl_texturepool::give(kW, kH, kvl_texturepool::texlifetime_frame,
                                                        kvl_texturepool::compression_raw, GL_BGRA));
            quads.draw_chain(picture, targets.data(), kW, kH, n, copies);
            kvl_globalmediacache::releaseTex(kvl_texturepool::texlifetime_frame);
        }
        floor_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        timer.measured([&] { b.frame(); });
    }
    size_t made = 0;
    for (GLuint name : pool_textures())
        made += before.count(name) ? 0 : 1;
    state.counters["textures_made"] = double(made);
    kvl_bench::report_gl_counts(state, counts);
    const double floor_ratio = timer.baseline_seconds() > 0 ? floor_seconds / timer.baseline_seconds() : 0;
    state.counters["to_floor"] = floor_seconds > 0 ? timer.measured_seconds() / floor_seconds : 0;
    kvl_bench::report_goal(state, timer.ratio(), pass_goal, kvl_bench::goal_kind::at_most, floor_ratio);
    state.SetItemsProcessed(int64_t(state.iterations()));
    cfg->setBool("/media/virtual/", "open", true);
}
BENCHMARK(BM_OutputRenderPassTwoTracks)
    ->ArgName("sinks")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

} // namespace
