// The compression manager's decision on opening an image sequence: which
// blocks it finds missing, when it asks the operator, what the lossless and
// size checks answer, what it stores and queues. The dialog and the message
// boxes are filled and answered without being shown.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "media/kvl_compressionmanager.h"
#include "media/kvl_compressthread.h"
#include "media/kvl_dialog_compressionsettings.h"
#include "media/kvl_framecacheformat.h"
#include "media/kvl_globalmediacache.h"
#include "media/kvl_operator_request.h"
#include "support/kvl_test_rawmedia.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "widgets/kvl_question.h"

namespace fs = std::filesystem;

namespace {

// One row is one opening of a sequence: the media and the operator's choices first, the expected
// outcome after them. end_id has an effect only if the dialog comes up, and answer only if
// "Lossless?" is asked.
struct decision_row {
    const char* name;
    uint32_t w, h, frames;
    bool blocks_on_disk; // every block file present and newer than its images
    bool operator_open;  // opened at the console
    int quality, rate;   // what the operator picks
    int end_id;          // how the dialog ends
    int answer;          // the lossless question's answer
    // expected
    bool dialog_shown;
    // Compared with the first caption caught, so "" passes only when no box was asked at all.
    const char* question; // caption of the message box asked, "" for none
    bool accepted;
    // Blocks start at every 50th frame: 120 frames give 0, 50 and 100, so 3; 60 frames give 2 and
    // 7 frames give 1. A declined or refused open queues 0.
    size_t queued_blocks;
    bool complete;
};

// The sizes sit on the edges of the checks. A width of 1922 leaves 2 over when divided by 4: it is
// refused at quality 1 and accepted at quality 3. At quality 3, 1920x1080 asks but 1024x1024 does
// not; that row answers wxID_NO, so a question asked by mistake would decline it. The unattended
// row ends its dialog with wxID_CANCEL for the same reason.
const decision_row decision_rows[] = {
    {"MissingBlocksAskAndQueue", 1920, 1080, 120, false, true, 0, 3, wxID_OK, wxID_YES, true, "", true, 3,
     false},
    {"AllBlocksPresentNoQuestion", 1920, 1080, 120, true, true, 0, 0, wxID_OK, wxID_YES, false, "", true, 0,
     true},
    {"DeclinedQueuesNothing", 1920, 1080, 120, false, true, 0, 0, wxID_CANCEL, wxID_YES, true, "", false, 0,
     false},
    {"OddSizeLossyRefused", 1922, 1080, 60, false, true, 1, 0, wxID_OK, wxID_YES, true, "Wrong media size",
     false, 0, false},
    {"OddSizeLosslessAccepted", 1922, 1080, 60, false, true, 3, 0, wxID_OK, wxID_YES, true, "Lossless?", true,
     2, false},
    {"LargeLosslessNoDeclines", 1920, 1080, 60, false, true, 3, 0, wxID_OK, wxID_NO, true, "Lossless?", false,
     0, false},
    {"ExactlyMegapixelLosslessNoQuestion", 1024, 1024, 60, false, true, 3, 0, wxID_OK, wxID_NO, true, "",
     true, 2, false},
    {"UnattendedOpenUsesStoredChoices", 1920, 1080, 120, false, false, 0, 0, wxID_CANCEL, wxID_NO, false, "",
     true, 3, false},
    {"ShortSequenceHasOneBlock", 64, 64, 7, false, true, 0, 0, wxID_OK, wxID_YES, true, "", true, 1, false},
};

// The operator is played by two hooks, one for the dialog and one for message boxes. Both note
// what they saw in the fixture, and the test compares the notes with its row.
class CompressionManager : public ::testing::TestWithParam<decision_row> {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
        const decision_row& r = GetParam();
        media = std::make_unique<kvl_test::raw_media>(r.w, r.h, r.frames);
        fs::create_directories(dir.path() / "seq");
        wxString path = wxString::FromUTF8((dir.path() / "seq" / "img_0000.png").string());
        ASSERT_TRUE(media->openVerifyInit(&path));
        // The row is captured by value and the fixture by pointer, because the runner is called
        // from the test body, long after SetUp has returned.
        kvl_dialog_compressionsettings::set_runner([this, r](kvl_dialog_compressionsettings& d) {
            dialog_shown = true;
            title = d.GetTitle();
            name = d.label_name->GetLabel();
            // Sampled while the dialog counts as open; the test expects 1 here and 0 once the
            // manager is done.
            runlock_while_shown = kvl_frameclock::runlock;
            d.slider_quality->SetValue(r.quality);
            d.radiobox_fps->SetSelection(r.rate);
            return r.end_id;
        });
        // Boxes other than "Lossless?" get wxID_OK, so a plain notice such as "Wrong media size"
        // is recorded and the check runs on.
        kvl_messagebox_hook = [this, r](const wxString&, const wxString& caption, long) {
            questions.push_back(caption);
            return caption == "Lossless?" ? r.answer : wxID_OK;
        };
    }
    // GoogleTest calls this after a skipped SetUp too, when media is still null, so nothing here
    // touches media. The hooks are cleared because they hold a pointer to this fixture.
    void TearDown() override
    {
        kvl_dialog_compressionsettings::set_runner({});
        kvl_messagebox_hook = {};
        ct.reset();
    }
    // Puts a file in place for each block start below framecount, so 120 frames give three files.
    // It needs the media already opened, since both the path and the header come from it.
    void write_blocks()
    {
        for (uint32_t b = 0; b < media->framecount; b += 50) {
            // A copy, because videoCachePath turns its argument into the block's path in place.
            wxFileName f = media->cachepath;
            kvl_framecache::videoCachePath(f, media.get(), long(b));
            fs::create_directories(fs::path(f.GetPath().utf8_string()));
            // The open checks a block's header: the rest may be anything.
            const auto head = kvl_framecache::encode_header(kvl_framecache::header_for(*media, b));
            // The temporary stream is closed at the end of this statement, so the header is on
            // disk before a manager looks for it.
            std::ofstream(f.GetFullPath().utf8_string(), std::ios::binary)
                .write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
        }
    }

