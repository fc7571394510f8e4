// The editor and the compressor thread: while the editor lives the compressor
// takes blocks and its two notices (the schedule copy, the per-frame counts)
// reach the editor from the threads that raise them; the editor's suspension
// flips the media's entry on the running compressor; once the editor is gone
// no block is taken and nothing reaches it. The editor's progress list shows
// the running compressor's work: a row per scheduled media, its counts and
// "Done", and toggles that hold and release the media on the schedule.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "documents/kvl_editor.h"
#include "media/kvl_cachedmediaframe.h"
#include "media/kvl_compressionprogress.h"
#include "media/kvl_compressthread.h"
#include "media/kvl_framecacheformat.h"
#include "media/kvl_globalmediacache.h"
#include "support/kvl_test_rawmedia.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_heapmanager.h"
#include "widgets/kvl_widgetregistry.h"

namespace fs = std::filesystem;
using gmc = kvl_globalmediacache;

namespace {

class EditorCompression : public ::testing::Test {
protected:
    void SetUp() override
    {
        services.set(kvl_widget::mr, registry.get());
        // The compressor as the media cache would publish it.
        saved_ct = gmc::p_CT;
        gmc::p_CT = ct.get();
    }
    void TearDown() override
    {
        ct.reset(); // joined before the media go
        gmc::p_CT = saved_ct;
        for (auto& m : media) {
            kvl_cachedmediaframe::unloadmemfiles(m.get());
            std::lock_guard<std::recursive_mutex> lock(gmc::loadprotocol_critsect);
            gmc::loadprotocol.erase(m.get());
        }
        media.clear();
        registry->clear_widgets_marked_for_deletion();
    }

    kvl_test::raw_media* make(const std::string& name, uint32_t frames)
    {
        media.push_back(std::make_unique<kvl_test::raw_media>(8, 8, frames));
        fs::create_directories(dir.path() / name);
        wxString path = wxString::FromUTF8((dir.path() / name / "img_0000.png").string());
        EXPECT_TRUE(media.back()->openVerifyInit(&path));
        return media.back().get();
    }
    static bool block_written(kvl_cached_media* m, int64_t n)
    {
        wxFileName f = m->cachepath;
        kvl_framecache::videoCachePath(f, m, long(n));
        return fs::exists(fs::path(f.GetFullPath().utf8_string()));
    }

    kvl_test::temp_home home;
    kvl_test::temp_dir dir;
    kvl_singleton_ref<kvl_config> conf;
    kvl_singleton_ref<kvl_heapmanager> heap;
    std::unique_ptr<kvl_widgetregistry> registry = std::make_unique<kvl_widgetregistry>();
    kvl_test::services services;
    std::vector<std::unique_ptr<kvl_test::raw_media>> media;
    std::unique_ptr<kvl_compressthread> ct = std::make_unique<kvl_compressthread>();
    kvl_compressthread* saved_ct = nullptr;
};

TEST_F(EditorCompression, SuspensionFromTheEditorHoldsTheMediaOnTheCompressorsSchedule)
{
    kvl_test::raw_media* held = make("held", 60);
    kvl_test::raw_media* other = make("other", 50);
    kvl_editor editor;

    // A media not yet scheduled gets an entry, suspended, and the editor hears it.
    editor.suspend_compression(held);
    ASSERT_EQ(ct->schedule_copy().count(held), 1u);
    EXPECT_EQ(ct->schedule_copy().at(held).suspended, 1);
    ct->request_compressing_of_block(held, 0);
    ct->request_compressing_of_block(other, 0);
    const t_cacheschedule heard = editor.cacheset();
    ASSERT_EQ(heard.count(held), 1u);
    EXPECT_EQ(heard.at(held).suspended, 1);
    EXPECT_EQ(heard.at(held).requested, 50);
    ASSERT_EQ(heard.count(other), 1u);

    // The suspended media's block stays while the other media's is written.
    ct->Run(gmc::compressor_priority);
    ASSERT_TRUE(kvl_test::wait_until([&] { return editor.compression_counts()[other].compressed == 50; }));
    EXPECT_FALSE(block_written(held, 0));
    EXPECT_EQ(ct->schedule_copy().at(held).blocks.size(), 1u);

    // Flipped back, it is written too, and its counts rise to its 50 requested frames.
    editor.suspend_compression(held);
    ASSERT_TRUE(kvl_test::wait_until([&] { return editor.compression_counts()[held].compressed == 50; }));
    EXPECT_EQ(editor.compression_counts()[held].requested, 50);
    EXPECT_TRUE(block_written(held, 0));
    // The counts are told before the media is marked complete.
    EXPECT_TRUE(kvl_test::wait_until([&] { return held->cachecomplete.load() == 1; }));

    // Its finished entry goes with its last block; without a compressor the
    // editor's suspension makes none.
    ASSERT_TRUE(kvl_test::wait_until([&] { return ct->schedule_copy().count(held) == 0; }));
    gmc::p_CT = nullptr;
    editor.suspend_compression(held);
    gmc::p_CT = ct.get();
    EXPECT_EQ(ct->schedule_copy().count(held), 0u);
}

TEST_F(EditorCompression, ProgressListFollowsTheRunningCompressorAndItsTogglesHoldTheMedia)
{
    kvl_test::raw_media* held = make("held", 50);
    kvl_test::raw_media* other = make("other", 50);
    kvl_editor editor;
    kvl_compressionprogress& list = editor.compressionprogress;
    ct->request_compressing_of_block(held, 0);
    ct->request_compressing_of_block(other, 0);

    // One row per media in schedule order, ids from 100.
    ASSERT_EQ(list.tasks.size(), 2u);
    std::map<kvl_cached_media*, int> ids;
    for (const auto& [id, row] : list.rowsbyid)
        ids[row->media] = id;
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids.begin()->second, kvl_compressionprogress::first_row_id);
    const auto row_of = [&](kvl_cached_media* m) { return list.rowsbymedia.at(m); };
    const auto compressed = [&](kvl_cached_media* m) {
        std::lock_guard lock(list.mutex);
        return row_of(m)->compressed;
    };
    KVL_CALLBACK press;
    press.kind = float(kvl_cb::chosen);

