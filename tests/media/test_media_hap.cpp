// The HAP movie media on real files and a real GL context: what opening fills
// in and refuses, the frame forecast, the speed it writes back, fetching with
// and without the worker's own upload context, the keep marks of two clips,
// and damaged or cut files, which must never hold the GL thread.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "gl_cache_fixture.h"
#include "media/kvl_globalmediacache.h"
#include "media/kvl_media_hap.h"
#include "show/kvl_clip.h"
#include "support/kvl_test_hapwriter.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_movies.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using kvl_test::test_movie;

// The media keys its textures by widget, so tests that release no clip can fetch for this bare
// widget instead of a kvl_clip.
class viewer : public kvl_widget {
public:
    kvl_wtype getType() override { return kvl_wt::button; }
};

// openVerifyInit takes a pointer to a wxString, so callers keep the result in a named variable
// that outlives the call.
wxString u8(const fs::path& p)
{
    return wxString::FromUTF8(p.string());
}

// A texture's texels as RGBA bytes, compressed ones decoded by GL.
std::vector<uint8_t> texels(unsigned texture, int w, int h)
{
    // Four bytes per texel whatever the texture's own format: a 160 x 120 frame gives 76800 bytes.
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Alignment 1 means GL adds no padding at the row ends, so the picture fills the buffer
    // exactly, whatever alignment earlier code left behind.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return px;
}

// Looks at red, green and blue and passes over alpha, so an opaque black picture counts as zero
// too. An empty vector gives true.
bool all_zero(const std::vector<uint8_t>& px)
{
    for (size_t i = 0; i < px.size(); i += 4)
        if (px[i] || px[i + 1] || px[i + 2])
            return false;
    return true;
}

class HapMedia : public kvl_test::gl_cache_fixture {
protected:
    void SetUp() override
    {
        gl_cache_fixture::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function alone. Without
        // this check the lines below would go on with no usable GL context.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_services.set(kvl_widget::mr, m_registry.get());
        // setClipRefcount is given a clip while the textures are keyed by widget. This hook
        // returns the clip's own widget pointer, the same key that fetch uses, so a release finds
        // the textures.
        kvl_media_hap::widget_of_clip = [](const kvl_wptr<kvl_clip>& c) { return kvl_wptr<kvl_widget>(c); };
        // The lambda holds the fixture's address and sits in a static hook, so TearDown has to
        // clear it before the fixture is gone. It reads the member at each call, so a test may
        // change the speed while a media is open.
        kvl_media_hap::speed_of_widget = [this](kvl_widget*) { return speed; };
        scope = std::make_unique<kvl_test::log_capture::scope>(log);
    }
    // The hooks and the upload context flag are static and would carry over into the next test.
    // The flag goes back to true because open() leaves it at whatever its last caller asked for.
    void TearDown() override
    {
        scope.reset();
        kvl_media_hap::widget_of_clip = nullptr;
        kvl_media_hap::speed_of_widget = nullptr;
        kvl_media_hap::use_separate_upload_context = true;
        gl_cache_fixture::TearDown();
        // The programs belong to this test's context.
        kvl_glslproxy::shadercache.clear();
    }

    // A failed opening is recorded as a non-fatal failure and the media is still returned, so the
    // caller gets no null pointer. The flag is set before the media is built and stays so for
    // later media until someone sets it again.
    std::unique_ptr<kvl_media_hap> open(const fs::path& file, bool upload_context = true)
    {
        kvl_media_hap::use_separate_upload_context = upload_context;
        auto m = std::make_unique<kvl_media_hap>();
        wxString name = u8(file);
        if (!m->openVerifyInit(&name))
            ADD_FAILURE() << "cannot open " << file << ": " << m->errortext.utf8_str().data();
        return m;
    }
    // Writes into the shared configuration. ForecastTable calls it before opening the media that
    // is to work with the value.
    void set(const char* section, const char* key, int64_t value) { m_conf->setLong(section, key, value); }