    // Members are destroyed from the bottom up: ct, whose schedule is keyed by media pointers,
    // goes before media, and media goes before the heap and the folders.
    kvl_test::temp_home home;
    kvl_test::temp_dir dir;
    kvl_singleton_ref<kvl_config> conf;
    kvl_singleton_ref<kvl_heapmanager> heap;
    std::unique_ptr<kvl_test::raw_media> media;
    std::unique_ptr<kvl_compressthread> ct = std::make_unique<kvl_compressthread>();
    bool dialog_shown = false;
    uint8_t runlock_while_shown = 0;
    wxString title, name;
    std::vector<wxString> questions;
};

TEST_P(CompressionManager, DecidesAsTheOperatorAndTheMediaSay)
{
    const decision_row& r = GetParam();
    // Known values are stored first, so that a row which must not store anything can be told from
    // one that does.
    conf->setLong("/compression/", "quality", 0);
    conf->setLong("/compression/", "framespersecond", 0);
    if (r.blocks_on_disk)
        write_blocks();
    // The request object has to be alive while the manager is built. An empty optional is the
    // unattended open.
    std::optional<kvl_operator_request> console;
    if (r.operator_open)
        console.emplace();
    // The constructor does the whole check, dialog included. ct was never started, so whatever is
    // queued stays in its schedule to be counted below.
    kvl_compressionmanager manager(media.get(), ct.get());

    EXPECT_EQ(dialog_shown, r.dialog_shown);
    if (r.dialog_shown) {
        EXPECT_EQ(title, "Compress To Hardware");
        EXPECT_EQ(name, "img_0000.png");
        EXPECT_EQ(runlock_while_shown, 1);
    }
    EXPECT_EQ(kvl_frameclock::runlock, 0);
    EXPECT_EQ(questions.empty() ? wxString() : questions.front(), wxString(r.question));
    EXPECT_EQ(bool(manager.accepted), r.accepted);
    EXPECT_EQ(bool(media->cachecomplete), r.complete);
    const t_cacheschedule schedule = ct->schedule_copy();
    // A media with nothing queued may have no entry, and at() would throw for it, hence the count
    // first.
    const size_t queued = schedule.count(media.get()) ? schedule.at(media.get()).blocks.size() : 0;
    EXPECT_EQ(queued, r.queued_blocks);
    // Choices are stored only when the operator accepted them.
    const bool stored = r.dialog_shown && r.accepted;
    // The default of -1 makes a missing key fail instead of passing as a stored 0. In the refused
    // row the operator picks quality 1 and the stored value must still be 0.
    EXPECT_EQ(conf->getLong("/compression/", "quality", -1), stored ? r.quality : 0);
    EXPECT_EQ(conf->getLong("/compression/", "framespersecond", -1), stored ? r.rate : 0);
    if (stored) {
        EXPECT_EQ(bool(media->isLossless()), r.quality == kvl_dialog_compressionsettings::quality_lossless);
    }
}

