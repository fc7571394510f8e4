// Reading the elements of a keystone file against building them in code, in
// the same run: 64 standard elements of 8 x 8 pivots. The measured side parses
// the file's text through the guarded document reader and loads every element
// node into a new element; the baseline makes the same elements and sets every
// pivot's place, texture coordinate and colour directly. Goal: reading costs
// at most 3 baselines. No GL: neither side draws.
#include <benchmark/benchmark.h>

#include <cmath>

#include <memory>
#include <string>
#include <vector>

#include <tinyxml.h>
#include <wx/string.h>

#include "bench_goal.h"
#include "bench_work.h"
#include "bench_show.h"
#include "mapping/kvl_keystone2element.h"
#include "mapping/kvl_keystone2pivot.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_xml_document.h"

namespace {

constexpr int kElements = 64;
constexpr int kPivots = 8;
constexpr int kPrecision = 10;
const BBOX kBox(-0.5f, -0.5f, 0.5f, 0.5f);
const BBOX kUv(0, 0, 1, 1);

// The content of pivot i of element k, the same on both sides.
struct t_pivot_content {
    float x, y;
    double u, v;
    glcolor color;
};
t_pivot_content content_of(int k, int i)
{
    const float f = 0.001f * float(k) + 0.0001f * float(i);
    return {-0.5f + f + 0.01f * float(i / kPivots), -0.5f - f + 0.01f * float(i % kPivots), 0.1 * f, 0.2 * f,
            glcolor{1.0f, 0.5f + f, 0.25f, 1.0f}};
}

kvl_keystone2element* built(int k)
{
    kvl_keystone2element* e =
        kvl_keystone2element::create(kBox, kUv, kPivots, kPrecision, kvl_keystone2element::kind_element);
    e->keystone_element_name = wxString::Format("element %d", k);
    for (size_t i = 0; i < e->pivots.size(); ++i) {
        const t_pivot_content c = content_of(k, int(i));
        kvl_keystone2pivot& p = *e->pivots[i];
        p.set_translation_xy(c.x, c.y);
        p.set_uv(wxRealPoint(c.u, c.v));
        p.set_color(c.color);
    }
    return e;
}

class bench_file {
public:
    static bench_file& get()
    {
        static bench_file b;
        return b;
    }
    std::string text;

private:
    bench_file()
    {
        m_cfg = kvl_bench::render_settings(1, 1920, 1080);
        // Freed pivots leave the selection, which asks for the Ctrl key: no
        // keyboard to ask in a benchmark run.
        if (!kvl_key_state_query)
            kvl_key_state_query = [](wxKeyCode) { return false; };
        TiXmlElement root("KorvalithKeystone2File");
        root.SetAttribute("Version", 4010);
        std::vector<kvl_keystone2element*> made;
        for (int k = 0; k < kElements; ++k) {
            made.push_back(built(k));
            made.back()->save(root);
        }
        for (kvl_keystone2element* e : made)
            kvl_keystone2element::discard(e);
        TiXmlPrinter printer;
        root.Accept(&printer);
        text = printer.Str();
    }
    std::unique_ptr<kvl_singleton_ref<kvl_config>> m_cfg;
    kvl_bench::registry_scope m_registry;
};

void BM_KeystoneFileBaselineBuildInCode(benchmark::State& state)
{
    bench_file::get();
    std::vector<kvl_keystone2element*> made;
    for (auto _ : state) {
        for (int k = 0; k < kElements; ++k)
            made.push_back(built(k));
        state.PauseTiming();
        for (kvl_keystone2element* e : made)
            kvl_keystone2element::discard(e);
        made.clear();
        state.ResumeTiming();
    }
    kvl_keystone2element* one = built(0);
    const bool whole = one->pivots.size() == size_t(kPivots * kPivots);
    kvl_keystone2element::discard(one);
    kvl_bench::work_done(state, whole, "the element was built without its pivots");
}
BENCHMARK(BM_KeystoneFileBaselineBuildInCode)->Unit(benchmark::kMillisecond);

constexpr double read_goal = 3.0;

void discard_all(std::vector<kvl_keystone2element*>& made)
{
    for (kvl_keystone2element* e : made)
        kvl_keystone2element::discard(e);
    made.clear();
}

void BM_KeystoneFileRead64Elements8x8(benchmark::State& state)
{
    const std::string& text = bench_file::get().text;
    std::vector<kvl_keystone2element*> made;
    kvl_bench::paired_timer timer(state);
    for (auto _ : state) {
        timer.baseline([&] {
            for (int k = 0; k < kElements; ++k)
                made.push_back(built(k));
        });
        discard_all(made);
        bool parsed = true;
        timer.measured([&] {
            TiXmlDocument doc;
            wxString why;
            parsed = kvl_parse_xml_document(text, doc, "KorvalithKeystone2File", why);
            if (!parsed)
                return;
            for (TiXmlElement* node = doc.RootElement()->FirstChildElement(); node;
                 node = node->NextSiblingElement()) {
                kvl_keystone2element* e =
                    kvl_keystone2element::create(kBox, kUv, 2, kPrecision, kvl_keystone2element::kind_element);
                made.push_back(e);
                e->load_node(*node, 0);
            }
        });
        if (!parsed) {
            state.SkipWithError("the file did not parse");
            return;
        }
        discard_all(made);
    }
    // One read more, outside the clock: every element came back with its
    // pivots and their colours.
    {
        TiXmlDocument doc;
        wxString why;
        bool read = kvl_parse_xml_document(text, doc, "KorvalithKeystone2File", why);
        int k = 0;
        for (TiXmlElement* node = read ? doc.RootElement()->FirstChildElement() : nullptr; node;
             node = node->NextSiblingElement(), ++k) {
            kvl_keystone2element* e =
                kvl_keystone2element::create(kBox, kUv, 2, kPrecision, kvl_keystone2element::kind_element);
            made.push_back(e);
            e->load_node(*node, 0);
            read = read && e->pivots.size() == size_t(kPivots * kPivots) &&
                   std::abs(e->pivots.back()->get_color().g - content_of(k, kPivots * kPivots - 1).color.g) < 1e-4f;
        }
        discard_all(made);
        if (!kvl_bench::work_done(state, read && k == kElements, "the read did not give the elements back"))
            return;
    }
    kvl_bench::report_goal(state, timer.ratio(), read_goal, kvl_bench::goal_kind::at_most);
}
BENCHMARK(BM_KeystoneFileRead64Elements8x8)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
