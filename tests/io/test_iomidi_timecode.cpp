// MIDI time code and clock: quarter frames decoded in sets of eight and
// nudging the frame clock, the full-frame cue, the four-word entry of OSC,
// the rate and its texts, and the switches that keep time code from the
// playlist or the canvas.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "io/midi_fixture.h"

using kvl_midi_test::MidiInput;
using kvl_test::fake_midiport;
using kvl_test::midi_word;

namespace {

// The eight quarter frames of a time code, piece 0 first.
std::vector<kvl_midiport::t_event> quarter_frames(int h, int m, int s, int f, int rate)
{
    // The rate shares a byte with the hour, in bits 5 and 6, so both travel in the last two
    // pieces. Hour 1 at rate 1 gives 0x21, which is sent as the nibbles 1 and 2.
    const int hours = h | (rate << 5);
    const int values[8] = {f & 15, f >> 4, s & 15, s >> 4, m & 15, m >> 4, hours & 15, hours >> 4};
    std::vector<kvl_midiport::t_event> out;
    // The high nibble of each data byte numbers the piece and the low one holds its value: frame 4
    // goes out as 0x04 and 0x10, and rate 1 with hour 1 ends the set with 0x72.
    for (int i = 0; i < 8; ++i)
        out.push_back({midi_word(0xF1, uint8_t(i << 4 | values[i])), 0});
    return out;
}

using TimeCode = MidiInput;

} // namespace

TEST_F(TimeCode, EightPiecesInAnyRotationGiveTheTimeAndTheRate)
{
    const std::vector<kvl_midiport::t_event> set = quarter_frames(1, 2, 3, 4, 1);
    // Each rotation wraps round the set, so start 3 sends the pieces 3 to 7 and then 0 to 2. A
    // decoder that waited for piece 0 would pass the first rotation and fail the rest.
    for (size_t start = 0; start < 8; ++start) {
        seen.clear();
        // A new object for each rotation keeps pieces gathered in one round from completing the
        // set of the next.
        kvl_iomidi midi(std::make_unique<fake_midiport>(port));
        for (size_t i = 0; i < 8; ++i)
            midi.handle_mtc_quarter_frame(set[(start + i) % 8]);
        EXPECT_EQ(seen_now(), std::vector<std::string>{"time 01:02:03:04"}) << "from piece " << start;
        EXPECT_EQ(midi.getMTCFormat(), 1);
    }
}

TEST_F(TimeCode, ASetWithARepeatedPieceIsDropped)
{
    kvl_iomidi midi(std::make_unique<fake_midiport>(port));
    std::vector<kvl_midiport::t_event> set = quarter_frames(1, 2, 3, 4, 1);
    // Piece 3 now comes twice and piece 5 is absent, so eight messages arrive without making up a
    // time. Counting messages alone would wrongly accept them.
    set[5] = set[3];
    for (const auto& q : set)
        midi.handle_mtc_quarter_frame(q);
    EXPECT_TRUE(seen_now().empty());
    EXPECT_EQ(midi.read_midiclock(), -1) << "nothing left gathered";
    // The next complete set decodes: nothing piled up.
    for (const auto& q : quarter_frames(0, 0, 1, 0, 3))
        midi.handle_mtc_quarter_frame(q);
    EXPECT_EQ(seen_now(), std::vector<std::string>{"time 00:00:01:00"});
}

TEST_F(TimeCode, ASecondOfTimeCodeMovesTheFrameClockByASecondAtEveryRate)
{
    // Four quarter frames make a frame, so 4 * fps messages span a second of time code. Rate 2
    // counts 30 frames at 29.97 a second, hence 1001 ms.
    const struct {
        int rate, fps;
        double ms;
    } rows[] = {{0, 24, 1000}, {1, 25, 1000}, {2, 30, 1001}, {3, 30, 1000}};
    for (const auto& r : rows) {
        kvl_iomidi midi(std::make_unique<fake_midiport>(port));
        const uint8_t at[4] = {0, 0, 0, uint8_t(r.rate << 5)};
        // The full time sets the rate before any quarter frame comes, and the counter is zeroed
        // after it so that the sum holds just what the quarter frames add.
        midi.handle_mtc(at);
        advanced = 0;
        // Every set decodes to the start again, at the same rate.
        for (int q = 0; q < 4 * r.fps; ++q) {
            const int piece = q % 8;
            // The time stays at zero, so piece 7 alone carries bits: rate 3 gives the nibble 6 and
            // the byte 0x76.
            midi.handle_mtc_quarter_frame({midi_word(0xF1, uint8_t(piece << 4 | (piece == 7 ? r.rate << 1 : 0))), 0});
        }
        EXPECT_EQ(midi.getMTCFormat(), r.rate);
        // At 25 fps the 100 messages end halfway through a set. Moving the clock on complete sets
        // alone would stop at 960 ms and fail here.
        EXPECT_NEAR(double(advanced.load()), r.ms, 1.0) << "rate " << r.rate;
    }
}

