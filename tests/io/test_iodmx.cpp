// The DMX handler without transports: change detection through the real
// event queue and drain (read back from the handler's log line of each
// applied event), the key texts, the output levels and when they count as
// changed, the first universe's levels with no output that sends them, the
// Art-Net queue's refusals, and the media library lookup without a media
// server.
#include "io/kvl_iodmx.h"

#include "support/kvl_test_log.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_singleton.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <climits>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char* receiver = "/kvl/dmxtest/none";

class IoDmx : public ::testing::Test {
protected:
    void SetUp() override
    {
        was_starting = kvl_frameclock::startingup.load();
        kvl_frameclock::startingup = 0;
        cfg->setBool(kvl_iodmx::dmx_section, "log_dmx_input", true);
    }
    void TearDown() override { kvl_frameclock::startingup = was_starting; }

    struct line {
        int universe, channel, type;
    };
    static void set_lines(kvl_iodmx& dmx, const std::vector<line>& lines)
    {
        TiXmlElement t("table");
        for (const line& l : lines) {
            TiXmlElement e("iomapline");
            e.SetAttribute("keyA", l.universe);
            e.SetAttribute("keyB", l.channel);
            e.SetAttribute("receiver", receiver);
            e.SetAttribute("type", l.type);
            t.InsertEndChild(e);
        }
        dmx.reload(t);
    }
    // The "DMX Input" lines of the events the frame end applied.
    std::vector<std::string> applied(kvl_iodmx& dmx)
    {
        log.clear();
        dmx.on_frame_end();
        std::vector<std::string> out;
        for (const wxString& t : log.take_texts())
            if (t.StartsWith("DMX Input: "))
                out.push_back(t.utf8_string());
        return out;
    }

    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg;
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope{log};
    uint8_t was_starting = 1;
};

std::string input_line(int channel, float value, int raw)
{
    return wxString::Format("DMX Input: (%03i) %s, %f, %3.0f", channel, receiver, double(value), double(raw))
        .utf8_string();
}