    // One render frame of a widget's fetch at `frame`; the texture handed back.
    static unsigned fetch(kvl_media_hap& m, kvl_widget& w, int frame, long offset = 0, bool end_frame = true)
    {
        // The same int carries the frame number in and the GL texture name out.
        int io = frame;
        m.loadFrameIntoTexture(&io, kvl_wptr<kvl_widget>(&w), offset);
        // Ending the render frame drops the keep marks. A test with two clips passes false for
        // both fetches and ends the frame itself, so that the marks of both add up.
        if (end_frame)
            m.on_frame_end_globalmediacache();
        return unsigned(io);
    }
    static bool decoded(kvl_media_hap& m, int frame)
    {
        // The worker adds to decoded_frames from its own thread, so even a lookup needs the lock.
        std::lock_guard<std::mutex> lock(m.frame_mutex);
        return m.decoded_frames.count(uint32_t(frame)) != 0;
    }
    // Render frames until a fetch of `frame` found it unpacked (and so
    // uploaded it); the texture it handed back.
    static unsigned show(kvl_media_hap& m, kvl_widget& w, int frame, long offset = 0)
    {
        unsigned tex = 0;
        const bool shown = kvl_test::wait_until(
            [&] {
                // Asked before the fetch on purpose. Asked afterwards, the frame could have been
                // unpacked just after the fetch had missed it, and the texture handed back would
                // still show an older frame.
                const bool ready = decoded(m, frame);
                tex = fetch(m, w, frame, offset);
                return ready;
            },
            20s);
        // Not fatal: after 20 seconds without the frame the test goes on with the texture of the
        // last fetch.
        EXPECT_TRUE(shown) << "frame " << frame;
        return tex;
    }
    // The packets of a fixture, to build damaged files from.
    std::vector<kvl_test::hap_bytes> packets_of(const fs::path& file)
    {
        std::vector<kvl_test::hap_bytes> packets;
        std::string why;
        // Also stores the picture size in pw and ph, so this has to run before write_hap_mov is
        // given them.
        EXPECT_TRUE(kvl_test::read_video_packets(file, packets, &pw, &ph, &why)) << why;
        return packets;
    }

    kvl_singleton_ref<kvl_config> m_conf;
    // Declared before m_services, which holds a pointer to it: members are destroyed in reverse
    // order, so the registry outlives the service entry.
    std::unique_ptr<kvl_widgetregistry> m_registry = std::make_unique<kvl_widgetregistry>();
    kvl_test::services m_services;
    kvl_test::log_capture log;
    // Declared after log and reset in TearDown, so capturing ends before the log it writes to is
    // destroyed.
    std::unique_ptr<kvl_test::log_capture::scope> scope;
    kvl_test::temp_dir dir;
    double speed = 1.0;
    int pw = 0, ph = 0;
};

