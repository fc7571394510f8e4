// A Go on a row of 32 clip triggers (each takes its preload place's clip onto
// a layer, fades it in, gives it its play mode and arms its end conditions)
// against placing the same 32 preloads and charging their fade-ins directly,
// in the same run. The goal: the Go within 1.5x of the direct placement. The
// layers stand on 4 tracks of 8, the default layer count of a session.
#include <benchmark/benchmark.h>

#include "bench_gl_pool.h"
#include "bench_goal.h"
#include "bench_work.h"

#include <memory>
#include <optional>
#include <vector>

#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistcontainer.h"
#include "playlist/kvl_playlistitem_factory.h"
#include "playlist/kvl_playlistitem_trigger.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_layermanager.h"
#include "show/kvl_trackmanager.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_valuegenerator.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

constexpr int kTriggers = 32;
constexpr int kTracks = 4;
constexpr double go_goal = 1.5;
constexpr double fade_in_ms = 1000;

// A playlist of one row of 32 clip triggers over 32 preload places, each
// with a movie of its own, on a track manager of 4 tracks; the layers a Go
// or the baseline places go before the next iteration.
class trigger_row {
public:
    trigger_row()
    {
        services.set(kvl_widget::mr, &reg).set(kvl_widget::tr, nullptr);
        {
            kvl_singleton_ref<kvl_config> conf;
            conf->setLong("/windows/misc/", "track_count", kTracks);
            conf->setLong("/windows/misc/playlistgrid", "cols", kTriggers);
            conf->setLong("/windows/misc/playlistgrid", "cues", 1);
        }
        per_track = kvl_layermanager::getCurrentSessionLayerCount();
        manager = std::make_unique<kvl_trackmanager>();
        services.set(kvl_widget::tr, manager.get());
        for (int i = 0; i < kTriggers; ++i) {
            media.push_back(std::make_unique<kvl_test::solid_media>(64, 36, 250, 40.0f));
            wxString name = wxString::Format("place%d", i);
            media.back()->openVerifyInit(&name);
            places.push_back(std::make_unique<kvl_clip>());
            places.back()->setMedia(media.back().get(), 1);
        }
        kvl_playlist_services& s = kvl_playlist::services;
        s.preload_place = [this](long i) {
            return i >= 0 && i < kTriggers ? kvl_wptr<kvl_clip>(places[size_t(i)].get()) : kvl_wptr<kvl_clip>();
        };
        s.add_preload = [this](long i) { return place(i); };
        s.preload_template_opacity = [](long) -> std::optional<float> { return 1.0f; };
        kvl_register_playlistitem_kinds();
        playlist = std::make_unique<kvl_playlist>();
        kvl_playlistcontainer& l = list();
        for (int c = 0; c < kTriggers; ++c) {
            auto& t = dynamic_cast<kvl_playlistitem_trigger&>(*l.grid_create_item_at({c, 0}, kvl_plitem_trigger));
            t.PreloadIndex = c + 1;
            t.FadeInTime = int64_t(fade_in_ms);
        }
        l.release_unreferenced_cells();
    }
    ~trigger_row()
    {
        clear();
        playlist.reset();
        kvl_playlist::services = kvl_playlist_services();
        manager.reset();
        reg.clear_widgets_marked_for_deletion();
        copies.clear();
        places.clear();
        media.clear();
    }
    trigger_row(const trigger_row&) = delete;
    trigger_row& operator=(const trigger_row&) = delete;

    bool ok() const { return per_track * kTracks >= kTriggers; }
    kvl_playlistcontainer& list() { return playlist->get_active_list(); }

    // The application's placement of a preload: a copy of the place's clip
    // on a layer of the place's track.
    kvl_wptr<kvl_layer> place(long i)
    {
        if (i < 0 || i >= kTriggers)
            return {};
        copies.push_back(std::make_unique<kvl_clip>());
        copies.back()->setMedia(places[size_t(i)]->getMedia(), 1);
        const kvl_wptr<kvl_layer> layer = manager->addLayer(kvl_wptr<kvl_clip>(copies.back().get()),
                                                            int(i) / per_track, kvl_trackmanager::none);
        if (layer)
            placed.push_back(layer);
        return layer;
    }

