// The frame cost of the media cells' running work against setting the same
// values directly, in the same run: 1 000 layers ramping their opacity after
// one clip fade (without and with the removal pending on every clip) against
// setting the 1 000 opacities the ramps reach, and 1 000 clips gliding after
// one frame step against setting the 1 000 positions the glides reach.
// Counters: `ratio` (the frame's per-frame pass / the direct settings),
// `goal` 2 (4 with the removal pending) with `goal_is_min` 0.
#include <benchmark/benchmark.h>

#include <functional>

#include <cmath>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench_gl_pool.h"
#include "bench_goal.h"
#include "bench_work.h"
#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistcontainer.h"
#include "playlist/kvl_playlistitem_factory.h"
#include "playlist/kvl_playlistitem_fade.h"
#include "playlist/kvl_playlistitem_frame_step.h"
#include "playlist/kvl_playlistitem_trigger.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_services.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

constexpr int clips = 1000;
constexpr int64_t start_ms = 1000000;
constexpr int64_t frame_ms = 20;
constexpr int64_t long_ramp_ms = 3600000; // runs for the whole benchmark


void set_clock(int64_t ms)
{
    kvl_frameclock::millis = ms;
    kvl_frameclock::millis_double = double(ms);
}

// Whether the cells' per-frame pass moves what they drive on its own: a
// frame a quarter of the run later, with no direct setting, changes `value`
// (the first widget driven) by at least a tenth.
bool pass_moves(const std::vector<kvl_wptr<kvl_widget>>& pass, int64_t& now, const std::function<float()>& value)
{
    const float before = value();
    now += long_ramp_ms / 4;
    set_clock(now);
    for (const auto& h : pass)
        if (kvl_widget* w = h.get())
            w->before_render_frame();
    return std::abs(value() - before) >= 0.1f;
}

// 1 000 clip triggers of one column, each holding a layer with a clip of a
// 250-frame movie, in a fresh home with its own registry; the cell at the
// column's last row is of the asked kind.
class media_column {
public:
    explicit media_column(t_playlist_item_type last_kind)
    {
        home = (std::filesystem::temp_directory_path() / "kvl-bench-home-XXXXXX").string();
        if (mkdtemp(home.data()))
            setenv("HOME", home.c_str(), 1);
        conf = std::make_unique<kvl_singleton_ref<kvl_config>>();
        (*conf)->setLong("/windows/misc/playlistgrid", "cols", 1);
        (*conf)->setLong("/windows/misc/playlistgrid", "cues", clips + 1);
        registry = std::make_unique<kvl_widgetregistry>();
        services.set(kvl_widget::mr, registry.get());
        kvl_register_playlistitem_kinds();
        set_clock(start_ms);
        const wxString name = "movie";
        movie.openVerifyInit(const_cast<wxString*>(&name));
        playlist = std::make_unique<kvl_playlist>();
        kvl_playlistcontainer& list = playlist->get_active_list();
        for (int n = 0; n < clips; ++n) {
            auto& t = dynamic_cast<kvl_playlistitem_trigger&>(
                *list.grid_create_item_at(wxPoint(0, n), kvl_plitem_trigger));
            clip_of.push_back(std::make_unique<kvl_clip>());
            clip_of.back()->setMedia(&movie, 1);
            layer_of.push_back(std::make_unique<kvl_layer>());
            layer_of.back()->setClip(kvl_wptr<kvl_clip>(clip_of.back().get()));
            layer_of.back()->slider_opacity.setValue(1);
            t.triggered_layer = kvl_wptr<kvl_layer>(layer_of.back().get());
            list.inform_layer_triggered_by_item(kvl_wptr<kvl_playlistitem>(&t), t.triggered_layer);
        }
        last = list.grid_create_item_at(wxPoint(0, clips), last_kind).get();
    }
    ~media_column()
    {
        playlist.reset();
        layer_of.clear();
        clip_of.clear();
        registry->clear_widgets_marked_for_deletion();
        services.restore();
        registry.reset();
        conf.reset();
        set_clock(0);
        std::filesystem::remove_all(home);
    }
    media_column(const media_column&) = delete;
    media_column& operator=(const media_column&) = delete;

    // The per-frame steps of the widgets the cells drive, from the
    // registry's per-frame set: the layers' opacity controls (fade), the
    // clips' "Position" controls (frame step), and the clips that carry a
    // pending removal. The layers' other controls step every frame with or
    // without a cell and stay out of the figure.
    std::vector<kvl_wptr<kvl_widget>> per_frame_pass() const
    {
        std::set<const kvl_widget*> driven;
        for (const auto& l : layer_of)
            driven.insert(&l->slider_opacity);
        for (const auto& c : clip_of) {
            driven.insert(&c->position_control);
            if (c->conditional_callbacks && !c->conditional_callbacks->empty())
                driven.insert(c.get());
        }
        std::vector<kvl_wptr<kvl_widget>> pass;
        for (const auto& [id, h] : registry->before_render_set)
            if (h && driven.count(h.get()))
                pass.push_back(h);
        return pass;
    }

