// Interface text: one 40-character label per frame, drawn from its cached
// vertex array (a label the interface shows every frame) against its first
// draw (quads built character by character, as for a string never seen
// before). Needs a display (run under xvfb-run).
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_gl_count.h"
#include "bench_work.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_fbo.h"
#include "utils/kvl_glstate.h"
#include "widgets/kvl_textcache.h"
#include "widgets/kvl_widget.h"

extern "C" __attribute__((weak)) const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 120;
// The driver's queue is drained now and then, so the drawing is paid for too
// but one flush does not outweigh the text work of a frame.
constexpr uint64_t kFramesPerFinish = 64;
const std::string kLabel = "Layer 3 / Track 2 opacity 0.75  00:01:15"; // 40 characters

// One GL context with a text cache for the whole run, made on first use:
// benchmark_main owns main(), so the toolkit is started here.
class bench_text {
public:
    static bench_text& get()
    {
        static bench_text b;
        return b;
    }

    bool ok() const { return m_ok; }
    kvl_textcache& cache() { return *m_cache; }

    // Another benchmark file may have made its own context current meanwhile.
    void begin()
    {
        m_gl->make_current();
        kvl_widget::breite = kWidth;
        kvl_widget::hoehe = kHeight;
        m_fbo->Bind();
        kvl_glViewport(0, 0, kWidth, kHeight);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColor4f(1, 1, 1, 1);
        set_modelview_matrix();
        kvl_glLoadIdentity();
        kvl_glTranslated(1.0f, 3.0f, 0.0f);
    }
    void end() { m_fbo->Unbind(); }

private:
    bench_text()
    {
        if (!kvl_test::start_gui_toolkit())
            return;
        m_gl = std::make_unique<kvl_test::gl_context>(64, 64);
        if (!m_gl->ok())
            return;
        glGenTextures(1, &m_texture);
        glBindTexture(GL_TEXTURE_2D, m_texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        m_fbo = std::make_unique<FramebufferObject>();
        m_fbo->AttachTexture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, m_texture, 0, 0);
        m_fbo->Unbind();
        m_cache = std::make_unique<kvl_textcache>(font_path());
        m_ok = m_cache->is_baked() && glGetError() == GL_NO_ERROR;
    }

    // The resource folder is the program's folder, beside this one.
    static wxString font_path()
    {
        std::error_code ec;
        const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (!ec) {
            const auto p =
                exe.parent_path().parent_path() / "bin" / "skin" / "font" / "dejavu" / "DejaVuSans-Bold.ttf";
            if (std::filesystem::exists(p, ec))
                return wxString::FromUTF8(p.string());
        }
        return kvl_textcache::get_ui_font_path();
    }

    bool m_ok = false;
    std::unique_ptr<kvl_test::gl_context> m_gl;
    GLuint m_texture = 0;
    std::unique_ptr<FramebufferObject> m_fbo;
    std::unique_ptr<kvl_textcache> m_cache;
};

bool have_text(benchmark::State& state)
{
    if (bench_text::get().ok())
        return true;
    state.SkipWithError("no GL context or no font: run under xvfb-run from the build folder");
    return false;
}

unsigned label_size()
{
    return unsigned(kvl_textcache::get_ui_normal_font_size());
}

// Baseline: every frame a label never drawn before, so its quads are built
// and sent from client memory (and the cache makes room now and then).
void BM_TextFirstDraw(benchmark::State& state)
{
    if (!have_text(state))
        return;
    bench_text& b = bench_text::get();
    b.begin();
    {
        kvl_bench::gl_count_scope count(kWidth, kHeight);
        b.cache().glPrint(label_size(), wxRealPoint(0, 0), "A label drawn once to count its draws");
        if (!kvl_bench::work_done(state, count.finish().draws > 0, "the label drew nothing")) {
            b.end();
            return;
        }
    }
    std::string text = kLabel;
    uint64_t n = 0;
    for (auto _ : state) {
        char tag[12];
        std::snprintf(tag, sizeof(tag), "%08llu", static_cast<unsigned long long>(n++));
        text.replace(text.size() - 8, 8, tag);
        b.cache().glPrint(label_size(), wxRealPoint(0, 0), text);
        if (n % kFramesPerFinish == 0)
            glFinish();
    }
    glFinish();
    b.end();
}
BENCHMARK(BM_TextFirstDraw)->Unit(benchmark::kMicrosecond);

// The same label every frame, drawn from its vertex array object.
void BM_TextCached(benchmark::State& state)
{
    if (!have_text(state))
        return;
    bench_text& b = bench_text::get();
    b.begin();
    for (uint32_t i = 0; i < kvl_textcache::vertex_array_after_draws; ++i)
        b.cache().glPrint(label_size(), wxRealPoint(0, 0), kLabel);
    const t_kvl_cachedstring* e = b.cache().get_cached_string(label_size(), kLabel);
    if (!e || !e->vertex_array) {
        state.SkipWithError("the label did not get a vertex array");
        b.end();
        return;
    }
    {
        kvl_bench::gl_count_scope count(kWidth, kHeight);
        b.cache().glPrint(label_size(), wxRealPoint(0, 0), kLabel);
        if (!kvl_bench::work_done(state, count.finish().draws > 0, "the cached label drew nothing")) {
            b.end();
            return;
        }
    }
    uint64_t n = 0;
    for (auto _ : state) {
        b.cache().glPrint(label_size(), wxRealPoint(0, 0), kLabel);
        if (++n % kFramesPerFinish == 0)
            glFinish();
    }
    glFinish();
    b.end();
}
BENCHMARK(BM_TextCached)->Unit(benchmark::kMicrosecond);

} // namespace
