// 64 Art-Net grabbers of 170 x 1 pixels (one LED strip of a universe each)
// over a 170 x 64 mix, one frame of each: the read-back, the colour
// correction, the byte array and its queueing on the DMX handler, against one
// plain glReadPixels of the same 170 x 64 region in the same iteration. Goal:
// at most 10 times the plain read. The floor beside it: the 64 read-backs
// alone (one framebuffer grabber each), which every grabber frame includes.
// Needs a display (run under xvfb-run).
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <chrono>
#include <memory>
#include <vector>

#include "bench_gl_pool.h"
#include "bench_goal.h"
#include "bench_work.h"
#include "bench_keystone_owners.h"
#include "bench_show.h"
#include "io/kvl_iodmx.h"
#include "mapping/kvl_keystone2.h"
#include "mapping/kvl_keystone2grabber_artnet.h"
#include "mapping/kvl_keystone2pivot.h"
#include "media/kvl_globalmediacache.h"
#include "render/kvl_render.h"
#include "utils/kvl_fbo.h"

// A 170 x 64 texture of known bytes serves as the mix that all three timed parts of an iteration
// read. The rig builds it together with the renderer, the DMX handler and a keystone manager
// holding 64 one-row grabbers, and publishes the first two through kvl_widget's static pointers.
// Each iteration times a grabber frame, then the plain read, then the bare read-backs; the last is
// kept on a clock of its own. Checks on the queue and on a pixel come before the goal is reported.
extern "C" __attribute__((weak)) const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace {

constexpr int kStrip = 170;
constexpr int kStrips = 64;
constexpr double kGoal = 10.0;

// When the pool is missing the constructor returns early: ok stays false and the pointers stay
// null, which the destructor allows for.
class grabber_rig {
public:
    grabber_rig()
    {
        if (!kvl_bench::gl_with_pool())
            return;
        m_cfg = kvl_bench::render_settings(1, kStrip, kStrips);
        std::vector<uint8_t> px(size_t(kStrip) * kStrips * 4);
        // Bits 24 to 31 of the product, so neighbouring bytes differ: i = 0 gives 0, i = 1 gives
        // 158, i = 2 gives 60.
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = uint8_t(i * 2654435761u >> 24);
        glGenTextures(1, &source);
        glBindTexture(GL_TEXTURE_2D, source);
        // GL's default minifying filter expects mipmaps; with level 0 alone the texture would be
        // incomplete and could not be sampled.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kStrip, kStrips, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        fbo = std::make_unique<FramebufferObject>();
        fbo->AttachTexture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, source, 0, 0);
        FramebufferObject::Disable();

        render = std::make_unique<kvl_render>();
        // The renderer only borrows the texture: the destructor sets this back to 0 and deletes
        // the texture itself.
        render->uncorrected_result = source;
        kvl_widget::rm = render.get();
        dmx = std::make_unique<kvl_iodmx>();
        kvl_widget::io_dmx = dmx.get();
        manager = std::make_unique<kvl_keystone2>();
        manager->clear_elements();
        for (int i = 0; i < kStrips; ++i) {
            auto* g = kvl_keystone2element::adopt<kvl_keystone2grabber_artnet>();
            g->init();
            g->init_with_size(wxSize(kStrip, 1));
            g->universe = i;
            g->set_translation_xy(0, 0);
            // Corners as fractions of the mix: strip 3 runs from y = 3/64 to 4/64, exactly one of
            // the 64 rows.
            g->pivots[0]->set_translation_xy(0, float(i) / kStrips);
            g->pivots[3]->set_translation_xy(1, float(i + 1) / kStrips);
            g->sync_to_square();
            manager->elements.push_back(kvl_wptr<kvl_keystone2element>(g));
        }
        ok = glGetError() == GL_NO_ERROR;
    }
    ~grabber_rig()
    {
        // The manager goes first, while the renderer and the handler that the static pointers name
        // still exist; those pointers are cleared before their objects are freed.
        manager.reset();
        if (render)
            render->uncorrected_result = 0;
        kvl_widget::io_dmx = nullptr;
        kvl_widget::rm = nullptr;
        dmx.reset();
        render.reset();
        fbo.reset();
        if (source)
            glDeleteTextures(1, &source);
    }

    bool ok = false;
    GLuint source = 0;
    // Declared ahead of the other owning members, so the settings are destroyed after them.
    std::unique_ptr<kvl_singleton_ref<kvl_config>> m_cfg;
    kvl_bench::keystone_owners_kept owners;
    kvl_bench::registry_scope registry;
    std::unique_ptr<FramebufferObject> fbo;
    std::unique_ptr<kvl_render> render;
    std::unique_ptr<kvl_iodmx> dmx;
    std::unique_ptr<kvl_keystone2> manager;
};

