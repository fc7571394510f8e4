// Compositing 8 layers of 1920 x 1080 into a track texture, against its
// baseline in the same run: 8 plain full-screen textured quads drawn into a
// target of the same size with the fixed-function pipeline. The goal is that
// the track's generated program is no slower than the plain quads.
#include <GL/glew.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench_gl_pool.h"
#include "bench_goal.h"
#include "bench_show.h"
#include "bench_work.h"
#include "media/kvl_globalmediacache.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_layermanager.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_fbo.h"
#include "utils/kvl_gldraw.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

constexpr int kW = 1920, kH = 1080, kLayers = 8;

// GL, a pool, a registry and one track of 8 layers for the whole run.
class bench_track {
public:
    static bench_track& get()
    {
        static bench_track b;
        return b;
    }
    bool ok() const { return m_ok; }
    kvl_track& track() { return *m_manager->getTrack(0); }
    const std::vector<GLuint>& textures() const { return m_pictures.textures; }

private:
    bench_track()
    {
        if (!kvl_bench::gl_with_pool())
            return;
        if (kvl_layermanager::getCurrentSessionLayerCount() < kLayers)
            return;
        // The settings live as long as the run: the passes read the render size.
        m_cfg = kvl_bench::render_settings(1, kW, kH);
        m_tr_before = kvl_widget::tr;
        m_manager = std::make_unique<kvl_trackmanager>();
        for (int i = 0; i < kLayers; ++i) {
            kvl_clip& clip = m_pictures.add(kW, kH, 128, wxString::Format("layer%d", i));
            clip.clip_texture = m_pictures.textures.back();
            track().addLayer(kvl_wptr<kvl_clip>(&clip), i);
            track().getLayer(unsigned(i))->getChild("Opacity")->setValue(0.5f);
        }
        m_ok = glGetError() == GL_NO_ERROR;
    }
    ~bench_track()
    {
        m_manager.reset(); // its layers leave the clips while those still exist
        kvl_widget::tr = m_tr_before;
        m_pictures.clear();
    }

    bool m_ok = false;
    std::unique_ptr<kvl_singleton_ref<kvl_config>> m_cfg;
    kvl_bench::registry_scope m_registry;
    kvl_bench::picture_clips m_pictures;
    kvl_trackmanager* m_tr_before = nullptr;
    std::unique_ptr<kvl_trackmanager> m_manager;
};

bool have_track(benchmark::State& state)
{
    // Every run starts in the shared context with the engine's state, at the
    // render size of these passes (a show opened by an earlier benchmark sets
    // its own in the run's configuration).
    if (bench_track::get().ok() && kvl_bench::gl_with_pool()) {
        kvl_bench::render_settings(1, kW, kH);
        return true;
    }
    state.SkipWithError("no GL context or fewer than 8 layer slots: run under xvfb-run with a display");
    return false;
}

constexpr double composite_goal = 1.0;

// Baseline: 8 blended full-screen textured quads into a pool texture of the
// size; the middle pixel it drew when asked.
std::array<uint8_t, 4> plain_quads(FramebufferObject& fbo, bool read_back = false)
{
    const GLuint target = kvl_texturepool::give(kW, kH, kvl_texturepool::texlifetime_frame,
                                                kvl_texturepool::compression_raw, GL_RGBA8);
    if (read_back)
        kvl_bench::clear_texture(fbo, target);
    kvl_bench::draw_quads_into(fbo, target, kW, kH, bench_track::get().textures(), true);
    const std::array<uint8_t, 4> px = read_back ? kvl_bench::middle_pixel(fbo, target, kW, kH)
                                                : std::array<uint8_t, 4>{};
    kvl_globalmediacache::releaseTex(kvl_texturepool::texlifetime_frame);
    return px;
}

// The layers' grey (128) shows through: a pass that drew nothing leaves the
// cleared black.
bool shows_the_layers(const std::array<uint8_t, 4>& px)
{
    return px[0] >= 64 && px[1] >= 64 && px[2] >= 64;
}

void BM_PlainQuadsIntoTarget(benchmark::State& state)
{
    if (!have_track(state))
        return;
    FramebufferObject fbo;
    if (!kvl_bench::work_done(state, shows_the_layers(plain_quads(fbo, true)), "the quads drew no layer"))
        return;
    for (auto _ : state)
        plain_quads(fbo);
    state.SetItemsProcessed(int64_t(state.iterations()) * kLayers);
}
BENCHMARK(BM_PlainQuadsIntoTarget)->Unit(benchmark::kMillisecond);

// The track's pass over the same 8 layers (its program built once, before).
void BM_TrackCompositesEightLayers(benchmark::State& state)
{
    if (!have_track(state))
        return;
    kvl_track& t = bench_track::get().track();
    FramebufferObject fbo;
    t.updatetracktexture();
    glFinish();
    const bool composited = shows_the_layers(kvl_bench::middle_pixel(fbo, t.getTextureHandle(), kW, kH));
    kvl_globalmediacache::releaseTex(kvl_texturepool::texlifetime_frame);
    if (!kvl_bench::work_done(state, composited, "the track's pass drew no layer") ||
        !kvl_bench::work_done(state, shows_the_layers(plain_quads(fbo, true)), "the baseline's quads drew no layer"))
        return;
    kvl_bench::paired_timer timer(state);
    for (auto _ : state) {
        timer.baseline([&] { plain_quads(fbo); });
        timer.measured([&] {
            t.updatetracktexture();
            glFinish();
            kvl_globalmediacache::releaseTex(kvl_texturepool::texlifetime_frame);
        });
    }
    kvl_bench::report_goal(state, timer.ratio(), composite_goal, kvl_bench::goal_kind::at_most);
    state.SetItemsProcessed(int64_t(state.iterations()) * kLayers);
}
BENCHMARK(BM_TrackCompositesEightLayers)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
