// The memory governor and the end-of-frame step: load levels, the budget from
// the configuration, the cadence on the frame clock and the order in which
// memory is given back, all on fake memory numbers through the governor's
// seam; then the frame-end step on a real texture pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/kvl_globalmediacache.h"
#include "media/kvl_medialoader.h"
#include "show/kvl_clip.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_rawmedia.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

using gmc = kvl_globalmediacache;
constexpr int64_t mib = 1048576;

TEST(MemoryLevel, FollowsTwiceTheShareOfTheBudget)
{
    // The level follows twice the in-use share, cut down to a whole step: 49 of 100 gives 0.98 and
    // stays below half, 99 gives 1.98 and is still half, 150 gives exactly 3. From 200 on the
    // level no longer rises, so 5000 of 100 is also double.
    struct row {
        double in_use, budget;
        gmc::t_memorystate level;
    };
    const row rows[] = {
        {0, 100, gmc::memory_below_half},   {49, 100, gmc::memory_below_half},
        {50, 100, gmc::memory_half},        {99, 100, gmc::memory_half},
        {100, 100, gmc::memory_full},       {150, 100, gmc::memory_one_and_half},
        {200, 100, gmc::memory_double},     {5000, 100, gmc::memory_double},
        {-10, 100, gmc::memory_below_half}, // a count gone wrong is not a load
        {0, 0, gmc::memory_below_half},     // no budget, nothing in use
        {1, 0, gmc::memory_double},         // no budget: anything in use is too much
        {1, -5, gmc::memory_double},        {0, -5, gmc::memory_below_half},
    };
    for (const row& r : rows)
        EXPECT_EQ(gmc::load_level(r.in_use, r.budget), r.level) << r.in_use << " of " << r.budget;
}

// The governor's statics and seam, restored after every test.
class Governor : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("clips need the toolkit");
        registry = std::make_unique<kvl_widgetregistry>();
        services.set(kvl_widget::mr, registry.get());
        gmc::reset_memory_governor();
        // The fakes read the fixture's members at each call, so a test changes the load by
        // assigning in_use or free_memory without installing the seam again.
        gmc::memory_seam.free_physical_memory = [this] { return free_memory; };
        gmc::memory_seam.memory_in_use = [this] { return in_use; };
        gmc::memory_seam.purge_heap = [this](int64_t age) {
            journal.push_back("purge " + std::to_string(age));
        };
        gmc::memory_seam.free_raw_frames = [this](long limit) {
            journal.push_back("raw " + std::to_string(limit / mib));
        };
        // Nothing is closed here, only journalled. names.at throws for a media that did not come
        // through add(), so each media the governor can reach needs its name there first.
        gmc::memory_seam.unload_block = [this](kvl_cached_media* m, long block) {
            journal.push_back("unload " + names.at(m) + " " + std::to_string(block));
        };
        // The answer is looked up by the clip's address. A clip without an entry gets an empty one
        // and so predicts nothing; the look-ahead in seconds is ignored.
        kvl_clip_prediction::substitute([this](kvl_clip& c, std::list<int>& blocks, int) {
            for (int b : predicted[&c])
                blocks.push_back(b);
            return 1;
        });
        old_millis = kvl_frameclock::millis.load();
    }
    void TearDown() override
    {
        // The substitute captures this fixture, so it is taken out before the maps it reads are
        // cleared.
        kvl_clip_prediction::substitute(nullptr);
        {
            // p_smartmedia and loadprotocol hold plain pointers to the media. Both must let go of
            // them before media.clear() destroys the objects.
            std::lock_guard<std::recursive_mutex> lock(gmc::smartmedia_critsect);
            for (auto& [key, m] : added)
                gmc::p_smartmedia.erase(key);
        }
        gmc::loadprotocol.clear();
        // Clips end while the registry is still installed as kvl_widget::mr; it is only reset
        // further down.
        clips.clear();
        media.clear();
        // The members are emptied by hand because one test calls TearDown and SetUp between its
        // rows on the same fixture object. A journal left over would show up in the next row's
        // comparison.
        journal.clear();
        predicted.clear();
        names.clear();
        added.clear();
        gmc::memory_seam = gmc::t_memory_seam();
        gmc::reset_memory_governor();
        kvl_frameclock::millis = old_millis;
        registry.reset();
        services.restore();
    }

    // A cached media of frames x (w x h) under the key, with the load records
    // of these block starts (bytes each) and clips predicting these blocks.
    kvl_test::raw_media* add(const std::string& name, uint32_t w, uint32_t h, uint32_t frames,
                             std::vector<int> blocks, int bytes,
                             std::vector<std::vector<int>> clip_predictions)
    {
        auto m = std::make_unique<kvl_test::raw_media>(w, h, frames);
        wxString path = wxString::FromUTF8((dir.path() / name).string());
        EXPECT_TRUE(m->openVerifyInit(&path));
        // A record spans 50 frames with both ends included: block 50 covers frames 50 to 99.
        for (int b : blocks)
            gmc::loadprotocol[m.get()].push_back({m.get(), b, b + 49, bytes});
        // One clip is made per inner list. An empty inner list still makes a clip that holds the
        // media but predicts no block, which differs from passing no lists at all.
        for (const auto& p : clip_predictions) {
            clips.push_back(std::make_unique<kvl_clip>());
            predicted[clips.back().get()] = p;
            m->setClipRefcount(1, kvl_wptr<kvl_clip>(clips.back().get()));
        }
        names[m.get()] = name;
        {
            std::lock_guard<std::recursive_mutex> lock(gmc::smartmedia_critsect);
            gmc::p_smartmedia[path] = m.get();
        }
        added[path] = m.get();
        media.push_back(std::move(m));
        // The vector owns the media through its base class; the cast back is valid because the
        // element just pushed is the raw_media made above. The pointer stays good until TearDown,
        // as moving the unique_ptr does not move the object.
        return static_cast<kvl_test::raw_media*>(media.back().get());
    }
    void check_at(int64_t millis)
    {
        kvl_frameclock::millis = millis;
        gmc::checkMem();
    }

    kvl_test::temp_home home;
    kvl_test::temp_dir dir;
    kvl_singleton_ref<kvl_config> conf;
    kvl_test::services services;
    std::unique_ptr<kvl_widgetregistry> registry;
    std::vector<std::unique_ptr<kvl_cached_media>> media;
    std::vector<std::unique_ptr<kvl_clip>> clips;
    std::map<kvl_clip*, std::vector<int>> predicted;
    std::map<kvl_cached_media*, std::string> names;
    std::map<wxString, kvl_cached_media*> added;
    std::vector<std::string> journal;
    // 8 GiB, so that a relative budget of 50 percent comes out as 4096 MiB.
    int64_t free_memory = 8 * 1024 * mib;
    int64_t in_use = 0;
    int64_t old_millis = 0;
};

