// Large mappings and the frame, at 1920 x 1080, mappings read as the keystone
// file reads them (each load one undo step, the replaced elements kept for
// undo). A frame is the registry's frame pass (every per-frame call of the
// widgets) and the output correction into a target, finished.
// - A frame with a live 32 x 32 grid of standard elements against the same
//   1 024 quads drawn plainly in one pass with the plain quads' program (plus
//   as many plain full-screen quads as the frame makes further full-screen
//   passes, counted once). Goal: at most 1.3.
// - A frame with a two-element mapping read after ten 32 x 32 grids against
//   a frame of the same mapping read fresh, nothing kept for undo, timed in
//   the same iteration. Goal: at most 1.1.
// Each row checks once that both sides drew (the targets hold the picture)
// and that the kept grids are really alive. Measure in a build without
// sanitizers; compare figures of one run only.
#include <GL/glew.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <tinyxml.h>
#include <wx/string.h>

#include "bench_gl_count.h"
#include "bench_gl_pool.h"
#include "bench_goal.h"
#include "bench_keystone_owners.h"
#include "bench_shader_quad.h"
#include "bench_show.h"
#include "bench_work.h"
#include "mapping/kvl_keystone2.h"
#include "mapping/kvl_keystone2element.h"
#include "media/kvl_globalmediacache.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_fbo.h"
#include "utils/kvl_gldraw.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_xml_document.h"
#include "widgets/kvl_undo.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr int kGrid = 32, kKeptGrids = 10, kPrecision = 10;
constexpr int kFramesPerStep = 10;
constexpr double grid_goal = 1.3, swap_goal = 1.1;

// A keystone file of cols x rows standard elements (2 x 2 pivots) tiling the
// output, each showing its own part of the picture.
std::string grid_file(int cols, int rows)
{
    TiXmlElement root(kvl_keystone2::file_root);
    root.SetAttribute("Version", kvl_keystone2::file_version);
    const float su = 1.0f / float(cols), sv = 1.0f / float(rows);
    for (int i = 0; i < cols; ++i)
        for (int j = 0; j < rows; ++j) {
            kvl_keystone2element* e = kvl_keystone2element::create(
                BBOX(-su / 2, -sv / 2, su / 2, sv / 2),
                BBOX(float(i) * su, float(j) * sv, float(i + 1) * su, float(j + 1) * sv), 2, kPrecision,
                kvl_keystone2element::kind_element);
            e->set_translation_xy((float(i) + 0.5f) * su, (float(j) + 0.5f) * sv);
            e->save(root);
            kvl_keystone2element::discard(e);
        }
    TiXmlPrinter printer;
    root.Accept(&printer);
    return printer.Str();
}

// GL, the settings, a picture (the standard elements' content: the media
// cache's black stands for the output before correction), the targets and
// the one keystone manager, for one benchmark.
class bench_swap {
public:
    bench_swap()
    {
        if (!kvl_bench::gl_with_pool())
            return;
        m_cfg = kvl_bench::render_settings(1, kW, kH);
        (*m_cfg)->setLong("/performance/", "keystone_multisampling_size", 0);
        (*m_cfg)->setLong("/performance/", "undo_steps", 25);
        if (!kvl_key_state_query)
            kvl_key_state_query = [](wxKeyCode) { return false; };
        picture = make_texture(true);
        target = make_texture(false);
        quad_target = make_texture(false);
        m_saved_black = kvl_globalmediacache::blacktex;
        kvl_globalmediacache::blacktex = picture;
        fbo = std::make_unique<FramebufferObject>();
        undomanager_global_clear();
        manager = std::make_unique<kvl_keystone2>();
        m_ok = glGetError() == GL_NO_ERROR;
    }
    ~bench_swap()
    {
        manager.reset();
        undomanager_global_clear();
        if (kvl_widget::mr)
            kvl_widget::mr->clear_widgets_marked_for_deletion();
        fbo.reset();
        kvl_globalmediacache::blacktex = m_saved_black;
        glDeleteTextures(1, &picture);
        glDeleteTextures(1, &target);
        glDeleteTextures(1, &quad_target);
        glDeleteBuffers(1, &m_quads_vbo);
    }
    bench_swap(const bench_swap&) = delete;
    bench_swap& operator=(const bench_swap&) = delete;
    bool ok() const { return m_ok; }

