// One frame step of a running timeline cell with 1 000 receivers against
// evaluating 1 000 curves of the same shape at the same position and setting
// the same widgets' values directly, in the same run. Each frame moves the
// position, so every receiver's value changes. Counters: `ratio` (the cell's
// step / the direct evaluations), `goal` 1.5 with `goal_is_min` 0.
#include <benchmark/benchmark.h>

#include <cmath>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_goal.h"
#include "bench_work.h"
#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistcontainer.h"
#include "playlist/kvl_playlistitem_factory.h"
#include "playlist/kvl_playlistitem_timeline.h"
#include "support/kvl_test_services.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_button.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"
#include "widgets/kvl_widgetresolver.h"

namespace {

constexpr int receivers = 1000;
constexpr double goal_ratio = 1.5;
// Ten minutes. The clock in the loop gets at most 509984 ms past its start, so the timeline does
// not reach its end while frames are measured.
constexpr int64_t duration_ms = 600000;

// Three keys that rise all the way, so a later position gives a higher value. Only the middle key
// depends on n: 0.2 for receiver 0, about 0.7 for receiver 999.
void shape(kvl_splinecontrol& curve, int n)
{
    curve.setCurveType(curve_linear);
    curve.KeyFrame(0, 0.1f);
    curve.KeyFrame(0.5f, 0.2f + 0.0005f * float(n));
    curve.KeyFrame(1, 0.9f);
}

void BM_TimelineFrameAgainstDirectCurves(benchmark::State& state)
{
    std::string home = (std::filesystem::temp_directory_path() / "kvl-bench-home-XXXXXX").string();
    // mkdtemp writes the folder's real name over the X's in `home`, and the remove_all at the end
    // relies on that name.
    if (mkdtemp(home.data()))
        setenv("HOME", home.c_str(), 1);
    kvl_singleton_ref<kvl_config> conf;
    conf->setLong("/windows/misc/playlistgrid", "cols", 1);
    conf->setLong("/windows/misc/playlistgrid", "cues", 2);
    auto* reg = new kvl_widgetregistry();
    kvl_test::services services;
    services.set(kvl_widget::mr, reg);
    kvl_register_playlistitem_kinds();
    kvl_widget::millis = 1000000;
    {
        // The inner scope ends the resolver, the playlist and the widget pointers before the
        // registry is deleted below.
        kvl_singleton_ref<kvl_widgetresolver> resolver;
        auto playlist = std::make_unique<kvl_playlist>();
        kvl_playlistcontainer& list = playlist->get_active_list();
        // The cast to a reference throws std::bad_cast if the grid made another kind of item.
        auto& cell = dynamic_cast<kvl_playlistitem_timeline&>(*list.grid_create_item_at(wxPoint(0, 0), kvl_plitem_timeline));
        cell.TimelineDuration = duration_ms;
        std::vector<kvl_wptr<kvl_widget>> driven, direct_driven;
        std::vector<kvl_wptr<kvl_splinecontrol>> direct_curves;
        for (int n = 0; n < receivers; ++n) {
            const wxString address = wxString::Format("/kvl/bench/%d", n);
            auto* w = new kvl_button();
            driven.emplace_back(w);
            reg->storeStaticWidget(driven.back(), address);
            w->static_name = address;
            direct_driven.emplace_back(new kvl_button());
            // The receiver is given only the address, so the button has to be registered under it
            // before the first before_render_frame() looks it up.
            cell.receivers.push_back(kvl_playlistitem_timeline::timeline_create_receiver(address));
            shape(*cell.receivers.back().spline, n);
            direct_curves.push_back(kvl_playlistitem_timeline::timeline_create_spline(0.5f));
            shape(*direct_curves.back(), n);
        }
        cell.action();
        // Called ahead of the timer, which keeps the cost of the lookup out of the measured steps.
        cell.before_render_frame(); // the receivers are looked up once

        kvl_bench::paired_timer timer(state);
        int frame = 0;
        for (auto _ : state) {
            // Frame 0 lies 1 ms after the start and each frame adds 17 ms: frame 2 sets 1000035.
            // After 30000 frames the position jumps back to the beginning, so a run of any length
            // stays inside the duration.
            kvl_widget::millis = 1000000 + 1 + 17 * int64_t(frame % 30000);
            // Worked out from the cell's own start time, so that the direct curves are read at the
            // position the cell plays.
            const double x = double(kvl_widget::millis - cell.time_action_issued) / double(duration_ms);
            timer.measured([&] { cell.before_render_frame(); });
            timer.baseline([&] {
                for (int n = 0; n < receivers; ++n)
                    direct_driven[size_t(n)]->setValue(float(direct_curves[size_t(n)]->getCurveValue(x).y));
            });
            ++frame;
        }
        // Both set the first receiver to its curve at the same place.
        const bool same = std::abs(driven.front()->getValue() - direct_driven.front()->getValue()) < 1e-3f;
        // The ratio is reported only if the timeline is still running and the two first buttons
        // agree after the last frame.
        if (kvl_bench::work_done(state, cell.get_timeline_running() && same, "the cell did not drive its receivers"))
            kvl_bench::report_goal(state, timer.ratio(), goal_ratio, kvl_bench::goal_kind::at_most);
        state.SetItemsProcessed(int64_t(frame) * receivers);
        for (const kvl_wptr<kvl_splinecontrol>& c : direct_curves)
            reg->delete_orphaned_widget(kvl_wptr<kvl_widget>(c));
        for (const auto& group : {driven, direct_driven})
            for (const kvl_wptr<kvl_widget>& w : group)
                reg->delete_orphaned_widget(w);
        playlist.reset();
        reg->clear_widgets_marked_for_deletion();
    }
    kvl_widget::millis = 0;
    // The services let go of the registry before it is deleted.
    services.restore();
    delete reg;
    std::filesystem::remove_all(home);
}
BENCHMARK(BM_TimelineFrameAgainstDirectCurves)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
