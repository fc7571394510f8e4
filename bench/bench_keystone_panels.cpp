// A colour edit through the pivot panel on 64 selected pivots (one 8 x 8
// element): the panel writes the colour, marks the mesh, stores one undo
// checkpoint per pivot and shows the selection again. Its baseline in the same
// run sets the same 64 colours directly with the same mesh marks and
// checkpoints, so the figure is what the panel adds on top. Goal: within 5x
// the baseline. Measure in a build without sanitizers.
#include <GL/glew.h>

#include <benchmark/benchmark.h>

#include <cmath>

#include <memory>

#include "bench_goal.h"
#include "bench_work.h"
#include "bench_gl_pool.h"
#include "bench_show.h"
#include "mapping/kvl_keystone2.h"
#include "mapping/kvl_keystone2element.h"
#include "mapping/kvl_keystone2pivot.h"
#include "mapping/kvl_keystone2pivotcontrol.h"
#include "mapping/kvl_no_notification_scope.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_undo.h"

namespace {

constexpr int kPivots = 8;
using pivot_selection = kvl_selectablepivot<kvl_keystone2pivot>;

// For one benchmark (a fixture_scope lives while it runs), not for the whole
// run: every keystone manager's end lets go of all elements made, so an
// element kept past its benchmark would be deleted under another registry
// than its pivots', when a later benchmark's editor goes.
class bench_pivot_panel {
public:
    static bench_pivot_panel& get() { return *current(); }
    class fixture_scope {
    public:
        fixture_scope() { current().reset(new bench_pivot_panel); }
        ~fixture_scope() { current().reset(); }
        fixture_scope(const fixture_scope&) = delete;
        fixture_scope& operator=(const fixture_scope&) = delete;
    };
    bool ok() const { return m_ok; }

    // A colour that differs from the last one, so every edit changes something.
    glcolor next_colour()
    {
        ++m_step;
        return glcolor(float(m_step % 256) / 255, 0.5f, float((m_step * 7) % 256) / 255, 1);
    }

    std::unique_ptr<kvl_keystone2pivotcontrol> panel;
    kvl_keystone2element* element = nullptr;

private:
    friend struct std::default_delete<bench_pivot_panel>;
    static std::unique_ptr<bench_pivot_panel>& current()
    {
        static std::unique_ptr<bench_pivot_panel> b;
        return b;
    }
    bench_pivot_panel()
    {
        if (!kvl_bench::gl_with_pool())
            return;
        m_cfg = kvl_bench::render_settings(1, 1920, 1080);
        (*m_cfg)->setLong("/performance/", "undo_steps", 25);
        undomanager_global_clear();
        element = kvl_keystone2element::create(BBOX(-0.5f, -0.5f, 0.5f, 0.5f), BBOX(0, 0, 1, 1), kPivots, 16,
                                               kvl_keystone2element::kind_element);
        panel = std::make_unique<kvl_keystone2pivotcontrol>();
        pivot_selection::clear(1);
        for (const auto& p : element->pivots)
            p->ensure_be_selected(0);
        panel->on_change_active_set();
        m_ok = panel->color_pivots.size() == size_t(kPivots * kPivots);
    }
    ~bench_pivot_panel()
    {
        pivot_selection::clear(1);
        panel.reset();
        undomanager_global_clear();
        // Freed while the registry its pivots are in still lives.
        auto& owners = kvl_keystone2::created_keystone_elements;
        for (auto it = owners.begin(); it != owners.end(); ++it)
            if (it->get() == element) {
                element->clearPivots();
                owners.erase(it);
                break;
            }
    }

    bool m_ok = false;
    long m_step = 0;
    std::unique_ptr<kvl_singleton_ref<kvl_config>> m_cfg;
    kvl_bench::registry_scope m_registry;
};

bool ready(benchmark::State& state)
{
    if (bench_pivot_panel::get().ok())
        return true;
    state.SkipWithError("no GL context or no selection: run under xvfb-run with a display");
    return false;
}

constexpr double panel_goal = 5.0;

// Whether every pivot of the element shows colour c (within a step of 8 bits).
bool pivots_show(bench_pivot_panel& b, const glcolor& c)
{
    for (const auto& h : b.element->pivots) {
        const glcolor p = h->get_color();
        if (std::abs(p.r - c.r) > 1.0f / 255 || std::abs(p.g - c.g) > 1.0f / 255 || std::abs(p.b - c.b) > 1.0f / 255)
            return false;
    }
    return !b.element->pivots.empty();
}

glcolor set_colours_directly(bench_pivot_panel& b)
{
    const glcolor c = b.next_colour();
    for (const auto& h : b.element->pivots) {
        kvl_keystone2pivot& p = *h;
        {
            no_notification_scope quiet;
            p.set_color(c);
        }
        p.trigger_parent_element_mesh_vao_update();
        p.kvl_undoable<std::shared_ptr<void>>::store_undo_checkpoint(kvl_wptr<kvl_widget>(&p),
                                                                     kvl_undo_store_unless_locked);
    }
    benchmark::DoNotOptimize(b.element->mesh_dirty);
    return c;
}

void BM_PivotColoursSetDirectly64(benchmark::State& state)
{
    bench_pivot_panel::fixture_scope fixture;
    if (!ready(state))
        return;
    bench_pivot_panel& b = bench_pivot_panel::get();
    glcolor last;
    for (auto _ : state)
        last = set_colours_directly(b);
    kvl_bench::work_done(state, pivots_show(b, last), "the pivots do not show the colour set");
}
BENCHMARK(BM_PivotColoursSetDirectly64)->Unit(benchmark::kMicrosecond);

void BM_PivotPanelColourEdit64(benchmark::State& state)
{
    bench_pivot_panel::fixture_scope fixture;
    if (!ready(state))
        return;
    bench_pivot_panel& b = bench_pivot_panel::get();
    kvl_bench::paired_timer timer(state);
    glcolor edited, set;
    bool first = true;
    for (auto _ : state) {
        timer.baseline([&] { set = set_colours_directly(b); });
        if (first && !kvl_bench::work_done(state, pivots_show(b, set), "the direct set did not colour the pivots"))
            break;
        first = false;
        edited = b.next_colour();
        timer.measured([&] {
            b.panel->color_picker.setColor(edited);
            b.panel->callback(KVL_CALLBACK{float(kvl_keystone2pivotcontrol::color_picker_id), 0, 0,
                                           float(kvl_cb::color_changed)});
            benchmark::DoNotOptimize(b.element->mesh_dirty);
        });
    }
    if (!kvl_bench::work_done(state, pivots_show(b, edited), "the panel's edit did not colour the pivots"))
        return;
    kvl_bench::report_goal(state, timer.ratio(), panel_goal, kvl_bench::goal_kind::at_most);
}
BENCHMARK(BM_PivotPanelColourEdit64)->Unit(benchmark::kMicrosecond)->UseManualTime();

} // namespace
