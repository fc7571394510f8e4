// One effect pass at 1920 x 1080 (a frame sampler, a slider and two
// built-ins) against its baseline in the same run: the same quad drawn by a
// fixed one-texture program into a pool texture of the size. The goal is at
// most 1.25 times the baseline. The counter new_textures shows the pool
// textures made during the timed passes: 0, nothing is made in steady state.
#include <GL/glew.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench_gl_pool.h"
#include "bench_gl_count.h"
#include "bench_goal.h"
#include "bench_work.h"
#include "bench_show.h"
#include "media/kvl_globalmediacache.h"
#include "render/kvl_effectmanager.h"
#include "show/kvl_clip.h"
#include "support/kvl_test_fxpack.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_fbo.h"
#include "utils/kvl_gldraw.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

constexpr int kW = 1920, kH = 1080;

const std::string effect_stage = kvl_test::fragment_stage(
    "uniform sampler2D kvl_tex_plus_0_kvl;\n"
    "uniform float kvl_vertslider_Gain_0_2_0x5_kvl;\n"
    "uniform float kvl_millis_kvl;\n"
    "uniform float kvl_framecounter_environment_kvl;",
    "vec4 c = texture2D(kvl_tex_plus_0_kvl, gl_TexCoord[0].st) * kvl_vertslider_Gain_0_2_0x5_kvl;\n"
    "gl_FragColor = c + vec4(fract(kvl_millis_kvl + kvl_framecounter_environment_kvl) * 0.0001);");

const std::string copy_stage = kvl_test::fragment_stage(
    "uniform sampler2D picture;", "gl_FragColor = texture2D(picture, gl_TexCoord[0].st);");

// GL, a pool, a registry, the effect manager over a pack of its own and one
// input texture, for one benchmark: the manager is the clips' while it lives,
// and other benchmarks make their own.
class bench_pass {
public:
    bench_pass()
    {
        if (!kvl_bench::gl_with_pool())
            return;
        m_cfg = std::make_unique<kvl_singleton_ref<kvl_config>>();
        if (!kvl_test::write_simple_fxpack((m_dir.path() / "bench.fxpack").string(), effect_stage))
            return;
        // The manager is the clips' while it lives; the run has no other.
        if (kvl_clip::effects)
            return;
        m_fx = std::make_unique<kvl_effectmanager>();
        m_fx->folder = wxString::FromUTF8(m_dir.path().string() + "/");
        m_fx->reload();
        m_clip = std::make_unique<kvl_clip>();
        glsl_shader_sources s;
        s.text[0] = kvl_test::pass_vertex_stage();
        s.text[1] = copy_stage;
        if (!m_copy.compileProgram("bench copy", s) || !m_fx->checkeffect("bench"))
            return;
        std::vector<uint8_t> px(size_t(kW) * kH * 4, 128);
        glGenTextures(1, &m_input);
        glBindTexture(GL_TEXTURE_2D, m_input);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        m_ok = glGetError() == GL_NO_ERROR;
    }
    ~bench_pass()
    {
        if (m_input)
            glDeleteTextures(1, &m_input);
        m_clip.reset();
        m_fx.reset();
    }
    bench_pass(const bench_pass&) = delete;
    bench_pass& operator=(const bench_pass&) = delete;

    bool ok() const { return m_ok; }
    kvl_effectmanager& fx() { return *m_fx; }
    kvl_clip& clip() { return *m_clip; }
    GLuint input() const { return m_input; }
    kvl_glslproxy& copy() { return m_copy; }

private:
    bool m_ok = false;
    kvl_test::temp_dir m_dir;
    std::unique_ptr<kvl_singleton_ref<kvl_config>> m_cfg;
    kvl_bench::registry_scope m_registry;
    std::unique_ptr<kvl_effectmanager> m_fx;
    std::unique_ptr<kvl_clip> m_clip;
    kvl_glslproxy m_copy;
    GLuint m_input = 0;
};

bool have_pass(benchmark::State& state, const bench_pass& b)
{
    if (b.ok())
        return true;
    state.SkipWithError("no GL context: run under xvfb-run with a display");
    return false;
}

