// The widget scene per frame and the registry's lookups, each against the floor
// measured in the same run:
// - render_scene over 10 000 registered widgets on the render list (every one
//   projected into the pick list, drawing nothing, as widgets that draw
//   themselves call the base), against a plain loop projecting as many boxes;
// - runtime-id lookups against a bare std::map find of the same ids;
// - static-name lookups against a bare std::map<wxString, ...> find.
// Needs no display: nothing here reaches GL.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <wx/string.h>

#include "bench_work.h"
#include "support/kvl_test_services.h"
#include "utils/kvl_glstate.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

constexpr int kWidgets = 10000;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

class bench_widget : public kvl_widget {
public:
    kvl_wtype getType() override { return kvl_wt::panel; }
};

// One scene for the whole run: a registry holding the widgets in a grid of
// 100 x 100 cells across the canvas. The configuration read by the first
// scene pass goes to a private home folder, removed at exit. The registry is
// the widget tree's only while one of these benchmarks runs (a scope), as
// other benchmark files install registries of their own.
class bench_scene {
public:
    static bench_scene& get()
    {
        static bench_scene s;
        return s;
    }

    // Installs the scene's registry, the canvas size and the interface's
    // matrices for one benchmark, and puts back what was there.
    class scope {
    public:
        scope()
            : m_breite(kvl_widget::breite), m_hoehe(kvl_widget::hoehe),
              m_projection(*kvl_getCurrentMatrix(GL_PROJECTION_MATRIX)),
              m_modelview(*kvl_getCurrentMatrix(GL_MODELVIEW_MATRIX))
        {
            bench_scene& s = get();
            services.set(kvl_widget::mr, s.registry.get());
            enter_canvas();
        }
        ~scope()
        {
            kvl_widget::breite = m_breite;
            kvl_widget::hoehe = m_hoehe;
            *kvl_getCurrentMatrix(GL_PROJECTION_MATRIX) = m_projection;
            *kvl_getCurrentMatrix(GL_MODELVIEW_MATRIX) = m_modelview;
        }
        scope(const scope&) = delete;
        scope& operator=(const scope&) = delete;

    private:
        kvl_test::services services;
        int64_t m_breite, m_hoehe;
        glm::mat4 m_projection, m_modelview;
    };

    std::vector<std::unique_ptr<bench_widget>> widgets;
    std::vector<wxString> names;
    std::unique_ptr<kvl_widgetregistry> registry;

private:
    bench_scene()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "kvl-bench-home-XXXXXX").string();
        if (mkdtemp(templ.data())) {
            m_home = templ;
            setenv("HOME", m_home.c_str(), 1);
        }

        registry = std::make_unique<kvl_widgetregistry>();
        kvl_test::services building;
        building.set(kvl_widget::mr, registry.get());
        const float cell = 17.0f / 100.0f;
        for (int i = 0; i < kWidgets; ++i) {
            auto w = std::make_unique<bench_widget>();
            const float x = float(i % 100) * cell, y = float(i / 100) * cell * kHeight / kWidth;
            w->box = BBOX(x, y, x + cell * 0.9f, y + cell * 0.9f * kHeight / kWidth);
            kvl_widget::mr->render_trav_last(kvl_wptr<kvl_widget>(w.get()));
            names.push_back(wxString::Format("/kvl/bench/widget%d", i));
            kvl_widget::mr->storeStaticWidget(kvl_wptr<kvl_widget>(w.get()), names.back());
            widgets.push_back(std::move(w));
        }
    }

    ~bench_scene()
    {
        {
            kvl_test::services going;
            going.set(kvl_widget::mr, registry.get());
            widgets.clear();
        }
        registry.reset();
        if (!m_home.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(m_home, ec);
        }
    }

    // The canvas the pass projects into; the interface's GL units, 17
    // across its width (shadows only: nothing reaches GL).
    static void enter_canvas()
    {
        kvl_widget::breite = kWidth;
        kvl_widget::hoehe = kHeight;
        *kvl_getCurrentMatrix(GL_PROJECTION_MATRIX) =
            glm::ortho(0.0f, 17.0f, 0.0f, 17.0f * kHeight / kWidth, -1.0f, 1.0f);
        *kvl_getCurrentMatrix(GL_MODELVIEW_MATRIX) = glm::mat4(1.0f);
        glcolor::lastcolor = glcolor(0, 0, 0, 0);
    }

    std::string m_home;
};

// The widgets' indexes in a fixed random order, so neither lookup walks the
// map in order.
std::vector<int> shuffled_ids()
{
    std::vector<int> ids(kWidgets);
    for (int i = 0; i < kWidgets; ++i)
        ids[i] = i;
    std::shuffle(ids.begin(), ids.end(), std::mt19937(4711));
    return ids;
}

// The scene's runtime ids in that order. They count every widget the run
// made before the scene, so they are not the indexes.
std::vector<int> shuffled_runtime_ids(const bench_scene& s)
{
    std::vector<int> ids;
    for (int i : shuffled_ids())
        ids.push_back(int(s.widgets[size_t(i)]->runtime_id));
    return ids;
}