TEST_F(HapMedia, OpeningPerVariant)
{
    const bool bptc = kvl_media_hap::is_supported_codec("Hap7");
    // The bytes follow from the block formats. 160 x 120 is 40 x 30 = 1200 blocks of 4 x 4 texels.
    // DXT1 takes 8 bytes a block, which gives 9600 or half a byte per texel; the other formats
    // take 16, which gives 19200. HapM has a second texture for its alpha, yet names the plain
    // effects, as its frames become RGBA before they are drawn.
    const struct {
        test_movie movie;
        const char* fourcc;
        uint8_t alpha;
        const char* fx;
        const char* slomo;
        uint32_t textures;
        uint32_t bytes; // of texture 0
    } rows[] = {
        {test_movie::hap_dxt1, "Hap1", 0, "sys_BGRAFlipY", "sys_BGRAFlipY_slomo", 1, 160 * 120 / 2},
        {test_movie::hap_dxt1_audio, "Hap1", 0, "sys_BGRAFlipY", "sys_BGRAFlipY_slomo", 1, 160 * 120 / 2},
        {test_movie::hap_alpha, "Hap5", 1, "sys_BGRAFlipY", "sys_BGRAFlipY_slomo", 1, 160 * 120},
        {test_movie::hap_q_chunks4, "HapY", 0, "sys_Hap_YCoCg", "sys_Hap_YCoCg_slomo", 1, 160 * 120},
        {test_movie::hap_q_alpha, "HapM", 1, "sys_BGRAFlipY", "sys_BGRAFlipY_slomo", 2, 160 * 120},
        {test_movie::hap_r, "Hap7", 1, "sys_BGRAFlipY", "sys_BGRAFlipY_slomo", 1, 160 * 120},
    };
    for (const auto& r : rows) {
        // The row is left out where is_supported_codec says no to Hap7, since open() would then
        // report a failure.
        if (std::string(r.fourcc) == "Hap7" && !bptc)
            continue;
        KVL_TEST_MOVIE(file, r.movie);
        SCOPED_TRACE(file.string());
        std::unique_ptr<kvl_media_hap> m = open(file);
        ASSERT_TRUE(m->errortext.empty());
        EXPECT_EQ(m->getType(), mediatype_hap);
        EXPECT_EQ(m->codec, r.fourcc);
        EXPECT_EQ(m->width, 160u);
        EXPECT_EQ(m->height, 120u);
        EXPECT_EQ(m->framecount, 25u);
        // 25 frames per second make 40 ms a frame.
        EXPECT_FLOAT_EQ(m->frameduration.load(), 40.0f);
        EXPECT_EQ(m->alpha.load(), r.alpha);
        EXPECT_EQ(m->texture_count, r.textures);
        EXPECT_EQ(m->frame_bytes, r.bytes);
        EXPECT_EQ(m->getDefaultFX(), r.fx);
        EXPECT_EQ(m->getDefaultSlomoFX(), r.slomo);
        // Compares the end only, so whatever stands before the codec name is left open.
        EXPECT_TRUE(m->videocodec.EndsWith(wxString(r.fourcc) + " accelerated playback"));
        EXPECT_EQ(m->audiocodec, "(No audio supported)");
        EXPECT_TRUE(m->pixelformat.empty());
        EXPECT_TRUE(m->has_upload_context());
        EXPECT_TRUE(m->is_remote_synchronizable());
        EXPECT_TRUE(m->can_do_slomo());
        // Nothing has been fetched yet, so no widget can have a picture.
        EXPECT_FALSE(m->ready_for_playback(kvl_wptr<kvl_widget>()));
    }
}

TEST_F(HapMedia, OpeningRefusals)
{
    KVL_TEST_MOVIE(h264, test_movie::h264);
    KVL_TEST_MOVIE(hapm, test_movie::hap_q_alpha);
    KVL_TEST_MOVIE(hap, test_movie::hap_dxt1);
    // The same frames in a live stream that states neither a count nor a duration.
    const fs::path endless = dir.path() / "endless.mkv";
    std::string why;
    // Output goes to "-", a pipe, where the muxer cannot seek back to fill in a duration at the
    // end. run_ffmpeg puts the stream into the file named last.
    ASSERT_TRUE(kvl_test::run_ffmpeg({"-i", hap.string(), "-c", "copy", "-f", "matroska", "-live", "1", "-"},
                                     &why, endless))
        << why;
    // The H.264 row is refused with an empty errortext, so an empty text does not prove success;
    // the return value decides. HapM is refused as soon as the upload context is off, because its
    // two planes are turned into RGBA there.
    const struct {
        fs::path file;
        bool upload_context;
        wxString error;
    } rows[] = {
        {h264, true, ""},
        {hapm, false,
         "kvl_media_hap::openVerifyInit: no HapM on this platform (separate upload context) " + u8(hapm)},
        {endless, true, "setDimensions failed"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file.string());
        // Sets the flag by hand and does not use open(), which would count the expected refusal as
        // a test failure.
        kvl_media_hap::use_separate_upload_context = r.upload_context;
        kvl_media_hap m;
        wxString name = u8(r.file);
        EXPECT_FALSE(m.openVerifyInit(&name));
        EXPECT_EQ(m.errortext, r.error);
    }
}

