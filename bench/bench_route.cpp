// Expression routes against muParser alone, in the same run: 1 000 routes,
// each between two widgets of its own, evaluated once each in a frame (the
// target found, x read from the source, the formula, delta, the result held
// to 0..1 and set on the target). The baseline evaluates the same formulas on
// 1 000 parsers of the routes' kind with the same variables, nothing else.
// Counters: `ratio` (routes / baseline), `goal` 1.5 with `goal_is_min` 0, and
// for scale `frame_pass_ratio`: the whole before-render pass of the 1 000
// sources (the widget base's walk of its route list around each evaluation)
// against the same baseline.
#include <benchmark/benchmark.h>

#include <cmath>

#include <algorithm>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_goal.h"
#include "bench_work.h"
#include "io/kvl_route.h"
#include "support/kvl_test_services.h"
#include "utils/kvl_config.h"
#include "utils/kvl_muparser.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_routebase.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

constexpr int routes = 1000;
constexpr double goal_ratio = 1.5;

const char* const formulas[] = {
    "1.0 * x", "clamp(x * 2, 0, 1)",     "mod(millis, 1000) / 1000",
    "x - 0.5", "sin(x * _pi) // a wave", "x > 0.5 ? 1 : 0",
};

class plain : public kvl_widget {
public:
    kvl_wtype getType() override { return kvl_wt::panel; }
};

struct bare_formula {
    std::unique_ptr<mu::Parser, void (*)(mu::Parser*)> parser{kvl_route::new_parser(), &kvl_muparser_free};
    double x = 0, millis = 0, delta = 0;
};

void BM_RoutesAgainstBareFormulas(benchmark::State& state)
{
    std::string home = (std::filesystem::temp_directory_path() / "kvl-bench-home-XXXXXX").string();
    if (mkdtemp(home.data()))
        setenv("HOME", home.c_str(), 1);
    kvl_singleton_ref<kvl_config> conf;
    auto* reg = new kvl_widgetregistry();
    kvl_test::services services;
    services.set(kvl_widget::mr, reg);
    const kvl_route_maker saved_maker = kvl_routebase::maker;
    kvl_routebase::maker = kvl_route::maker();
    {
        std::vector<std::unique_ptr<plain>> sources, targets;
        std::vector<std::unique_ptr<bare_formula>> bare;
        for (int n = 0; n < routes; ++n) {
            const char* f = formulas[size_t(n) % std::size(formulas)];
            sources.push_back(std::make_unique<plain>());
            targets.push_back(std::make_unique<plain>());
            sources.back()->store_w(kvl_wptr<kvl_widget>(targets.back().get()));
            if (auto* r = dynamic_cast<kvl_route*>(sources.back()->getRouteOut(0).get()))
                r->setFormula(f);
            bare.push_back(std::make_unique<bare_formula>());
            bare_formula& b = *bare.back();
            std::string error;
            kvl_muparser_define_var(*b.parser, "x", &b.x, error);
            kvl_muparser_define_var(*b.parser, "millis", &b.millis, error);
            kvl_muparser_define_var(*b.parser, "delta", &b.delta, error);
            double r = 0;
            std::string text(f);
            text = text.substr(0, text.find("//"));
            kvl_muparser_eval(*b.parser, text, r, error);
        }
        std::vector<kvl_route*> route_list;
        for (auto& s : sources)
            route_list.push_back(dynamic_cast<kvl_route*>(s->getRouteOut(0).get()));
        std::vector<kvl_wptr<kvl_widget>> pass;
        for (const auto& [id, h] : reg->before_render_set)
            pass.push_back(h);

        kvl_bench::paired_timer timer(state);
        double sink = 0, frame_pass = 0, last_v = 0, first_result = -1;
        int frame = 0;
        for (auto _ : state) {
            const double v = double(frame % 100) / 100.0;
            kvl_widget::millis_double = 33.0 * frame;
            for (auto& s : sources)
                s->value = v;
            last_v = v;
            // Each step follows another that filled the caches with other data.
            const auto t0 = std::chrono::steady_clock::now();
            for (const auto& h : pass)
                if (kvl_widget* w = h.get())
                    w->before_render_frame();
            frame_pass += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            timer.baseline([&] {
                for (auto& b : bare) {
                    b->x = v;
                    b->millis = kvl_widget::millis_double;
                    double r = 0;
                    std::string error;
                    kvl_muparser_eval(*b->parser, r, error);
                    sink += r;
                    if (&b == &bare.front())
                        first_result = r;
                }
            });
            timer.measured([&] {
                for (kvl_route* r : route_list)
                    r->evaluate();
            });
            ++frame;
        }
        benchmark::DoNotOptimize(sink);
        // The first route's formula is "1.0 * x": its target holds the last x.
        const bool routed = std::all_of(route_list.begin(), route_list.end(), [](kvl_route* r) { return r; }) &&
                            std::abs(targets.front()->getValue() - float(last_v)) < 0.01f;
        kvl_bench::work_done(state, routed, "the routes did not set their targets") &&
            kvl_bench::work_done(state, std::abs(first_result - last_v) < 1e-9, "muParser evaluated nothing");
        kvl_bench::report_goal(state, timer.ratio(), goal_ratio, kvl_bench::goal_kind::at_most);
        state.counters["frame_pass_ratio"] =
            timer.baseline_seconds() > 0 ? frame_pass / timer.baseline_seconds() : 0;
        state.SetItemsProcessed(int64_t(frame) * routes);
        sources.clear();
        targets.clear();
        reg->clear_widgets_marked_for_deletion();
    }
    kvl_routebase::maker = saved_maker;
    kvl_widget::millis_double = 0;
    services.restore();
    delete reg;
    std::filesystem::remove_all(home);
}
BENCHMARK(BM_RoutesAgainstBareFormulas)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
