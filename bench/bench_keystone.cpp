// The keystone output pass at 1920 x 1080 through one 8 x 8 element of grade
// 64 against its baseline in the same iteration: as many plain shader quads
// (bench_shader_quad.h) into a target of the same size as the pass makes
// full-screen passes (counted in one extra frame, with its draws, clears and
// uploads). Goal: at most 1.3 times those quads. And a mesh rebuild of that
// element at grade 128 (the spline surface, the upload) against one plain
// copy quad: goal, less than one copy frame. And the pass with a black-level
// element listed, which takes the longer road (the masked result into a
// helper texture, copied into the output under the black-level elements),
// and 16 tiles, counted and timed. Measure in a build without sanitizers;
// compare figures of one run only.
// And the editor's Mapping View with 16 elements of 8 x 8 pivots at grade 32
// (the surfaces through the evaluators, in Lock and in Pivot Mode with grid
// lines and every pivot) against the output pass of the same 16 elements in
// the same iteration: goal, the view costs at most 5 such passes.
// And the two passes of the blending kinds against one plain textured quad
// into the same target (draw_quads_into), finished both: a full-frame soft
// edge multiplying the target, and the black-level pass (the copy of the
// result before black level plus one full-frame element). Goal: each at most
// 3 quads.
#include <GL/glew.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "bench_gl_count.h"
#include "bench_gl_pool.h"
#include "bench_goal.h"
#include "bench_work.h"
#include "bench_shader_quad.h"
#include "bench_show.h"
#include "mapping/kvl_keystone2.h"
#include "mapping/kvl_keystone2element.h"
#include "mapping/kvl_keystone2element_blacklevel.h"
#include "mapping/kvl_keystone2element_softedge.h"
#include "media/kvl_globalmediacache.h"
#include "mapping/kvl_keystone2pivot.h"
#include "utils/kvl_config.h"
#include "utils/kvl_fbo.h"
#include "utils/kvl_gldraw.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_singleton.h"

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr int kPivots = 8, kGrade = 64, kRebuildGrade = 128;
constexpr int kTilesPerSide = 4, kTileGrade = 32;

// An element showing a fixed texture, as the output before correction.
class picture_element : public kvl_keystone2element {
public:
    picture_element(GLuint texture_, int precision, BBOX position = BBOX(-0.5f, -0.5f, 0.5f, 0.5f),
                    BBOX uv = BBOX(0, 0, 1, 1))
        : kvl_keystone2element(position, uv, kPivots, precision, kind_element), texture(texture_)
    {
    }
    GLuint get_current_texture() override { return texture; }
    GLuint texture;
};

// GL, the settings, a picture, a target and a manager with one element, for
// one benchmark (a fixture_scope lives while it runs). Not for the whole run:
// the program has one keystone manager, and every manager's end lets go of
// all elements made (the process-wide owner set), so a manager kept past its
// benchmark would have its elements deleted under it when the next benchmark's
// editor goes, under another registry than the one its pivots are in.
class bench_keystone {
public:
    static bench_keystone& get() { return *current(); }
    class fixture_scope {
    public:
        fixture_scope() { current().reset(new bench_keystone); }
        ~fixture_scope() { current().reset(); }
        fixture_scope(const fixture_scope&) = delete;
        fixture_scope& operator=(const fixture_scope&) = delete;
    };
    bool ok() const { return m_ok; }

