// Frames of the output with a very large still on it against frames with a
// 1920 x 1080 one, timed in the same iterations: each frame asks the picture
// for its texture, as a clip does, and draws it over a 1920 x 1080 pool
// target. The 16000 x 16000 palette PNG is more than the 1920 x 1080 output
// shows and is held scaled to it. Both stills are timed after their first
// frame. Goal: a frame with the large still takes at most 1.3 times one with
// the small still (counter "ratio" at or below "goal"). Once a run, each
// still's frame is read back: its colours at known spots, or the row fails.
#include <GL/glew.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_gl_pool.h"
#include "bench_goal.h"
#include "bench_work.h"
#include "media/kvl_cached_pic.h"
#include "media/kvl_globalmediacache.h"
#include "support/kvl_test_fxpack.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_fbo.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_gldraw.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_texturepool.h"

// After the wx headers: it defines _WINDOWS_, which wx takes for a Windows build.
#include <FreeImage.h>

namespace {

namespace fs = std::filesystem;

constexpr int out_w = 1920, out_h = 1080;
constexpr unsigned large_side = 16000;
constexpr double still_goal = 1.3;
// The colour of the stills' first palette entry: what the drawn frame holds.
constexpr BYTE still_r = 200, still_g = 60, still_b = 30;

// A palette PNG of w x h in two colours, in bands: small on disk however
// large, as a poster or a scanned plan is.
bool write_palette_png(const fs::path& file, unsigned w, unsigned h)
{
    FIBITMAP* b = FreeImage_Allocate(int(w), int(h), 8);
    if (!b)
        return false;
    RGBQUAD* palette = FreeImage_GetPalette(b);
    std::memset(palette, 0, 256 * sizeof(RGBQUAD));
    palette[0] = {still_b, still_g, still_r, 0};
    palette[1] = {still_b / 2, still_g / 2, still_r / 2, 0};
    for (unsigned y = 0; y < h; ++y)
        std::memset(FreeImage_GetScanLine(b, int(y)), (y / 64) % 8 == 7 ? 1 : 0, w);
    const bool ok = FreeImage_Save(FIF_PNG, b, file.string().c_str(), PNG_Z_BEST_SPEED) != 0;
    FreeImage_Unload(b);
    return ok;
}

const std::string copy_stage = kvl_test::fragment_stage(
    "uniform sampler2D picture;", "gl_FragColor = texture2D(picture, gl_TexCoord[0].st);");

// GL with the pool, the copy program and both stills decoded, for one run
// of the benchmark.
class still_frames {
public:
    still_frames()
    {
        if (!kvl_bench::gl_with_pool()) {
            why = "no GL context: run under xvfb-run with a display";
            return;
        }
        m_cfg = std::make_unique<kvl_singleton_ref<kvl_config>>();
        // The output the frames are drawn for, as the stills are held for it.
        (*m_cfg)->setLong("/windows/out/", "sizeX", out_w);
        (*m_cfg)->setLong("/windows/out/", "sizeY", out_h);
        m_fbo = std::make_unique<FramebufferObject>(); // needs the context
        glsl_shader_sources s;
        s.text[0] = kvl_test::pass_vertex_stage();
        s.text[1] = copy_stage;
        if (!m_copy.compileProgram("bench still copy", s)) {
            why = "the copy program does not compile";
            return;
        }
        if (!open(m_large, "large.png", large_side, large_side) || !open(m_small, "small.png", out_w, out_h))
            return;
        if (m_large.held_width() != out_w || m_large.held_height() != out_w ||
            m_small.held_width() != out_w || m_small.held_height() != out_h) {
            why = "the large still is not held at the output's size, or the small one not at its own";
            return;
        }
        m_ok = true;
    }
    still_frames(const still_frames&) = delete;
    still_frames& operator=(const still_frames&) = delete;

    bool ok() const { return m_ok; }
    std::string why;