// The same fixture, one media of 120 frames and no dialog.
class CompressionManagerStale : public CompressionManager {};

INSTANTIATE_TEST_SUITE_P(Rows, CompressionManager, ::testing::ValuesIn(decision_rows),
                         [](const auto& info) { return std::string(info.param.name); });

// A derived suite needs its own instantiation, and this keeps its test from running once per
// decision row. Of the row, the fixture uses the size and the 120 frames; blocks_on_disk is not
// read here, so the test writes the blocks itself.
INSTANTIATE_TEST_SUITE_P(Stale, CompressionManagerStale, ::testing::Values(decision_rows[1]),
                         [](const auto&) { return std::string("Blocks"); });

TEST(CompressionManagerCheck, MissingBlocksAreListedInOrder)
{
    kvl_test::temp_home home;
    kvl_test::temp_dir dir;
    kvl_singleton_ref<kvl_heapmanager> heap;
    kvl_test::raw_media media(16, 16, 120);
    fs::create_directories(dir.path() / "seq");
    wxString path = wxString::FromUTF8((dir.path() / "seq" / "img_0000.png").string());
    ASSERT_TRUE(media.openVerifyInit(&path));
    std::vector<int> found;
    // On a worker thread: nothing is asked or queued, the list is still made.
    std::thread([&] {
        // The compressor can be null because nothing is queued from a worker thread. The open
        // still counts as accepted, although all three blocks are missing.
        kvl_compressionmanager manager(&media, nullptr);
        EXPECT_TRUE(manager.accepted);
        found = missingblocs;
    }).join();
    EXPECT_EQ(found, (std::vector<int>{0, 50, 100}));
    EXPECT_FALSE(media.cachecomplete);
}

TEST_P(CompressionManagerStale, ABlockOlderThanItsImagesIsMissingAgain)
{
    // All three blocks are written first, so the time set next is the one thing that can make a
    // block missing.
    write_blocks();
    // Block 50's images changed after its file was written.
    media->set_block_time(50, long(wxDateTime::Now().GetTicks()) + 3600);
    std::thread([&] { kvl_compressionmanager manager(media.get(), nullptr); }).join();
    // The manager is already gone: missingblocs is not part of it and keeps the last check's
    // result.
    EXPECT_EQ(missingblocs, (std::vector<int>{50}));
    EXPECT_FALSE(media->cachecomplete);
}