    // The whole correction into the target, as the renderer calls it.
    void pass()
    {
        glstatesaver state;
        glviewportrestorer viewport;
        set_projection_matrix();
        kvl_glLoadIdentity();
        kvl_glOrtho(0, 1, 0, 1, -1, 1);
        set_modelview_matrix();
        kvl_glViewport(0, 0, kW, kH);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, picture);
        manager->draw(target);
        glDisable(GL_TEXTURE_2D);
        FramebufferObject::Disable();
        glFinish();
    }

    // The matrices and viewport of the pass around `draw`, which draws into
    // the target through the fixture's framebuffer, finished.
    template <class F> void into_target(F&& draw)
    {
        glstatesaver state;
        glviewportrestorer viewport;
        kvl_bench::unit_square_matrices();
        kvl_glViewport(0, 0, kW, kH);
        draw();
        FramebufferObject::Disable();
        glFinish();
    }
    void bind_target()
    {
        fbo->Bind();
        fbo->AttachTexture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target);
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
    }

    // Baseline: the same texture as one quad into the target.
    void copy() { kvl_bench::draw_quads_into(*fbo, target, kW, kH, {picture}); }

    // Baseline of the pass: n plain shader quads of the picture into a
    // target of the output's size.
    void shader_quads(int n) { quads.draw(picture, quad_target, kW, kH, n); }
    // Whether `draw` drew into the target, or into the plain quads' target.
    template <class F> bool drew(F&& draw) { return kvl_bench::draws_into(*fbo, target, kW, kH, draw); }
    template <class F> bool quads_drew(F&& draw) { return kvl_bench::draws_into(*fbo, quad_target, kW, kH, draw); }

    // The floor of the pass: a clear and the listed elements' meshes drawn
    // with the plain quads' program, into a target of the output's size.
    void mesh_floor()
    {
        glstatesaver state;
        kvl_bench::unit_square_matrices();
        quads.draw_geometry(picture, quad_target, kW, kH, [&] {
            for (const auto& h : manager->elements)
                if (kvl_keystone2element* e = h.get())
                    e->draw_vao();
        });
    }

    // One pass, counted.
    kvl_bench::gl_counts counted_pass()
    {
        kvl_bench::gl_count_scope count(kW, kH);
        pass();
        return count.finish();
    }

    // The Mapping View's elements into the target as the editor draws them
    // on a canvas of the target's size (17 units wide): the unit square at
    // the output's aspect, two thirds of the canvas high, blending on.
    void mapping_view()
    {
        glstatesaver state;
        glviewportrestorer viewport;
        const int64_t canvas_width = kvl_widget::breite;
        kvl_widget::breite = kW;
        fbo->Bind();
        fbo->AttachTexture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target);
        const float units_high = 17.0f * kH / kW, a = float(kH) / kW;
        const float s = units_high * 2 / 3 / a;
        set_projection_matrix();
        kvl_glLoadIdentity();
        kvl_glOrtho(0, 17, 0, units_high, -1, 1);
        set_modelview_matrix();
        kvl_glLoadIdentity();
        kvl_glTranslated((17 - s) / 2, units_high / 6, 0);
        kvl_glScaled(s, s * a, 1);
        kvl_glViewport(0, 0, kW, kH);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        enable_state(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        manager->render_panel_pos();
        disable_state(GL_BLEND);
        FramebufferObject::Disable();
        glFinish();
        kvl_widget::breite = canvas_width;
    }

    // While it lives the manager lists 16 tiles over the output (4 x 4,
    // overlapping a little, each showing its part of the picture, gently
    // warped) in the given mode instead of the one element.
    class tiles_scope {
    public:
        tiles_scope(bench_keystone& b, keystone2element_construction_mode_t mode)
            : m_manager(*b.manager), m_saved(b.manager->elements)
        {
            if (b.tiles.empty())
                b.make_tiles();
            m_manager.elements.clear();
            for (picture_element* t : b.tiles) {
                t->set_construction_mode(mode);
                m_manager.elements.push_back(kvl_wptr<kvl_keystone2element>(t));
            }
        }
        ~tiles_scope() { m_manager.elements = m_saved; }
        tiles_scope(const tiles_scope&) = delete;
        tiles_scope& operator=(const tiles_scope&) = delete;

    private:
        kvl_keystone2& m_manager;
        foreach_vector<kvl_wptr<kvl_keystone2element>> m_saved;
    };

    picture_element* element = nullptr;
    std::vector<picture_element*> tiles;
    std::unique_ptr<kvl_keystone2>& keystone() { return manager; }
    GLuint picture_texture() const { return picture; }
    GLuint target_texture() const { return target; }