// With output and movie both at 25 frames per second, a speed of 1 moves one frame per step. The
// moving rows name six different frames: at 0.5 the positions 0, 0.5, 1, 1.5 and so on round down
// to 0, 0, 1, 1, which takes twelve entries to reach frame 5.
TEST_F(HapMedia, ForecastTable)
{
    KVL_TEST_MOVIE(file, test_movie::hap_dxt1);
    // One output frame per movie frame: the step is the speed.
    set("/performance/", "framerate", 25);
    std::unique_ptr<kvl_media_hap> m = open(file);
    // The same frames at 50 frames per second: half a frame per step.
    std::vector<kvl_test::hap_bytes> packets = packets_of(file);
    const fs::path fast = dir.path() / "fast.mov";
    std::string why;
    ASSERT_TRUE(kvl_test::write_hap_mov(fast, "Hap1", pw, ph, 50, packets, &why)) << why;
    std::unique_ptr<kvl_media_hap> m50 = open(fast);
    ASSERT_EQ(m50->framecount, 25u);

    using frames = std::vector<int32_t>;
    // frames(60, 7) with round brackets is sixty times frame 7, not the two numbers. At speed 0 no
    // step reaches a second frame, yet the list still has to end. NaN is treated like 0.
    const struct {
        kvl_media_hap* media;
        int frame;
        float speed;
        frames expected;
    } rows[] = {
        {m.get(), 3, 1.0f, {3, 4, 5, 6, 7, 8}},
        {m.get(), 23, 1.0f, {23, 24, 0, 1, 2, 3}},     // wraps at the end
        {m.get(), 1, -1.0f, {1, 0, 24, 23, 22, 21}},   // and at the start
        {m.get(), 10, 4.0f, {10, 11, 12, 13, 14, 15}}, // the step is at most one frame
        {m.get(), 10, -3.0f, {10, 9, 8, 7, 6, 5}},
        {m.get(), 0, 0.5f, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5}},
        {m50.get(), 0, 1.0f, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5}}, // its own frame time
        {m.get(), 7, 0.0f, frames(60, 7)},
        {m.get(), 7, std::numeric_limits<float>::quiet_NaN(), frames(60, 7)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.frame << " at " << r.speed);
        // Compares order and repeats as well, not just which frames are named.
        EXPECT_EQ(r.media->forecast_frames(r.frame, r.speed, 2.0f), r.expected);
    }

    set("/media/hap/", "hap_prefetch_frame_count", 0);
    // Opened after the count was set to 0: a media with no prefetch forecasts nothing, so no frame
    // gets to the worker.
    std::unique_ptr<kvl_media_hap> none = open(file);
    EXPECT_TRUE(none->forecast_frames(5, 1.0f, 2.0f).empty());
    // Nothing is ever queued: the clip sees black at offset 0.
    viewer w;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(fetch(*none, w, 5), kvl_globalmediacache::blacktex);
    EXPECT_FALSE(none->ready_for_playback(kvl_wptr<kvl_widget>(&w)));
    EXPECT_TRUE(none->requested_frames.empty());
}

// The speed is changed in place through the pointer, which is how the caller learns the clamped
// value. The range is -5 to 5: 7 becomes 5 and -9 becomes -5, infinities land on the ends and NaN
// becomes 0.
TEST_F(HapMedia, SpeedIsClampedAndWrittenBack)
{
    KVL_TEST_MOVIE(file, test_movie::hap_dxt1);
    std::unique_ptr<kvl_media_hap> m = open(file);
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double in, out;
    } rows[] = {{7, 5}, {-9, -5}, {0.5, 0.5}, {-2.5, -2.5},
                {0, 0}, {inf, 5}, {-inf, -5}, {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& r : rows) {
        double s = r.in;
        m->setSpeed(kvl_wptr<kvl_widget>(), &s);
        EXPECT_EQ(s, r.out) << r.in;
    }
    // A null pointer has to be accepted; the call just has to return.
    m->setSpeed(kvl_wptr<kvl_widget>(), nullptr);
}