    // The held media's toggle suspends it on the compressor's schedule.
    press.id = float(ids[held]);
    list.callback(press);
    EXPECT_EQ(row_of(held)->togglebutton.getText(), "(Suspended)");
    EXPECT_EQ(ct->schedule_copy().at(held).suspended, 1);

    ct->Run(gmc::compressor_priority);
    ASSERT_TRUE(kvl_test::wait_until([&] { return compressed(other) == 50; }));
    list.refresh_texts();
    EXPECT_EQ(row_of(other)->countbutton.getText(), " 50/50");
    EXPECT_EQ(row_of(other)->togglebutton.getText(), "Done");
    EXPECT_EQ(compressed(held), 0);
    EXPECT_EQ(row_of(held)->togglebutton.getText(), "(Suspended)");
    EXPECT_FALSE(block_written(held, 0));

    // Pressed again it runs, and is written and counted.
    list.callback(press);
    EXPECT_EQ(row_of(held)->togglebutton.getText(), "Running");
    ASSERT_TRUE(kvl_test::wait_until([&] { return compressed(held) == 50; }));
    EXPECT_TRUE(block_written(held, 0));
    list.refresh_texts();
    EXPECT_EQ(row_of(held)->togglebutton.getText(), "Done");
}

TEST_F(EditorCompression, WithoutTheEditorNoBlockIsTakenAndNoNoticeArrives)
{
    kvl_test::raw_media* m = make("later", 50);
    {
        kvl_editor editor;
        ct->request_compressing_of_block(m, 0);
        EXPECT_EQ(editor.cacheset().count(m), 1u);
    }
    // The editor went: its notices with it, and the block waits.
    ct->pass();
    ct->pass();
    EXPECT_FALSE(block_written(m, 0));
    ASSERT_EQ(ct->schedule_copy().count(m), 1u);
    EXPECT_EQ(ct->schedule_copy().at(m).compressed, 0);

    // A new editor: the next pass writes the block and the new editor counts it.
    kvl_editor editor;
    ct->pass();
    EXPECT_TRUE(block_written(m, 0));
    EXPECT_EQ(editor.compression_counts()[m].compressed, 50);
    EXPECT_TRUE(editor.cacheset().empty()) << "no request reached this editor";
}

// The compressor reports every frame under its schedule lock and then takes
// the list's lock; the operator's toggles take them the other way round only
// if the list held its own while suspending. Many toggles while a long media
// is compressed: every toggle gets through and the media ends up written.
TEST_F(EditorCompression, TogglingSuspendWhileTheCompressorReportsNeverBlocks)
{
    constexpr long blocks = 12;
    kvl_test::raw_media* busy = make("busy", uint32_t(blocks * 50));
    kvl_editor editor;
    kvl_compressionprogress& list = editor.compressionprogress;
    for (long b = 0; b < blocks; ++b)
        ct->request_compressing_of_block(busy, b * 50);
    ASSERT_EQ(list.rowsbymedia.count(busy), 1u);
    KVL_CALLBACK press;
    press.kind = float(kvl_cb::chosen);
    press.id = float(list.rowsbyid.begin()->first);
    const auto compressed = [&] {
        std::lock_guard lock(list.mutex);
        return list.rowsbymedia.at(busy)->compressed;
    };

    ct->Run(gmc::compressor_priority);
    int toggles = 0;
    // An even count: the media ends running.
    while (toggles < 2000 && (toggles % 2 || compressed() < blocks * 50 / 2)) {
        list.callback(press);
        ++toggles;
    }
    EXPECT_EQ(toggles % 2, 0);
    EXPECT_EQ(ct->schedule_copy().count(busy) ? ct->schedule_copy().at(busy).suspended : 0, 0);
    ASSERT_TRUE(kvl_test::wait_until([&] { return compressed() == blocks * 50; }))
        << "the media stopped at " << compressed() << " frames after " << toggles << " toggles";
    EXPECT_TRUE(block_written(busy, (blocks - 1) * 50));
}

} // namespace