void BM_ProjectBoxesFloor(benchmark::State& state)
{
    bench_scene& s = bench_scene::get();
    bench_scene::scope scope;
    const glm::mat4 pm =
        *kvl_getCurrentMatrix(GL_PROJECTION_MATRIX) * *kvl_getCurrentMatrix(GL_MODELVIEW_MATRIX);
    std::vector<t_widget_extents_in_inwcoord> out;
    for (auto _ : state) {
        out.clear();
        out.reserve(s.widgets.size());
        for (const auto& w : s.widgets) {
            const glm::vec4 a = pm * glm::vec4(w->box.x1, w->box.y1, 0, 1);
            const glm::vec4 b = pm * glm::vec4(w->box.x2, w->box.y2, 0, 1);
            out.push_back({BBOX((a.x / a.w * 0.5f + 0.5f) * kWidth, (a.y / a.w * 0.5f + 0.5f) * kHeight,
                                (b.x / b.w * 0.5f + 0.5f) * kWidth, (b.y / b.w * 0.5f + 0.5f) * kHeight),
                           a.z / a.w * 0.5 + 0.5, w->runtime_id});
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (!kvl_bench::work_done(state, out.size() == size_t(kWidgets), "not every box was projected"))
        return;
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidgets);
}
BENCHMARK(BM_ProjectBoxesFloor)->Unit(benchmark::kMicrosecond);

void BM_RenderScene(benchmark::State& state)
{
    bench_scene::scope scope;
    for (auto _ : state) {
        kvl_widget::millis = kvl_widget::millis + 33;
        kvl_widget::millis_double = double(kvl_widget::millis.load());
        ++kvl_widget::framecounter;
        kvl_widget::invalidate_widget_glu_pickList();
        kvl_widget::render_scene();
        benchmark::DoNotOptimize(kvl_widget::w_extents.data());
    }
    if (!kvl_bench::work_done(state, kvl_widget::w_extents.size() == size_t(kWidgets),
                              "not every widget reached the pick list"))
        return;
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidgets);
}
BENCHMARK(BM_RenderScene)->Unit(benchmark::kMicrosecond);

void BM_LookupByIdFloor(benchmark::State& state)
{
    bench_scene& s = bench_scene::get();
    std::map<int64_t, kvl_widget*> plain;
    for (const auto& w : s.widgets)
        plain[w->runtime_id] = w.get();
    const std::vector<int> ids = shuffled_runtime_ids(s);
    for (auto _ : state) {
        for (int id : ids) {
            auto it = plain.find(id);
            benchmark::DoNotOptimize(it->second);
        }
    }
    if (!kvl_bench::work_done(state, std::all_of(ids.begin(), ids.end(), [&](int id) { return plain.count(id); }),
                              "an id is not in the map"))
        return;
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidgets);
}
BENCHMARK(BM_LookupByIdFloor);

void BM_LookupById(benchmark::State& state)
{
    bench_scene& s = bench_scene::get();
    bench_scene::scope scope;
    const std::vector<int> ids = shuffled_runtime_ids(s);
    for (auto _ : state) {
        for (int id : ids) {
            kvl_wptr<kvl_widget> w = s.registry->getWidget(id);
            benchmark::DoNotOptimize(w.get());
        }
    }
    if (!kvl_bench::work_done(state, std::all_of(ids.begin(), ids.end(), [&](int id) { return bool(s.registry->getWidget(id)); }),
                              "an id names no widget"))
        return;
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidgets);
}
BENCHMARK(BM_LookupById);

void BM_LookupByStaticNameFloor(benchmark::State& state)
{
    bench_scene& s = bench_scene::get();
    std::map<wxString, kvl_widget*> plain;
    for (size_t i = 0; i < s.widgets.size(); ++i)
        plain[s.names[i]] = s.widgets[i].get();
    const std::vector<int> order = shuffled_ids();
    for (auto _ : state) {
        for (int i : order) {
            auto it = plain.find(s.names[size_t(i)]);
            benchmark::DoNotOptimize(it->second);
        }
    }
    if (!kvl_bench::work_done(state, plain.size() == s.names.size(), "a name is not in the map"))
        return;
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidgets);
}
BENCHMARK(BM_LookupByStaticNameFloor);

void BM_LookupByStaticName(benchmark::State& state)
{
    bench_scene& s = bench_scene::get();
    bench_scene::scope scope;
    const std::vector<int> order = shuffled_ids();
    for (auto _ : state) {
        for (int i : order) {
            kvl_wptr<kvl_widget> w = s.registry->getStaticWidget(s.names[size_t(i)]);
            benchmark::DoNotOptimize(w.get());
        }
    }
    if (!kvl_bench::work_done(state, std::all_of(s.names.begin(), s.names.end(),
                                                 [&](const wxString& n) { return bool(s.registry->getStaticWidget(n)); }),
                              "a name names no widget"))
        return;
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidgets);
}
BENCHMARK(BM_LookupByStaticName);

} // namespace
