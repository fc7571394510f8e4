// Frames of the output with a very large still on a layer against frames
// with a 1920 x 1920 one of the same kind, timed in the same iterations: each
// frame runs the clip's effect passes (the still's default pass, as the
// program runs it from the shipped packs) and draws its layer into the track,
// as the program draws a layer. The 16000 x 16000 palette PNG is more than
// the 1920 x 1080 output shows and is held scaled to 1920 x 1920, the small
// one's own size. Both stills are timed after their first frame. Goal: a
// frame with the large still takes at most 1.3 times one with the small still
// (counter "ratio" at or below "goal"). Once a run, each track's picture is
// read back: the colour of its still, or the row fails.
#include <GL/glew.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_gl_pool.h"
#include "bench_goal.h"
#include "bench_show.h"
#include "bench_work.h"
#include "media/kvl_cached_pic.h"
#include "media/kvl_globalmediacache.h"
#include "render/kvl_effectmanager.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_texturepool.h"

// After the wx headers: it defines _WINDOWS_, which wx takes for a Windows build.
#include <FreeImage.h>

namespace {

namespace fs = std::filesystem;

constexpr int out_w = 1920, out_h = 1080;
constexpr unsigned large_side = 16000;
constexpr double still_goal = 1.3;

struct still_colour {
    BYTE r, g, b;
};
constexpr still_colour large_colour{200, 60, 30}, small_colour{30, 60, 200};

// A palette PNG of w x h in one colour: small on disk however large, as a
// poster or a scanned plan is.
bool write_palette_png(const fs::path& file, unsigned w, unsigned h, still_colour c)
{
    FIBITMAP* b = FreeImage_Allocate(int(w), int(h), 8);
    if (!b)
        return false;
    RGBQUAD* palette = FreeImage_GetPalette(b);
    std::memset(palette, 0, 256 * sizeof(RGBQUAD));
    palette[0] = {c.b, c.g, c.r, 0};
    for (unsigned y = 0; y < h; ++y)
        std::memset(FreeImage_GetScanLine(b, int(y)), 0, w);
    const bool ok = FreeImage_Save(FIF_PNG, b, file.string().c_str(), PNG_Z_BEST_SPEED) != 0;
    FreeImage_Unload(b);
    return ok;
}

// GL with the pool, the shipped effect packs and two tracks of one layer
// each, the small still's clip on the first and the large one's on the
// second, for one run of the benchmark.
class still_frames {
public:
    still_frames()
    {
        if (!kvl_bench::gl_with_pool()) {
            why = "no GL context: run under xvfb-run with a display";
            return;
        }
        // The output the frames are drawn for, as the stills are held for it.
        m_cfg = kvl_bench::render_settings(2, out_w, out_h);
        if (kvl_clip::effects) {
            why = "another effect manager is installed";
            return;
        }
        // The packs the program runs, from the program folder's "effects/".
        m_fx = std::make_unique<kvl_effectmanager>();
        if (!m_fx->checkeffect(kvl_clip::no_effect_name)) {
            why = "the shipped packs are not found: run from the program's folder";
            return;
        }
        if (!open(m_large, "large.png", large_side, large_side, large_colour) ||
            !open(m_small, "small.png", out_w, out_w, small_colour))
            return;
        if (m_large.held_width() != out_w || m_large.held_height() != out_w ||
            m_small.held_width() != out_w || m_small.held_height() != out_w) {
            why = "the large still is not held at the output's size, or the small one not at its own";
            return;
        }
        m_tr_before = kvl_widget::tr;
        m_tracks = std::make_unique<kvl_trackmanager>();
        m_small_clip.setMedia(&m_small, 1);
        m_large_clip.setMedia(&m_large, 1);
        m_tracks->getTrack(0)->addLayer(kvl_wptr<kvl_clip>(&m_small_clip), 0);
        m_tracks->getTrack(1)->addLayer(kvl_wptr<kvl_clip>(&m_large_clip), 0);
        m_ok = m_tracks->getTrack(0)->getLayer(0u) && m_tracks->getTrack(1)->getLayer(0u) &&
               glGetError() == GL_NO_ERROR;
        if (!m_ok)
            why = "the layers could not be made";
    }
    ~still_frames()
    {
        m_tracks.reset(); // its layers leave the clips while those still exist
        kvl_widget::tr = m_tr_before;
        m_small_clip.setMedia(nullptr, 0);
        m_large_clip.setMedia(nullptr, 0);
        m_fx.reset();
    }
    still_frames(const still_frames&) = delete;
    still_frames& operator=(const still_frames&) = delete;

