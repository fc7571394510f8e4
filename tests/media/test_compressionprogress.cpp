// The compression progress list: rows rebuilt from the compressor's schedule
// on the main thread, counts stored from another thread and shown as text on
// the main thread, the suspend toggle against the schedule's real state, and
// the scrollbar's share; drawn into an off-screen target, the rows from the top
// in their colours, left of the scrollbar.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "media/kvl_compressionprogress.h"
#include "support/kvl_test_rawmedia.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/gl_target.h"
#include "utils/kvl_glstate.h"
#include "widgets/kvl_widgetregistry.h"

namespace fs = std::filesystem;

namespace {

// Runs the widget without its window: a registry of its own is installed, media are opened in
// temporary folders, and schedules are handed over directly in place of a compressor.
class CompressionProgress : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry is installed before the widget is built, and TearDown drops the widget
        // while the registry still exists.
        registry = std::make_unique<kvl_widgetregistry>();
        services.set(kvl_widget::mr, registry.get());
        widget = std::make_unique<kvl_compressionprogress>();
    }
    void TearDown() override
    {
        widget.reset();
        registry.reset();
        services.restore();
    }
    // The fixture keeps ownership. The returned pointer stays good as more media are added,
    // because the vector moves the owning pointers and not the media. EXPECT is used since ASSERT
    // works only in functions returning void.
    kvl_test::raw_media* make(const std::string& name)
    {
        media.push_back(std::make_unique<kvl_test::raw_media>(8, 8, 100));
        fs::create_directories(dir.path() / name);
        wxString path = wxString::FromUTF8((dir.path() / name / "img_0000.png").string());
        EXPECT_TRUE(media.back()->openVerifyInit(&path));
        return media.back().get();
    }
    // Sets nothing but the suspension flag; the entries have no blocks, which is enough for
    // building rows.
    t_cacheschedule schedule_of(std::initializer_list<std::pair<kvl_cached_media*, bool>> entries)
    {
        t_cacheschedule s;
        for (const auto& [m, suspended] : entries)
            s[m].suspended = suspended ? 1 : 0;
        return s;
    }
    // The callback carries id and kind as floats, which hold such small whole numbers exactly.
    static KVL_CALLBACK press(int id, int kind = kvl_cb::chosen)
    {
        KVL_CALLBACK cb;
        cb.id = float(id);
        cb.kind = float(kind);
        return cb;
    }

    kvl_test::temp_home home;
    kvl_test::temp_dir dir;
    kvl_singleton_ref<kvl_heapmanager> heap;
    std::vector<std::unique_ptr<kvl_test::raw_media>> media;
    kvl_test::services services;
    std::unique_ptr<kvl_widgetregistry> registry;
    std::unique_ptr<kvl_compressionprogress> widget;
    std::vector<kvl_cached_media*> suspended_calls;
};

TEST_F(CompressionProgress, RowsFollowTheScheduleWithIdsPathsAndTheRealSuspension)
{
    kvl_cached_media* a = make("a");
    kvl_cached_media* b = make("b");
    kvl_cached_media* c = make("c");
    widget->update_cacheset(schedule_of({{a, false}, {b, true}, {c, false}}));
    ASSERT_EQ(widget->tasks.size(), 3u);
    // Ids count up from first_row_id in the order of tasks, and both lookup maps must lead to the
    // same row object as the list.
    int id = kvl_compressionprogress::first_row_id;
    for (auto* row : widget->tasks) {
        SCOPED_TRACE(id);
        ASSERT_EQ(widget->rowsbyid.count(id), 1u);
        EXPECT_EQ(widget->rowsbyid.at(id), row);
        EXPECT_EQ(widget->rowsbymedia.at(row->media), row);
        EXPECT_EQ(row->pathbutton.getText(), row->media->sourcefile.GetFullPath());
        EXPECT_EQ(row->togglebutton.getText(), row->media == b ? "(Suspended)" : "Suspend");
        EXPECT_EQ(bool(row->suspended), row->media == b);
        ++id;
    }
    // A rebuild replaces every row.
    widget->update_cacheset(schedule_of({{c, false}}));
    ASSERT_EQ(widget->tasks.size(), 1u);
    // Ids start over with each rebuild, so an id kept from before a rebuild may name another row
    // afterwards.
    EXPECT_EQ(widget->rowsbyid.begin()->first, kvl_compressionprogress::first_row_id);
}

TEST_F(CompressionProgress, ARebuildFromAWorkerThreadIsDropped)
{
    kvl_cached_media* a = make("a");
    // The join comes before tasks is read, so the check cannot run ahead of the worker.
    std::thread([&] { widget->update_cacheset(schedule_of({{a, false}})); }).join();
    EXPECT_TRUE(widget->tasks.empty());
}

