// The info worker: order of service, clearing, known failures that let it
// sleep, a fault in one pass, destruction during a long probe, calls from
// another thread as the CITP server makes them, and the pixel bound.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "browser/kvl_fileinfo_worker.h"
#include "browser_fixtures.h"
#include "support/kvl_test_pictures.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

namespace fs = std::filesystem;
using browser_test::wx;
using namespace std::chrono_literals;

namespace {

// A generator that notes the order it was asked in and gives records with
// pixels, without touching any file.
struct recording_generator {
    // The worker's thread adds to the list while the test's thread reads it through order(), so
    // both take this lock.
    std::mutex m;
    std::vector<wxString> asked;
    // While set, a probe stays inside its call after its path is noted, so a test can queue more
    // paths behind one that has begun but not ended.
    std::atomic<bool> hold{false};
    // The callable keeps a pointer to this object, so the object must outlive the worker. The
    // tests declare gen before w, and reverse destruction ends the worker first.
    kvl_fileinfo_worker::generator fn()
    {
        return [this](const wxString& path, kvl_fileinfo& r) {
            {
                // The lock covers the push alone. Kept through the wait below, it would block
                // order(), and a test could never see that the held probe has begun.
                std::lock_guard<std::mutex> lock(m);
                asked.push_back(path);
            }
            while (hold.load())
                std::this_thread::sleep_for(1ms);
            if (path.EndsWith(".fail"))
                return false;
            if (path.EndsWith(".throw"))
                throw std::runtime_error("probe broke");
            r.valid = 1;
            r.from_cache = 1; // nothing to store
            r.filename = path;
            // Gives the record pixels of its own, which the checks on has_pixels() and on the
            // pixel bound rely on.
            r.check_blobdata(kvl_fileinfo::thumb_bytes);
            return true;
        };
    }
    // Hands out a copy made under the lock, so a caller can compare it while the worker goes on
    // adding.
    std::vector<wxString> order()
    {
        std::lock_guard<std::mutex> lock(m);
        return asked;
    }
};

class FileInfoWorker : public ::testing::Test {
protected:
    void SetUp() override { kvl_fileinfo::reset_process_lists_for_tests(); }
    // Declared before conf, so the temporary home exists before the config is referenced and is
    // removed after that reference is gone.
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> conf;
};

} // namespace

TEST_F(FileInfoWorker, ServesTheSmallestPathFirstAndAnswersFromTheMapAfterwards)
{
    recording_generator gen;
    gen.hold = true;
    kvl_fileinfo_worker w("", gen.fn());
    // The worker is held in its first probe while the others come in.
    w.get_fileinfo("/m/0.mov");
    ASSERT_TRUE(kvl_test::wait_until([&] { return gen.order().size() == 1; }, 10s));
    EXPECT_EQ(w.get_fileinfo("/m/c.mov").valid, 0u);
    EXPECT_EQ(w.get_fileinfo("/m/b.mov").valid, 0u);
    EXPECT_EQ(w.get_fileinfo("/m/a.mov").valid, 0u);
    EXPECT_EQ(w.get_fileinfo("/m/b.mov").valid, 0u);
    EXPECT_EQ(w.get_fileinfo("").valid, 0u);
    // The four are 0, a, b and c: the path being probed still counts until its probe ends, and the
    // second request for b adds nothing.
    EXPECT_EQ(w.pending(), 4u) << "a path pending stays once; an empty path queues nothing";
    gen.hold = false;
    ASSERT_TRUE(kvl_test::wait_until([&] { return w.known() == 4; }, 30s));
    // The requests came as c, b, a and are served as a, b, c, so the order is that of the paths
    // and not of arrival.
    EXPECT_EQ(gen.order(), (std::vector<wxString>{"/m/0.mov", "/m/a.mov", "/m/b.mov", "/m/c.mov"}));

    const kvl_fileinfo a = w.get_fileinfo("/m/a.mov");
    EXPECT_EQ(a.valid, 1u);
    EXPECT_TRUE(a.has_pixels());
    EXPECT_EQ(w.pending(), 0u) << "a known path is never queued";
}