    // The Go on the row.
    void go()
    {
        list().active_cue = 0;
        list().play_func(1);
    }

    // The baseline: the same preloads placed and their fades charged.
    void place_directly()
    {
        const double now = double(kvl_frameclock::millis.load());
        for (long i = 0; i < kTriggers; ++i) {
            const kvl_wptr<kvl_layer> layer = place(i);
            if (!layer)
                continue;
            layer->slider_opacity.setValue(0);
            layer->slider_opacity.getValueGenerator()->charge(now, 0, 0, fade_in_ms, 1.0, vg_go_to);
        }
    }

    // Every placed layer off its track and the triggers told; how many there were.
    size_t clear()
    {
        const size_t n = placed.size();
        for (int c = 0; c < kTriggers && playlist; ++c)
            if (auto* t = dynamic_cast<kvl_playlistitem_trigger*>(list().get_item_at({c, 0}).get()))
                t->remove_layer_and_restore_values();
        for (const kvl_wptr<kvl_layer>& layer : placed)
            if (layer)
                manager->removeLayer(layer);
        placed.clear();
        reg.clear_widgets_marked_for_deletion();
        copies.clear();
        return n;
    }

private:
    kvl_test::temp_home home;
    kvl_widgetregistry reg;
    kvl_test::services services;
    int per_track = 0;
    std::unique_ptr<kvl_trackmanager> manager;
    std::vector<std::unique_ptr<kvl_test::solid_media>> media;
    std::vector<std::unique_ptr<kvl_clip>> places, copies;
    std::vector<kvl_wptr<kvl_layer>> placed;
    std::unique_ptr<kvl_playlist> playlist;
};

void BM_PlaceAndFade32Preloads(benchmark::State& state)
{
    if (!kvl_bench::gl_with_pool()) {
        state.SkipWithError("no GL context: run under xvfb-run with a display");
        return;
    }
    trigger_row row;
    if (!row.ok()) {
        state.SkipWithError("fewer than 32 layer slots on 4 tracks");
        return;
    }
    size_t layers = 0;
    for (auto _ : state) {
        row.place_directly();
        state.PauseTiming();
        layers = row.clear();
        state.ResumeTiming();
    }
    kvl_bench::work_done(state, layers == size_t(kTriggers), "the placement made fewer than 32 layers");
}
BENCHMARK(BM_PlaceAndFade32Preloads)->Unit(benchmark::kMicrosecond);

void BM_GoOnARowOf32ClipTriggers(benchmark::State& state)
{
    if (!kvl_bench::gl_with_pool()) {
        state.SkipWithError("no GL context: run under xvfb-run with a display");
        return;
    }
    trigger_row row;
    if (!row.ok()) {
        state.SkipWithError("fewer than 32 layer slots on 4 tracks");
        return;
    }
    kvl_bench::paired_timer timer(state);
    size_t baseline_layers = 0, go_layers = 0;
    for (auto _ : state) {
        timer.baseline([&] { row.place_directly(); });
        baseline_layers = row.clear();
        timer.measured([&] { row.go(); });
        go_layers = row.clear();
    }
    if (!kvl_bench::work_done(state, go_layers == size_t(kTriggers), "the Go placed fewer than 32 layers") ||
        !kvl_bench::work_done(state, baseline_layers == size_t(kTriggers), "the baseline placed fewer than 32 layers"))
        return;
    kvl_bench::report_goal(state, timer.ratio(), go_goal, kvl_bench::goal_kind::at_most);
}
BENCHMARK(BM_GoOnARowOf32ClipTriggers)->Unit(benchmark::kMicrosecond)->UseManualTime();

} // namespace
