// Pointer motion over a scene of 10 000 widgets: a plain motion event through
// the main canvas's pointer handler (capture check, wheel check, the ImGui
// test, the undo group, the context fence, the exclusive receivers, then the
// widget tree), against the widget tree's own entry called directly on the
// same scene, in the same run. The goal: the handler within 1.2 times the
// direct call. Needs the test display (a real canvas).
#include <benchmark/benchmark.h>

#include <wx/frame.h>

#include <chrono>
#include <memory>
#include <vector>

#include "bench_gl_pool.h"
#include "bench_goal.h"
#include "bench_work.h"
#include "canvas/kvl_glcanvas.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

constexpr int kWidgets = 10000;
constexpr int kGrid = 100;

class bench_widget : public kvl_widget {
public:
    kvl_wtype getType() override { return kvl_wt::panel; }
};

// One canvas and one scene for the run, the widgets in a grid of 100 x 100
// cells over the canvas and the pointer over its middle. The scene's registry
// is the widget tree's only while a benchmark here runs.
class input_scene {
public:
    static input_scene& get()
    {
        static input_scene s;
        return s;
    }
    bool ok() const { return m_ok; }

    // Makes the scene the widget tree's and draws it once into the pick list.
    void enter(kvl_test::services& services)
    {
        services.set(kvl_widget::mr, registry.get());
        canvas->go_context();
        ++kvl_widget::framecounter;
        kvl_widget::invalidate_widget_glu_pickList();
        canvas->setupViewport();
        kvl_widget::render_scene();
    }

    kvlGLCanvas* canvas = nullptr;

private:
    input_scene()
    {
        if (!kvl_test::start_gui_toolkit())
            return;
        frame = new wxFrame(nullptr, wxID_ANY, "canvas input", wxPoint(0, 0), wxSize(800, 500));
        canvas = new kvlGLCanvas(frame, wxID_ANY, kvlGLCanvas::pixel_format());
        frame->Show();
        for (int i = 0; i < 200 && !(canvas->IsShownOnScreen() && kvl_widget::breite > 0); ++i)
            kvl_test::pump_events(std::chrono::milliseconds(5));
        if (!canvas->go_context())
            return;
        kvl_desktop_set_main_window(frame, canvas);
        kvl_widget::startingup = 0;
        registry = std::make_unique<kvl_widgetregistry>();
        kvl_test::services during_setup;
        during_setup.set(kvl_widget::mr, registry.get());
        const float w = 17.0f / kGrid;
        const float h = 17.0f * float(kvl_widget::hoehe) / float(kvl_widget::breite) / kGrid;
        for (int i = 0; i < kWidgets; ++i) {
            auto widget = std::make_unique<bench_widget>();
            const float x = float(i % kGrid) * w, y = float(i / kGrid) * h;
            widget->box = BBOX(x, y, x + w * 0.9f, y + h * 0.9f);
            registry->render_trav_last(kvl_wptr<kvl_widget>(widget.get()));
            widgets.push_back(std::move(widget));
        }
        canvas->WarpPointer(400, 250);
        m_ok = true;
    }

    ~input_scene()
    {
        if (!registry)
            return;
        kvl_test::services during_teardown;
        during_teardown.set(kvl_widget::mr, registry.get());
        widgets.clear();
        registry.reset();
    }

    bool m_ok = false;
    // The configuration the first scene pass reads goes to a private home folder.
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> conf;
    wxFrame* frame = nullptr;
    std::unique_ptr<kvl_widgetregistry> registry;
    std::vector<std::unique_ptr<bench_widget>> widgets;
};

// Runs `step` as the benchmark's body over the scene, the scene being the
// widget tree's for the while.
template <class F> void over_scene(benchmark::State& state, F step)
{
    input_scene& s = input_scene::get();
    if (!s.ok()) {
        state.SkipWithError("needs a display with GL");
        return;
    }
    {
        kvl_test::services services;
        s.enter(services);
        // The pointer's walk goes over the pick list the scene's pass made.
        if (!kvl_bench::work_done(state, kvl_widget::w_extents.size() >= size_t(kWidgets),
                                  "the scene's widgets are not in the pick list"))
            return;
        for (auto _ : state)
            step(s);
        state.SetItemsProcessed(int64_t(state.iterations()));
    }
    kvl_bench::make_pool_context_current();
}

constexpr double handler_goal = 1.2;

void tree_direct()
{
    kvl_widget::mouse(-1, kvl_zs::hover);
}

void BM_PointerMotionTreeDirect(benchmark::State& state)
{
    over_scene(state, [](input_scene&) { tree_direct(); });
}
BENCHMARK(BM_PointerMotionTreeDirect)->Unit(benchmark::kMicrosecond);

void BM_PointerMotionThroughOnMouse(benchmark::State& state)
{
    wxMouseEvent motion(wxEVT_MOTION);
    kvl_bench::paired_timer timer(state);
    over_scene(state, [&](input_scene& s) {
        timer.baseline(tree_direct);
        timer.measured([&] {
            wxMouseEvent e = motion;
            e.SetEventObject(s.canvas);
            s.canvas->OnMouse(e);
            benchmark::DoNotOptimize(e.GetSkipped());
        });
    });
    if (timer.baseline_seconds() > 0)
        kvl_bench::report_goal(state, timer.ratio(), handler_goal, kvl_bench::goal_kind::at_most);
}
BENCHMARK(BM_PointerMotionThroughOnMouse)->Unit(benchmark::kMicrosecond)->UseManualTime();

} // namespace