TEST_F(FileInfoWorker, ClearRequestDropsEveryPendingPath)
{
    recording_generator gen;
    gen.hold = true;
    kvl_fileinfo_worker w("", gen.fn());
    for (const char* p : {"/m/1", "/m/2", "/m/3"})
        w.get_fileinfo(p);
    // Once the generator has noted /m/1, that path is beyond the reach of the clear; /m/2 and /m/3
    // still wait.
    ASSERT_TRUE(kvl_test::wait_until([&] { return gen.order().size() == 1; }, 10s));
    // The clear travels as a reserved string in the path argument. Pending falls to 0 even though
    // /m/1 is still in its probe, and the result of that probe is kept all the same.
    EXPECT_EQ(w.get_fileinfo("clear_fileinfo_request").valid, 0u);
    EXPECT_EQ(w.pending(), 0u);
    gen.hold = false;
    ASSERT_TRUE(kvl_test::wait_until([&] { return w.known() == 1; }, 10s));
    // Leaves the worker time to take up /m/2 or /m/3, had either survived the clear.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(gen.order(), std::vector<wxString>{"/m/1"}) << "only the path already taken is served";
    EXPECT_EQ(w.pending(), 0u);
}

TEST_F(FileInfoWorker, AnIgnoredFileOnScreenLeavesTheWorkerIdle)
{
    kvl_test::temp_dir media;
    const fs::path txt = media.path() / "notes.txt";
    std::ofstream(txt) << "text";
    // No generator is passed, so the worker's own probing meets the text file.
    kvl_fileinfo_worker w("");
    // An item asks every frame until it has an answer.
    kvl_fileinfo r;
    ASSERT_TRUE(kvl_test::wait_until([&] {
        r = w.get_fileinfo(wx(txt));
        return r.requestable == 0;
    }, 30s));
    EXPECT_EQ(r.valid, 0u);
    // Taken only after the failure is known, so the passes that led to it do not count. The 30
    // frames below then span at least 300 ms in which the number must stand still.
    const uint64_t passes = w.work_passes();
    for (int frame = 0; frame < 30; ++frame) {
        if (w.get_fileinfo(wx(txt)).requestable != 0)
            break; // an item with requestable 0 stops asking; it would not
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(w.work_passes(), passes) << "the worker kept probing a known failure";
    EXPECT_EQ(w.pending(), 0u);
}

TEST_F(FileInfoWorker, AFaultEndsOnePassNotTheWorker)
{
    recording_generator gen;
    kvl_fileinfo_worker w("", gen.fn());
    w.get_fileinfo("/m/a.throw");
    w.get_fileinfo("/m/b.mov");
    // The same worker must get past the throwing path to serve this one; asking again in the loop
    // is harmless, since a pending path is queued once.
    ASSERT_TRUE(kvl_test::wait_until([&] { return w.get_fileinfo("/m/b.mov").valid == 1; }, 30s));
    EXPECT_EQ(w.faults(), 1u);
    EXPECT_EQ(w.get_fileinfo("/m/a.throw").requestable, 0u) << "the faulty path is a known failure";
    // A request made after the fault, when the worker may already have gone to sleep, must still
    // wake it.
    w.get_fileinfo("/m/c.mov");
    ASSERT_TRUE(kvl_test::wait_until([&] { return w.get_fileinfo("/m/c.mov").valid == 1; }, 30s));
}

TEST_F(FileInfoWorker, DestructionDuringALongProbeWaitsForIt)
{
    // Declared outside the worker's block, because the probe writes to them by reference while the
    // worker is being destroyed.
    std::atomic<bool> in_probe{false}, leaving{false}, probe_done{false};
    // The probe lasts until the worker is being destroyed, and a while into it.
    auto gen = [&](const wxString&, kvl_fileinfo& r) {
        in_probe = true;
        while (!leaving)
            std::this_thread::sleep_for(1ms);
        // Keeps the probe running after the flag is seen, so the destructor starts while
        // probe_done is still false and has to wait for it to turn true.
        std::this_thread::sleep_for(50ms);
        r.valid = 1;
        r.from_cache = 1;
        probe_done = true;
        return true;
    };
    {
        kvl_fileinfo_worker w("", gen);
        w.get_fileinfo("/m/long.mov");
        ASSERT_TRUE(kvl_test::wait_until([&] { return in_probe.load(); }, 10s));
        leaving = true;
    }
    EXPECT_TRUE(probe_done.load());
}

TEST_F(FileInfoWorker, TheCitpServersCallsFromAnotherThread)
{
    kvl_test::temp_dir media;
    KVL_TEST_PICTURE(pic, kvl_test::test_picture::quadrants_png);
    std::vector<wxString> paths;
    for (int i = 0; i < 8; ++i) {
        const fs::path p = media.path() / ("p" + std::to_string(i) + ".png");
        fs::copy_file(pic, p);
        paths.push_back(wx(p));
    }
    kvl_fileinfo_worker w(wxString::FromUTF8((home.path() / ".korvalith" / "fileinfo_cache").string()));
    std::atomic<bool> stop{false};
    std::atomic<int> thumbs{0}, texts{0};
    std::thread citp([&] {
        while (!stop) {
            for (const wxString& p : paths) {
                kvl_fileinfo copy = w.get_fileinfo(p);
                if (copy.valid && copy.read_blobdata() && copy.has_pixels() && copy.blob_length == 196608)
                    ++thumbs;
                kvl_fileinfo none;
                none.make_text_thumbnail("No\nMedia");
                if (none.has_pixels())
                    ++texts;
                none.free_blobdata();
                // The result does not matter; the call is made so that it runs beside the worker
                // and the main thread.
                kvl_fileinfo::is_ignored_filetype(p);
            }
        }
    });
    // The main thread's items ask at the same time.
    const bool all = kvl_test::wait_until([&] {
        size_t n = 0;
        for (const wxString& p : paths)
            n += w.get_fileinfo(p).valid == 1;
        // One round over the eight paths gives at most 8 thumbnails, so a ninth proves that a path
        // was served to this thread again.
        return n == paths.size() && thumbs > 8;
    }, 60s);
    // The outcome is kept in a variable until here because a failed ASSERT would return with the
    // thread still joinable, and destroying such a std::thread ends the process.
    stop = true;
    citp.join();
    EXPECT_TRUE(all);
    EXPECT_GT(texts.load(), 0);
}

TEST_F(FileInfoWorker, TenThousandRecordsStayWithinThePixelBound)
{
    constexpr size_t limit = 64;
    recording_generator gen;
    kvl_fileinfo_worker w("", gen.fn(), limit);
    for (int i = 0; i < 10000; ++i) {
        const wxString p = wxString::Format("/m/%05d.png", i);
        // Goes on to the next path only when fewer than max_requests are pending, so the loop
        // cannot outrun the worker.
        ASSERT_TRUE(kvl_test::wait_until([&] {
            w.get_fileinfo(p);
            return w.pending() < kvl_fileinfo_worker::max_requests;
        }, 30s));
    }
    ASSERT_TRUE(kvl_test::wait_until([&] { return w.pending() == 0; }, 120s));
    EXPECT_LE(w.records_with_pixels(), limit);
    // An evicted record comes back when asked again.
    const wxString first = "/m/00000.png";
    // This was the first of 10000 paths with room for the pixels of 64. Asking again must bring
    // its pixels back, and the bound must hold afterwards too.
    ASSERT_TRUE(kvl_test::wait_until([&] { return w.get_fileinfo(first).has_pixels(); }, 30s));
    EXPECT_LE(w.records_with_pixels(), limit);
}

TEST_F(FileInfoWorker, RequestsAreBounded)
{
    recording_generator gen;
    gen.hold = true;
    kvl_fileinfo_worker w("", gen.fn());
    // The worker is held, so nothing drains while 500 requests more than the bound come in.
    for (size_t i = 0; i < kvl_fileinfo_worker::max_requests + 500; ++i)
        w.get_fileinfo(wxString::Format("/m/%06zu", i));
    EXPECT_LE(w.pending(), kvl_fileinfo_worker::max_requests);
    // Must come before the worker's destructor, which waits for the running probe; a held probe
    // would never return.
    gen.hold = false;
}