    // One frame with the still; false when it drew no picture.
    bool frame(kvl_cached_pic& pic)
    {
        int io = 0;
        pic.loadFrameIntoTexture(&io, kvl_wptr<kvl_widget>(), 0);
        const GLuint picture = GLuint(io);
        const GLuint target = kvl_texturepool::give(out_w, out_h, kvl_texturepool::texlifetime_frame,
                                                    kvl_texturepool::compression_raw, GL_RGBA8);
        {
            glviewportrestorer v;
            m_fbo->Bind();
            m_fbo->AttachTexture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target);
            kvl_glViewport(0, 0, out_w, out_h);
            glClear(GL_COLOR_BUFFER_BIT);
            glmodelmatrixpusher modelview(t_matrixpushertype::identity);
            set_projection_matrix();
            kvl_glPushMatrix();
            kvl_glLoadIdentity();
            kvl_glOrtho(0, 1, 0, 1, -1, 1);
            set_modelview_matrix();
            {
                kvl_glslproxy_enabler use(m_copy);
                use << uf<int>{"picture", 0};
                glActiveTexture(GL_TEXTURE0);
                glBindTexture(GL_TEXTURE_2D, picture);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
                BBOX rect(0, 0, 1, 1), tex(0, 0, 1, 1);
                glEnableClientState(GL_VERTEX_ARRAY);
                draw_multitexturednormalquad(1, rect, tex);
                glBindTexture(GL_TEXTURE_2D, 0);
            }
            set_projection_matrix();
            kvl_glPopMatrix();
            set_modelview_matrix();
            m_fbo->Unbind();
        }
        glFinish();
        const bool drew = picture != kvl_texturepool::black() && picture != kvl_texturepool::chessboard() &&
                          glGetError() == GL_NO_ERROR;
        m_last_target = target;
        return drew;
    }
    // Whether the last frame's target shows the still: its light colour low
    // in the middle, and the dark band its row `dark_row` falls in.
    bool shows_the_still(int dark_row) const
    {
        const auto near = [](kvl_test::rgba c, int r, int g, int b) {
            return std::abs(c.r - r) < 24 && std::abs(c.g - g) < 24 && std::abs(c.b - b) < 24;
        };
        return near(kvl_test::texture_pixel(m_last_target, out_w / 2, 8), still_r, still_g, still_b) &&
               near(kvl_test::texture_pixel(m_last_target, out_w / 2, dark_row), still_r / 2, still_g / 2,
                    still_b / 2);
    }
    static void end_frame() { kvl_globalmediacache::releaseTex(kvl_texturepool::texlifetime_frame); }

    kvl_cached_pic m_large, m_small;

private:
    bool open(kvl_cached_pic& pic, const char* name, unsigned w, unsigned h)
    {
        const fs::path file = m_dir.path() / name;
        if (!write_palette_png(file, w, h)) {
            why = std::string("cannot write ") + name;
            return false;
        }
        wxString path = wxString::FromUTF8(file.string());
        if (!pic.openVerifyInit(&path) || pic.wait() != kvl_cached_pic::ready || pic.width != w || pic.height != h) {
            why = std::string(name) + " does not decode: " + pic.errortext.utf8_string();
            return false;
        }
        return true;
    }

    bool m_ok = false;
    kvl_test::temp_home m_home;
    kvl_test::temp_dir m_dir;
    std::unique_ptr<kvl_singleton_ref<kvl_config>> m_cfg;
    kvl_glslproxy m_copy;
    std::unique_ptr<FramebufferObject> m_fbo;
    GLuint m_last_target = 0;
};

void BM_FrameWithLargeStillAgainstFrameWithSmallStill(benchmark::State& state)
{
    still_frames f;
    if (!f.ok()) {
        state.SkipWithError(f.why.c_str());
        return;
    }
    // The first frame of each: its upload is not what the show runs at.
    if (!f.frame(f.m_large) || !f.frame(f.m_small)) {
        state.SkipWithError("a still drew no picture on its first frame");
        return;
    }
    still_frames::end_frame();
    kvl_bench::paired_timer timer(state);
    bool drew = true;
    for (auto _ : state) {
        timer.baseline([&] { drew = f.frame(f.m_small) && drew; });
        still_frames::end_frame();
        timer.measured([&] { drew = f.frame(f.m_large) && drew; });
        still_frames::end_frame();
        ++kvl_frameclock::framecounter;
    }
    // Rows 448 to 511 of every 512 are dark: output row 480 of the small
    // still, row 32 of the large one (16000 rows over 1080).
    const bool small_shown = f.frame(f.m_small) && f.shows_the_still(480);
    still_frames::end_frame();
    const bool large_shown = f.frame(f.m_large) && f.shows_the_still(32);
    still_frames::end_frame();
    if (!kvl_bench::work_done(state, drew, "a frame drew no picture") ||
        !kvl_bench::work_done(state, small_shown, "the small still's frame does not show it") ||
        !kvl_bench::work_done(state, large_shown, "the large still's frame does not show it"))
        return;
    const double n = double(state.iterations());
    state.counters["large_ms"] = n > 0 ? timer.measured_seconds() * 1000 / n : 0;
    state.counters["small_ms"] = n > 0 ? timer.baseline_seconds() * 1000 / n : 0;
    kvl_bench::report_goal(state, timer.ratio(), still_goal, kvl_bench::goal_kind::at_most);
}
BENCHMARK(BM_FrameWithLargeStillAgainstFrameWithSmallStill)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);

} // namespace
