// The media base: frame wrapping, DXT sizes, dimensions, lazy frames, the
// frame-cache folder rule, clip counting and the per-file codec choice.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include "media/kvl_cachedmediaframe.h"
#include "show/kvl_clip.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_paths.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace fs = std::filesystem;

namespace {

// Takes the bytes as UTF-8 whatever the locale, so a temporary path with non-ASCII letters keeps
// them.
wxString u8(const std::string& s)
{
    return wxString::FromUTF8(s);
}

// Member order matters: home is set up before conf is constructed and taken down only after conf
// is gone.
class CachedMedia : public ::testing::Test {
protected:
    kvl_test::temp_home home;
    // The store lives for the test, so that what the code writes stays visible.
    kvl_singleton_ref<kvl_config> conf;
};

// One position and the frame it must land on. A frames value of 0 stands for a media whose count
// is zeroed after opening.
struct looped_row {
    float in;
    uint32_t frames;
    unsigned out;
};

TEST_F(CachedMedia, GetLoopedIsAFlooredModuloAndNeverLeavesTheMedia)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Negative positions wrap from the end: -15 on 10 frames leaves -5, plus 10 gives 5, while -10
    // gives 0 and not 10. The fraction is dropped after wrapping, so -0.5 becomes 9.5 and then 9.
    // NaN, infinities and an empty media give 0. A float cannot hold 16777217; it rounds to
    // 16777216, hence 6. The 1e30f rows take their result from fmod in double, and the final % 7
    // keeps a zero remainder from giving 7.
    const looped_row rows[] = {
        {-1.0f, 10, 9},
        {10.5f, 10, 0},
        {3.99f, 10, 3},
        {-15.0f, 10, 5},
        {-10.0f, 10, 0},
        {-0.5f, 10, 9},
        {25.0f, 10, 5},
        {7.0f, 0, 0},
        {NAN, 10, 0},
        {inf, 10, 0},
        {-inf, 10, 0},
        {1e30f, 7, unsigned(std::fmod(double(1e30f), 7.0))},
        {-1e30f, 7, unsigned(7 + std::fmod(double(-1e30f), 7.0)) % 7},
        {16777217.0f, 10, 6},
        {0.0f, 1, 0},
    };
    for (const looped_row& r : rows) {
        kvl_test::solid_media m(4, 4, r.frames == 0 ? 1 : r.frames, 40);
        wxString name("m");
        ASSERT_TRUE(m.openVerifyInit(&name));
        // The count is zeroed directly because setDimensions refuses zero frames and would leave
        // the old count in place.
        if (r.frames == 0)
            m.framecount = 0;
        EXPECT_EQ(m.getLooped(r.in), r.out) << r.in << " on " << r.frames;
    }
}

// A frame size with its alpha flag, and the compressed bytes expected for one frame.
struct compsize_row {
    unsigned w, h;
    uint8_t alpha;
    uint32_t bytes;
};

TEST_F(CachedMedia, CompsizeFollowsTheBlockRuleOnEverySetter)
{
    // Sizes count 4 x 4 blocks, rounded up, at 16 bytes with alpha and 8 without: 1920 x 1080 is
    // 480 x 270 = 129600 blocks, so 2073600 or 1036800 bytes, and 5 x 5 needs 2 x 2 blocks, so 64.
    // An empty size still counts one block. 65536 x 65536 with alpha comes to exactly 2^32, one
    // more than the 32-bit field holds, and must stop at 4294967295 instead of wrapping to 0.
    const compsize_row rows[] = {
        {1920, 1080, 1, 2073600},
        {1920, 1080, 0, 1036800},
        {3, 3, 0, 8},
        {3, 3, 1, 16},
        {1, 1, 0, 8},
        {5, 5, 1, 64},
        {0, 0, 1, 16},
        {65536, 65536, 1, 4294967295u},
    };
    for (const compsize_row& r : rows) {
        kvl_test::solid_media m(1, 1, 1, 40);
        ASSERT_TRUE(m.setDimensions(r.w, r.h, 100, 40, r.alpha));
        EXPECT_EQ(m.compsize, r.bytes) << r.w << "x" << r.h << " alpha " << int(r.alpha);
        // The other flag's size after setAlpha, the same again after setCompsize.
        m.setAlpha(r.alpha ? 0 : 1);
        // r.alpha is the flag before the flip, so its negation is the one the media has now.
        EXPECT_EQ(m.compsize, kvl_cached_media::dxt_size(r.w, r.h, !r.alpha));
        m.setCompsize();
        EXPECT_EQ(m.compsize, kvl_cached_media::dxt_size(r.w, r.h, !r.alpha));
    }
}

