// One frame step of the widget registry's per-frame set with 100 JavaScript
// cells on the current row running their during-action scripts, against the
// same 100 scripts, compiled once into contexts of their own, called through
// the engine's budgeted call directly, in the same run. Counters: `ratio`
// (the frame step / the direct calls), `goal` 1.2 with `goal_is_min` 0.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_goal.h"
#include "bench_work.h"
#include "io/kvl_iobase.h"
#include "io/kvl_jsengine.h"
#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistcontainer.h"
#include "playlist/kvl_playlistitem_factory.h"
#include "playlist/kvl_playlistitem_javascript.h"
#include "support/kvl_test_services.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

constexpr int cells = 100;
constexpr double goal_ratio = 1.2;
constexpr const char* script = "var x = (typeof x === 'undefined') ? 0 : (x + 1) % 1000; var y = x * 2 + 1;";

void BM_JavascriptCellsAgainstDirectCalls(benchmark::State& state)
{
    std::string home = (std::filesystem::temp_directory_path() / "kvl-bench-home-XXXXXX").string();
    if (mkdtemp(home.data()))
        setenv("HOME", home.c_str(), 1);
    kvl_singleton_ref<kvl_config> conf;
    conf->setLong("/windows/misc/playlistgrid", "cols", cells);
    conf->setLong("/windows/misc/playlistgrid", "cues", 2);
    auto* reg = new kvl_widgetregistry();
    kvl_test::services services;
    services.set(kvl_widget::mr, reg);
    kvl_register_playlistitem_kinds();
    kvl_iobase::js_global_recreate_and_set_kvl_object();
    {
        auto playlist = std::make_unique<kvl_playlist>();
        kvl_playlistcontainer& list = playlist->get_active_list();
        std::vector<duk_context*> bare;
        for (int n = 0; n < cells; ++n) {
            auto& cell = dynamic_cast<kvl_playlistitem_javascript&>(
                *list.grid_create_item_at(wxPoint(n, 0), kvl_plitem_javascript));
            cell.JavaScriptSourceDuringAction = script;
            cell.compile_scriptsource();
            duk_context* c = kvl_iobase::duk_create_scriptcontext();
            kvl_js_engine::compile(c, script);
            bare.push_back(c);
        }
        // Row 0 fired: its cells are on the current cue.
        list.set_active_cue(0, false);
        list.play_func(0);
        reg->clear_widgets_marked_for_deletion();
        std::vector<kvl_wptr<kvl_widget>> pass;
        for (const auto& [id, h] : reg->before_render_set)
            pass.push_back(h);
        // A cell runs its during-action script in the frame step only while
        // its row is the current cue and the script was not stopped.
        auto running = [&] {
            int n = 0;
            for (int c = 0; c < cells; ++c)
                if (auto* cell = dynamic_cast<kvl_playlistitem_javascript*>(list.get_item_at(c, 0).get()))
                    n += cell->row_is_current() && !cell->during_action_stopped();
            return n;
        };

        kvl_bench::paired_timer timer(state);
        int frames = 0;
        bool ok = true;
        for (auto _ : state) {
            timer.baseline([&] {
                for (duk_context* c : bare)
                    ok &= kvl_js_engine::call_top(c).ok;
            });
            timer.measured([&] {
                for (const auto& h : pass)
                    if (kvl_widget* w = h.get())
                        w->before_render_frame();
            });
            ++frames;
        }
        kvl_bench::work_done(state, running() == cells, "not every cell ran its script") &&
            kvl_bench::work_done(state, ok, "a direct call failed");
        kvl_bench::report_goal(state, timer.ratio(), goal_ratio, kvl_bench::goal_kind::at_most);
        state.SetItemsProcessed(int64_t(frames) * cells);
        for (duk_context* c : bare)
            kvl_js_engine::release_context(kvl_iobase::kvl_js_duk_context, c);
        playlist.reset();
        reg->clear_widgets_marked_for_deletion();
    }
    kvl_iobase::on_last_instance();
    services.restore();
    delete reg;
    std::filesystem::remove_all(home);
}
BENCHMARK(BM_JavascriptCellsAgainstDirectCalls)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