TEST_F(CompressionProgress, CountsFromTheCompressorThreadBecomeTextsOnTheMainThread)
{
    kvl_cached_media* a = make("a");
    kvl_cached_media* stranger = make("stranger");
    widget->update_cacheset(schedule_of({{a, false}}));
    // This pointer holds for the whole test because no further rebuild follows; update_cacheset
    // would replace the row.
    auto* row = widget->tasks.front();
    struct step {
        long compressed, requested;
        const char* count;
        const char* toggle;
    };
    // Equal counts turn the toggle to "Done". The count's text begins with a space.
    const step steps[] = {{20, 50, " 20/50", "Suspend"}, {50, 50, " 50/50", "Done"}};
    for (const step& s : steps) {
        SCOPED_TRACE(s.count);
        std::thread([&] {
            // The callback takes requested before compressed, the other way round than the step
            // table: the first step passes 50, then 20.
            widget->frame_compressed_callback(a, s.requested, s.compressed);
            widget->frame_compressed_callback(stranger, 9, 9); // no row: ignored
        }).join();
        // The compressor thread only stored the counts.
        EXPECT_EQ(row->compressed, s.compressed);
        EXPECT_EQ(row->requested, s.requested);
        // The texts change here, on the main thread; the callback left them alone.
        widget->refresh_texts();
        EXPECT_EQ(row->countbutton.getText(), s.count);
        EXPECT_EQ(row->togglebutton.getText(), s.toggle);
    }
    EXPECT_EQ(widget->tasks.size(), 1u);
}

TEST_F(CompressionProgress, TogglesFlipTheRowAndAskTheOwnerToSuspend)
{
    kvl_cached_media* a = make("a");
    kvl_cached_media* b = make("b");
    widget->set_suspend([this](kvl_cached_media* m) { suspended_calls.push_back(m); });
    widget->update_cacheset(schedule_of({{a, false}, {b, true}}));
    struct row {
        int id, kind;
        const char* a_text;
        const char* b_text;
        size_t calls;
    };
    // The presses add up from row to row, and calls is the total so far. Row 100 goes from
    // "Suspend" to "(Suspended)" and then to "Running", not back to "Suspend".
    const row rows[] = {
        {100, kvl_cb::chosen, "(Suspended)", "(Suspended)", 1},
        {100, kvl_cb::value_changed, "(Suspended)", "(Suspended)", 1}, // not a press
        {100, kvl_cb::chosen, "Running", "(Suspended)", 2},
        {101, kvl_cb::chosen, "Running", "Running", 3}, // was suspended: resumes
        {105, kvl_cb::chosen, "Running", "Running", 3}, // no such row
    };
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.id << " kind " << r.kind);
        widget->callback(press(r.id, r.kind));
        EXPECT_EQ(widget->rowsbymedia.at(a)->togglebutton.getText(), r.a_text);
        EXPECT_EQ(widget->rowsbymedia.at(b)->togglebutton.getText(), r.b_text);
        EXPECT_EQ(suspended_calls.size(), r.calls);
    }
    // The owner gets the same call for suspending and for resuming, so a appears twice and b,
    // which began suspended, once.
    EXPECT_EQ(suspended_calls, (std::vector<kvl_cached_media*>{a, a, b}));
}