TEST_F(CachedMedia, ZeroFramesChangeNothingAndFramesAreMadeOnce)
{
    kvl_test::solid_media m(8, 8, 10, 40);
    wxString name("m");
    ASSERT_TRUE(m.openVerifyInit(&name));
    // A refused call must leave every field alone, not just the count, so the width is checked
    // too.
    EXPECT_FALSE(m.setDimensions(1920, 1080, 0, 40, 0));
    EXPECT_EQ(m.width, 8u);
    EXPECT_EQ(m.framecount, 10u);

    // An index past the end is held at the last frame: 25 on 10 frames gives 9, where getLooped
    // would wrap it to 5. This first call also makes all ten frames, not just the one asked for.
    kvl_cachedmediaframe* last = m.getFrame(25);
    ASSERT_EQ(m.frames.size(), 10u);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->index, 9);
    EXPECT_EQ(last->media, &m);
    // A later frame count does not rebuild the list.
    ASSERT_TRUE(m.setDimensions(8, 8, 20, 40, 0));
    EXPECT_EQ(m.getFrame(0)->index, 0);
    EXPECT_EQ(m.frames.size(), 10u);
    m.clearFramecontents();
    EXPECT_TRUE(m.frames.empty());

    kvl_test::solid_media none(8, 8, 1, 40);
    none.framecount = 0;
    // With no frames there is nothing to hold the index to, so callers must expect null.
    EXPECT_EQ(none.getFrame(0), nullptr);
}

struct cachepath_row {
    mediatype type;
    int64_t usecache;
    const char* expected; // "<src>" the source's folder, "<abs>" the absolute folder
};