    bool ok() const { return m_ok; }
    std::string why;

    // One frame of the track `index`: its layer's clip through its passes,
    // then the layer drawn into the track; false when it drew no picture.
    bool frame(unsigned index)
    {
        ++kvl_frameclock::framecounter;
        kvl_track& track = *m_tracks->getTrack(index);
        kvl_layer& layer = *track.getLayer(0u);
        layer.updatecliptex();
        track.updatetracktexture();
        glFinish();
        m_last_track = track.getTextureHandle();
        return m_last_track != 0 && glGetError() == GL_NO_ERROR;
    }
    // Whether the last frame's track shows the still's colour in its middle.
    bool shows(still_colour c) const
    {
        const kvl_test::rgba px = kvl_test::texture_pixel(m_last_track, out_w / 2, out_h / 2);
        return std::abs(px.r - c.r) < 24 && std::abs(px.g - c.g) < 24 && std::abs(px.b - c.b) < 24;
    }
    static void end_frame() { kvl_globalmediacache::releaseTex(kvl_texturepool::texlifetime_frame); }

private:
    bool open(kvl_cached_pic& pic, const char* name, unsigned w, unsigned h, still_colour c)
    {
        const fs::path file = m_dir.path() / name;
        if (!write_palette_png(file, w, h, c)) {
            why = std::string("cannot write ") + name;
            return false;
        }
        wxString path = wxString::FromUTF8(file.string());
        if (!pic.openVerifyInit(&path) || pic.wait() != kvl_cached_pic::ready || pic.width != w ||
            pic.height != h) {
            why = std::string(name) + " does not decode: " + pic.errortext.utf8_string();
            return false;
        }
        return true;
    }

    bool m_ok = false;
    kvl_test::temp_home m_home;
    kvl_test::temp_dir m_dir;
    std::unique_ptr<kvl_singleton_ref<kvl_config>> m_cfg;
    kvl_bench::registry_scope m_registry;
    std::unique_ptr<kvl_effectmanager> m_fx;
    kvl_cached_pic m_large, m_small;
    kvl_clip m_small_clip, m_large_clip;
    kvl_trackmanager* m_tr_before = nullptr;
    std::unique_ptr<kvl_trackmanager> m_tracks;
    GLuint m_last_track = 0;
};

constexpr unsigned small_track = 0, large_track = 1;

void BM_FrameWithLargeStillAgainstFrameWithSmallStill(benchmark::State& state)
{
    still_frames f;
    if (!f.ok()) {
        state.SkipWithError(f.why.c_str());
        return;
    }
    // The first frame of each: its upload is not what the show runs at.
    const bool first = f.frame(large_track) && f.frame(small_track);
    still_frames::end_frame();
    if (!first) {
        state.SkipWithError("a still drew no picture on its first frame");
        return;
    }
    kvl_bench::paired_timer timer(state);
    bool drew = true;
    for (auto _ : state) {
        timer.baseline([&] { drew = f.frame(small_track) && drew; });
        still_frames::end_frame();
        timer.measured([&] { drew = f.frame(large_track) && drew; });
        still_frames::end_frame();
    }
    const bool small_shown = f.frame(small_track) && f.shows(small_colour);
    still_frames::end_frame();
    const bool large_shown = f.frame(large_track) && f.shows(large_colour);
    still_frames::end_frame();
    if (!kvl_bench::work_done(state, drew, "a frame drew no picture") ||
        !kvl_bench::work_done(state, small_shown, "the small still's track does not show it") ||
        !kvl_bench::work_done(state, large_shown, "the large still's track does not show it"))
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
