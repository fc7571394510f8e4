// Preparing a run of a cue list of 1 000 cues by 10 columns of clip triggers
// (prepare_play_func: every cell's preparation and the estimate of the
// textures the run's clips need) against one walk over the same cells that
// prepares each and asks for its preload's media size, the work no estimate
// can do without, in the same run. The estimate takes back the triggers above
// every row it visits; counted per column it stays within 3x of the walk,
// where visiting the rows above each row again would grow with the rows
// squared. No GL: the texture requests are counted, not made.
#include <benchmark/benchmark.h>

#include "bench_goal.h"
#include "bench_work.h"

#include <memory>

#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistcontainer.h"
#include "playlist/kvl_playlistitem_factory.h"
#include "playlist/kvl_playlistitem_trigger.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

constexpr long kColumns = 10;
constexpr long kCues = 1000;
constexpr int kPlaces = 4; // preload places 1 to 4, of two sizes
constexpr double prepare_goal = 3.0;

kvl_playlist_services::media_size place_size(long index)
{
    return index % 2 ? kvl_playlist_services::media_size{1920, 1080} : kvl_playlist_services::media_size{1280, 720};
}

// A playlist whose list is all clip triggers, in a registry of its own.
class trigger_list {
public:
    trigger_list()
    {
        services.set(kvl_widget::mr, &reg);
        {
            kvl_singleton_ref<kvl_config> conf;
            conf->setLong("/windows/misc/playlistgrid", "cols", kColumns);
            conf->setLong("/windows/misc/playlistgrid", "cues", kCues);
        }
        kvl_register_playlistitem_kinds();
        kvl_playlist::services.preload_media_size =
            [](long index) -> std::optional<kvl_playlist_services::media_size> {
            if (index < 0 || index >= kPlaces)
                return std::nullopt;
            return place_size(index);
        };
        kvl_playlistcontainer::texture_request_hook = [this](std::vector<kvl_globalmediacache::t_texture> r) {
            requested += r.size();
        };
        playlist = std::make_unique<kvl_playlist>();
        kvl_playlistcontainer& l = playlist->get_active_list();
        for (int c = 0; c < kColumns; ++c)
            for (int r = 0; r < kCues; ++r) {
                auto& t = dynamic_cast<kvl_playlistitem_trigger&>(*l.grid_create_item_at({c, r}, kvl_plitem_trigger));
                t.PreloadIndex = 1 + (c + r) % kPlaces;
            }
        l.release_unreferenced_cells();
    }
    ~trigger_list()
    {
        playlist.reset();
        kvl_playlistcontainer::texture_request_hook = nullptr;
        kvl_playlist::services = kvl_playlist_services();
        reg.clear_widgets_marked_for_deletion();
    }
    trigger_list(const trigger_list&) = delete;
    trigger_list& operator=(const trigger_list&) = delete;

    kvl_playlistcontainer& list() { return playlist->get_active_list(); }

    // The baseline: every cell prepared and its preload's size asked once.
    uint64_t walk()
    {
        uint64_t pixels = 0;
        for (auto& column : list().grid)
            for (auto& h : column) {
                h->prepare_play_func();
                if (auto* t = dynamic_cast<kvl_playlistitem_trigger*>(h.get()))
                    if (const auto s = kvl_playlist::services.get_preload_media_size(long(t->PreloadIndex) - 1))
                        pixels += uint64_t(s->width) * s->height;
            }
        return pixels;
    }

    size_t requested = 0;

private:
    kvl_test::temp_home home;
    kvl_widgetregistry reg;
    kvl_test::services services;
    std::unique_ptr<kvl_playlist> playlist;
};

void BM_PlaylistWalkOverTriggers(benchmark::State& state)
{
    trigger_list l;
    uint64_t pixels = 0;
    for (auto _ : state) {
        pixels = l.walk();
        benchmark::DoNotOptimize(pixels);
    }
    kvl_bench::work_done(state, pixels > 0, "the walk found no preload's size");
}
BENCHMARK(BM_PlaylistWalkOverTriggers)->Unit(benchmark::kMicrosecond);

void BM_PlaylistPrepareRun(benchmark::State& state)
{
    trigger_list l;
    kvl_bench::paired_timer timer(state);
    uint64_t pixels = 0;
    for (auto _ : state) {
        timer.baseline([&] {
            pixels = l.walk();
            benchmark::DoNotOptimize(pixels);
        });
        timer.measured([&] { l.list().prepare_play_func(); });
    }
    if (!kvl_bench::work_done(state, l.requested > 0, "the estimate asked for no textures") ||
        !kvl_bench::work_done(state, pixels > 0, "the walk found no preload's size"))
        return;
    kvl_bench::report_goal(state, timer.ratio(), prepare_goal, kvl_bench::goal_kind::at_most);
}
BENCHMARK(BM_PlaylistPrepareRun)->Unit(benchmark::kMicrosecond)->UseManualTime();

} // namespace