TEST_F(HapMedia, PlaysWithAndWithoutTheUploadContext)
{
    // HapM is missing here because it refuses to open without the upload context.
    std::vector<test_movie> movies = {test_movie::hap_dxt1, test_movie::hap_alpha, test_movie::hap_q_chunks4};
    if (kvl_media_hap::is_supported_codec("Hap7"))
        movies.push_back(test_movie::hap_r);
    for (test_movie movie : movies) {
        KVL_TEST_MOVIE(file, movie);
        for (const bool context : {true, false}) {
            SCOPED_TRACE(file.string() + (context ? " with" : " without") + " the upload context");
            std::unique_ptr<kvl_media_hap> m = open(file, context);
            EXPECT_EQ(m->has_upload_context(), context);
            viewer w;
            // Starts empty, so the comparison for the first frame passes without a picture before
            // it.
            std::vector<uint8_t> last;
            // Frames 1 and 2 are already in the forecast of the frame before. 12 lies outside the
            // forecast 2 to 7 of frame 2, so it has to be queued after a jump.
            for (int frame : {0, 1, 2, 12}) {
                const unsigned tex = show(*m, w, frame);
                EXPECT_EQ(tex, m->m_tex[kvl_wptr<kvl_widget>(&w)][0].name) << "the clip's own texture";
                const std::vector<uint8_t> px = texels(tex, 160, 120);
                EXPECT_FALSE(all_zero(px));
                EXPECT_NE(px, last) << "frame " << frame << " differs from the one before";
                last = px;
            }
            EXPECT_TRUE(m->ready_for_playback(kvl_wptr<kvl_widget>(&w)));
            EXPECT_EQ(m->failed_frame_count(), 0u);
            // GL keeps an error until it is asked for, so this covers the calls made on this
            // context since the last query, not just the latest one.
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        }
    }
}

TEST_F(HapMedia, TwoClipsFarApartKeepTheUnionOfTheirForecasts)
{
    KVL_TEST_MOVIE(file, test_movie::hap_dxt1);
    std::unique_ptr<kvl_media_hap> m = open(file);
    // Real clips rather than viewers, since setClipRefcount below takes a clip.
    kvl_clip a, b;
    std::vector<uint8_t> pa, pb;
    const bool both = kvl_test::wait_until(
        [&] {
            // As in show(), readiness is read before the fetches, so a true here means both
            // fetches found their frame.
            const bool ready = decoded(*m, 2) && decoded(*m, 15);
            fetch(*m, a, 2, 0, false);
            fetch(*m, b, 15, 0, false);
            // While a frame is missing, the render frame is closed and the next poll starts a new
            // one. Once both are there it stays open, because the keep marks checked below vanish
            // at its end.
            if (!ready) {
                m->on_frame_end_globalmediacache();
                return false;
            }
            return true;
        },
        20s);
    ASSERT_TRUE(both);
    // Six frames from 2 and six from 15. Neither run passes frame 24, so nothing wraps.
    const std::set<int32_t> expected = {2, 3, 4, 5, 6, 7, 15, 16, 17, 18, 19, 20};
    EXPECT_EQ(m->keep_frames, expected);
    m->on_frame_end_globalmediacache();
    EXPECT_TRUE(m->keep_frames.empty());
    {
        // The worker may still be adding frames. The lock has its own block because decoded()
        // below takes the same mutex, and locking it twice from one thread would hang.
        std::lock_guard<std::mutex> lock(m->frame_mutex);
        // Asks that no other frame is held, not that the twelve are all there, as the worker may
        // not have finished them.
        for (const auto& [index, slot] : m->decoded_frames)
            EXPECT_TRUE(expected.count(int32_t(index))) << index << " survived a frame no forecast named";
        for (const auto& slot : m->requested_frames)
            EXPECT_TRUE(expected.count(slot->frame_index));
    }
    pa = texels(m->m_tex[kvl_wptr<kvl_widget>(&a)][0].name, 160, 120);
    pb = texels(m->m_tex[kvl_wptr<kvl_widget>(&b)][0].name, 160, 120);
    EXPECT_NE(pa, pb);

    // Releasing one clip deletes its textures only; the decoded frames stay
    // until the end of the render frame.
    const unsigned a_tex = m->m_tex[kvl_wptr<kvl_widget>(&a)][0].name;
    // Both names are copied out first, because the release removes clip a's entry from m_tex.
    const unsigned b_tex = m->m_tex[kvl_wptr<kvl_widget>(&b)][0].name;
    // Opens a new render frame in which b marks its frames again, so that the release of a happens
    // in the middle of one.
    fetch(*m, b, 15, 0, false);
    m->setClipRefcount(0, kvl_wptr<kvl_clip>(&a));
    EXPECT_FALSE(glIsTexture(a_tex));
    EXPECT_TRUE(glIsTexture(b_tex));
    EXPECT_EQ(m->m_tex.count(kvl_wptr<kvl_widget>(&a)), 0u);
    EXPECT_TRUE(decoded(*m, 15));
}