    std::string home;
    std::unique_ptr<kvl_singleton_ref<kvl_config>> conf;
    std::unique_ptr<kvl_widgetregistry> registry;
    kvl_test::services services;
    kvl_test::solid_media movie{16, 16, 250, 40};
    std::unique_ptr<kvl_playlist> playlist;
    std::vector<std::unique_ptr<kvl_clip>> clip_of;
    std::vector<std::unique_ptr<kvl_layer>> layer_of;
    kvl_playlistitem* last = nullptr;
};

void run_fades(benchmark::State& state, bool clear, double goal)
{
    if (!kvl_bench::gl_with_pool()) {
        state.SkipWithError("no GL context");
        return;
    }
    {
        media_column column(kvl_plitem_fade);
        auto& fade = dynamic_cast<kvl_playlistitem_fade&>(*column.last);
        fade.FadeTargetTime = long_ramp_ms;
        fade.FadeTargetValue = 0;
        fade.ClearAfterFade = clear ? 1 : 0;
        fade.action();
        const std::vector<kvl_wptr<kvl_widget>> pass = column.per_frame_pass();
        kvl_bench::paired_timer timer(state);
        int64_t now = start_ms;
        for (auto _ : state) {
            now += frame_ms;
            set_clock(now);
            const float value = float(1.0 - double(now - start_ms) / double(long_ramp_ms));
            timer.baseline([&] {
                for (const auto& layer : column.layer_of)
                    layer->slider_opacity.setValue(value);
            });
            timer.measured([&] {
                for (const auto& h : pass)
                    if (kvl_widget* w = h.get())
                        w->before_render_frame();
            });
        }
        const float set = column.layer_of.back()->slider_opacity.getValue();
        const float reached = float(1.0 - double(now - start_ms) / double(long_ramp_ms));
        if (!kvl_bench::work_done(state, std::abs(set - reached) < 1e-4f, "the opacities were not set") ||
            !kvl_bench::work_done(state, pass.size() >= size_t(clips) &&
                                             pass_moves(pass, now, [&] { return column.layer_of.front()->slider_opacity.getValue(); }),
                                  "the fades did not move the opacities"))
            return;
        kvl_bench::report_goal(state, timer.ratio(), goal, kvl_bench::goal_kind::at_most);
        state.counters["widgets"] = double(pass.size());
        state.SetItemsProcessed(state.iterations() * clips);
    }
}

void BM_RunningFadesAgainstSettingOpacities(benchmark::State& state)
{
    run_fades(state, false, 2.0);
}
BENCHMARK(BM_RunningFadesAgainstSettingOpacities)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_RunningFadesWithRemovalPendingAgainstSettingOpacities(benchmark::State& state)
{
    run_fades(state, true, 4.0);
}
BENCHMARK(BM_RunningFadesWithRemovalPendingAgainstSettingOpacities)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_FrameStepGlidesAgainstSettingPositions(benchmark::State& state)
{
    if (!kvl_bench::gl_with_pool()) {
        state.SkipWithError("no GL context");
        return;
    }
    {
        media_column column(kvl_plitem_frame_step);
        auto& step = dynamic_cast<kvl_playlistitem_frame_step&>(*column.last);
        // Far enough that the glides run for the whole benchmark.
        step.Frames = 240;
        step.Duration = int32_t(long_ramp_ms);
        step.action();
        const std::vector<kvl_wptr<kvl_widget>> pass = column.per_frame_pass();
        kvl_bench::paired_timer timer(state);
        int64_t now = start_ms;
        for (auto _ : state) {
            now += frame_ms;
            set_clock(now);
            const float value = float(240.0 / 250.0 * double(now - start_ms) / double(long_ramp_ms));
            timer.baseline([&] {
                for (const auto& clip : column.clip_of)
                    clip->position_control.setValue(value);
            });
            timer.measured([&] {
                for (const auto& h : pass)
                    if (kvl_widget* w = h.get())
                        w->before_render_frame();
            });
        }
        const float set = column.clip_of.back()->position_control.getValue();
        const float reached = float(240.0 / 250.0 * double(now - start_ms) / double(long_ramp_ms));
        if (!kvl_bench::work_done(state, std::abs(set - reached) < 1e-4f, "the positions were not set") ||
            !kvl_bench::work_done(state, pass.size() >= size_t(clips) &&
                                             pass_moves(pass, now, [&] { return column.clip_of.front()->position_control.getValue(); }),
                                  "the glides did not move the positions"))
            return;
        kvl_bench::report_goal(state, timer.ratio(), 2.0, kvl_bench::goal_kind::at_most);
        state.counters["widgets"] = double(pass.size());
        state.SetItemsProcessed(state.iterations() * clips);
    }
}
BENCHMARK(BM_FrameStepGlidesAgainstSettingPositions)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
