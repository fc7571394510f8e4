// The HAP chunk pool: thread counts below 1 give one thread, one chunk and
// one thread in order, a throwing job, two callers each done after their own
// chunks, more callers at once than the pool shares frames with, resizing, a frame whole when one chunk is stalled or the pool has
// fewer threads than chunks, and HapDecode from several threads through the
// shared pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "media/kvl_hapframe.h"
#include "media/kvl_hapthreadpool.h"
#include "support/kvl_test_hapwriter.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

namespace {

using namespace std::chrono_literals;

// Records which chunk indexes ran, in order.
struct journal {
    std::mutex mutex;
    std::vector<unsigned> ran;
    static void work(void* p, unsigned i)
    {
        journal* j = static_cast<journal*>(p);
        std::lock_guard<std::mutex> lock(j->mutex);
        j->ran.push_back(i);
    }
};

TEST(HapThreadPool, ThreadCountsAreBroughtIntoRange)
{
    const struct {
        long wanted;
        int threads;
    } rows[] = {{-5, 1},
                {0, 1},
                {1, 1},
                {3, 3},
                {astp::ThreadPool::max_threads, astp::ThreadPool::max_threads},
                {100000, astp::ThreadPool::max_threads}};
    for (const auto& r : rows)
        EXPECT_EQ(astp::ThreadPool::clamp_thread_count(r.wanted), r.threads) << r.wanted;
    astp::ThreadPool none(0);
    EXPECT_EQ(none.thread_count(), 1);
    journal j;
    none.run(journal::work, &j, 3);
    EXPECT_EQ(j.ran.size(), 3u);
}

TEST(HapThreadPool, AConfiguredZeroGivesOneThread)
{
    kvl_singleton_ref<kvl_config> conf;
    const int64_t before = conf->getLong("/media/hap/", "mt_decode_threadcount", 1);
    for (int64_t configured : {int64_t(0), int64_t(-1), int64_t(2)}) {
        conf->setLong("/media/hap/", "mt_decode_threadcount", configured);
        EXPECT_EQ(kvl_hap_decode_thread_count(), configured < 1 ? 1 : int(configured)) << configured;
    }
    conf->setLong("/media/hap/", "mt_decode_threadcount", before);
}

TEST(HapThreadPool, OneChunkRunsOnceAndTheCallReturns)
{
    astp::ThreadPool pool(4);
    journal j;
    pool.run(journal::work, &j, 1);
    EXPECT_EQ(j.ran, std::vector<unsigned>{0});
    EXPECT_EQ(pool.in_flight(), 0);
    pool.run(journal::work, &j, 0);
    EXPECT_EQ(j.ran.size(), 1u);
}

TEST(HapThreadPool, OneThreadRunsTheChunksInOrder)
{
    astp::ThreadPool pool(1);
    for (int round = 0; round < 3; ++round) { // the worker parks between rounds
        journal j;
        pool.run(journal::work, &j, 50);
        std::vector<unsigned> expected(50);
        for (unsigned i = 0; i < 50; ++i)
            expected[i] = i;
        EXPECT_EQ(j.ran, expected);
    }
}

struct thrower {
    std::atomic<int> ran{0};
    static void work(void* p, unsigned i)
    {
        static_cast<thrower*>(p)->ran++;
        if (i % 2)
            throw std::runtime_error("chunk failed");
    }
};

TEST(HapThreadPool, AThrowingJobEndsAndItsExceptionGoesToTheHandler)
{
    astp::ThreadPool pool(2);
    std::atomic<int> caught{0};
    pool.set_exception_handler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::runtime_error&) {
            caught++;
        }
    });
    thrower t;
    pool.run(thrower::work, &t, 10);
    EXPECT_EQ(t.ran.load(), 10);
    EXPECT_EQ(caught.load(), 5);
    EXPECT_EQ(pool.in_flight(), 0);
    // The default handler drops them, and the pool works on.
    pool.set_exception_handler(nullptr);
    pool.run(thrower::work, &t, 4);
    EXPECT_EQ(t.ran.load(), 14);
}

// A job that holds its worker until the gate opens.
struct gated {
    std::atomic<bool> open{false};
    std::atomic<bool> started{false};
    static void work(void* p, unsigned)
    {
        gated* g = static_cast<gated*>(p);
        g->started = true;
        while (!g->open)
            std::this_thread::sleep_for(1ms);
    }
};