TEST_F(HapMedia, ANewOffsetTextureStartsAsACopyOfTheOneBelow)
{
    KVL_TEST_MOVIE(file, test_movie::hap_dxt1);
    std::vector<kvl_test::hap_bytes> packets = packets_of(file);
    // Frame 6 cannot be unpacked, so the offset-1 texture keeps its copy.
    packets[6].assign(16, 0xAB);
    const fs::path damaged = dir.path() / "damaged.mov";
    std::string why;
    // Frame 5 forecasts frame 6, so an intact frame 6 might be unpacked before the fetch at offset
    // 1 and hide the copy. The damage makes the result the same on every run.
    ASSERT_TRUE(kvl_test::write_hap_mov(damaged, "Hap1", pw, ph, 25, packets, &why)) << why;
    std::unique_ptr<kvl_media_hap> m = open(damaged);
    viewer w;
    const unsigned t0 = show(*m, w, 5, 0);
    const std::vector<uint8_t> shown = texels(t0, 160, 120);
    // One fetch and no show(), which would wait 20 seconds for a frame that cannot come.
    const unsigned t1 = fetch(*m, w, 6, 1);
    EXPECT_NE(t1, t0);
    EXPECT_EQ(t1, m->m_tex[kvl_wptr<kvl_widget>(&w)][1].name);
    EXPECT_EQ(texels(t1, 160, 120), shown);
}

TEST_F(HapMedia, ADamagedFrameKeepsTheLastGoodOneAndIsReportedOnce)
{
    KVL_TEST_MOVIE(file, test_movie::hap_q_chunks4);
    std::vector<kvl_test::hap_bytes> packets = packets_of(file);
    // A frame cut inside its chunks, and one cut inside its first header.
    packets[8].resize(packets[8].size() / 3);
    // Four zero bytes: a HAP section whose three size bytes are zero has a longer header with the
    // size after it, and here the packet ends before that.
    packets[9].assign(4, 0);
    const fs::path damaged = dir.path() / "damaged q.mov";
    std::string why;
    ASSERT_TRUE(kvl_test::write_hap_mov(damaged, "HapY", pw, ph, 25, packets, &why)) << why;
    // Each pass opens a new media, so the one report is due again in each.
    for (const bool context : {true, false}) {
        SCOPED_TRACE(context ? "with the upload context" : "without");
        std::unique_ptr<kvl_media_hap> m = open(damaged, context);
        viewer w;
        const unsigned tex = show(*m, w, 7);
        const std::vector<uint8_t> good = texels(tex, 160, 120);
        // Drops what the opening and frame 7 logged, so the count below covers the damaged frames.
        log.clear();
        // Ten fetches of the two bad frames, far more than the single line that may be logged for
        // them.
        for (int round = 0; round < 5; ++round)
            for (int frame : {8, 9}) {
                EXPECT_EQ(fetch(*m, w, frame), tex);
                EXPECT_FALSE(decoded(*m, frame));
            }
        EXPECT_EQ(texels(tex, 160, 120), good) << "the last good frame stays";
        EXPECT_GE(m->failed_frame_count(), 2u);
        // Lines of the worker's thread arrive when wx flushes them.
        wxLog::FlushActive();
        size_t lines = 0;
        // Contains gives a bool, so this counts the lines that name the file and passes over
        // unrelated ones.
        for (const wxString& t : log.take_texts())
            lines += t.Contains(u8(damaged));
        EXPECT_EQ(lines, 1u) << "one line per media";
        // The movie plays on after the damage.
        EXPECT_NE(texels(show(*m, w, 10), 160, 120), good);
    }
}