    // The file's text read into the mapping, one undo step, as a load does.
    bool load(const std::string& text)
    {
        TiXmlDocument doc;
        wxString why;
        if (!kvl_parse_xml_document(text, doc, kvl_keystone2::file_root, why))
            return false;
        bool loaded = false;
        {
            kvl_undo_store_lock lock;
            loaded = manager->load_from_xmldoc(doc, why);
        }
        manager->trigger_undo_checkpoint_creation(kvl_undo_store_unless_locked);
        return loaded;
    }
    // Nothing kept for undo any more: the replaced elements go.
    void forget_history()
    {
        manager->restart_history();
        undomanager_global_clear();
        frame();
    }

    // One frame: the registry's per-frame pass, then the correction.
    void frame()
    {
        kvl_widget::mr->render();
        glstatesaver state;
        glviewportrestorer viewport;
        kvl_bench::unit_square_matrices();
        kvl_glViewport(0, 0, kW, kH);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, picture);
        manager->draw(target);
        glDisable(GL_TEXTURE_2D);
        FramebufferObject::Disable();
        glFinish();
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            frame();
    }
    kvl_bench::gl_counts counted_frame()
    {
        kvl_bench::gl_count_scope count(kW, kH);
        frame();
        return count.finish();
    }

    // The baseline: the grid's quads in one draw of the plain program, then
    // `more` plain full-screen quads.
    void plain_quads(int more)
    {
        if (!m_quads_vbo)
            make_quads();
        {
            glstatesaver state;
            kvl_bench::unit_square_matrices();
            quads.draw_geometry(picture, quad_target, kW, kH, [&] {
                glBindBuffer(GL_ARRAY_BUFFER, m_quads_vbo);
                glEnableClientState(GL_VERTEX_ARRAY);
                glEnableClientState(GL_TEXTURE_COORD_ARRAY);
                glVertexPointer(2, GL_FLOAT, 4 * sizeof(float), nullptr);
                glTexCoordPointer(2, GL_FLOAT, 4 * sizeof(float),
                                  reinterpret_cast<const void*>(2 * sizeof(float)));
                glDrawArrays(GL_TRIANGLES, 0, m_quad_vertices);
                glDisableClientState(GL_TEXTURE_COORD_ARRAY);
                glDisableClientState(GL_VERTEX_ARRAY);
                glBindBuffer(GL_ARRAY_BUFFER, 0);
            });
        }
        if (more > 0)
            quads.draw(picture, quad_target, kW, kH, more);
    }

    // Pixels of a target that are not black, on a coarse raster.
    int lit_pixels(GLuint texture) const
    {
        std::vector<uint8_t> px(size_t(kW) * kH * 4);
        glBindTexture(GL_TEXTURE_2D, texture);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        int lit = 0;
        for (int y = 0; y < kH; y += 16)
            for (int x = 0; x < kW; x += 16) {
                const uint8_t* p = &px[(size_t(y) * kW + size_t(x)) * 4];
                lit += p[0] + p[1] + p[2] > 0;
            }
        return lit;
    }
    int raster_size() const { return ((kW + 15) / 16) * ((kH + 15) / 16); }

    GLuint target = 0, quad_target = 0;
    std::unique_ptr<kvl_keystone2> manager;

private:
    void make_quads()
    {
        std::vector<float> v;
        const float s = 1.0f / kGrid;
        for (int i = 0; i < kGrid; ++i)
            for (int j = 0; j < kGrid; ++j) {
                const float x0 = float(i) * s, y0 = float(j) * s, x1 = x0 + s, y1 = y0 + s;
                const float corners[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}};
                for (const auto& c : corners)
                    v.insert(v.end(), {c[0], c[1], c[0], c[1]});
            }
        m_quad_vertices = GLsizei(v.size() / 4);
        glGenBuffers(1, &m_quads_vbo);
        glBindBuffer(GL_ARRAY_BUFFER, m_quads_vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(v.size() * sizeof(float)), v.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    static GLuint make_texture(bool pattern)
    {
        std::vector<uint8_t> px(size_t(kW) * kH * 4, 0);
        if (pattern)
            for (size_t i = 0; i < px.size(); ++i)
                px[i] = uint8_t(i % 4 == 3 ? 255 : 64 + (i * 7) % 160);
        return kvl_bench::rgba_texture(kW, kH, px.data());
    }

    bool m_ok = false;
    std::unique_ptr<kvl_singleton_ref<kvl_config>> m_cfg;
    kvl_bench::registry_scope m_registry;
    kvl_bench::keystone_owners_kept m_owners;
    GLuint picture = 0;
    GLuint m_saved_black = 0;
    GLuint m_quads_vbo = 0;
    GLsizei m_quad_vertices = 0;
    std::unique_ptr<FramebufferObject> fbo;
    kvl_bench::shader_quads quads;
};

