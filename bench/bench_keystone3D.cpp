// The 3D projection element's output view per frame: a 100 000-triangle OBJ
// object at 1920 x 1080 through a calibrated projector camera (all eight
// slots on the main result, the facet table, the mipmaps of the output),
// against a plain draw of the same mesh with the same matrices into a target
// of the same size, finished both, in the same iteration. Goal: within 4
// times the plain draw. Needs a display (run under xvfb-run); measure in a
// build without sanitizers.
#include <GL/glew.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "bench_gl_pool.h"
#include "bench_gl_count.h"
#include "bench_goal.h"
#include "bench_show.h"
#include "bench_work.h"
#include "mapping/kvl_keystone2element_3D.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_fbo.h"
#include "utils/kvl_glstate.h"

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr double goal_against_plain_draw = 4.0;
// 250 x 200 quads, two triangles each, over (-4, -4)-(4, 4).
constexpr int grid_x = 250, grid_y = 200;

std::string wavy_grid_obj()
{
    std::string s;
    s.reserve(size_t(8) << 20);
    char line[128];
    for (int j = 0; j <= grid_y; ++j)
        for (int i = 0; i <= grid_x; ++i) {
            const float x = float(i) / grid_x, y = float(j) / grid_y;
            std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\nvt %.6f %.6f\n", 8 * x - 4, 8 * y - 4,
                          0.2f * float((i * 7 + j * 13) % 17) / 17, x, y);
            s += line;
        }
    for (int j = 0; j < grid_y; ++j)
        for (int i = 0; i < grid_x; ++i) {
            const int a = j * (grid_x + 1) + i + 1, b = a + 1, c = a + grid_x + 2, d = a + grid_x + 1;
            std::snprintf(line, sizeof line, "f %d/%d %d/%d %d/%d\nf %d/%d %d/%d %d/%d\n", a, a, b, b, c, c,
                          a, a, c, c, d, d);
            s += line;
        }
    return s;
}

void BM_Keystone3DOutputAgainstPlainDraw(benchmark::State& state)
{
    if (!kvl_bench::gl_with_pool()) {
        state.SkipWithError("no GL context");
        return;
    }
    kvl_bench::registry_scope registry;
    // The element's box and render targets follow the output's render size,
    // as in the program: without it the full-HD box is past the output's edge.
    const auto settings = kvl_bench::render_settings(1, kW, kH);
    kvl_test::temp_dir dir;
    const std::string path = (dir.path() / "grid.obj").string();
    std::ofstream(path, std::ios::binary) << wavy_grid_obj();

    auto* e = kvl_keystone2element::adopt<kvl_keystone2element_3D>();
    e->init(wxRect(0, 0, kW, kH), wxRect(0, 0, kW, kH), wxString::FromUTF8(path));
    if (e->output_texture == 0) {
        kvl_keystone2element::discard(e);
        state.SkipWithError("the element made no output texture");
        return;
    }
    // A projector pose as a calibration leaves it: off axis, turned, rolled.
    e->projector_camera.set_camera_translation(glm::vec3(1.2f, 0.8f, 7));
    e->projector_camera.set_target_translation(glm::vec3(-0.3f, 0.1f, 0));
    e->projector_camera.set_camera_upvector(glm::normalize(glm::vec3(0.1f, 1, 0)));
    e->projector_camera.set_fov(48);
    e->projector_camera.set_aspect(float(kW) / float(kH));
    for (unsigned s = 0; s < kvl_keystone2element_3D::max_slots; ++s)
        e->facet_content[s] = t_facetcontent{0, 0, 0};
    for (unsigned f = 0; f < 100000; f += 3)
        e->facet_assignments[1 + f % 7].insert(f);
    e->rebuild_lookup_table();
    e->before_draw_and_render(); // programs, buffers and the table ready

    const GLuint target = kvl_test::rgba_texture(kW, kH, std::vector<uint8_t>(size_t(kW) * kH * 4, 0));
    FramebufferObject fbo;
    Renderbuffer depth(GL_DEPTH_COMPONENT, kW, kH);
    glm::mat4 projection, view;
    e->projector_camera.get_modelview_matrix(projection, view);
    const auto plain_draw = [&] {
        glviewportrestorer viewport;
        fbo.Bind();
        fbo.AttachTexture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target);
        fbo.AttachRenderBuffer(GL_DEPTH_ATTACHMENT, depth.GetId());
        kvl_glViewport(0, 0, kW, kH);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        set_projection_matrix();
        kvl_glPushMatrix();
        kvl_glLoadMatrix(projection);
        set_modelview_matrix();
        kvl_glPushMatrix();
        kvl_glLoadMatrix(view);
        {
            glautorestorer depth_test(GL_DEPTH_TEST, 1);
            e->object.render(0);
        }
        set_projection_matrix();
        kvl_glPopMatrix();
        set_modelview_matrix();
        kvl_glPopMatrix();
        FramebufferObject::Disable();
        glFinish();
    };

    // The view draws (counted in one frame), and the plain draw has the
    // loaded mesh to draw.
    {
        kvl_bench::gl_count_scope view_count(kW, kH);
        e->before_draw_and_render();
        const bool viewed = view_count.finish().draws > 0;
        if (!kvl_bench::work_done(state, viewed, "the element's view drew nothing") ||
            !kvl_bench::work_done(state, e->object.get_member() != nullptr, "the object has no mesh to draw")) {
            glDeleteTextures(1, &target);
            kvl_keystone2element::discard(e);
            return;
        }
    }
    kvl_bench::paired_timer timer(state);
    for (auto _ : state) {
        timer.measured([&] {
            e->before_draw_and_render();
            glFinish();
        });
        timer.baseline(plain_draw);
    }
    glDeleteTextures(1, &target);
    kvl_keystone2element::discard(e);
    kvl_bench::report_goal(state, timer.ratio(), goal_against_plain_draw, kvl_bench::goal_kind::at_most);
}
BENCHMARK(BM_Keystone3DOutputAgainstPlainDraw)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

} // namespace