private:
    friend struct std::default_delete<bench_keystone>;
    static std::unique_ptr<bench_keystone>& current()
    {
        static std::unique_ptr<bench_keystone> b;
        return b;
    }
    void make_tiles()
    {
        const float step = 1.0f / kTilesPerSide, half = step * 0.56f;
        for (int i = 0; i < kTilesPerSide; ++i)
            for (int j = 0; j < kTilesPerSide; ++j) {
                auto* t = kvl_keystone2element::adopt<picture_element>(
                    picture, kTileGrade, BBOX(-half, -half, half, half),
                    BBOX(i * step, j * step, (i + 1) * step, (j + 1) * step));
                t->set_translation_xy((i + 0.5f) * step, (j + 0.5f) * step);
                t->pivots[size_t(3 * kPivots + 4)]->set_translation_xy(-0.01f, 0.015f);
                tiles.push_back(t);
            }
    }

    bench_keystone()
    {
        if (!kvl_bench::gl_with_pool())
            return;
        m_cfg = kvl_bench::render_settings(1, kW, kH);
        (*m_cfg)->setLong("/performance/", "keystone_multisampling_size", 0);
        picture = make_texture();
        target = make_texture();
        quad_target = make_texture();
        fbo = std::make_unique<FramebufferObject>();
        manager = std::make_unique<kvl_keystone2>();
        manager->clear_elements();
        element = kvl_keystone2element::adopt<picture_element>(picture, kGrade);
        element->set_translation_xy(0.5f, 0.5f);
        // A gentle warp, so the mesh is no plain rectangle.
        element->pivots[size_t(3 * kPivots + 4)]->set_translation_xy(-0.05f, 0.07f);
        manager->elements.push_back(kvl_wptr<kvl_keystone2element>(element));
        m_ok = glGetError() == GL_NO_ERROR;
    }
    ~bench_keystone()
    {
        manager.reset();
        fbo.reset();
        glDeleteTextures(1, &picture);
        glDeleteTextures(1, &target);
        glDeleteTextures(1, &quad_target);
    }
    static GLuint make_texture()
    {
        std::vector<uint8_t> px(size_t(kW) * kH * 4);
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = uint8_t(i * 7);
        return kvl_bench::rgba_texture(kW, kH, px.data());
    }

    bool m_ok = false;
    std::unique_ptr<kvl_singleton_ref<kvl_config>> m_cfg;
    kvl_bench::registry_scope m_registry;
    GLuint picture = 0, target = 0, quad_target = 0;
    std::unique_ptr<FramebufferObject> fbo;
    kvl_bench::shader_quads quads;
    std::unique_ptr<kvl_keystone2> manager;
};

bool have_gl(benchmark::State& state)
{
    if (bench_keystone::get().ok())
        return true;
    state.SkipWithError("no GL context: run under xvfb-run with a display");
    return false;
}

void BM_KeystoneBaselinePlainCopy(benchmark::State& state)
{
    bench_keystone::fixture_scope fixture;
    if (!have_gl(state))
        return;
    bench_keystone& b = bench_keystone::get();
    if (!kvl_bench::work_done(state, b.drew([&] { b.copy(); }), "the copy drew nothing"))
        return;
    for (auto _ : state)
        b.copy();
}
BENCHMARK(BM_KeystoneBaselinePlainCopy)->Unit(benchmark::kMillisecond);

constexpr double pass_goal = 1.3, rebuild_goal = 1.0, mapping_view_goal = 5.0;

// The warmed-up pass, counted once, then timed against as many plain shader
// quads as it makes full-screen passes, both in each iteration.
void pass_against_shader_quads(benchmark::State& state, bench_keystone& b, bool with_goal)
{
    for (int i = 0; i < 3; ++i)
        b.pass();
    const kvl_bench::gl_counts counts = b.counted_pass();
    const int n = kvl_bench::whole_passes(counts);
    if (!kvl_bench::work_done(state, counts.draws > 0 && b.drew([&] { b.pass(); }), "the pass drew nothing") ||
        !kvl_bench::work_done(state, b.quads_drew([&] { b.shader_quads(n); }), "the shader quads drew nothing"))
        return;
    kvl_bench::paired_timer timer(state);
    // The floor: the mesh pass at its least, and the pass's other full-screen
    // passes as plain quads.
    double floor_seconds = 0;
    for (auto _ : state) {
        timer.baseline([&] { b.shader_quads(n); });
        const auto t0 = std::chrono::steady_clock::now();
        b.mesh_floor();
        if (n > 1)
            b.shader_quads(n - 1);
        floor_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        timer.measured([&] { b.pass(); });
    }
    kvl_bench::report_gl_counts(state, counts);
    // On a software renderer the mesh's many small triangles cost more than a
    // quad: the floor shows how much, and the pass's ratio to it.
    const double floor_ratio = timer.baseline_seconds() > 0 ? floor_seconds / timer.baseline_seconds() : 0;
    state.counters["to_floor"] = floor_seconds > 0 ? timer.measured_seconds() / floor_seconds : 0;
    if (with_goal)
        kvl_bench::report_goal(state, timer.ratio(), pass_goal, kvl_bench::goal_kind::at_most, floor_ratio);
    else {
        state.counters["to_quads"] = timer.ratio();
        state.counters["floor_ratio"] = floor_ratio;
    }
}