// The picture-folder kind opened at the console: its open runs the check, the
// operator's answer decides the open, and accepted blocks reach the media
// cache's compressor.
TEST(CompressionManagerOpen, TheSequencesOpenAsksAndFailsWhenDeclined)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display");
    kvl_test::temp_home home;
    kvl_test::temp_dir dir;
    kvl_singleton_ref<kvl_config> conf;
    kvl_singleton_ref<kvl_heapmanager> heap;
    kvl_compressthread ct;
    // The open finds its compressor through this global pointer, so it is replaced for the test
    // and put back at the end.
    kvl_compressthread* const saved_ct = kvl_globalmediacache::p_CT;
    kvl_globalmediacache::p_CT = &ct;
    struct row {
        const char* name;
        int end_id;
        bool opened;
        const char* errortext;
        size_t queued;
    };
    // 100 frames end exactly on a block border: blocks 0 and 50 are queued and there is no block
    // 100.
    const row rows[] = {{"import", wxID_OK, true, "", 2},
                        {"declined", wxID_CANCEL, false, "User Canceled", 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        int shown = 0;
        // The lambda refers to this pass's locals. The next pass installs a new runner before it
        // opens anything, and the last one is cleared after the loop.
        kvl_dialog_compressionsettings::set_runner([&](kvl_dialog_compressionsettings&) {
            ++shown;
            return r.end_id;
        });
        kvl_test::raw_media media(64, 64, 100);
        // Has to be set before the open, which then runs the check itself.
        media.checks_cache_on_open = true;
        fs::create_directories(dir.path() / r.name);
        wxString path = wxString::FromUTF8((dir.path() / r.name / "img_0000.png").string());
        {
            kvl_operator_request console;
            EXPECT_EQ(media.openVerifyInit(&path), r.opened);
        }
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(media.errortext, r.errortext);
        EXPECT_FALSE(media.cachecomplete);
        const t_cacheschedule schedule = ct.schedule_copy();
        EXPECT_EQ(schedule.count(&media) ? schedule.at(&media).blocks.size() : 0u, r.queued);
        // The media dies at the end of this pass while ct lives on, so its pointer must leave the
        // schedule first. The next pass's media could even get the same address and inherit the
        // entry.
        ct.remove_request_compressing(&media);
    }
    kvl_dialog_compressionsettings::set_runner({});
    kvl_globalmediacache::p_CT = saved_ct;
}

TEST(CompressionManagerCheck, FractionIsBlockOverFrameCount)
{
    EXPECT_DOUBLE_EQ(kvl_compressionmanager::check_fraction(0, 120), 0.0);
    EXPECT_DOUBLE_EQ(kvl_compressionmanager::check_fraction(400, 800), 0.5);
    // No frames gives 0 and not the result of dividing by zero.
    EXPECT_DOUBLE_EQ(kvl_compressionmanager::check_fraction(0, 0), 0.0);
}

TEST(CompressionSettingsDialog, EstimateAndLabelsFollowTheSlider)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display");
    struct row {
        int q;
        const char* label;
        const char* time;
    };
    // For 1000 frames of 1920x1080, 00:06:35 is 395 seconds or 0.395 a frame, and 00:01:19 is 79
    // seconds or 0.079 a frame.
    const row rows[] = {{0, "Very Fast", "00:06:35"}, {3, "Lossless", "00:01:19"}};
    kvl_dialog_compressionsettings d(nullptr, -1, "");
    EXPECT_EQ(d.GetTitle(), "dialog_1");
    EXPECT_EQ(d.radiobox_fps->GetCount(), 6u);
    EXPECT_EQ(d.radiobox_fps->GetString(3), "60");
    // The estimate is worked out in OnScroll from these three fields and the slider, so all are
    // set before it is called by hand.
    d.media_width = 1920;
    d.media_height = 1080;
    d.media_frames = 1000;
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        d.slider_quality->SetValue(r.q);
        wxScrollEvent none;
        d.OnScroll(none);
        EXPECT_EQ(d.label_quality->GetLabel(), r.label);
        EXPECT_EQ(d.label_time->GetLabel(), r.time);
    }
}

TEST(CompressionManagerCount, FramesOfListedBlocks)
{
    kvl_test::temp_home home;
    kvl_test::temp_dir dir;
    kvl_singleton_ref<kvl_heapmanager> heap;
    kvl_test::raw_media media(8, 8, 120);
    wxString path = wxString::FromUTF8((dir.path() / "img_0000.png").string());
    ASSERT_TRUE(media.openVerifyInit(&path));
    struct row {
        std::vector<int> blocks;
        uint64_t frames;
    };
    // The last block counts just the frames it has: block 100 of 120 frames gives 20. Block 150
    // lies past the end and adds 0.
    const row rows[] = {{{}, 0}, {{0, 50}, 100}, {{100}, 20}, {{0, 50, 100}, 120}, {{150}, 0}};
    for (const row& r : rows) {
        foreach_vector<int> list(r.blocks);
        EXPECT_EQ(get_num_to_compress(&media, list), r.frames);
    }
}

} // namespace