// Picture folders stay beside their source under every scheme; the other types do so only for 1
// and use the absolute folder for 0 and 2. Picture folders and legacy movies also get a subfolder
// named after the file without its dot, clip7.png giving clip7png, while the rest share the cache
// folder itself.
TEST_F(CachedMedia, BuildCachepathByTypeAndScheme)
{
    kvl_test::temp_dir media_dir;
    const wxFileName source(u8((media_dir.path() / "clip7.png").string()));
    const std::string src = media_dir.path().string() + "/";
    const std::string abs = (home.path() / ".korvalith" / "cache").string() + "/";
    const cachepath_row rows[] = {
        {mediatype_picturefolder, 1, "<src>cache/clip7png/"},
        {mediatype_picturefolder, 0, "<src>cache/clip7png/"},
        {mediatype_picturefolder, 2, "<src>cache/clip7png/"},
        {mediatype_legacy_movie, 1, "<src>cache/clip7png/"},
        {mediatype_legacy_movie, 2, "<abs>clip7png/"},
        {mediatype_legacy_movie, 0, "<abs>clip7png/"},
        {mediatype_picture, 1, "<src>cache/"},
        {mediatype_ffmpeg, 2, "<abs>"},
        {mediatype_pdf, 0, "<abs>"},
    };
    // Both markers are five characters long, hence substr(5). The rfind at position 0 only tests
    // the start of the string.
    auto expand = [&](std::string e) {
        if (e.rfind("<src>", 0) == 0)
            e = src + e.substr(5);
        else if (e.rfind("<abs>", 0) == 0)
            e = abs + e.substr(5);
        return u8(e);
    };
    for (const cachepath_row& r : rows) {
        // Set anew for each row: buildCachepath has to follow the current setting, not one
        // remembered from an earlier call.
        conf->setLong("/filecache/", "usecache", r.usecache);
        EXPECT_EQ(kvl_cached_media::buildCachepath(source, r.type).GetPathWithSep(), expand(r.expected))
            << "type " << r.type << " usecache " << r.usecache;
        // A worker thread gets the same folder.
        wxString from_thread;
        std::thread t(
            [&] { from_thread = kvl_cached_media::buildCachepath(source, r.type).GetPathWithSep(); });
        // The join must come before the comparison, since the worker writes from_thread by
        // reference without a lock.
        t.join();
        EXPECT_EQ(from_thread, expand(r.expected)) << "worker, type " << r.type;
    }
    // The absolute folder was made private.
    struct stat st {};
    ASSERT_EQ(stat(abs.c_str(), &st), 0);
    // The mask drops the file type bits; what remains must be access for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(CachedMedia, RelativeCacheFolderThatClimbsOutIsRefused)
{
    kvl_test::temp_dir media_dir;
    const wxFileName source(u8((media_dir.path() / "seq.png").string()));
    // A plain climb, an absolute path, and a climb hidden behind a folder: a/../../b ends one
    // level above the start. Each falls back to the default cache folder beside the source.
    for (const char* bad : {"../../outside", "/etc/cache", "a/../../b"}) {
        conf->setString("/filecache/", "relpath", bad);
        EXPECT_EQ(kvl_cached_media::buildCachepath(source, mediatype_picturefolder).GetPathWithSep(),
                  u8(media_dir.path().string() + "/cache/seqpng/"))
            << bad;
    }
    conf->setString("/filecache/", "relpath", "frames/cache");
    EXPECT_EQ(kvl_cached_media::buildCachepath(source, mediatype_picturefolder).GetPathWithSep(),
              u8(media_dir.path().string() + "/frames/cache/seqpng/"));
}

TEST_F(CachedMedia, MissingAbsoluteFolderOffTheMainThreadFallsBackAndReportsOnce)
{
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    conf->setLong("/filecache/", "usecache", 0);
    // Below a regular file no folder can be made.
    kvl_test::temp_dir d;
    // A regular file as parent makes creation fail even for root, which a folder without write
    // permission would not.
    const fs::path blocker = d.path() / "file";
    {
        std::ofstream(blocker) << "x";
    }
    const wxString configured = u8((blocker / "cache").string() + "/");
    conf->setString("/filecache/", "abspath", configured);
    wxString got;
    std::thread t([&] {
        got =
            kvl_cached_media::buildCachepath(wxFileName("/x/a.avi"), mediatype_legacy_movie).GetPathWithSep();
    });
    t.join();
    // wxLog holds messages from other threads until the main thread flushes, so without this the
    // worker's error could be missing from the capture.
    wxLog::FlushActive();
    EXPECT_EQ(got, u8((home.path() / ".korvalith" / "cache" / "aavi").string() + "/"));
    const auto errors = log.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].EndsWith("performance warning")) << errors[0];
    // The fallback serves the call only; the configured folder must not be overwritten in the
    // settings.
    EXPECT_EQ(conf->getString("/filecache/", "abspath", ""), configured);
}

