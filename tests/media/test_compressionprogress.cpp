// The compression progress list: rows rebuilt from the compressor's schedule
// on the main thread, counts stored from another thread and shown as text on
// the main thread, the suspend toggle against the schedule's real state, and
// the scrollbar's share.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "media/kvl_compressionprogress.h"
#include "support/kvl_test_rawmedia.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "widgets/kvl_widgetregistry.h"

namespace fs = std::filesystem;

namespace {

class CompressionProgress : public ::testing::Test {
protected:
    void SetUp() override
    {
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
    kvl_test::raw_media* make(const std::string& name)
    {
        media.push_back(std::make_unique<kvl_test::raw_media>(8, 8, 100));
        fs::create_directories(dir.path() / name);
        wxString path = wxString::FromUTF8((dir.path() / name / "img_0000.png").string());
        EXPECT_TRUE(media.back()->openVerifyInit(&path));
        return media.back().get();
    }
    t_cacheschedule schedule_of(std::initializer_list<std::pair<kvl_cached_media*, bool>> entries)
    {
        t_cacheschedule s;
        for (const auto& [m, suspended] : entries)
            s[m].suspended = suspended ? 1 : 0;
        return s;
    }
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
    EXPECT_EQ(widget->rowsbyid.begin()->first, kvl_compressionprogress::first_row_id);
}

TEST_F(CompressionProgress, ARebuildFromAWorkerThreadIsDropped)
{
    kvl_cached_media* a = make("a");
    std::thread([&] { widget->update_cacheset(schedule_of({{a, false}})); }).join();
    EXPECT_TRUE(widget->tasks.empty());
}

TEST_F(CompressionProgress, CountsFromTheCompressorThreadBecomeTextsOnTheMainThread)
{
    kvl_cached_media* a = make("a");
    kvl_cached_media* stranger = make("stranger");
    widget->update_cacheset(schedule_of({{a, false}}));
    auto* row = widget->tasks.front();
    struct step {
        long compressed, requested;
        const char* count;
        const char* toggle;
    };
    const step steps[] = {{20, 50, " 20/50", "Suspend"}, {50, 50, " 50/50", "Done"}};
    for (const step& s : steps) {
        SCOPED_TRACE(s.count);
        std::thread([&] {
            widget->frame_compressed_callback(a, s.requested, s.compressed);
            widget->frame_compressed_callback(stranger, 9, 9); // no row: ignored
        }).join();
        // The compressor thread only stored the counts.
        EXPECT_EQ(row->compressed, s.compressed);
        EXPECT_EQ(row->requested, s.requested);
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
    EXPECT_EQ(suspended_calls, (std::vector<kvl_cached_media*>{a, a, b}));
}

TEST(CompressionProgressShare, ScrollbarShowsTheRowsThatFit)
{
    struct row {
        size_t rows;
        float share;
    };
    const row rows[] = {{0, 1.f}, {10, 1.f}, {30, 1.f}, {45, 30.f / 45.f}, {1000, 0.1f}};
    for (const row& r : rows)
        EXPECT_FLOAT_EQ(kvl_compressionprogress::visible_share(r.rows), r.share) << r.rows;
}

} // namespace