// The interface's 17 units across 300 pixels, the widget's 30 x 30 units
// scaled onto all of it: 10 pixels a unit.
class CompressionProgressDrawing : public CompressionProgress {
protected:
    static constexpr int px = 300;
    static constexpr float per_unit = px / 30.0f;
    void SetUp() override
    {
        // Comes before the base SetUp, so a skip here leaves no widget or changed global behind.
        KVL_GL_CONTEXT_OR_SKIP(gl, px, px);
        kvl_glstate_forget_all();
        CompressionProgress::SetUp();
        // breite is shared by all widgets, so the old value is kept for TearDown.
        saved_width = kvl_widget::breite;
        kvl_widget::breite = px;
        target = std::make_unique<kvl_gltest::colour_target>(px, px);
        target->fbo.Bind();
        kvl_glViewport(0, 0, px, px);
        set_projection_matrix();
        kvl_glLoadIdentity();
        kvl_glOrtho(0, 17, 0, 17, -1, 1);
        set_modelview_matrix();
        kvl_glLoadIdentity();
        // Shrinks 30 widget units onto the 17 of the projection: x = 30 becomes 17, which is the
        // right edge at pixel 300.
        kvl_glScaled(17 / 30.0f, 17 / 30.0f, 1);
        disable_scissor();
        glEnableClientState(GL_VERTEX_ARRAY);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    void TearDown() override
    {
        // Without a context the base SetUp never ran and saved_width was never filled, so there is
        // nothing to undo.
        if (!gl)
            return;
        // The widget and then the target go while the context is still there; the context itself
        // goes last.
        CompressionProgress::TearDown();
        kvl_widget::breite = saved_width;
        FramebufferObject::Disable();
        target.reset();
        gl.reset();
    }
    // The pixel at a point given in the widget's units.
    static kvl_test::rgba at(float x, float y)
    {
        // y counts upwards from the bottom edge: the point (4, 29.5) is pixel (40, 295), halfway
        // up the top row.
        return kvl_test::read_pixel(int(x * per_unit), int(y * per_unit));
    }
    std::unique_ptr<kvl_test::gl_context> gl;
    std::unique_ptr<kvl_gltest::colour_target> target;
    int64_t saved_width = 0;
};

TEST_F(CompressionProgressDrawing, RowsFromTheTopInTheirColoursLeftOfTheScrollbar)
{
    kvl_cached_media* a = make("a");
    kvl_cached_media* b = make("b");
    kvl_cached_media* c = make("c");
    widget->update_cacheset(schedule_of({{a, false}, {b, false}, {c, true}}));
    // Two frames: a button's first frame has no extents yet to keep the
    // pointer out of, so it may draw as hovered.
    for (int frame = 0; frame < 2; ++frame) {
        kvl_gltest::clear_to(0, 0, 0);
        widget->render();
    }

    const kvl_test::rgba background{38, 38, 38, 255}, toggle{153, 0, 0, 255}, grey{115, 115, 115, 255};
    // Toggle 0..8, path 8.05..(30 - s - 16 + 8.05), count 8 wide after it; s
    // is 17 pixels, the scrollbar's width.
    const float s = 17 * gcs() / per_unit;
    // With gcs() at 1, s is 17 / 10 = 1.7 units, the path ends at 8.05 + 12.3 = 20.35 and the
    // count starts at 20.4, after a gap of 0.05.
    const float count_x1 = 8.05f + (30 - s - 16) + 0.05f;
    struct probe {
        float x, y;
        kvl_test::rgba colour;
        const char* what;
    };
    // Rows are one unit high, so three of them fill y from 27 to 30 and 26.5 already shows the
    // background. The third row is suspended and still has the same toggle colour.
    const probe probes[] = {
        {4, 29.5f, toggle, "first row's toggle, at the top"},
        {4, 27.5f, toggle, "third row's toggle"},
        {4, 26.5f, background, "below the last row"},
        {10, 28.5f, grey, "second row's path"},
        {count_x1 - 0.5f, 29.5f, grey, "path up to the count"},
        {count_x1 + 4, 27.5f, grey, "third row's count"},
        {count_x1 + 4, 20, background, "no rows down here"},
    };
    for (const probe& p : probes)
        EXPECT_EQ(at(p.x, p.y), p.colour) << p.what;
    // The scrollbar's strip at the right edge, beside the rows and below
    // them: neither the count's grey nor the background.
    for (float y : {29.5f, 10.f}) {
        // Halfway across the strip: 30 - 0.85 = 29.15 for s = 1.7.
        const kvl_test::rgba bar = at(30 - s / 2, y);
        EXPECT_NE(bar, grey) << y;
        EXPECT_NE(bar, background) << y;
    }

    // Where each button of each row was drawn, in pixels.
    float top = 30;
    for (auto* row : widget->tasks) {
        SCOPED_TRACE(row->pathbutton.getText());
        // Lowered before the checks, so the first row spans 29 to 30 units, or 290 to 300 pixels.
        top -= 1;
        const struct {
            const kvl_textbutton& button;
            float x1, x2;
        } edges[] = {{row->togglebutton, 0, 8},
                     {row->pathbutton, 8.05f, count_x1 - 0.05f},
                     {row->countbutton, count_x1, count_x1 + 8}};
        for (const auto& e : edges) {
            const BBOX x = e.button.getExtents();
            EXPECT_NEAR(x.x1, e.x1 * per_unit, 0.01f);
            EXPECT_NEAR(x.x2, e.x2 * per_unit, 0.01f);
            EXPECT_NEAR(x.y1, top * per_unit, 0.01f);
            EXPECT_NEAR(x.y2, (top + 1) * per_unit, 0.01f);
        }
    }
}

TEST_F(CompressionProgressDrawing, DrawingGivesTheScrollbarItsShare)
{
    struct row {
        size_t rows;
        float share;
    };
    const row rows[] = {{10, 1.f}, {45, 30.f / 45.f}};
    for (const row& r : rows) {
        t_cacheschedule schedule;
        // Naming by media.size() keeps the folders apart across passes: m0 to m9 first, then m10
        // to m54.
        for (size_t i = 0; i < r.rows; ++i)
            schedule[make("m" + std::to_string(media.size()))].suspended = 0;
        widget->update_cacheset(schedule);
        widget->render();
        // Read after render, which is what hands the share to the scrollbar.
        EXPECT_FLOAT_EQ(widget->scrollbar.visible_share, r.share) << r.rows;
    }
}

TEST(CompressionProgressShare, ScrollbarShowsTheRowsThatFit)
{
    struct row {
        size_t rows;
        float share;
    };
    // Thirty rows fit, so up to 30 the share is 1 and 45 rows give 30/45. For 1000 rows 30/1000
    // would be 0.03; the share stops at 0.1.
    const row rows[] = {{0, 1.f}, {10, 1.f}, {30, 1.f}, {45, 30.f / 45.f}, {1000, 0.1f}};
    for (const row& r : rows)
        EXPECT_FLOAT_EQ(kvl_compressionprogress::visible_share(r.rows), r.share) << r.rows;
}

} // namespace