TEST_F(CachedMedia, SetFileNameMakesAPrivateCacheFolderOnlyForCachedTypes)
{
    kvl_test::temp_dir media_dir;
    const wxString seq = u8((media_dir.path() / "seq_001.png").string());
    kvl_test::solid_media folder_kind(4, 4, 3, 40, mediatype_picturefolder);
    folder_kind.setFileName(wxFileName(seq));
    const fs::path made = media_dir.path() / "cache" / "seq_001png";
    struct stat st {};
    ASSERT_EQ(stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(folder_kind.sourcefile.GetFullPath(), seq);

    kvl_test::solid_media still(4, 4, 1, 40, mediatype_picture);
    still.setFileName(wxFileName(u8((media_dir.path() / "still.png").string())));
    // buildCachepath would name a folder for this type too, but setFileName must leave the path
    // empty.
    EXPECT_EQ(still.cachepath.GetFullPath(), wxString());
    EXPECT_EQ(still.getDisplayName(), "still.png");
}

TEST_F(CachedMedia, ClipsCountOnceAndEmptiedHandlesDropOut)
{
    auto registry = std::make_unique<kvl_widgetregistry>();
    kvl_test::services services;
    services.set(kvl_widget::mr, registry.get());
    {
        kvl_test::solid_media m(4, 4, 1, 40);
        // On the heap, so that this clip can be destroyed while the media still refers to it.
        auto a = std::make_unique<kvl_clip>();
        kvl_clip b;
        m.setClipRefcount(1, kvl_wptr<kvl_clip>(a.get()));
        m.setClipRefcount(1, kvl_wptr<kvl_clip>(a.get()));
        m.setClipRefcount(1, kvl_wptr<kvl_clip>(&b));
        EXPECT_EQ(m.getClipRefcount(), 2);
        m.setClipRefcount(0, kvl_wptr<kvl_clip>(&b));
        EXPECT_EQ(m.getClipRefcount(), 1);
        // The count after each of the four calls: adding the same clip again leaves it at 1, the
        // second clip makes it 2, and removing that one returns it to 1.
        EXPECT_EQ(m.refcounts, (std::vector<long>{1, 1, 2, 1}));

        // Reset list: each clip once, reset through the installed hook.
        std::vector<kvl_clip*> reset;
        // The hook is static and captures the local vector by reference, so it must be cleared
        // before this scope ends. The checks up to there are EXPECT, which do not return early and
        // skip that.
        kvl_cached_media::reset_clip_hook = [&](kvl_clip& c) { reset.push_back(&c); };
        m.addToResetList(1, kvl_wptr<kvl_clip>(a.get()));
        m.addToResetList(1, kvl_wptr<kvl_clip>(&b));
        m.addToResetList(0, kvl_wptr<kvl_clip>(&b));
        m.resetclips();
        EXPECT_EQ(reset, (std::vector<kvl_clip*>{a.get()}));

        // A clip destroyed without leaving: no longer counted, never reset.
        a.reset();
        // Nobody called setClipRefcount with 0 for this clip; its emptied handle alone must take
        // it out of the count.
        EXPECT_EQ(m.getClipRefcount(), 0);
        reset.clear();
        m.resetclips();
        EXPECT_TRUE(reset.empty());
        kvl_cached_media::reset_clip_hook = nullptr;
    }
    registry.reset();
}

TEST_F(CachedMedia, CodecChoiceDefaultsToUnknownAndRecordsTheFile)
{
    const wxFileName file(wxString::FromUTF8("/shows/Müller 2.mov"));
    wxString choice, key;
    kvl_cached_media::get_external_internal_via_config(file, choice, key);
    EXPECT_EQ(choice, "unknown");
    // Letters are lowercased and each other character except digits becomes one underscore. The ü
    // gives a single one although it is two bytes in UTF-8, so the key is built by character, not
    // by byte.
    EXPECT_EQ(key, "_shows_m_ller_2_mov");
    // The lookup alone stores the full name under the key, from which it could not be recovered.
    EXPECT_EQ(conf->getString("/media/mediafilesettings/_shows_m_ller_2_mov", "filename", ""),
              wxString::FromUTF8("/shows/Müller 2.mov"));
    EXPECT_FALSE(kvl_cached_media::is_internal_cached_media(file));
    kvl_cached_media::set_external_internal_via_config(file, "internal");
    EXPECT_TRUE(kvl_cached_media::is_internal_cached_media(file));
    conf->setString("/media/mediafilesettings/_shows_m_ller_2_mov", "internal_externalcodec", "Internal");
    EXPECT_FALSE(kvl_cached_media::is_internal_cached_media(file)); // case matters
}

} // namespace
