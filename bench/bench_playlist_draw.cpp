// One frame of the playlist tab. A 1 000-cue list of 7 columns zoomed out
// shows about 1 000 cells with their labels, marks and cue comments; it is
// drawn against 1 000 plain filled boxes through the same GL path (vertex
// arrays, one colour each) in the same run: within 4x. And at the same view a
// 1 000-cue list draws within 1.2x of a 20-cue list, since only the visible
// band of rows is set up and drawn.
#include <benchmark/benchmark.h>

#include "bench_gl_count.h"
#include "bench_gl_pool.h"
#include "bench_goal.h"
#include "bench_work.h"

#include <GL/glew.h>

#include <cstdint>
#include <memory>

#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistcontainer.h"
#include "playlist/kvl_playlistcuecomment.h"
#include "playlist/kvl_playlistitem_factory.h"
#include "playlist/kvl_playlistitem_trigger.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_textcache.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr long kColumns = 7;
constexpr long kLongCues = 1000;
constexpr long kShortCues = 20;
constexpr int kBoxes = 1000;
constexpr float kZoomedOut = 0.1f;
constexpr double tab_goal = 4.0;
constexpr double length_goal = 1.2;

// A playlist tab of one list, every other cell a labelled clip trigger.
class drawn_playlist {
public:
    drawn_playlist(long cues, float zoom)
    {
        services.set(kvl_widget::mr, &reg);
        services.set(kvl_widget::tc, &text);
        {
            kvl_singleton_ref<kvl_config> conf;
            conf->setLong("/windows/misc/playlistgrid", "cols", kColumns);
            conf->setLong("/windows/misc/playlistgrid", "cues", cues);
        }
        kvl_register_playlistitem_kinds();
        playlist = std::make_unique<kvl_playlist>();
        kvl_playlistcontainer& l = playlist->get_active_list();
        for (int c = 0; c < kColumns; ++c)
            for (int r = c % 2; r < cues; r += 2) {
                auto& t = dynamic_cast<kvl_playlistitem_trigger&>(*l.grid_create_item_at({c, r}, kvl_plitem_trigger));
                t.cell_text = wxString::Format("Cue %d", r);
            }
        l.release_unreferenced_cells();
        l.set_active_item_at({1, 3});
        l.select_item(l.get_item_at(2, 4));
        l.active_cue = 5;
        playlist->zoom_slider.setValue(zoom);
        l.set_playlistcontainer_itemscale(zoom);
    }
    ~drawn_playlist()
    {
        playlist.reset();
        reg.clear_widgets_marked_for_deletion();
    }
    drawn_playlist(const drawn_playlist&) = delete;
    drawn_playlist& operator=(const drawn_playlist&) = delete;

    bool ok() const { return text.is_baked(); }
    void frame()
    {
        begin_frame();
        playlist->render();
        glFinish();
    }
    // The editor's projection of its playlist tab over the whole window.
    static void begin_frame()
    {
        kvl_glViewport(0, 0, kWidth, kHeight);
        set_projection_matrix();
        kvl_glLoadIdentity();
        kvl_glOrtho(0, kWidth, 0, kHeight, -1, 1);
        set_modelview_matrix();
        kvl_glLoadIdentity();
        kvl_glScaled(kWidth / 30.0f, kHeight / 30.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

private:
    kvl_test::temp_home home;
    kvl_widgetregistry reg;
    kvl_textcache text{kvl_textcache::get_ui_font_path()};
    kvl_test::services services;
    std::unique_ptr<kvl_playlist> playlist;
};

// The baseline: as many plain boxes as the tab shows cells.
void plain_boxes()
{
    drawn_playlist::begin_frame();
    for (int i = 0; i < kBoxes; ++i) {
        glcolor(float(i % 7) / 7, 0.4f, 0.4f, 1).set_color();
        const float x = float(i % 7) * 4, y = float(i / 7) * 0.2f;
        BBOX(x, y, x + 3.9f, y + 0.19f).do_gl_rect();
    }
    glFinish();
}

void BM_PlaylistTabThousandCells(benchmark::State& state)
{
    if (!kvl_bench::plain_gl_context(kWidth, kHeight)) {
        state.SkipWithError("no GL context");
        return;
    }
    kvl_test::reset_gl_state_for_passes();
    drawn_playlist tab(kLongCues, kZoomedOut);
    if (!tab.ok()) {
        state.SkipWithError("no interface font");
        return;
    }
    tab.frame();
    // The draws of one frame of each, counted outside the timed loop.
    kvl_bench::gl_counts counts;
    {
        kvl_bench::gl_count_scope count(kWidth, kHeight);
        tab.frame();
        counts = count.finish();
    }
    uint64_t baseline_draws = 0;
    {
        kvl_bench::gl_count_scope count(kWidth, kHeight);
        plain_boxes();
        baseline_draws = count.finish().draws;
    }
    if (!kvl_bench::work_done(state, counts.draws > 0, "the tab drew nothing") ||
        !kvl_bench::work_done(state, baseline_draws >= uint64_t(kBoxes), "the plain boxes were not all drawn"))
        return;
    kvl_bench::paired_timer timer(state);
    for (auto _ : state) {
        timer.baseline(plain_boxes);
        timer.measured([&] { tab.frame(); });
    }
    kvl_bench::report_gl_counts(state, counts);
    state.counters["baseline_draws"] = double(baseline_draws);
    kvl_bench::report_goal(state, timer.ratio(), tab_goal, kvl_bench::goal_kind::at_most);
}
BENCHMARK(BM_PlaylistTabThousandCells)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_PlaylistLongListAgainstShort(benchmark::State& state)
{
    if (!kvl_bench::plain_gl_context(kWidth, kHeight)) {
        state.SkipWithError("no GL context");
        return;
    }
    kvl_test::reset_gl_state_for_passes();
    drawn_playlist long_list(kLongCues, 1);
    drawn_playlist short_list(kShortCues, 1);
    if (!long_list.ok()) {
        state.SkipWithError("no interface font");
        return;
    }
    long_list.frame();
    short_list.frame();
    for (drawn_playlist* list : {&long_list, &short_list}) {
        kvl_bench::gl_count_scope count(kWidth, kHeight);
        list->frame();
        if (!kvl_bench::work_done(state, count.finish().draws > 0, "a list drew nothing"))
            return;
    }
    kvl_bench::paired_timer timer(state);
    for (auto _ : state) {
        timer.baseline([&] { short_list.frame(); });
        timer.measured([&] { long_list.frame(); });
    }
    kvl_bench::report_goal(state, timer.ratio(), length_goal, kvl_bench::goal_kind::at_most);
}
BENCHMARK(BM_PlaylistLongListAgainstShort)->Unit(benchmark::kMicrosecond)->UseManualTime();

} // namespace
