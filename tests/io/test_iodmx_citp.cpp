// The DMX handler's CITP role through a real console connection on loopback:
// the answer to a console's name (PNam and SInf bytes), the layer status and
// its period with frames stepped by the test, the entries of preload places,
// the video sources after reopening, the closed role, and a frame step that
// survives what the show throws.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "citp_role_fixture.h"
#include "utils/kvl_fd_scope.h"

namespace {

using namespace citp_role_test;

// Drives a real handler from a test console and compares the bytes that come back with worked-out
// tables. Tests write settings into conf, open the role with open_and_greet or by constructing
// kvl_iodmx, then send console messages or step frames and decode the replies. The frame counter,
// the startup flag and the service hooks are process-wide state, so the fixture saves the counter
// and puts it back around each test. Settings that decide whether or where the role opens must be
// written before the handler is constructed, while layer count, ultra and framerate are picked up
// by a running role.
class IoDmxCitp : public role_fixture {
protected:
    void SetUp() override
    {
        role_fixture::SetUp();
        saved_counter = kvl_frameclock::framecounter;
    }
    void TearDown() override
    {
        // Restored before the base teardown, which therefore runs with the counter its own SetUp
        // left behind.
        kvl_frameclock::framecounter = saved_counter;
        role_fixture::TearDown();
    }
    // Steps `frames` frames from `first` and returns the LSta messages the
    // console got, with the frame numbers that should have sent one.
    std::vector<kc::message> step_frames(int64_t first, int frames)
    {
        for (int i = 0; i < frames; ++i) {
            // The counter is set before the call because on_frame_end decides from the current
            // frame number whether a status is due.
            kvl_frameclock::framecounter = first + i;
            dmx->on_frame_end();
        }
        std::vector<kc::message> out;
        // settle() hands over what the console received, and other message kinds are dropped here,
        // so callers can compare plain counts.
        for (const kc::message& m : settle())
            if (m.is("MSEX", "LSta"))
                out.push_back(m);
        return out;
    }
    int64_t saved_counter = 100;
};

TEST_F(IoDmxCitp, ANameIsAnsweredByPNamThenSInfWithTheLayerTable)
{
    open_and_greet();
    ASSERT_EQ(greeting.size(), 2u);
    ASSERT_TRUE(greeting[0].is("PINF", "PNam"));
    const bytes& pnam = greeting[0].data;
    // The name is compared with its terminating zero byte. The '\0' is appended separately because
    // building a std::string from a literal stops before the terminator.
    EXPECT_EQ(std::string(pnam.begin() + kc::pinf_header_size, pnam.end()),
              std::string("Korvalith Mediaserver") + '\0');
    // The size announced in the header must equal the bytes that really arrived.
    EXPECT_EQ(greeting[0].size(), pnam.size());
    EXPECT_TRUE(logged("CITP: receive PNam from Test Console"));

    struct row {
        const char* what;
        int64_t layers;
        bool ultra;
        std::vector<int> first_channels;
    };
    // Plain layers start 20 channels apart, so the eighth is at 1 + 7 * 20 = 141. Ultra puts five
    // entries of its own first (1, 9, 25, 28, 31) and starts the layers at 95, so the eighth is at
    // 95 + 7 * 20 = 235. With no layers those five remain.
    const row rows[] = {
        {"defaults", 8, false, {1, 21, 41, 61, 81, 101, 121, 141}},
        {"ultra", 8, true, {1, 9, 25, 28, 31, 95, 115, 135, 155, 175, 195, 215, 235}},
        {"no layers", 0, false, {}},
        {"ultra without layers", 0, true, {1, 9, 25, 28, 31}},
        {"more layers than a byte counts", 1000, false, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Changed while the connection stays open: each new PNam has to be answered from the
        // settings of that moment, without reopening the role.
        conf->setLong(kvl_iodmx_citp_mediaserver::section, "citp_layercount", r.layers);
        conf->setLong(kvl_iodmx_citp_mediaserver::section, "citp_ultra", r.ultra);
        ASSERT_TRUE(console.send(kc::pinf_message("PNam", name_body("Desk"))));
        const auto p = console.receive();
        ASSERT_TRUE(p && p->is("PINF", "PNam"));
        const auto m = console.receive();
        ASSERT_TRUE(m.has_value());
        const auto sinf = decode_sinf(*m);
        ASSERT_TRUE(sinf.has_value()) << "no well-formed SInf";
        EXPECT_EQ(sinf->name, u16("Korvalith Mediaserver"));
        EXPECT_EQ(sinf->major, 6);
        EXPECT_EQ(sinf->minor, 0);
        if (r.layers > 255) {
            // Held to what the one-byte count can say, every layer listed.
            EXPECT_EQ(sinf->layers, 255);
            // The 255th layer starts at 1 + 254 * 20 = 5081, which shows that the list is cut at
            // the same place as the count.
            EXPECT_EQ(sinf->sources.back(), "ArtNet/0/0/" + std::to_string(1 + 254 * 20));
            // This row's channel list is left empty, so the full comparison below would fail for
            // it.
            continue;
        }
        std::vector<std::string> want;
        for (int c : r.first_channels)
            want.push_back("ArtNet/0/0/" + std::to_string(c));
        EXPECT_EQ(sinf->layers, int(want.size()));
        EXPECT_EQ(sinf->sources, want);
    }
}

TEST_F(IoDmxCitp, LayerStatusGoesOutEveryQuarterSecondOfFrames)
{
    // Without layers the status has a fixed length, which lets the loop below check its size
    // exactly.
    conf->setLong(kvl_iodmx_citp_mediaserver::section, "citp_layercount", 0);
    open_and_greet();
    struct row {
        int64_t framerate;
        int64_t period;
    };
    // The period is a quarter of the framerate rounded down, but at least 1: 30 / 4 gives 7, 25 /
    // 4 gives 6, and 3 / 4 would give 0. Zero and negative framerates also end at 1, which keeps
    // the modulo by the period valid.
    const row rows[] = {{30, 7}, {60, 15}, {25, 6}, {4, 1}, {3, 1}, {2, 1}, {1, 1}, {0, 1}, {-5, 1}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.framerate);
        EXPECT_EQ(kvl_iodmx_citp_mediaserver::lsta_period(r.framerate), r.period);
        conf->setLong("/performance/", "framerate", r.framerate);
        const int frames = 64;
        int want = 0;
        // A status is due where the frame number divides evenly by the period, not a period after
        // the last one. For period 15, frames 1000 to 1063 contain 1005, 1020, 1035 and 1050, so
        // four are expected.
        for (int64_t f = 1000; f < 1000 + frames; ++f)
            want += f % r.period == 0;
        const auto sent = step_frames(1000, frames);
        EXPECT_EQ(int(sent.size()), want);
        for (const kc::message& m : sent) {
            // Headers and LayerCount 0 alone.
            EXPECT_EQ(m.data.size(), kc::msex_header_size + 1);
            EXPECT_EQ(m.size(), m.data.size());
            EXPECT_EQ(m.data.back(), 0);
        }
    }
}

TEST_F(IoDmxCitp, LayerStatusEntriesFollowThePreloadPlaces)
{
    struct row {
        const char* what;
        bool place;
        kvl_io_preload_status status;
        lsta_entry want;
    };
    // The base case: 40 ms a frame is 1000 / 40 = 25 frames a second, the 25 seen in the expected
    // entries.
    kvl_io_preload_status movie;
    movie.media = true;
    movie.media_name = "clip a.mov";
    movie.media_frames = 250;
    movie.frame_duration_ms = 40;
    movie.library = 2;
    movie.element = 5;
    // Takes a copy of movie for each row, so one row's change can't leak into the next.
    auto with = [&](auto change) {
        kvl_io_preload_status s = movie;
        change(s);
        return s;
    };
    const std::u16string no_visual = u16("No visual"), name = u16("clip a.mov");
    // The first expected number is the row's own index. Position counts only with both a layer and
    // a clip: 0.5 * 250 = 125, while 0.9 without a clip gives 0. The last number is 1 only for a
    // layer with opacity above 0. Half a millisecond a frame would be 2000 a second and is held at
    // 255, but library numbers wrap to their low byte: 258 becomes 2 and 513 becomes 1.
    const std::vector<row> rows = {
        {"no place", false, {}, {0, 0, 0, 0, no_visual, 0, 0, 0, 0}},
        {"a place without media", true, {}, {1, 0, 0, 0, no_visual, 0, 0, 0, 0}},
        {"media, no fixture layer", true, movie, {2, 0, 2, 5, name, 0, 250, 25, 0}},
        {"media on a layer playing half way", true, with([](auto& s) {
             s.layer = s.layer_clip = true;
             s.layer_position = 0.5;
             s.layer_opacity = 1;
         }),
         {3, 0, 2, 5, name, 125, 250, 25, 1}},
        {"a layer without a clip", true, with([](auto& s) {
             s.layer = true;
             s.layer_opacity = 0.7f;
             s.layer_position = 0.9;
         }),
         {4, 0, 2, 5, name, 0, 250, 25, 1}},
        {"a layer without media", true, [] {
             kvl_io_preload_status s;
             s.layer = s.layer_clip = true;
             s.layer_opacity = 1;
             s.layer_position = 0.5;
             return s;
         }(),
         {5, 0, 0, 0, no_visual, 0, 0, 0, 1}},
        {"a still (no frame duration)", true, with([](auto& s) { s.frame_duration_ms = 0; }),
         {6, 0, 2, 5, name, 0, 250, 0, 0}},
        {"a frame duration of half a millisecond", true, with([](auto& s) { s.frame_duration_ms = 0.5; }),
         {7, 0, 2, 5, name, 0, 250, 255, 0}},
        {"a layer at opacity 0", true, with([](auto& s) {
             s.layer = s.layer_clip = true;
             s.layer_position = 1;
         }),
         {8, 0, 2, 5, name, 250, 250, 25, 0}},
        {"library numbers above a byte", true, with([](auto& s) {
             s.library = 258;
             s.element = 513;
         }),
         {9, 0, 2, 1, name, 0, 250, 25, 0}},
    };
    // One layer per row, so that entry i of the status can be compared with row i.
    conf->setLong(kvl_iodmx_citp_mediaserver::section, "citp_layercount", long(rows.size()));
    // Fixes the period at 7, so frame 700 used below is one that sends a status.
    conf->setLong("/performance/", "framerate", 30);
    kvl_iobase::services.preload_status = [&](int i, kvl_io_preload_status& out) {
        // The range is checked before rows is indexed. Returning false means there is no place,
        // which differs from a place whose media is unset.
        if (i < 0 || size_t(i) >= rows.size() || !rows[size_t(i)].place)
            return false;
        out = rows[size_t(i)].status;
        return true;
    };
    open_and_greet();
    const auto sent = step_frames(700, 1);
    ASSERT_EQ(sent.size(), 1u);
    const auto entries = decode_lsta(sent[0]);
    ASSERT_TRUE(entries.has_value()) << "no well-formed LSta";
    ASSERT_EQ(entries->size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].what);
        EXPECT_EQ((*entries)[i], rows[i].want);
    }
}