void BM_KeystonePass8x8Grade64(benchmark::State& state)
{
    bench_keystone::fixture_scope fixture;
    if (!have_gl(state))
        return;
    bench_keystone& b = bench_keystone::get();
    b.element->iprecision = kGrade;
    pass_against_shader_quads(state, b, true);
}
BENCHMARK(BM_KeystonePass8x8Grade64)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_KeystoneMeshRebuild8x8Grade128(benchmark::State& state)
{
    bench_keystone::fixture_scope fixture;
    if (!have_gl(state))
        return;
    bench_keystone& b = bench_keystone::get();
    b.element->iprecision = kRebuildGrade;
    {
        // The rebuild fills the vertex buffer with the surface at its grade.
        b.element->update_mesh_vbo();
        GLint bytes = 0;
        glBindBuffer(GL_ARRAY_BUFFER, b.element->vertex_buffer());
        glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &bytes);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        const GLint least = GLint((kRebuildGrade + 1) * (kRebuildGrade + 1) * 2 * sizeof(float));
        if (!kvl_bench::work_done(state, bytes >= least, "the rebuild uploaded no surface at its grade") ||
            !kvl_bench::work_done(state, b.drew([&] { b.copy(); }), "the copy drew nothing"))
            return;
    }
    kvl_bench::paired_timer timer(state);
    for (auto _ : state) {
        timer.baseline([&] { b.copy(); });
        timer.measured([&] {
            b.element->update_mesh_vbo();
            glFinish();
        });
    }
    b.element->iprecision = kGrade;
    kvl_bench::report_goal(state, timer.ratio(), rebuild_goal, kvl_bench::goal_kind::at_most);
}
BENCHMARK(BM_KeystoneMeshRebuild8x8Grade128)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_KeystonePass8x8Grade64WithBlackLevel(benchmark::State& state)
{
    bench_keystone::fixture_scope fixture;
    if (!have_gl(state))
        return;
    bench_keystone& b = bench_keystone::get();
    kvl_keystone2& manager = *b.keystone();
    auto* black = kvl_keystone2element::adopt<kvl_keystone2element_blacklevel>(BBOX(-0.5f, -0.5f, 0.5f, 0.5f),
                                                                               BBOX(0, 0, 1, 1), 2, 2);
    black->set_translation_xy(0.5f, 0.5f);
    manager.elements.push_back(kvl_wptr<kvl_keystone2element>(black));
    pass_against_shader_quads(state, b, false);
    manager.elements.pop_back();
}
BENCHMARK(BM_KeystonePass8x8Grade64WithBlackLevel)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_KeystonePass16Tiles8x8Grade32(benchmark::State& state)
{
    bench_keystone::fixture_scope fixture;
    if (!have_gl(state))
        return;
    bench_keystone& b = bench_keystone::get();
    bench_keystone::tiles_scope tiles(b, keystone2element_lock);
    pass_against_shader_quads(state, b, false);
}
BENCHMARK(BM_KeystonePass16Tiles8x8Grade32)->Unit(benchmark::kMillisecond)->UseManualTime();

void mapping_view_of_tiles(benchmark::State& state, keystone2element_construction_mode_t mode)
{
    bench_keystone::fixture_scope fixture;
    if (!have_gl(state))
        return;
    bench_keystone& b = bench_keystone::get();
    kvl_bench::paired_timer timer(state);
    bench_keystone::tiles_scope tiles(b, mode);
    for (int i = 0; i < 3; ++i) {
        b.pass();
        b.mapping_view();
    }
    {
        kvl_bench::gl_count_scope count(kW, kH);
        b.mapping_view();
        if (!kvl_bench::work_done(state, count.finish().draws > 0, "the view drew nothing") ||
            !kvl_bench::work_done(state, b.drew([&] { b.pass(); }), "the pass drew nothing"))
            return;
    }
    for (auto _ : state) {
        timer.baseline([&] { b.pass(); });
        timer.measured([&] { b.mapping_view(); });
    }
    kvl_bench::report_goal(state, timer.ratio(), mapping_view_goal, kvl_bench::goal_kind::at_most);
}

void BM_KeystoneMappingView16Tiles8x8Grade32Lock(benchmark::State& state)
{
    mapping_view_of_tiles(state, keystone2element_lock);
}
BENCHMARK(BM_KeystoneMappingView16Tiles8x8Grade32Lock)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_KeystoneMappingView16Tiles8x8Grade32PivotMode(benchmark::State& state)
{
    mapping_view_of_tiles(state, keystone2element_pivot_mode);
}
BENCHMARK(BM_KeystoneMappingView16Tiles8x8Grade32PivotMode)->Unit(benchmark::kMillisecond)->UseManualTime();

constexpr double blend_kind_goal = 3.0;