TEST_F(TimeCode, TheRateAndItsTextsBeforeAndAfterTheFirstTimeCode)
{
    kvl_iomidi midi(std::make_unique<fake_midiport>(port));
    // Before any time code the format is 223, outside the rates 0 to 3, and the length and the
    // text then answer as for rate 3.
    EXPECT_EQ(midi.getMTCFormat(), 223);
    EXPECT_DOUBLE_EQ(midi.getMTCFormatMillisPerFrame(), 33.333333333333336);
    EXPECT_EQ(midi.getMTCFormatAsString(), "30 fps (Non-Drop)");
    const struct {
        int rate;
        const char* name;
        double ms;
    } rows[] = {{0, "24 fps", 1000.0 / 24}, {1, "25 fps", 40}, {2, "30 fps (Drop-Frame)", 1000.0 / 29.97},
                {3, "30 fps (Non-Drop)", 1000.0 / 30}};
    for (const auto& r : rows) {
        // The bytes run from frames up to hours, so this is 01:02:03 and 10 frames, with the rate
        // above the hour.
        const uint8_t t[4] = {10, 3, 2, uint8_t(1 | r.rate << 5)};
        const long ms = midi.handle_mtc(t);
        EXPECT_EQ(midi.getMTCFormatAsString(), r.name);
        EXPECT_DOUBLE_EQ(midi.getMTCFormatMillisPerFrame(), r.ms);
        // The sum is cut to whole milliseconds, not rounded: at 24 fps ten frames last 416.67 ms
        // and the result is 3723416.
        EXPECT_EQ(ms, long((3600 + 120 + 3) * 1000 + 10 * r.ms));
    }
}

TEST_F(TimeCode, TheFourWordEntryDecodesAsQuarterFramePairs)
{
    kvl_iomidi midi(std::make_unique<fake_midiport>(port));
    // Each word: an even piece's data byte in bits 8-15, the next odd one's in 24-31.
    auto word = [](int even, int odd) { return uint32_t(even) << 8 | uint32_t(odd) << 24; };
    // The low nibbles of pieces 0 to 7 are 4, 0, 3, 0, 2, 0, 1, 2. The last one is rate 1 shifted
    // left by one, so the four frames count 40 ms each, 160 in all.
    const long ms = midi.handle_mtc(word(0x04, 0x10), word(0x23, 0x30), word(0x42, 0x50), word(0x61, 0x72));
    EXPECT_EQ(seen_now(), std::vector<std::string>{"time 01:02:03:04"});
    EXPECT_EQ(midi.getMTCFormat(), 1);
    EXPECT_EQ(ms, 3723000 + 160);
    // The high bits reach 16 and more.
    seen.clear();
    // Frames are 15 + 16 = 31 and seconds 11 + 48 = 59. Frame 31 does not exist at 30 fps, yet it
    // is passed on as received.
    midi.handle_mtc(word(0x0F, 0x11), word(0x2B, 0x33), word(0x40, 0x50), word(0x60, 0x76));
    EXPECT_EQ(seen_now(), std::vector<std::string>{"time 00:00:59:31"});
    EXPECT_EQ(midi.getMTCFormat(), 3);
}