TEST_F(Governor, BudgetComesFromTheSchemeOnceAndZeroIsReadAgain)
{
    gmc::t_memorystate level;
    double budget = 0;
    long used = 0;
    in_use = 600 * mib;
    gmc::getMemoryState(level, budget, used);
    // The test has set no scheme yet and gets 512 MiB. 600 of 512 is 2.34 in half-budget steps,
    // hence full and not one and a half.
    EXPECT_EQ(budget, 512.0 * mib);
    EXPECT_EQ(level, gmc::memory_full);
    EXPECT_EQ(used, 600 * mib);

    // The budget is kept once it is read; the reset makes the next getMemoryState take it from the
    // configuration again.
    gmc::reset_memory_governor();
    conf->setString("/memory/", "scheme", "relative");
    conf->setLong("/memory/relative/", "amount", 50);
    gmc::getMemoryState(level, budget, used);
    EXPECT_EQ(budget, 4096.0 * mib);
    // Free memory later and configuration changes do not move the budget.
    free_memory = 1 * mib;
    // Read again now, the budget would be a tenth of 1 MiB; the unchanged 4096 MiB shows that
    // neither value was looked at.
    conf->setLong("/memory/relative/", "amount", 10);
    gmc::getMemoryState(level, budget, used);
    EXPECT_EQ(budget, 4096.0 * mib);

    gmc::reset_memory_governor();
    conf->setString("/memory/", "scheme", "fixed");
    conf->setLong("/memory/fixed/", "amount", 0);
    gmc::getMemoryState(level, budget, used);
    EXPECT_EQ(budget, 0.0);
    EXPECT_EQ(level, gmc::memory_double);
    // No reset comes before this one: a budget of zero is not kept, so the new amount counts at
    // the next call. 600 of 2048 MiB is 0.59 steps, below half.
    conf->setLong("/memory/fixed/", "amount", 2048);
    gmc::getMemoryState(level, budget, used);
    EXPECT_EQ(budget, 2048.0 * mib);
    EXPECT_EQ(level, gmc::memory_below_half);
}

TEST_F(Governor, ChecksOncePerSecondOfFrameClock)
{
    // The times sit on both sides of the one and two second marks. Four calls may leave only two
    // purges, and with nothing in use the heap purge is all that a check does.
    check_at(999);
    check_at(1000);
    check_at(1999);
    check_at(2000);
    EXPECT_EQ(journal, (std::vector<std::string>{"purge 3000", "purge 3000"}));
}