TEST_F(IoDmxCitp, WhatTheShowThrowsStaysInTheFrameStep)
{
    kvl_iobase::services.preload_status = [](int, kvl_io_preload_status&) -> bool {
        throw std::runtime_error("Null pointer");
    };
    open_and_greet();
    // 700 and 707 are both multiples of 7, the period at 30 frames a second, so the throwing hook
    // is met on a status frame and the later step is due one too.
    kvl_frameclock::framecounter = 700;
    EXPECT_NO_THROW(dmx->on_frame_end());
    // The next frames go on as before.
    kvl_iobase::services.preload_status = nullptr;
    // With the hook cleared a status still goes out, so the exception has not stopped later ones.
    EXPECT_EQ(step_frames(707, 1).size(), 1u);
}

TEST_F(IoDmxCitp, ReopeningTheNetworkStillOffersTheTwoSources)
{
    conf->setLong(kvl_iodmx::artnet_section, "citp_videostream_preferred_width", 400);
    conf->setLong(kvl_iodmx::artnet_section, "citp_videostream_preferred_height", 300);
    open_and_greet();
    console.close();
    // Opened twice more on purpose: sources added again on each opening would show up as more than
    // two below.
    ASSERT_TRUE(dmx->citp_init_network());
    ASSERT_TRUE(dmx->citp_init_network());
    const auto sources = kvl_iodmx::citp_videosources();
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].name, "Render");
    EXPECT_EQ(sources[0].address, "/kvl/render");
    EXPECT_EQ(sources[0].streamIdentifier, 0);
    EXPECT_EQ(sources[1].name, "Track 1");
    EXPECT_EQ(sources[1].address, "/kvl/track/1");
    EXPECT_EQ(sources[1].streamIdentifier, 1);
    // One line from open_and_greet and one from each of the two reopenings.
    EXPECT_EQ(log.count(wxString::Format("CITP: Success open on Port %d as Korvalith Mediaserver", int(port))), 3u);

    kc::console again;
    ASSERT_TRUE(again.connect(port));
    ASSERT_TRUE(again.send(kc::gvsr()));
    // This console has sent no PNam, so the first message it receives must already be the source
    // list.
    const auto m = again.receive();
    ASSERT_TRUE(m.has_value());
    const auto vsrc = kc::decode_vsrc(*m);
    ASSERT_TRUE(vsrc.has_value());
    ASSERT_EQ(vsrc->size(), 2u);
    EXPECT_EQ((*vsrc)[0].name, u"Render");
    EXPECT_EQ((*vsrc)[1].name, u"Track 1");
    for (const auto& s : *vsrc) {
        EXPECT_EQ(s.width, 400);
        EXPECT_EQ(s.height, 300);
    }
}