constexpr double pass_goal = 1.25;

// Baseline: the quad with one texture through a fixed program into a pool texture.
void fixed_program_quad(bench_pass& b, FramebufferObject& fbo)
{
    {
        const GLuint target = kvl_texturepool::give(kW, kH, kvl_texturepool::texlifetime_frame,
                                                    kvl_texturepool::compression_raw, GL_RGBA8);
        glviewportrestorer v;
        fbo.Bind();
        fbo.AttachTexture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target);
        kvl_glViewport(0, 0, kW, kH);
        glClear(GL_COLOR_BUFFER_BIT);
        glmodelmatrixpusher modelview(t_matrixpushertype::identity);
        set_projection_matrix();
        kvl_glPushMatrix();
        kvl_glLoadIdentity();
        kvl_glOrtho(0, 1, 0, 1, -1, 1);
        set_modelview_matrix();
        {
            kvl_glslproxy_enabler use(b.copy());
            use << uf<int>{"picture", 0};
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, b.input());
            BBOX rect(0, 0, 1, 1), tex(0, 0, 1, 1);
            glEnableClientState(GL_VERTEX_ARRAY);
            draw_multitexturednormalquad(1, rect, tex);
        }
        set_projection_matrix();
        kvl_glPopMatrix();
        set_modelview_matrix();
        fbo.Unbind();
        glFinish();
        kvl_globalmediacache::releaseTex(kvl_texturepool::texlifetime_frame);
    }
}

void BM_FixedProgramQuadIntoTarget(benchmark::State& state)
{
    bench_pass b;
    if (!have_pass(state, b))
        return;
    FramebufferObject fbo;
    {
        kvl_bench::gl_count_scope count(kW, kH);
        fixed_program_quad(b, fbo);
        if (!kvl_bench::work_done(state, count.finish().draws > 0, "the quad drew nothing"))
            return;
    }
    for (auto _ : state)
        fixed_program_quad(b, fbo);
}
BENCHMARK(BM_FixedProgramQuadIntoTarget)->Unit(benchmark::kMillisecond);

void BM_EffectPass(benchmark::State& state)
{
    bench_pass b;
    if (!have_pass(state, b))
        return;
    const kvl_wptr<kvl_widget> clip(&b.clip());
    // One pass first: the parameter widgets and the pool's target exist from here on.
    b.fx().renderWithFx(nullptr, b.input(), "bench", clip, wxRealPoint(kW, kH));
    kvl_globalmediacache::releaseTex(kvl_texturepool::texlifetime_frame);
    FramebufferObject fbo;
    fixed_program_quad(b, fbo);
    {
        kvl_bench::gl_count_scope pass_count(kW, kH);
        b.fx().renderWithFx(nullptr, b.input(), "bench", clip, wxRealPoint(kW, kH));
        kvl_globalmediacache::releaseTex(kvl_texturepool::texlifetime_frame);
        const bool passed = pass_count.finish().draws > 0;
        kvl_bench::gl_count_scope quad_count(kW, kH);
        fixed_program_quad(b, fbo);
        if (!kvl_bench::work_done(state, passed, "the effect pass drew nothing") ||
            !kvl_bench::work_done(state, quad_count.finish().draws > 0, "the quad drew nothing"))
            return;
    }
    const size_t textures_before = kvl_globalmediacache::createdtextures.size();
    kvl_bench::paired_timer timer(state);
    for (auto _ : state) {
        timer.baseline([&] { fixed_program_quad(b, fbo); });
        timer.measured([&] {
            glviewportrestorer v;
            b.fx().renderWithFx(nullptr, b.input(), "bench", clip, wxRealPoint(kW, kH));
            glFinish();
            kvl_globalmediacache::releaseTex(kvl_texturepool::texlifetime_frame);
        });
        ++kvl_frameclock::framecounter;
    }
    state.counters["new_textures"] =
        double(kvl_globalmediacache::createdtextures.size()) - double(textures_before);
    kvl_bench::report_goal(state, timer.ratio(), pass_goal, kvl_bench::goal_kind::at_most);
}
BENCHMARK(BM_EffectPass)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