TEST_F(Governor, FreesInItsOrderUntilTheExcessIsCovered)
{
    // 512 MiB budget. "idle" has no clip; "big" (more frames of the same size)
    // goes before "small"; blocks a clip predicts always stay.
    struct row {
        const char* what;
        int64_t in_use_mib;
        std::vector<std::string> expected;
    };
    // The excess over 512 MiB decides how far the last two rows go, at 40 MiB a block. At 513 it
    // is 1 MiB, which "big" covers; its block 100 goes too although block 0 was already enough,
    // since a media is finished once begun. At 600 it is 88 MiB, more than the 80 from "big", so
    // "small" follows. The 80 MiB of "idle" are not counted against the excess, or "big" would
    // have sufficed there.
    const row rows[] = {
        {"below half: only the heap", 200, {"purge 3000"}},
        {"half: raw frames and unused media, nothing predicted goes",
         300,
         {"purge 3000", "raw 512", "unload idle 0", "unload idle 50"}},
        {"just over: the biggest media's unpredicted blocks, every record looked at",
         513,
         {"purge 3000", "raw 512", "unload idle 0", "unload idle 50", "unload big 0", "unload big 100"}},
        {"far over: the next media too",
         600,
         {"purge 3000", "raw 512", "unload idle 0", "unload idle 50", "unload big 0", "unload big 100",
          "unload small 0"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // "small" is added before "big", so the expected order cannot come from the order of
        // adding. The check below finds "big" as media[2], the third one added; keep the two in
        // step.
        add("idle", 64, 64, 100, {0, 50}, 40 * int(mib), {});
        add("small", 64, 64, 100, {0, 50}, 40 * int(mib), {{50}});
        // Two clips share this media: one names block 50 twice, the other names nothing. Block 50
        // has to stay on the word of the first alone.
        add("big", 64, 64, 200, {0, 50, 100}, 40 * int(mib), {{50, 50}, {}});
        in_use = r.in_use_mib * mib;
        check_at(1000);
        EXPECT_EQ(journal, r.expected);
        // Predicted blocks keep their records.
        std::list<tloadproto>& big = gmc::loadprotocol[media[2].get()];
        EXPECT_TRUE(
            std::any_of(big.begin(), big.end(), [](const tloadproto& p) { return p.firstframe == 50; }));
        // A fresh governor is needed for each row, otherwise the check at 1000 would not be due
        // again. SetUp also follows the last row, so that the TearDown gtest calls itself finds a
        // complete fixture.
        TearDown();
        SetUp();
    }
}

TEST_F(Governor, AnEmptyClipHandleIsDroppedAloneAndTheMediaHearsTheTrueCount)
{
    kvl_test::raw_media* m = add("two clips", 8, 8, 100, {0}, 1, {{0}, {0}});
    // Each setClipRefcount(1, clip) in add() counts one clip more, so two prediction lists give
    // two.
    EXPECT_EQ(m->getClipRefcount(), 2);
    clips.front().reset(); // its handle in the media's set is now empty
    std::list<int> blocks;
    kvl_clip_prediction::ask_clips(*m, blocks, -1);
    EXPECT_EQ(blocks, (std::list<int>{0}));
    // The set of clip handles is read under the media's own clipmutex.
    std::lock_guard<std::recursive_mutex> lock(m->clipmutex);
    EXPECT_EQ(m->clips.size(), 1u);
}

// The frame-end step on a real pool.
class FrameEnd : public ::testing::Test {
protected:
    // Journals its end-of-frame hook.
    class hooked_media : public kvl_test::raw_media {
    public:
        hooked_media(std::vector<std::string>& j, std::string n) : raw_media(4, 4, 1), journal(j), name(n) {}
        void on_frame_end_globalmediacache() override { journal.push_back("media " + name); }
        // A reference to the fixture's journal, so the media must be gone before the fixture's
        // members are destroyed; TearDown clears them in time.
        std::vector<std::string>& journal;
        std::string name;
    };

    void SetUp() override
    {
        KVL_GL_CONTEXT_OR_SKIP(gl, 32, 32);
        registry = std::make_unique<kvl_widgetregistry>();
        services.set(kvl_widget::mr, registry.get());
        cache = std::make_unique<kvl_globalmediacache>();
        gmc::reset_memory_governor();
        gmc::memory_seam.memory_in_use = [this] { return in_use; };
        scope = std::make_unique<kvl_test::log_capture::scope>(log);
        old_counter = kvl_frameclock::framecounter;
    }
    void TearDown() override
    {
        // gtest runs TearDown even when SetUp skipped. Without a context the rest of SetUp never
        // ran, and there is nothing to undo.
        if (!gl)
            return;
        scope.reset();
        {
            // As the cache deletes media: with both locks, so no loader pass
            // still works on one of them.
            std::lock_guard<std::recursive_mutex> lock(gmc::smartmedia_critsect);
            std::lock_guard<std::recursive_mutex> erase(gmc::smartmedia_erase_critsect);
            for (const wxString& k : keys)
                gmc::p_smartmedia.erase(k);
            own.clear();
        }
        gmc::memory_seam = gmc::t_memory_seam();
        // This set is static: a name left in it would still count as failed in a later test.
        gmc::failed_live_devices.clear();
        kvl_frameclock::framecounter = old_counter;
        // The cache and the registry end while the GL context still exists; gl is the last to go.
        cache.reset();
        registry.reset();
        services.restore();
        gl.reset();
    }
    void register_media(const std::string& name)
    {
        own.push_back(std::make_unique<hooked_media>(journal, name));
        wxString key = "/" + wxString::FromUTF8(name);
        std::lock_guard<std::recursive_mutex> lock(gmc::smartmedia_critsect);
        gmc::p_smartmedia[key] = own.back().get();
        keys.push_back(key);
    }

    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> conf;
    kvl_test::services services;
    std::unique_ptr<kvl_test::gl_context> gl;
    std::unique_ptr<kvl_widgetregistry> registry;
    std::unique_ptr<kvl_globalmediacache> cache;
    std::vector<std::unique_ptr<hooked_media>> own;
    std::vector<wxString> keys;
    std::vector<std::string> journal;
    kvl_test::log_capture log;
    std::unique_ptr<kvl_test::log_capture::scope> scope;
    int64_t in_use = 0;
    int64_t old_counter = 100;
};

TEST_F(FrameEnd, PurgesFreeTexturesFromTheFullBudgetThenReturnsTheFramesTextures)
{
    struct row {
        int64_t in_use;
        bool free_texture_survives;
    };
    // Against 512 MiB the three loads are below half, half and exactly full. The last row sits
    // right on the limit where purging starts.
    for (const row& r : {row{100 * mib, true}, row{300 * mib, true}, row{512 * mib, false}}) {
        GLuint free_one = gmc::giveTexture(8, 8, kvl_texturepool::texlifetime_frame,
                                           kvl_texturepool::compression_raw, GL_RGBA8);
        gmc::release_texture(&free_one);
        const size_t free_before = gmc::freetextures.size();
        // Another size than the free texture, so the pool has two distinct textures: one free
        // before the frame end, one still in use by the frame.
        const GLuint frame_one = gmc::giveTexture(16, 16, kvl_texturepool::texlifetime_frame,
                                                  kvl_texturepool::compression_raw, GL_RGBA8);
        in_use = r.in_use;
        gmc::on_frame_end_globalmediacache();
        // The frame's texture is free afterwards, also when the pool was purged.
        EXPECT_EQ(gmc::freetextures.count(frame_one), 1u);
        EXPECT_EQ(gmc::createdtextures.count(frame_one), 1u);
        // Purging has to come before the frame's textures are returned. At full load only the
        // frame's texture is then left, a size of 1; in the other rows the 8 x 8 one is there as
        // well.
        EXPECT_EQ(gmc::freetextures.size() > 1, r.free_texture_survives) << free_before;
        // Empties the pool, so that the next row's size check does not count this row's textures.
        gmc::purge_freetextures();
    }
}

TEST_F(FrameEnd, RunsEveryMediaHookInKeyOrderAndTriesAnNdiSourceOnceFromFrame201)
{
    // Registered in reverse, so that "a" before "b" in the journal can only come from the keys.
    register_media("b");
    register_media("a");
    int asked = 0;
    gmc::memory_seam.ndi_sources = [&] {
        ++asked;
        wxArrayString names;
        names.Add("NDI:Stage");
        return names;
    };
    conf->setLong("/media/live/", "ignoreunknown", 0);
    // The four frames lie on both sides of the limit: 199 and 200 run the media hooks but do not
    // ask for sources, 201 and 202 do both.
    for (int64_t frame : {199, 200, 201, 202}) {
        kvl_frameclock::framecounter = frame;
        gmc::on_frame_end_globalmediacache();
    }
    EXPECT_EQ(journal, (std::vector<std::string>{"media a", "media b", "media a", "media b", "media a",
                                                 "media b", "media a", "media b"}));
    // The source list is fetched at 201 and again at 202, yet the error below is logged once: the
    // failed name is remembered in failed_live_devices and not tried a second time.
    EXPECT_EQ(asked, 2);
    size_t tries = 0;
    for (const wxString& e : log.errors())
        tries += e.Contains("not opening NDI:Stage") ? 1 : 0;
    EXPECT_EQ(tries, 1u);
    // Being listed twice must not enter the name twice.
    EXPECT_EQ(std::count(cache->livedevice_names.begin(), cache->livedevice_names.end(), "NDI:Stage"), 1);
    EXPECT_EQ(gmc::failed_live_devices.count("NDI:Stage"), 1u);
}

} // namespace