TEST(HapThreadPool, EachCallerIsDoneAfterItsOwnChunks)
{
    astp::ThreadPool pool(2);
    gated slow;
    auto first = std::async(std::launch::async, [&] { pool.run(gated::work, &slow, 1); });
    while (!slow.started)
        std::this_thread::sleep_for(1ms);
    journal quick;
    auto second = std::async(std::launch::async, [&] { pool.run(journal::work, &quick, 8); });
    // With a pool-wide wait the second caller would wait for the first one's job.
    const bool second_done = second.wait_for(20s) == std::future_status::ready;
    EXPECT_TRUE(second_done);
    EXPECT_EQ(first.wait_for(0s), std::future_status::timeout);
    slow.open = true;
    first.get();
    second.get();
    EXPECT_EQ(quick.ran.size(), 8u);
    EXPECT_EQ(pool.in_flight(), 0);
}

// Jobs that hold their thread until every caller of the test is inside
// run(), so that all of them are under way at once.
struct crowd {
    int callers = 0;
    std::atomic<int> entered{0};
    static void work(void* p, unsigned)
    {
        crowd* c = static_cast<crowd*>(p);
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (c->entered.load() < c->callers && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
    }
};

struct crowd_caller {
    crowd* c;
    journal j;
    static void work(void* p, unsigned i)
    {
        crowd_caller* me = static_cast<crowd_caller*>(p);
        crowd::work(me->c, i);
        journal::work(&me->j, i);
    }
};

TEST(HapThreadPool, MoreCallersAtOnceThanThePoolSharesEachGetTheirChunksOnce)
{
    // Far more callers than the pool shares frames with: the others run their
    // chunks on their own threads.
    constexpr int callers = 100;
    constexpr unsigned chunks = 3;
    astp::ThreadPool pool(3);
    crowd c;
    c.callers = callers;
    std::vector<crowd_caller> each(callers);
    std::vector<std::thread> threads;
    for (int t = 0; t < callers; ++t)
        threads.emplace_back([&, t] {
            each[t].c = &c;
            c.entered++;
            pool.run(crowd_caller::work, &each[t], chunks);
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(c.entered.load(), callers);
    for (int t = 0; t < callers; ++t) {
        std::vector<unsigned> ran = each[t].j.ran;
        std::sort(ran.begin(), ran.end());
        EXPECT_EQ(ran, (std::vector<unsigned>{0, 1, 2})) << t;
    }
    EXPECT_EQ(pool.in_flight(), 0);
    // And the pool shares frames again afterwards.
    journal j;
    pool.run(journal::work, &j, 40);
    EXPECT_EQ(j.ran.size(), 40u);
}

TEST(HapThreadPool, ResizingKeepsThePoolWorking)
{
    astp::ThreadPool pool(4);
    for (int threads : {2, 0, 6, 1}) {
        pool.resize(threads);
        EXPECT_EQ(pool.thread_count(), astp::ThreadPool::clamp_thread_count(threads));
        journal j;
        pool.run(journal::work, &j, 16);
        EXPECT_EQ(j.ran.size(), 16u);
    }
}

// Stalls one chunk, on whichever thread takes it, until every other chunk of
// the frame has run (or a time-out passes).
struct stall {
    unsigned stalled = 0;
    unsigned chunks = 0;
    std::atomic<unsigned> others_done{0};
    std::atomic<bool> stalled_ended{false};
    static void hook(void* p, unsigned i)
    {
        stall* s = static_cast<stall*>(p);
        if (i != s->stalled) {
            s->others_done++;
            return;
        }
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (s->others_done.load() < s->chunks - 1 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(5ms); // still slow once the others are done
    }
};

struct stall_marking : stall {
    static void hook(void* p, unsigned i)
    {
        stall::hook(p, i);
        stall* s = static_cast<stall*>(p);
        if (i == s->stalled)
            s->stalled_ended = true;
    }
};

// HapDecode's chunk callback on a pool of the test's own, handed in as `info`.
void pool_callback(HapDecodeWorkFunction work, void* argument, unsigned count, void* info)
{
    static_cast<astp::ThreadPool*>(info)->run(work, argument, count);
}

kvl_test::hap_bytes chunked_frame(const kvl_test::hap_bytes& texture, int chunks)
{
    return kvl_test::hap_texture_section(kvl_test::hap_section::format_bptc, texture,
                                         {kvl_test::hap_store::snappy, chunks});
}

TEST(HapThreadPool, AFrameIsWholeWhenOneChunkIsStalled)
{
    const kvl_test::hap_bytes texture = kvl_test::bptc_test_texture(256, 128, 3);
    const int chunks = 16;
    const kvl_test::hap_bytes frame = chunked_frame(texture, chunks);
    astp::ThreadPool pool(4);
    for (unsigned stalled : {0u, 7u, 15u}) {
        stall_marking s;
        s.stalled = stalled;
        s.chunks = chunks;
        pool.set_chunk_hook(stall_marking::hook, &s);
        kvl_test::hap_bytes out(texture.size(), 0);
        std::size_t used = 0;
        ASSERT_EQ(HapDecode(frame.data(), frame.size(), 0, pool_callback, &pool, out.data(), out.size(), &used,
                            nullptr),
                  kvl_hap_ok);
        // The call returned only after the stalled chunk had ended, with the frame whole.
        EXPECT_TRUE(s.stalled_ended.load()) << stalled;
        EXPECT_EQ(s.others_done.load(), unsigned(chunks - 1)) << stalled;
        EXPECT_TRUE(out == texture) << stalled;
        EXPECT_EQ(pool.in_flight(), 0);
    }
    pool.set_chunk_hook(nullptr, nullptr);
}

TEST(HapThreadPool, FewerThreadsThanChunksDecodeEveryChunkOnce)
{
    const struct {
        int threads;
        unsigned chunks;
    } rows[] = {{2, 3}, {2, 64}, {3, 17}, {4, 5}, {8, 200}};
    for (const auto& r : rows) {
        astp::ThreadPool pool(r.threads);
        for (int round = 0; round < 3; ++round) { // workers asleep, then spinning, between rounds
            journal j;
            pool.run(journal::work, &j, r.chunks);
            std::vector<unsigned> ran = j.ran;
            std::sort(ran.begin(), ran.end());
            std::vector<unsigned> expected(r.chunks);
            for (unsigned i = 0; i < r.chunks; ++i)
                expected[i] = i;
            EXPECT_EQ(ran, expected) << r.threads << " threads, " << r.chunks << " chunks";
            EXPECT_EQ(pool.in_flight(), 0);
            std::this_thread::sleep_for(round == 0 ? 20ms : 0ms);
        }
    }
    // And through HapDecode: the texture comes out whole.
    const kvl_test::hap_bytes texture = kvl_test::bptc_test_texture(320, 96, 1);
    const kvl_test::hap_bytes frame = chunked_frame(texture, 24);
    astp::ThreadPool pool(3);
    kvl_test::hap_bytes out(texture.size(), 0);
    std::size_t used = 0;
    ASSERT_EQ(HapDecode(frame.data(), frame.size(), 0, pool_callback, &pool, out.data(), out.size(), &used,
                        nullptr),
              kvl_hap_ok);
    EXPECT_TRUE(out == texture);
}

TEST(HapThreadPool, SeveralThreadsDecodeChunkedFramesThroughTheSharedPool)
{
    std::vector<kvl_test::hap_bytes> textures, frames;
    for (int k = 0; k < 4; ++k) {
        textures.push_back(kvl_test::bptc_test_texture(160, 120, k));
        frames.push_back(kvl_test::hap_texture_section(kvl_test::hap_section::format_bptc, textures.back(),
                                                       {kvl_test::hap_store::snappy, 8 + k}));
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&, t] {
            kvl_test::hap_bytes out(textures[0].size());
            for (int n = 0; n < 40; ++n) {
                const int k = (t + n) % 4;
                std::size_t used = 0;
                std::fill(out.begin(), out.end(), 0);
                if (HapDecode(frames[k].data(), frames[k].size(), 0, HapMTDecode, nullptr, out.data(),
                              out.size(), &used, nullptr) != kvl_hap_ok ||
                    out != textures[k])
                    wrong++;
            }
        });
    for (std::thread& c : callers)
        c.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