bool have_gl(benchmark::State& state, const bench_swap& b)
{
    if (b.ok())
        return true;
    state.SkipWithError("no GL context: run under xvfb-run with a display");
    return false;
}

void BM_MappingSwapFrameGrid32x32(benchmark::State& state)
{
    bench_swap b;
    if (!have_gl(state, b))
        return;
    if (!b.load(grid_file(kGrid, kGrid))) {
        state.SkipWithError("the 32 x 32 grid did not load");
        return;
    }
    b.frames(3);
    const kvl_bench::gl_counts counts = b.counted_frame();
    const int more = kvl_bench::whole_passes(counts) - 1;
    b.plain_quads(more);
    if (!kvl_bench::work_done(state, b.manager->elements.size() == size_t(kGrid) * kGrid,
                              "the grid is not listed") ||
        !kvl_bench::work_done(state, b.lit_pixels(b.target) > b.raster_size() * 9 / 10,
                              "the frame drew the grid") ||
        !kvl_bench::work_done(state, b.lit_pixels(b.quad_target) > b.raster_size() * 9 / 10,
                              "the plain quads drew"))
        return;
    kvl_bench::paired_timer timer(state);
    for (auto _ : state) {
        timer.baseline([&] { b.plain_quads(more); });
        timer.measured([&] { b.frame(); });
    }
    kvl_bench::report_gl_counts(state, counts);
    kvl_bench::report_goal(state, timer.ratio(), grid_goal, kvl_bench::goal_kind::at_most);
}
BENCHMARK(BM_MappingSwapFrameGrid32x32)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_MappingSwapSmallAfterTen32x32(benchmark::State& state)
{
    bench_swap b;
    if (!have_gl(state, b))
        return;
    const std::string large = grid_file(kGrid, kGrid), small = grid_file(2, 1);
    const size_t kept_least = size_t(kKeptGrids) * kGrid * kGrid;
    kvl_bench::paired_timer timer(state);
    bool checked = false;
    for (auto _ : state) {
        // Fresh: the small mapping with nothing kept.
        b.forget_history();
        const bool fresh = b.load(small) && kvl_keystone2element::live_count < 16;
        b.frames(2);
        if (!checked && (!kvl_bench::work_done(state, fresh, "the fresh small mapping") ||
                         !kvl_bench::work_done(state, b.lit_pixels(b.target) > 0, "the fresh frame drew")))
            return;
        timer.baseline([&] { b.frames(kFramesPerStep); });

        // The same mapping after ten large grids, all kept for undo.
        bool loaded = true;
        for (int i = 0; i < kKeptGrids; ++i)
            loaded = b.load(large) && loaded;
        loaded = b.load(small) && loaded;
        b.frames(2);
        if (!checked &&
            (!kvl_bench::work_done(state, loaded && b.manager->elements.size() == 2,
                                   "the grids and the small mapping loaded") ||
             !kvl_bench::work_done(state, size_t(kvl_keystone2element::live_count) >= kept_least,
                                   "the replaced grids are kept for undo") ||
             !kvl_bench::work_done(state, b.lit_pixels(b.target) > 0, "the frame after them drew")))
            return;
        checked = true;
        timer.measured([&] { b.frames(kFramesPerStep); });
    }
    kvl_bench::report_goal(state, timer.ratio(), swap_goal, kvl_bench::goal_kind::at_most);
}
BENCHMARK(BM_MappingSwapSmallAfterTen32x32)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