TEST_F(TimeCode, TheFullFrameCueReachesThePlaylistAndLeavesTheRate)
{
    auto midi = synth();
    const uint8_t t[4] = {0, 0, 0, 0};
    // Rate 0 is set first because the cue below carries rate 1 in its hour byte 0x21; had the cue
    // changed the rate, the check for 0 would fail.
    midi->handle_mtc(t);
    seen.clear();
    deliver(kvl_test::pack_midi_bytes({0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x21, 0x02, 0x03, 0x04, 0xF7}));
    EXPECT_EQ(seen_now(), std::vector<std::string>{"cue 01:02:03:04"});
    EXPECT_EQ(midi->getMTCFormat(), 0);
    // Another sub-identifier is no cue.
    seen.clear();
    deliver(kvl_test::pack_midi_bytes({0xF0, 0x7F, 0x7F, 0x01, 0x02, 0x21, 0x02, 0x03, 0x04, 0xF7}));
    EXPECT_TRUE(seen_now().empty());
}

TEST_F(TimeCode, TheSwitchesAndStartingUpKeepTimeCodeBack)
{
    (*conf)->setBool(kvl_iomidi::midi_section, "sendtimecodetoplaylist", false);
    (*conf)->setBool(kvl_iomidi::midi_section, "timesynctomtc", false);
    {
        kvl_iomidi midi(std::make_unique<fake_midiport>(port));
        for (const auto& q : quarter_frames(1, 2, 3, 4, 1))
            midi.handle_mtc_quarter_frame(q);
        // The bytes begin at the two sub-identifiers, without the 0xF0, 0x7F, 0x7F that open the
        // delivered message in the test above.
        midi.handle_mtc_cue({1, 1, 0x21, 2, 3, 4});
        EXPECT_TRUE(seen_now().empty());
        EXPECT_EQ(advanced.load(), 0);
        EXPECT_EQ(midi.getMTCFormat(), 1) << "the rate is still followed";
    }
    (*conf)->setBool(kvl_iomidi::midi_section, "sendtimecodetoplaylist", true);
    (*conf)->setBool(kvl_iomidi::midi_section, "timesynctomtc", true);
    // While this is set, the time from quarter frames stays away from the playlist, although cues
    // still go through and the frame clock still moves.
    kvl_frameclock::startingup.store(1);
    kvl_iomidi midi(std::make_unique<fake_midiport>(port));
    for (const auto& q : quarter_frames(1, 2, 3, 4, 1))
        midi.handle_mtc_quarter_frame(q);
    midi.handle_mtc_cue({1, 1, 0x21, 2, 3, 4});
    // This cue lacks its frame byte and is dropped, so the expected list holds a single cue.
    midi.handle_mtc_cue({1, 1, 0x21, 2, 3});
    EXPECT_EQ(seen_now(), std::vector<std::string>{"cue 01:02:03:04"});
    EXPECT_GT(advanced.load(), 0);
}

TEST_F(TimeCode, ClockTicksReachTheClockListWithTheirTimestamps)
{
    auto midi = synth();
    std::vector<kvl_midiport::t_event> ticks;
    // The stamps are 20 ms apart, so the last is 1000 + 20 * 29 = 1580.
    for (int i = 0; i < 30; ++i)
        ticks.push_back({0xF8, 1000 + 20 * i});
    deliver(ticks);
    const std::vector<std::string> got = seen_now();
    ASSERT_EQ(got.size(), 30u);
    EXPECT_EQ(got.front(), "tick 1000");
    EXPECT_EQ(got.back(), "tick 1580");
    EXPECT_EQ(midi->queued(8, 0), 0u) << "no input event";
}

TEST_F(TimeCode, SuggestTimeGoesToTheCanvasOnlyWhileSyncingToTimeCode)
{
    long told = -1;
    // The added half shows that suggestTime hands back the canvas's answer and not its own
    // argument.
    kvl_iobase::services.suggest_time_override = [&](long ms) {
        told = ms;
        return double(ms) + 0.5;
    };
    {
        kvl_iomidi midi(std::make_unique<fake_midiport>(port));
        EXPECT_DOUBLE_EQ(midi.suggestTime(1234), 1234.5);
        EXPECT_EQ(told, 1234);
    }
    (*conf)->setBool(kvl_iomidi::midi_section, "timesynctomtc", false);
    told = -1;
    kvl_iomidi midi(std::make_unique<fake_midiport>(port));
    // With the switch off the result is 0 and the canvas is not asked, so told keeps its -1.
    EXPECT_DOUBLE_EQ(midi.suggestTime(99), 0);
    EXPECT_EQ(told, -1);
}