// Change detection, case by case: each step hands a frame (bytes set by
// index, the rest 0) to one universe and lists the events the next frame end
// applies.
TEST_F(IoDmx, ChangeDetectionReportsOnlyWhatChangedOnceAPair)
{
    struct step {
        int universe;
        std::vector<std::pair<int, uint8_t>> bytes; // byte index (channel - 1), value
        bool starting;
        std::vector<std::string> expected;
    };
    struct row {
        const char* what;
        std::vector<line> lines;
        std::vector<step> steps;
    };
    const float v128 = 128.0f / 255.0f;
    const std::vector<row> rows = {
        {"a plain channel, then the same frame again",
         {{0, 7, 1}},
         {{0, {{6, 128}}, false, {input_line(7, v128, 128)}}, {0, {{6, 128}}, false, {}}}},
        {"the pair on 5 and 6: coarse 128, then the fine byte alone",
         {{0, 5, 11}, {0, 6, 1}},
         {{0, {{4, 128}, {5, 0}}, false, {input_line(5, 0.501961f, 32640)}},
          {0, {{4, 128}, {5, 1}}, false, {input_line(5, 128.0f / 255.0f + 1.0f / 65025.0f, 32641)}}}},
        {"255/255 is above 1 with the factor 255",
         {{1, 10, 11}},
         {{1, {{9, 255}, {10, 255}}, false, {input_line(10, 1.003922f, 65280)}}}},
        {"a pair at channel 512 takes byte 512 as its fine byte",
         {{3, 512, 11}},
         {{3, {{511, 1}, {512, 2}}, false, {input_line(512, 1.0f / 255.0f + 2.0f / 65025.0f, 257)}}}},
        {"frames during start-up queue nothing; the first afterwards reports what differs",
         {{0, 3, 1}},
         {{0, {{2, 9}}, true, {}}, {0, {{2, 9}}, false, {input_line(3, 9.0f / 255.0f, 9)}}}},
        {"universe indexes 4 and -1 are ignored",
         {{0, 1, 1}},
         {{4, {{0, 50}}, false, {}}, {-1, {{0, 50}}, false, {}}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        kvl_iodmx dmx;
        set_lines(dmx, r.lines);
        for (const step& s : r.steps) {
            uint8_t frame[kvl_iodmx::row_bytes] = {};
            for (const auto& [index, value] : s.bytes)
                frame[index] = value;
            kvl_frameclock::startingup = s.starting ? 1 : 0;
            dmx.receive_dmxframe_and_queue(s.universe, frame);
            kvl_frameclock::startingup = 0;
            // The fine channel of a pair never has an event of its own.
            for (const line& l : r.lines)
                if (l.type == kvl_iobase::line_set_coarse && l.channel < kvl_iodmx::channels)
                    EXPECT_EQ(dmx.queued(l.universe, l.channel + 1), 0u);
            EXPECT_EQ(applied(dmx), s.expected);
        }
    }
}

// One changed channel queues one event on (universe index, channel number),
// on every universe and without a mapping line.
TEST_F(IoDmx, OneChangedChannelQueuesOneEventOnItsKeys)
{
    kvl_iodmx dmx;
    set_lines(dmx, {});
    for (int u = 0; u < kvl_iodmx::universes; ++u) {
        uint8_t frame[kvl_iodmx::row_bytes] = {};
        frame[u * 100] = uint8_t(10 + u);
        dmx.receive_dmxframe_and_queue(u, frame);
        EXPECT_EQ(dmx.queued(u, u * 100 + 1), 1u) << u;
        EXPECT_EQ(dmx.queued(u, u * 100 + 2), 0u) << u;
    }
    dmx.on_frame_end();
    for (int u = 0; u < kvl_iodmx::universes; ++u)
        EXPECT_FLOAT_EQ(dmx.get_last_value(u, u * 100 + 1), float(10 + u) / 255.0f) << u;
}

TEST_F(IoDmx, KeyTextsBothWays)
{
    kvl_iodmx dmx;
    const struct {
        int a, b;
        const char* text;
    } to_text[] = {{0, 1, "1/1"}, {3, 512, "4/512"}, {-33, 5, "-/-"}, {2, -33, "-/-"}};
    for (const auto& t : to_text)
        EXPECT_EQ(dmx.eventToString(t.a, t.b), t.text) << t.a << "," << t.b;

    const struct {
        const char* text;
        int a, b;
    } from_text[] = {{"1/5", 0, 5},       {"4/999", 3, 999},  {"7/0", 6, 0},
                     {"0/5", -33, -33},   {"x/5", -33, -33},  {"1/", -33, -33},
                     {"1/5/7", -33, -33}, {"1", -33, -33},    {"1/5x", -33, -33},
                     {"/5", -33, -33},    {"-1/5", -33, -33}, {"1/-5", -33, -33},
                     {"", -33, -33},      {" 1/5", -33, -33}, {"99999999999/1", -33, -33}};
    for (const auto& t : from_text) {
        int a = 1234, b = 1234;
        dmx.stringToEvent(t.text, &a, &b);
        EXPECT_EQ(std::make_pair(a, b), std::make_pair(t.a, t.b)) << t.text;
    }
}

// The output by byte and by value, with the messages of what is refused;
// a refused send changes no level.
TEST_F(IoDmx, SendEventStoresInRangeAndRefusesTheRest)
{
    const struct {
        int universe, channel;
        float value; // < -1: the byte form with level 200
        bool ok;
        const char* message;
        uint8_t level;
    } rows[] = {
        {0, 0, 1.0f, true, nullptr, 255},
        {0, 9, 0.999f, true, nullptr, 254},
        {1, 511, 0.5f, true, nullptr, 127},
        {3, 100, -2.0f, true, nullptr, 200},
        {4, 0, 0.5f, false, kvl_iodmx::first_index_text, 0},
        {-1, 0, -2.0f, false, kvl_iodmx::first_index_text, 0},
        {0, 512, 0.5f, false, kvl_iodmx::second_index_text, 0},
        {0, -1, -2.0f, false, kvl_iodmx::second_index_text, 0},
        {0, 5, -0.1f, false, kvl_iodmx::value_range_text, 0},
        {0, 5, 1.1f, false, kvl_iodmx::value_range_text, 0},
        {0, 5, std::nanf(""), false, kvl_iodmx::value_range_text, 0},
    };
    for (const auto& r : rows) {
        kvl_iodmx dmx;
        log.clear();
        const bool ok = r.value < -1.0f ? dmx.send_event(r.universe, r.channel, uint8_t(200))
                                        : dmx.send_event(r.universe, r.channel, r.value);
        EXPECT_EQ(ok, r.ok) << r.universe << "," << r.channel << "," << r.value;
        if (r.ok) {
            EXPECT_EQ(dmx.output_level(r.universe, r.channel), r.level);
            EXPECT_TRUE(dmx.output_dirty());
        } else {
            EXPECT_FALSE(dmx.output_dirty());
            EXPECT_EQ(log.count(wxLOG_Error, wxString(kvl_iodmx::send_prefix) + r.message), 1u)
                << r.universe << "," << r.channel << "," << r.value;
        }
    }
}

// A fixture writing the same levels every frame must not make the interface
// send every frame: only a level that differs is a change.
TEST_F(IoDmx, OnlyALevelThatDiffersMarksTheOutputChanged)
{
    kvl_iodmx dmx;
    EXPECT_TRUE(dmx.send_event(0, 3, uint8_t(0)));
    EXPECT_FALSE(dmx.output_dirty());
    EXPECT_TRUE(dmx.send_event(0, 3, 0.0f));
    EXPECT_FALSE(dmx.output_dirty());
    EXPECT_TRUE(dmx.send_event(2, 3, uint8_t(1)));
    EXPECT_TRUE(dmx.output_dirty());
}

// Only the Enttec interface sends universe index 0: without it, a show's
// levels for it go nowhere, which the log says once, whatever wrote them.
TEST_F(IoDmx, LevelsOfTheFirstUniverseWithNoOutputSendingItAreSaidOnce)
{
    struct write {
        int universe, channel;
        float value; // < 0: the byte form with level 7
    };
    const struct {
        const char* name;
        std::vector<write> writes;
        size_t said;
    } rows[] = {
        {"one level", {{0, 4, 0.5f}}, 1},
        {"levels in both forms, again and again", {{0, 4, 0.5f}, {0, 4, -1}, {0, 511, 1.0f}, {0, 4, 0.5f}}, 1},
        {"the other universes only", {{1, 4, 0.5f}, {3, 0, -1}}, 0},
        {"a level refused", {{0, 512, 0.5f}, {0, 3, 2.0f}}, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        kvl_iodmx dmx;
        ASSERT_FALSE(dmx.first_universe_sent());
        log.clear();
        for (const write& w : r.writes) {
            if (w.value < 0)
                dmx.send_event(w.universe, w.channel, uint8_t(7));
            else
                dmx.send_event(w.universe, w.channel, w.value);
        }
        dmx.on_frame_end();
        EXPECT_EQ(log.count(kvl_iodmx::first_universe_unsent_text), r.said);
    }
}

// Offsets outside 0..512, negative sizes or universes would run the merge
// without end: they are refused and nothing is queued.
TEST_F(IoDmx, ArtNetArraysOutsideTheirRangesAreRefused)
{
    kvl_iodmx dmx;
    const uint8_t data[600] = {};
    const struct {
        int universe;
        long offset, size;
        bool ok;
    } rows[] = {
        {0, 0, 600, true},  {0, 512, 10, true},      {0, 0, 0, true},
        {0, -1, 10, false}, {0, 513, 10, false},     {0, 0, -1, false},
        {-1, 0, 10, false}, {0, LONG_MAX, 1, false}, {0, LONG_MIN, 1, false},
    };
    size_t queued = 0;
    for (const auto& r : rows) {
        EXPECT_EQ(dmx.send_dmx_array_via_artnet(r.universe, r.offset, r.size, data), r.ok)
            << r.universe << "," << r.offset << "," << r.size;
        queued += r.ok;
        EXPECT_EQ(dmx.artnet_queued(), queued);
    }
    EXPECT_FALSE(dmx.send_dmx_array_via_artnet(0, 0, 5, nullptr));
    // Without a node the frame end still empties the queue.
    dmx.on_frame_end();
    EXPECT_EQ(dmx.artnet_queued(), 0u);
}

TEST_F(IoDmx, WithoutAMediaServerNoLibraryPathAndOneLine)
{
    kvl_iodmx dmx;
    const std::pair<int, int> rows[] = {{1, 1}, {0, 0}, {255, 255}, {-33, -33}, {INT_MAX, INT_MIN}};
    for (const auto& [file, folder] : rows)
        EXPECT_EQ(dmx.get_media_base_library_path(file, folder), wxString()) << file << "," << folder;
    EXPECT_EQ(log.count(kvl_iodmx::no_media_server_line), 1u);
}

} // namespace