void BM_KeystoneSoftedgeFullFrame(benchmark::State& state)
{
    bench_keystone::fixture_scope fixture;
    if (!have_gl(state))
        return;
    bench_keystone& b = bench_keystone::get();
    // The soft edge's own texture is the media cache's white one.
    const GLuint saved_white = kvl_globalmediacache::whitetex;
    kvl_globalmediacache::whitetex = b.picture_texture();
    auto* edge = kvl_keystone2element::adopt<kvl_keystone2element_softedge>(
        BBOX(-0.5f, -0.5f, 0.5f, 0.5f), BBOX(0, 0, 1, 1), 2, 16, 0);
    edge->set_translation_xy(0.5f, 0.5f);
    edge->soft_gamma_bw = 1.8f;
    edge->red_shift = 0.1f;
    edge->soft_intensity_noise = 0.02f;
    auto draw = [&] {
        b.into_target([&] {
            b.bind_target();
            glautorestorer tex(GL_TEXTURE_2D, 1);
            edge->bind_current_draw_texture();
            edge->draw();
        });
    };
    for (int i = 0; i < 3; ++i) {
        b.copy();
        draw();
    }
    if (!kvl_keystone2element_softedge::shader_ready()) {
        state.SkipWithError("the soft edge's program did not build");
        return;
    }
    {
        // The edge multiplies what the target holds: the copy first.
        kvl_bench::gl_count_scope count(kW, kH);
        b.copy();
        draw();
        const bool edge_drew = count.finish().draws > 1;
        if (!kvl_bench::work_done(state, edge_drew, "the soft edge drew nothing") ||
            !kvl_bench::work_done(state, b.drew([&] { b.copy(); }), "the copy drew nothing")) {
            kvl_keystone2element::discard(edge);
            kvl_globalmediacache::whitetex = saved_white;
            return;
        }
    }
    kvl_bench::paired_timer timer(state);
    for (auto _ : state) {
        timer.baseline([&] { b.copy(); });
        timer.measured(draw);
    }
    kvl_keystone2element::discard(edge);
    kvl_globalmediacache::whitetex = saved_white;
    kvl_bench::report_goal(state, timer.ratio(), blend_kind_goal, kvl_bench::goal_kind::at_most);
}
BENCHMARK(BM_KeystoneSoftedgeFullFrame)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_KeystoneBlackLevelPassOneElement(benchmark::State& state)
{
    bench_keystone::fixture_scope fixture;
    if (!have_gl(state))
        return;
    bench_keystone& b = bench_keystone::get();
    kvl_keystone2& manager = *b.keystone();
    const GLuint saved_white = kvl_globalmediacache::whitetex;
    kvl_globalmediacache::whitetex = b.picture_texture();
    auto* black = kvl_keystone2element::adopt<kvl_keystone2element_blacklevel>(BBOX(-0.5f, -0.5f, 0.5f, 0.5f),
                                                                               BBOX(0, 0, 1, 1), 2, 2);
    black->set_translation_xy(0.5f, 0.5f);
    manager.elements.push_back(kvl_wptr<kvl_keystone2element>(black));
    // Whole passes make the pass's framebuffer and the result before black level.
    for (int i = 0; i < 3; ++i)
        b.pass();
    auto blacklevel = [&] {
        b.into_target([&] {
            glautorestorer tex(GL_TEXTURE_2D, 1);
            manager.draw_blacklevel(b.target_texture(), manager.before_blacklevel_texture, wxSize(kW, kH));
        });
    };
    if (!kvl_keystone2element_blacklevel::shader_ready() || !manager.before_blacklevel_texture) {
        state.SkipWithError("the black level's program or the pass's texture is missing");
        return;
    }
    {
        kvl_bench::gl_count_scope count(kW, kH);
        blacklevel();
        if (!kvl_bench::work_done(state, count.finish().draws > 0, "the black level drew nothing") ||
            !kvl_bench::work_done(state, b.drew([&] { b.copy(); }), "the copy drew nothing")) {
            manager.elements.pop_back();
            kvl_globalmediacache::whitetex = saved_white;
            return;
        }
    }
    kvl_bench::paired_timer timer(state);
    for (auto _ : state) {
        timer.baseline([&] { b.copy(); });
        timer.measured(blacklevel);
    }
    manager.elements.pop_back();
    kvl_globalmediacache::whitetex = saved_white;
    kvl_bench::report_goal(state, timer.ratio(), blend_kind_goal, kvl_bench::goal_kind::at_most);
}
BENCHMARK(BM_KeystoneBlackLevelPassOneElement)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
