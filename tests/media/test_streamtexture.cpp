/*
 * Drives a ring of textures through its hand-over: upload_data fills a buffer on the producer's
 * side, and the next get_texhandle flips it into a texture, files it in texturemap under its frame
 * number and trims the map to the look-back depth. Only one offer can wait at a time, so tests
 * that stream several frames alternate upload and draw. Frames are flat colours computed from
 * their number, so a pixel read back tells which frame a texture holds. The last two tests give
 * the producer a thread of its own, while drawing and read-back stay on the test's thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "gl_cache_fixture.h"
#include "media/kvl_globalmediacache.h"
#include "media/kvl_mtcompress.h"
#include "media/kvl_streamtexture.h"
#include "support/kvl_test_support.h"

namespace {

// Small on purpose of cheap read-back: a full BGRA frame is 16 * 8 * 4 = 512 bytes, the limit the
// length tests work around.
constexpr unsigned w = 16, h = 8;

// One BGRA frame of w x h in a colour made from the frame number.
std::vector<uint8_t> frame_bytes(long frame, size_t len = size_t(w) * h * 4)
{
    std::vector<uint8_t> px(len);
    // Writes whole pixels only; if len is no multiple of 4, the bytes left over stay zero. The
    // products wrap at 256, but the factors are odd, so frame numbers less than 256 apart never
    // share a colour.
    for (size_t i = 0; i + 3 < len; i += 4) {
        px[i] = uint8_t(frame * 7);      // b
        px[i + 1] = uint8_t(frame * 13); // g
        px[i + 2] = uint8_t(frame * 29); // r
        px[i + 3] = 255;
    }
    return px;
}

// The same colour in read-back order, red first, where frame_bytes stores blue first. The factors
// must change in both together. Frame 10 gives red 290 - 256 = 34, green 130, blue 70.
kvl_test::rgba colour_of(long frame)
{
    return {uint8_t(frame * 29), uint8_t(frame * 13), uint8_t(frame * 7), 255};
}

// Adds nothing to the fixture but a suite name. The size test below needs no fixture and so has a
// suite of its own, as googletest does not let TEST and TEST_F share one.
class StreamTextureTest : public kvl_test::gl_cache_fixture {};

TEST(StreamTextureSizes, PackedYuvHeights)
{
    struct row {
        unsigned h, rows;
    };
    // The rows follow (h / 16 + 1) * 6 in whole numbers: 1080 gives 67 + 1 = 68, times 6 is 408.
    // An exact multiple of 16 still gets the extra block, 1088 giving 69 * 6 = 414, and height 0
    // still gives 6.
    for (const row& r : {row{1080, 408}, row{720, 276}, row{1088, 414}, row{0, 6}, row{15, 6}, row{16, 12}})
        EXPECT_EQ(kvl_streamtexture::calculate_optimal_height_for_yuv420(r.h), r.rows) << r.h;
}

TEST_F(StreamTextureTest, InitSizesTextureAndBuffers)
{
    struct row {
        unsigned w, h;
        int flags;
        uint32_t tex_h;
        int32_t buffersize;
    };
    // The buffer holds width * texture height * bytes per pixel. Flags 3 takes the packed YUV
    // height, 1920 * 408 * 4 = 3133440; flags 1 keeps the height at four bytes a pixel; flags 0
    // has three, 4 * 2 * 3 = 24.
    const row rows[] = {
        {1920, 1080, 3, 408, 3133440},
        {1920, 1080, 1, 1080, 8294400},
        {1, 1, 1, 1, 4},
        {4, 2, 0, 2, 24},
    };
    for (const row& r : rows) {
        kvl_ringstreamtexture ring;
        ring.init(r.w, r.h, r.flags);
        EXPECT_EQ(ring.width, r.w);
        EXPECT_EQ(ring.height, r.tex_h);
        EXPECT_EQ(ring.buffersize, r.buffersize);
        EXPECT_EQ(kvl_globalmediacache::getTexSizeCached(GL_TEXTURE_2D, ring.streamtexture),
                  wxSize(int(r.w), int(r.tex_h)));
        EXPECT_NE(ring.get_upload_memory(), nullptr) << "the first buffer is the producer's";
    }
}

TEST_F(StreamTextureTest, BeforeAnyFrameOpaqueBlackAndZeroSizeGivesNothing)
{
    kvl_ringstreamtexture ring;
    // Before init there is no size and the handle is 0; after it the shared black texture stands
    // in, though ok() stays false until there is a picture.
    EXPECT_EQ(unsigned(ring), 0u);
    ring.init(w, h, 1);
    EXPECT_EQ(unsigned(ring), kvl_globalmediacache::blacktex);
    EXPECT_FALSE(ring.ok());
}

TEST_F(StreamTextureTest, SecondOfferBeforeADrawIsDiscardedAndTheFirstShown)
{
    kvl_ringstreamtexture ring;
    ring.init(w, h, 1);
    std::vector<uint8_t> a = frame_bytes(3), b = frame_bytes(4);
    EXPECT_TRUE(ring.upload_data(a.data(), a.size(), 3, 0));
    // Frame 3 still waits for a draw, so frame 4 finds no free buffer. It is counted as discarded
    // and does not replace the older frame.
    EXPECT_FALSE(ring.upload_data(b.data(), b.size(), 4, 0));
    EXPECT_EQ(ring.discarded, 1);
    EXPECT_EQ(ring.uploaded, 1);
    const unsigned tex = ring.get_texhandle(3, 0);
    EXPECT_EQ(kvl_test::texture_pixel(tex, 5, 5), colour_of(3));
    EXPECT_EQ(ring.lastframe, 3) << "a refused offer does not relabel the waiting frame";
}

TEST_F(StreamTextureTest, RefusedOffersLeaveTheBufferAlone)
{
    kvl_ringstreamtexture ring;
    ring.init(w, h, 1);
    const size_t full = size_t(w) * h * 4;
    std::vector<uint8_t> longer = frame_bytes(1, full + 64);
    std::vector<uint8_t> garbage(40, 0xAB);
    struct row {
        const char* what;
        uint8_t* src;
        unsigned long len;
        uint8_t compressed;
        int discarded;
    };
    // A null source is refused without counting as a discarded frame; the other two count once
    // each. The garbage is short enough to fit, so it is its content that gets it refused.
    const row rows[] = {
        {"null source", nullptr, full, 0, 0},
        {"longer than the buffer", longer.data(), longer.size(), 0, 1},
        {"not a payload", garbage.data(), garbage.size(), 1, 1},
    };
    for (const row& r : rows) {
        // One ring serves all rows and its counter runs on, so each row compares the difference.
        const int before = ring.discarded;
        EXPECT_FALSE(ring.upload_data(r.src, r.len, 9, r.compressed)) << r.what;
        EXPECT_EQ(ring.discarded - before, r.discarded) << r.what;
        EXPECT_EQ(ring.uploaded, 0) << r.what;
        // The buffer must still be the producer's after a refusal, or the next good frame would
        // have nowhere to go.
        EXPECT_NE(ring.get_upload_memory(), nullptr) << r.what;
    }
}

TEST_F(StreamTextureTest, CompressedFrameExpandsToTheWholeBuffer)
{
    kvl_ringstreamtexture ring;
    ring.init(w, h, 1);
    std::vector<uint8_t> px = frame_bytes(6);
    std::vector<uint8_t> packed(mt_compress_bound(uint32_t(px.size())));
    const uint32_t n = mt_compress(px.data(), uint32_t(px.size()), packed.data(), uint32_t(packed.size()), 0);
    ASSERT_GT(n, 0u);
    // The length passed is the packed size n, not that of the vector, which was sized for the
    // worst case. The opposite corners read below show that the expansion reached both ends of the
    // buffer.
    ASSERT_TRUE(ring.upload_data(packed.data(), n, 6, 1));
    const unsigned tex = ring.get_texhandle(6, 0);
    for (int y : {0, int(h) - 1})
        for (int x : {0, int(w) - 1})
            EXPECT_EQ(kvl_test::texture_pixel(tex, x, y), colour_of(6)) << x << "," << y;
}

TEST_F(StreamTextureTest, WithoutLookBackTheNewestFrameIsShown)
{
    kvl_ringstreamtexture ring;
    ring.init(w, h, 1);
    std::vector<uint8_t> px = frame_bytes(5);
    ASSERT_TRUE(ring.upload_data(px.data(), px.size(), 5, 0));
    // Frame 17 was never offered. With offset 0 the number asked for does not matter, and frame 5,
    // the newest, is given.
    const unsigned tex = ring.get_texhandle(17, 0);
    EXPECT_EQ(kvl_test::texture_pixel(tex, 1, 1), colour_of(5));
    EXPECT_EQ(ring.lasttexture, tex);
    EXPECT_EQ(ring.depth, 1u);
}

TEST_F(StreamTextureTest, LookBackDepthGrowsAndNeverShrinks)
{
    kvl_ringstreamtexture ring;
    ring.init(w, h, 1);
    // Each offer is drawn at once, since a second one would be refused while the first waits. The
    // ASSERT leaves only the lambda, so a refused upload marks the test failed but the loop goes
    // on.
    auto offer = [&](long f, int offset) {
        std::vector<uint8_t> px = frame_bytes(f);
        ASSERT_TRUE(ring.upload_data(px.data(), px.size(), f, 0));
        ring.get_texhandle(int(f), offset);
    };
    for (long f = 10; f < 20; ++f)
        offer(f, -3);
    // Looking back 3 needs the current frame and three before it, so depth is 4 and the ring ends
    // with frames 16 to 19. Frame 17 can be read back, frame 12 cannot.
    EXPECT_EQ(ring.depth, 4u);
    EXPECT_EQ(ring.texturemap.size(), 4u);
    EXPECT_EQ(kvl_test::texture_pixel(ring.get_texhandle(17, -3), 1, 1), colour_of(17));
    const unsigned shown = ring.get_texhandle(19, -3);
    EXPECT_EQ(ring.get_texhandle(12, -3), shown) << "a frame no longer kept gives the last texture";

    // One request with -5 raises the depth to 6. The frames after it ask with offset 0 and must
    // not lower it again, so frames 24 to 29 are kept and 25 is still there.
    ring.get_texhandle(19, -5);
    for (long f = 20; f < 30; ++f)
        offer(f, 0);
    EXPECT_EQ(ring.depth, 6u);
    EXPECT_EQ(ring.texturemap.size(), 6u);
    EXPECT_EQ(kvl_test::texture_pixel(ring.get_texhandle(25, 0), 1, 1), colour_of(25));
}

TEST_F(StreamTextureTest, TrimmingDropsTheFrameFartherFromTheLastOne)
{
    struct row {
        int64_t lastframe;
        std::vector<unsigned> kept;
        unsigned left;
    };
    // With a depth of 1, one of two entries must go. From frame 10, 4 and 16 are both 6 away and
    // the tie keeps the lower; 3 is 7 away, so 16 stays; from frame 0, frame 0 itself stays.
    const row rows[] = {
        {10, {4, 16}, 4},
        {10, {3, 16}, 16},
        {0, {0, 5}, 0},
    };
    for (const row& r : rows) {
        kvl_ringstreamtexture ring;
        ring.init(w, h, 1);
        // Fills the map by hand, past upload and flip, so that the trimming runs alone on chosen
        // frame numbers.
        for (unsigned f : r.kept)
            ring.texturemap[f] = ring.create_texture();
        ring.lastframe = r.lastframe;
        ring.check_texture_map_size();
        ASSERT_EQ(ring.texturemap.size(), 1u);
        EXPECT_EQ(ring.texturemap.begin()->first, r.left) << r.lastframe;
    }
}

// The picture a look-back showed last can leave the ring while the clip still
// asks for frames it does not hold: it must not go on showing that texture
// once the pool may give it to another holder.
TEST_F(StreamTextureTest, ALastTextureTrimmedFromTheRingIsNotShownAgain)
{
    kvl_ringstreamtexture ring;
    ring.init(w, h, 1);
    auto offer = [&](long f) {
        std::vector<uint8_t> px = frame_bytes(f);
        ASSERT_TRUE(ring.upload_data(px.data(), px.size(), f, 0));
    };
    for (long f = 10; f < 14; ++f) {
        offer(f);
        ring.get_texhandle(int(f), -3);
    }
    // Makes frame 10, the oldest of the four kept, the picture shown last, so that the next flip
    // trims the very texture the ring would fall back on.
    const unsigned old = ring.get_texhandle(10, -3);
    ASSERT_EQ(kvl_test::texture_pixel(old, 1, 1), colour_of(10));
    offer(14); // frame 10 leaves the ring at the next flip
    const unsigned shown = ring.get_texhandle(99, -3);
    EXPECT_EQ(ring.texturemap.count(10), 0u);
    EXPECT_NE(shown, old);
    // The ring now holds 11 to 14. Nearest is meant from frame 10, shown last, not from the 99
    // asked for, which would give 14.
    EXPECT_EQ(shown, ring.texturemap.at(11)) << "the nearest frame kept";
    EXPECT_EQ(kvl_test::texture_pixel(shown, 1, 1), colour_of(11));
}

// A new size empties the ring (its textures have the old size), keeps the
// look-back depth, and the frames that follow read back at the new size.
TEST_F(StreamTextureTest, InitAgainEmptiesTheRingAndTakesFramesOfTheNewSize)
{
    kvl_ringstreamtexture ring;
    ring.init(w, h, 1);
    for (long f = 0; f < 3; ++f) {
        std::vector<uint8_t> px = frame_bytes(f);
        ASSERT_TRUE(ring.upload_data(px.data(), px.size(), f, 0));
        ring.get_texhandle(int(f), -2);
    }
    ASSERT_EQ(ring.texturemap.size(), 3u);

    constexpr unsigned w2 = 2 * w, h2 = 2 * h;
    ring.init(w2, h2, 1);
    EXPECT_TRUE(ring.texturemap.empty());
    EXPECT_EQ(ring.lasttexture, kvl_globalmediacache::blacktex_transparent);
    EXPECT_EQ(ring.depth, 3u);
    // Frame 2 again: an entry of the old size under that number would refuse the upload.
    std::vector<uint8_t> px = frame_bytes(2, size_t(w2) * h2 * 4);
    ASSERT_TRUE(ring.upload_data(px.data(), px.size(), 2, 0));
    const unsigned tex = ring.get_texhandle(2, -2);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The far corner, 31,15, lies outside the old 16 by 8, so a texture or upload still of the old
    // size could not give this colour.
    EXPECT_EQ(kvl_test::texture_pixel(tex, int(w2) - 1, int(h2) - 1), colour_of(2));
}

// A producer thread offers frames of changing length; those that fit are each
// shown, those longer than the buffer are refused without touching it.
TEST_F(StreamTextureTest, ProducerThreadStreamsFramesOfChangingSize)
{
    kvl_ringstreamtexture ring;
    ring.init(w, h, 1);
    const size_t full = size_t(w) * h * 4;
    // Five of the seven lengths fit in a full buffer. The 28 frames go through the list four
    // times, so 20 are accepted and 8 discarded.
    const size_t lengths[] = {full, full / 2, full + 4, full, full * 2, full / 4, full};
    constexpr long frames = 28;
    std::atomic<long> offered{0}, shown{0};
    std::vector<std::atomic<int>> taken(frames);

    std::thread producer([&] {
        for (long f = 0; f < frames; ++f) {
            std::vector<uint8_t> px = frame_bytes(f, lengths[f % std::size(lengths)]);
            kvl_test::wait_until([&] { return ring.get_upload_memory() != nullptr; });
            // The result is stored before offered moves on, so the drawing side, which reads
            // taken[f] only once f is below offered, sees the final answer.
            taken[f] = ring.upload_data(px.data(), px.size(), f, 0) ? 1 : 0;
            offered = f + 1;
            // Waits for the draw only if the frame was taken; a refused one left nothing to show.
            if (taken[f])
                kvl_test::wait_until([&] { return shown.load() > f; });
        }
    });
    long f = 0;
    const bool done = kvl_test::wait_until([&] {
        while (f < offered.load()) {
            if (taken[f]) {
                const unsigned tex = ring.get_texhandle(int(f), 0);
                // Only the first pixel is checked, because the shorter frames fill just the start
                // of the buffer.
                EXPECT_EQ(kvl_test::texture_pixel(tex, 0, 0), colour_of(f)) << f;
            }
            shown = ++f;
        }
        return f == frames;
    });
    // Joined before the ASSERT, which may return: destroying a thread still joinable ends the
    // whole program.
    producer.join();
    ASSERT_TRUE(done);
    int accepted = 0;
    for (long i = 0; i < frames; ++i) {
        const bool fits = lengths[i % std::size(lengths)] <= full;
        EXPECT_EQ(taken[i] != 0, fits) << i;
        accepted += fits;
    }
    EXPECT_EQ(ring.uploaded, accepted);
    EXPECT_EQ(ring.discarded, frames - accepted);
}

// The producer copies into a buffer the GL thread does not touch until the
// frame is finished, and holds no lock the GL thread takes: held half-way
// through its copy, the GL thread draws on without waiting and shows the last
// whole frame, never the half-written one.
TEST_F(StreamTextureTest, AProducerHeldInsideItsCopyNeitherHoldsUpTheGlThreadNorShowsHalfAFrame)
{
    kvl_ringstreamtexture ring;
    ring.init(w, h, 1);
    std::vector<uint8_t> first = frame_bytes(1), second = frame_bytes(2);
    ASSERT_TRUE(ring.upload_data(first.data(), first.size(), 1, 0));
    const unsigned shown_first = ring.get_texhandle(1, 0);
    ASSERT_EQ(kvl_test::texture_pixel(shown_first, 0, 0), colour_of(1));
    // The draw gave the producer a buffer again. Without one the second upload would be refused
    // and never reach the copy.
    ASSERT_NE(ring.get_upload_memory(), nullptr);

    const auto whole_frame_is = [&](unsigned tex, long frame) {
        const std::vector<uint8_t> px = kvl_test::read_texture(tex, int(w), int(h));
        const kvl_test::rgba c = colour_of(frame);
        size_t wrong = 0;
        for (size_t i = 0; i + 3 < px.size(); i += 4)
            wrong += (px[i] != c.r || px[i + 1] != c.g || px[i + 2] != c.b || px[i + 3] != c.a) ? 1 : 0;
        // The size is checked too, or an empty read-back would pass with no wrong pixel.
        return px.size() == size_t(w) * h * 4 && wrong == 0;
    };

    std::mutex m;
    std::condition_variable cv;
    bool inside = false, release = false, waited_out = false;
    // Set only after the first upload, which would otherwise stop in it. It runs on the producer's
    // thread and holds it inside the copy until release is set.
    kvl_streamtexture::inside_copy_hook = [&] {
        std::unique_lock<std::mutex> lock(m);
        inside = true;
        cv.notify_all();
        // A GL thread stuck behind a lock of the copy would never release the
        // producer: it goes on after the time-out and the test says so.
        if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return release; }))
            waited_out = true;
    };
    // The hook refers to locals of this test. This object is declared after them and so destroyed
    // first, clearing the hook on every way out, a failed ASSERT included.
    struct hook_scope {
        ~hook_scope() { kvl_streamtexture::inside_copy_hook = nullptr; }
    } clear_hook;
    std::atomic<bool> taken{false};
    std::thread producer([&] { taken = ring.upload_data(second.data(), second.size(), 2, 0); });
    bool got_inside = false;
    {
        std::unique_lock<std::mutex> lock(m);
        got_inside = cv.wait_for(lock, std::chrono::seconds(10), [&] { return inside; });
        // If the producer did not come in time, release is set now, so that one arriving late
        // passes through and the join below can end.
        release = !got_inside;
    }
    if (!got_inside) {
        cv.notify_all();
        producer.join();
        FAIL() << "the producer never came to its copy";
    }
    // Frames drawn while the producer is inside its copy.
    bool whole = true, same = true;
    // Each draw asks for frame 2, still being written, and must get frame 1's texture. Results are
    // kept in flags and judged after the join.
    for (int draw = 0; draw < 3; ++draw) {
        const unsigned tex = ring.get_texhandle(2, 0);
        same = same && tex == shown_first;
        whole = whole && whole_frame_is(tex, 1);
    }
    const int64_t label_inside = ring.lastframe;
    bool held_up = false;
    {
        std::lock_guard<std::mutex> lock(m);
        // Read under the hook's mutex and before release is set, so it tells whether the producer
        // timed out while the draws were going on.
        held_up = waited_out;
        release = true;
    }
    cv.notify_all();
    producer.join();
    EXPECT_FALSE(held_up) << "the GL thread waited for the producer's copy";
    EXPECT_TRUE(same) << "no flip while the frame is being written";
    EXPECT_TRUE(whole) << "the last whole frame is shown, not the half-written one";
    EXPECT_EQ(label_inside, 1);
    ASSERT_TRUE(taken);
    EXPECT_TRUE(whole_frame_is(ring.get_texhandle(2, 0), 2)) << "the finished frame is shown whole";
    EXPECT_EQ(ring.lastframe, 2);
}

} // namespace
