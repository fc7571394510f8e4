// Placing a preload (a copy of its clip on a new layer that takes the template
// layer's settings) against the floor measured in the same run: the editor's
// createClip of the same media and the track manager's addLayer, what putting
// a clip on a track costs without a preload. Each iteration clears what it
// placed again (the layer at once, the clip through the registry), the same
// way in both, so the tracks stay as they were. The goal: within 2x.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench_goal.h"
#include "bench_work.h"
#include "bench_keystone_owners.h"

#include "documents/kvl_editor.h"
#include "documents/kvl_preloadclip.h"
#include "show/kvl_layer.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

// Two tracks, an editor and one picture, in a registry and a home of their own.
class placing_show {
public:
    placing_show()
    {
        services.set(kvl_widget::mr, registry.get())
            .set(kvl_widget::tr, nullptr)
            .set(kvl_widget::ed, nullptr);
        // Nobody holds Shift: a clip losing its last layer is removed.
        previous_key_query = kvl_key_state_query;
        kvl_key_state_query = [](wxKeyCode) { return false; };
        cfg->setLong("/windows/misc/", "track_count", 2);
        cfg->setBool("/io/", "translate_active_to_fixture_mode", false);
        cfg->setLong("/windows/misc/", "layer_default_fadein", 0);
        tracks = std::make_unique<kvl_trackmanager>();
        services.set(kvl_widget::tr, tracks.get());
        editor = std::make_unique<kvl_editor>();
        services.set(kvl_widget::ed, editor.get());
        wxString name("bench");
        media.openVerifyInit(&name);
        preload = std::make_unique<kvl_preloadclip>(0);
        preload->setMedia(&media, 1);
    }
    ~placing_show()
    {
        preload.reset();
        tracks.reset();
        editor.reset();
        registry->clear_widgets_marked_for_deletion();
        services.restore();
        kvl_key_state_query = previous_key_query;
    }
    placing_show(const placing_show&) = delete;
    placing_show& operator=(const placing_show&) = delete;

    // Takes the layer off its track at once and lets the registry delete its clip.
    void clear(kvl_wptr<kvl_layer> layer)
    {
        if (layer)
            layer->getTrack()->removeLayer(layer);
        registry->clear_widgets_marked_for_deletion();
    }

    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg;
    std::unique_ptr<kvl_widgetregistry> registry = std::make_unique<kvl_widgetregistry>();
    kvl_test::services services;
    kvl_test::solid_media media{64, 36, 1, 100.0f / 3};
    std::unique_ptr<kvl_trackmanager> tracks;
    kvl_bench::keystone_owners_kept other_keystones;
    std::unique_ptr<kvl_editor> editor;
    std::unique_ptr<kvl_preloadclip> preload;
    bool (*previous_key_query)(wxKeyCode) = nullptr;
};

constexpr double place_goal = 2.0;

// True when a layer was placed.
bool create_clip_and_add_layer(placing_show& show)
{
    const kvl_wptr<kvl_clip> clip = show.editor->createClip(&show.media);
    const kvl_wptr<kvl_layer> layer = show.tracks->addLayer(clip, kvl_trackmanager::none, kvl_trackmanager::none);
    benchmark::DoNotOptimize(layer.get());
    const bool placed = clip && layer;
    show.clear(layer);
    return placed;
}

void BM_CreateClipAndAddLayer(benchmark::State& state)
{
    placing_show show;
    int64_t placed = 0;
    for (auto _ : state)
        placed += create_clip_and_add_layer(show);
    kvl_bench::work_done(state, placed == int64_t(state.iterations()), "a clip was not placed");
}
BENCHMARK(BM_CreateClipAndAddLayer);

void BM_PlacePreload(benchmark::State& state)
{
    placing_show show;
    kvl_bench::paired_timer timer(state);
    int64_t placed = 0, preloads = 0;
    for (auto _ : state) {
        timer.baseline([&] { placed += create_clip_and_add_layer(show); });
        timer.measured([&] {
            const kvl_wptr<kvl_layer> layer = show.preload->add_preload();
            benchmark::DoNotOptimize(layer.get());
            preloads += layer ? 1 : 0;
            show.clear(layer);
        });
    }
    if (!kvl_bench::work_done(state, preloads == int64_t(state.iterations()), "a preload was not placed") ||
        !kvl_bench::work_done(state, placed == int64_t(state.iterations()), "a clip was not placed"))
        return;
    kvl_bench::report_goal(state, timer.ratio(), place_goal, kvl_bench::goal_kind::at_most);
}
BENCHMARK(BM_PlacePreload)->UseManualTime();

} // namespace
