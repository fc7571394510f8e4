// Drawing the preload bank: a bank of 500 places of which about 50 show
// against a bank of 50 places that all show, in the same run. The rows
// scrolled out of view are walked, not drawn, so the long bank should cost
// little more than the short one (within 2x). Needs a display with GL.
#include <benchmark/benchmark.h>

#include "bench_gl_pool.h"
#include "bench_gl_count.h"
#include "bench_goal.h"
#include "bench_shader_quad.h"
#include "bench_work.h"

#include <GL/glew.h>

#include <memory>

#include "documents/kvl_preloadbank.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr unsigned kVisiblePlaces = 50;
constexpr unsigned kLongBank = 500;

bool have_gl()
{
    return kvl_bench::plain_gl_context(kWidth, kHeight);
}

// A bank of n places drawn over the whole canvas in the unit square, scrolled
// to the top, in a registry of its own.
class bank_scene {
public:
    explicit bank_scene(unsigned n)
    {
        services.set(kvl_widget::mr, &reg).set(kvl_widget::tr, nullptr);
        {
            kvl_singleton_ref<kvl_config> conf;
            conf->setBool("/io/", "translate_active_to_fixture_mode", false);
        }
        bank = std::make_unique<kvl_preloadbank>();
        bank->init(wxSize(0, 0));
        bank->resize_preloads(n);
        bank->zoom_slider.setValue(0.5f);
        bank->scrollbar.setValue(1);
    }
    ~bank_scene()
    {
        bank.reset();
        reg.clear_widgets_marked_for_deletion();
    }
    bank_scene(const bank_scene&) = delete;
    bank_scene& operator=(const bank_scene&) = delete;

    void frame()
    {
        // The bank's registry while it draws, also with another scene alive.
        kvl_test::services drawing;
        drawing.set(kvl_widget::mr, &reg).set(kvl_widget::tr, nullptr);
        kvl_glViewport(0, 0, kWidth, kHeight);
        kvl_bench::unit_square_matrices();
        kvl_widget::w_extents.clear();
        bank->render();
    }

private:
    kvl_test::temp_home home;
    kvl_widgetregistry reg;
    kvl_test::services services;
    std::unique_ptr<kvl_preloadbank> bank;
};

void draw_bank(benchmark::State& state, unsigned places)
{
    if (!have_gl()) {
        state.SkipWithError("no GL context: run under xvfb-run from the build folder");
        return;
    }
    bank_scene scene(places);
    scene.frame();
    glFinish();
    {
        kvl_bench::gl_count_scope count(kWidth, kHeight);
        scene.frame();
        if (!kvl_bench::work_done(state, count.finish().draws > 0, "the bank drew nothing"))
            return;
    }
    for (auto _ : state)
        scene.frame();
    glFinish();
}

// Baseline: every place shows.
void BM_PreloadBankAllVisible(benchmark::State& state)
{
    draw_bank(state, kVisiblePlaces);
}
BENCHMARK(BM_PreloadBankAllVisible)->Unit(benchmark::kMicrosecond);

constexpr double long_bank_goal = 2.0;

// Ten times the places, the same ones showing, against the bank whose places
// all show in the same iteration.
void BM_PreloadBankLongScrolledToTop(benchmark::State& state)
{
    if (!have_gl()) {
        state.SkipWithError("no GL context: run under xvfb-run from the build folder");
        return;
    }
    bank_scene short_bank(kVisiblePlaces);
    bank_scene long_bank(kLongBank);
    short_bank.frame();
    long_bank.frame();
    glFinish();
    for (bank_scene* bank : {&short_bank, &long_bank}) {
        kvl_bench::gl_count_scope count(kWidth, kHeight);
        bank->frame();
        if (!kvl_bench::work_done(state, count.finish().draws > 0, "a bank drew nothing"))
            return;
    }
    kvl_bench::paired_timer timer(state);
    for (auto _ : state) {
        timer.baseline([&] { short_bank.frame(); });
        timer.measured([&] { long_bank.frame(); });
    }
    glFinish();
    kvl_bench::report_goal(state, timer.ratio(), long_bank_goal, kvl_bench::goal_kind::at_most);
}
BENCHMARK(BM_PreloadBankLongScrolledToTop)->Unit(benchmark::kMicrosecond)->UseManualTime();

} // namespace