TEST_F(IoDmxCitp, ClosedTheRoleMakesNothingAndLookupsSayIO009)
{
    conf->setLong(kvl_iodmx::artnet_section, "open_citp", 0);
    dmx = std::make_unique<kvl_iodmx>();
    EXPECT_EQ(kvl_iodmx::citp_mediaserver(), nullptr);
    // A role switched off by the settings counts as success here and in the frame step, while the
    // rebuild reports false because there is no server to do it.
    EXPECT_TRUE(dmx->citp_init());
    EXPECT_EQ(kvl_iodmx::citp_mediaserver(), nullptr);
    EXPECT_FALSE(dmx->citp_rebuild_citp_medialib());
    EXPECT_TRUE(dmx->citp_on_frame_end());
    // Nothing listens on the port.
    kc::console c;
    EXPECT_FALSE(c.connect(port));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(dmx->get_media_base_library_path(1, 0), wxString());
    // Three lookups, one line: the message is not repeated for each failed lookup.
    EXPECT_EQ(log.count(kvl_iodmx::no_media_server_line), 1u);
}

TEST_F(IoDmxCitp, AnInterfaceWithoutTheAddressLeavesTheRoleHalfOpen)
{
    // The address comes from a range reserved for documentation, so no interface of the test
    // machine should carry it.
    conf->setString(kvl_iodmx::artnet_section, "networkinterface", "203.0.113.9");
    dmx = std::make_unique<kvl_iodmx>();
    EXPECT_EQ(kvl_iodmx::citp_mediaserver(), nullptr);
    EXPECT_TRUE(logged("kvl_iodmx::citp_init failed: "));
    // A lookup must still return an empty path when opening has failed and no server exists.
    EXPECT_EQ(dmx->get_media_base_library_path(1, 0), wxString());
}