void BM_ArtnetGrabbers64x170VsReadPixels(benchmark::State& state)
{
    grabber_rig rig;
    if (!rig.ok) {
        state.SkipWithError("no GL context: run under xvfb-run with a display");
        return;
    }
    kvl_bench::paired_timer timer(state);
    std::vector<uint8_t> plain(size_t(kStrip) * kStrips * 4);
    std::vector<std::unique_ptr<kvl_framebuffer_grabber>> readers;
    for (int i = 0; i < kStrips; ++i) {
        readers.push_back(std::make_unique<kvl_framebuffer_grabber>());
        readers.back()->init(wxSize(kStrip, 1));
    }
    std::vector<uint8_t> strip(size_t(kStrip) * 4);
    double floor_seconds = 0;
    for (auto _ : state) {
        timer.measured([&] {
            kvl_widget::millis += 20;
            rig.manager->before_render_frame();
            rig.dmx->artnet_on_frame_end();
            kvl_globalmediacache::releaseTex(kvl_globalmediacache::texlifetime_frame);
        });
        timer.baseline([&] {
            rig.fbo->Bind();
            // A row is 170 * 4 = 680 bytes, a multiple of GL's default pack alignment of 4, so the
            // rows fill the vector without padding.
            glReadPixels(0, 0, kStrip, kStrips, GL_RGBA, GL_UNSIGNED_BYTE, plain.data());
            FramebufferObject::Disable();
            benchmark::DoNotOptimize(plain.data());
        });
        // Timed by hand, since paired_timer sums only two steps; this time stays out of the
        // iteration's reported time.
        const auto t0 = std::chrono::steady_clock::now();
        glBindTexture(GL_TEXTURE_2D, rig.source);
        for (int i = 0; i < kStrips; ++i) {
            readers[size_t(i)]->grab_1(wxRealPoint(0, double(i) / kStrips), wxRealPoint(1, double(i + 1) / kStrips));
            readers[size_t(i)]->grab_2(strip.data());
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        kvl_globalmediacache::releaseTex(kvl_globalmediacache::texlifetime_frame);
        floor_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    readers.clear();
    // One frame more, outside the clock: every grabber queues its strip (the
    // read-back of the frames before), and the plain read took the mix.
    kvl_widget::millis += 20;
    rig.manager->before_render_frame();
    const size_t queued = rig.dmx->artnet_queued();
    rig.dmx->artnet_on_frame_end();
    kvl_globalmediacache::releaseTex(kvl_globalmediacache::texlifetime_frame);
    // Byte 21760 is the red of row 32's first pixel; the pattern puts 107 there, which the
    // zero-filled vector could not match without a read.
    const size_t middle = plain.size() / 2;
    if (!kvl_bench::work_done(state, queued >= size_t(kStrips), "the grabbers queued fewer arrays than strips") ||
        !kvl_bench::work_done(state, plain[middle] == uint8_t(middle * 2654435761u >> 24),
                              "glReadPixels did not read the mix"))
        return;
    // Both ratios share one baseline, so they compare directly: a ratio of 8 over a floor of 6
    // leaves 2 for everything besides the read-backs.
    const double floor_ratio = timer.baseline_seconds() > 0 ? floor_seconds / timer.baseline_seconds() : 0;
    kvl_bench::report_goal(state, timer.ratio(), kGoal, kvl_bench::goal_kind::at_most, floor_ratio);
}
// Manual time makes the reported time that of the measured step alone, without the baseline and
// the floor.
BENCHMARK(BM_ArtnetGrabbers64x170VsReadPixels)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
