// One frame step of the widget registry's per-frame set with 1 000 Auto Step
// cells waiting (each tests its "millis > due" condition) against muParser
// alone evaluating both sides of the same 1 000 conditions, in the same run.
// Counters: `ratio` (the frame step / the bare evaluations), `goal` 2.5 with
// `goal_is_min` 0.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_goal.h"
#include "bench_work.h"
#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistcontainer.h"
#include "playlist/kvl_playlistitem_advance.h"
#include "playlist/kvl_playlistitem_factory.h"
#include "support/kvl_test_services.h"
#include "utils/kvl_config.h"
#include "utils/kvl_muparser.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

constexpr int cells = 1000;
constexpr double goal_ratio = 2.5;

// Both sides are separate expressions, each evaluated on its own; the comparison itself is done in
// C++. Each condition owns its parser, which goes back through kvl_muparser_free.
struct bare_condition {
    std::unique_ptr<mu::Parser, void (*)(mu::Parser*)> parser{kvl_muparser_new(), &kvl_muparser_free};
    std::string left = "millis";
    std::string right;
};

void BM_WaitingAutoStepsAgainstBareConditions(benchmark::State& state)
{
    // mkdtemp writes the chosen name over the X's in place, so home holds the real folder for HOME
    // and for the removal at the end.
    std::string home = (std::filesystem::temp_directory_path() / "kvl-bench-home-XXXXXX").string();
    if (mkdtemp(home.data()))
        setenv("HOME", home.c_str(), 1);
    kvl_singleton_ref<kvl_config> conf;
    conf->setLong("/windows/misc/playlistgrid", "cols", 1);
    conf->setLong("/windows/misc/playlistgrid", "cues", cells + 1);
    auto* reg = new kvl_widgetregistry();
    kvl_test::services services;
    services.set(kvl_widget::mr, reg);
    kvl_register_playlistitem_kinds();
    // The clock stands at 1000000 before any action() call, so that the cells' due times agree
    // with the right-hand sides written out below.
    kvl_widget::millis = 1000000;
    kvl_widget::millis_double = 1000000;
    {
        auto playlist = std::make_unique<kvl_playlist>();
        kvl_playlistcontainer& list = playlist->get_active_list();
        std::vector<bare_condition> bare(cells);
        // Every parser is bound to this one variable by address, so a single write per frame moves
        // the clock for all the conditions. It must outlive the evaluations.
        double millis_var = kvl_widget::millis_double;
        for (int n = 0; n < cells; ++n) {
            auto& step = dynamic_cast<kvl_playlistitem_advance&>(
                *list.grid_create_item_at(wxPoint(0, n), kvl_plitem_advance));
            step.FadeTargetTime = 3600000 - n; // waits for the whole run
            step.action();
            std::string error;
            kvl_muparser_define_var(*bare[size_t(n)].parser, "millis", &millis_var, error);
            // The same due time as the cell's, as a constant: 4600000 for n = 0 down to 4599001
            // for n = 999.
            bare[size_t(n)].right = std::to_string(1000000 + 3600000 - n);
        }
        reg->clear_widgets_marked_for_deletion();
        // The handles are gathered once, outside the timing, so the measured part walks a plain
        // vector; a handle whose widget is gone gives null and is skipped.
        std::vector<kvl_wptr<kvl_widget>> pass;
        for (const auto& [id, h] : reg->before_render_set)
            pass.push_back(h);

        // Every waiting cell takes part in the frame step.
        if (kvl_bench::work_done(state, pass.size() >= size_t(cells),
                                 "the frame step holds fewer than the cells")) {
            kvl_bench::paired_timer timer(state);
            double sink = 0;
            int64_t evaluated = 0;
            int frame = 0;
            for (auto _ : state) {
                // The clock advances 20 per frame and wraps after 1000 frames. It peaks at
                // 1019980, far below the earliest due time of 4599001, so no condition comes true
                // however many iterations run.
                kvl_widget::millis_double = 1000000.0 + 20.0 * (frame % 1000);
                kvl_widget::millis = int64_t(kvl_widget::millis_double);
                millis_var = kvl_widget::millis_double;
                timer.baseline([&] {
                    for (bare_condition& b : bare) {
                        double l = 0, r = 0;
                        std::string error;
                        kvl_muparser_eval(*b.parser, b.left, l, error);
                        kvl_muparser_eval(*b.parser, b.right, r, error);
                        sink += l > r ? 1 : 0;
                        // Counts only evaluations that read back the current clock and found the
                        // due time still ahead; a failed parse would leave 0 on a side and miss
                        // the total checked after the loop.
                        evaluated += l == millis_var && r > l ? 1 : 0;
                    }
                });
                timer.measured([&] {
                    for (const auto& h : pass)
                        if (kvl_widget* w = h.get())
                            w->before_render_frame();
                });
                ++frame;
            }
            benchmark::DoNotOptimize(sink);
            kvl_bench::work_done(state, evaluated == int64_t(frame) * cells,
                                 "muParser did not evaluate the conditions");
            kvl_bench::report_goal(state, timer.ratio(), goal_ratio, kvl_bench::goal_kind::at_most);
            state.SetItemsProcessed(int64_t(frame) * cells);
        }
        // The playlist goes first, then the registry deletes what that marked, while the registry
        // still exists.
        playlist.reset();
        reg->clear_widgets_marked_for_deletion();
    }
    // The clock is static and shared with the other benchmarks in the process, so it goes back to
    // 0.
    kvl_widget::millis = 0;
    kvl_widget::millis_double = 0;
    services.restore();
    delete reg;
    std::filesystem::remove_all(home);
}
BENCHMARK(BM_WaitingAutoStepsAgainstBareConditions)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