TEST_F(IoDmxCitp, APortAnotherProgramHoldsOpensNoRoleAndSaysSo)
{
    // Another program listens on the role's port first.
    const kvl_fd_scope held(::socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_GE(held.get(), 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(held.get(), reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    // The port has to be taken before the handler is constructed, since the constructor is what
    // opens the role.
    ASSERT_EQ(::listen(held.get(), 1), 0);
    dmx = std::make_unique<kvl_iodmx>();
    EXPECT_EQ(kvl_iodmx::citp_mediaserver(), nullptr) << "the role opened on a port it could not listen on";
    EXPECT_TRUE(logged("cannot be listened on"));
    EXPECT_FALSE(logged("CITP: Success open"));
}

TEST_F(IoDmxCitp, TheCrawlerRunsOnItsOwnAndSaysIO016Once)
{
    // Only a file in the base folder: every crawl asks the browser about it.
    const wxString lone = file(media.path(), "lone.png");
    dmx = std::make_unique<kvl_iodmx>();
    ASSERT_NE(kvl_iodmx::citp_mediaserver(), nullptr);
    // Waits for two questions about the file, because a single crawl could not show that the line
    // is not repeated.
    EXPECT_TRUE(kvl_test::wait_until([&] { return browser.asked_count(lone) >= 2; }, std::chrono::seconds(20)));
    EXPECT_EQ(count_lines(kvl_iodmx_citp_mediaserver::no_folders_text), 1u);
    EXPECT_TRUE(kvl_iodmx_citp_mediaserver::told_no_folders());
    // A folder appears: the next crawl numbers it.
    file(folder("A"), "a.png");
    // The new folder becomes library 1 and its only file element 0, found by the running crawler
    // without a rebuild call.
    EXPECT_TRUE(kvl_test::wait_until([&] { return dmx->get_media_base_library_path(1, 0).EndsWith("/A/a.png"); },
                                     std::chrono::seconds(20)));
    EXPECT_EQ(count_lines(kvl_iodmx_citp_mediaserver::no_folders_text), 1u);
    // The server goes at once, its crawler joined.
    const auto before = std::chrono::steady_clock::now();
    dmx.reset();
    // The limit catches a destructor that waits out a long crawler pause instead of waking the
    // thread.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}

TEST_F(IoDmxCitp, NoCrawlWhileStartingUp)
{
    // Set before the handler exists, so that no crawl can slip in ahead of the flag.
    kvl_frameclock::startingup = 1;
    const wxString lone = file(folder("A"), "a.png");
    dmx = std::make_unique<kvl_iodmx>();
    // Past the first crawl's tick.
    for (int i = 0; i < 30; ++i)
        kvl_test::pump_events(std::chrono::milliseconds(100));
    // The loop above pumps events for about 3 seconds (30 times 100 ms), so timers had the chance
    // to fire and the zero means that the crawl was held back.
    EXPECT_EQ(browser.asked_count(lone), 0u);
    kvl_frameclock::startingup = 0;
    // The same handler must begin crawling once the flag clears, which shows that the crawl was
    // postponed and not cancelled.
    EXPECT_TRUE(kvl_test::wait_until([&] { return browser.asked_count(lone) >= 1; }, std::chrono::seconds(20)));
}

} // namespace