TEST_F(HapMedia, ACutFileNeverHoldsTheGlThread)
{
    KVL_TEST_MOVIE(file, test_movie::hap_dxt1);
    // The index in front, so that the file still opens when its end is gone.
    const fs::path front = dir.path() / "front.mov";
    std::string why;
    ASSERT_TRUE(kvl_test::run_ffmpeg(
        {"-i", file.string(), "-c", "copy", "-movflags", "faststart", front.string()}, &why))
        << why;
    const fs::path cut = dir.path() / "cut.mov";
    fs::copy_file(front, cut);
    // Keeps the first 60 percent. The index lies in front and is whole, so it still promises 25
    // frames while the data of the later ones is gone.
    fs::resize_file(cut, fs::file_size(front) * 6 / 10);
    std::unique_ptr<kvl_media_hap> m = open(cut);
    ASSERT_EQ(m->framecount, 25u);
    viewer w;
    // Frame 1 lies well before the cut and gives the texture that the later fetches have to
    // return.
    const unsigned tex = show(*m, w, 1);
    // Every frame is asked for twice; those past the cut give the last good one.
    for (int frame = 0; frame < 25; ++frame)
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(fetch(*m, w, frame), tex) << frame;
    // Makes sure the cut really took frames away; otherwise the loop above would have proved
    // nothing.
    EXPECT_GT(m->failed_frame_count(), 0u);
}

} // namespace

namespace {

TEST_F(HapMedia, HapQAlphaBecomesRgbaOnTheWorkersContext)
{
    KVL_TEST_MOVIE(hapm, test_movie::hap_q_alpha);
    // The colour plane is the HAP Q movie's own frames.
    KVL_TEST_MOVIE(hapq, test_movie::hap_q);
    std::unique_ptr<kvl_media_hap> m = open(hapm);
    ASSERT_TRUE(m->has_upload_context());
    viewer w;
    const int frame = 3;
    const unsigned tex = show(*m, w, frame);
    const std::vector<uint8_t> got = texels(tex, 160, 120);
    std::vector<unsigned char> ref;
    std::string why;
    // Decodes frame + 1 = 4 pictures, numbers 0 to 3. Each has 160 x 120 x 4 = 76800 bytes, so the
    // wanted one starts at byte 230400.
    ASSERT_TRUE(kvl_test::ffmpeg_decode_bgra(hapq, frame + 1, ref, &why)) << why;
    const unsigned char* picture = ref.data() + size_t(160) * 120 * 4 * frame;
    // Made by a function of size and frame number, so the expected alpha comes from the pattern
    // itself and not from a second decoder.
    const kvl_test::hap_bytes alpha = kvl_test::rgtc1_test_texture(160, 120, frame);
    // Both in picture order, top row first.
    double sum = 0.0;
    size_t wrong_alpha = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            const uint8_t* g = &got[(size_t(y) * 160 + x) * 4];
            const unsigned char* r = &picture[(size_t(y) * 160 + x) * 4];
            // The texture was read as RGBA and ffmpeg gives BGRA, so index 0 is compared with 2
            // and the other way round.
            sum += std::abs(int(g[0]) - r[2]) + std::abs(int(g[1]) - r[1]) + std::abs(int(g[2]) - r[0]);
            // One value per 4 x 4 block, both end points alike.
            const uint8_t a = alpha[(size_t(y / 4) * 40 + size_t(x / 4)) * 8];
            wrong_alpha += std::abs(int(g[3]) - a) > 1;
        }
    // The mean over 57600 colour values. Two decoders may round differently, so up to 2 steps of
    // 255 are accepted on average, while a flipped or shifted picture would be far off.
    EXPECT_LE(sum / (160.0 * 120 * 3), 2.0);
    EXPECT_EQ(wrong_alpha, 0u);
}

} // namespace
