// Time-code cues: rows whose cue comment holds a time code fire when the
// running time the MIDI input hands over reaches it, once until the list goes
// to start; a cue point resets the texts and goes to start. The texts are
// written on another thread while frames read them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "playlist_fixture.h"

namespace kvl_playlist_test {
namespace {

// Each test sets the comments, then steps time by hand: frame_at hands over a time, runs one frame
// and reads the journal for what fired. The expected strings are "column,row", both from 0.
class TimeCodeCues : public PlaylistFixture {
protected:
    // One column of ten rows; comments by row.
    kvl_playlistcontainer& list_with(std::initializer_list<std::pair<int, const char*>> comments)
    {
        kvl_playlistcontainer& l = make(1, 10);
        for (const auto& [row, text] : comments)
            l.cuecomments[size_t(row)]->setText(text);
        return l;
    }
    // The rows that fired in one frame at the running time.
    std::string frame_at(const char* time)
    {
        // Null leaves the running time as it is, so a frame can be run for a pending go to start
        // alone.
        if (time)
            playlist->mtc_set_time(time);
        // Emptied before the frame, so entries from earlier frames are not counted again.
        journal.clear();
        playlist->before_render_frame();
        std::string s;
        for (const std::string& e : journal) {
            // Only entries that end in ").action" count. For "(0,3).action" the match is at 4, 4 +
            // 8 is the length 12, and the text between the brackets, "0,3", is kept.
            const auto dot = e.rfind(").action");
            if (dot != std::string::npos && dot + 8 == e.size())
                s += (s.empty() ? "" : " ") + e.substr(1, dot - 1);
        }
        return s;
    }
    void locate(const char* cue)
    {
        // The cue point only marks the go to start as pending; the frame after it carries it out.
        // Without that frame the next frame_at would still have the locate to do.
        playlist->mtc_handle_cue(cue);
        frame_at(nullptr); // goes to start
    }
};

} // namespace

TEST_F(TimeCodeCues, TheTimeCodeTestAndTheOrderOfCodes)
{
    // The edges of each field: hours up to 99 and a last field of 39 pass, while 60 minutes or a
    // last field of 40 do not. Each field needs two digits, and the separators must be colons.
    const struct {
        const char* text;
        bool code;
    } rows[] = {
        {"00:00:10:00", true},  {"Intro 00:00:10:00", true}, {"23:59:59:29", true}, {"99:59:59:39", true},
        {"XX:XX:XX:XX", false}, {"", false},                 {"00:60:00:00", false}, {"00:00:00:40", false},
        {"0:00:00:00", false},  {"00-00-10-00", false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(kvl_playlist::mtc_is_mtc_code(r.text), r.code) << r.text;
    EXPECT_EQ(kvl_playlist::mtc_code_of("Intro 00:00:10:00 loud"), "00:00:10:00");
    // The result is the sign of first against second. The placeholder for "no time yet" sorts
    // before a real code, whichever side it is on.
    EXPECT_EQ(kvl_playlist::mtc_is_time_larger("XX:XX:XX:XX", "00:00:01:00"), -1);
    EXPECT_EQ(kvl_playlist::mtc_is_time_larger("00:00:01:00", "XX:XX:XX:XX"), 1);
    EXPECT_EQ(kvl_playlist::mtc_is_time_larger("00:00:01:00", "00:00:01:00"), 0);
    EXPECT_EQ(kvl_playlist::mtc_is_time_larger("00:00:01:00", "00:00:02:00"), -1);
    EXPECT_EQ(kvl_playlist::mtc_is_time_larger("01:00:00:00", "00:59:59:29"), 1);
}

TEST_F(TimeCodeCues, NothingIsEvaluatedBeforeAnyTimeCode)
{
    // A code of zero would be due at any running time, so only the lack of a time keeps row 3 from
    // firing.
    list_with({{3, "00:00:00:00"}});
    EXPECT_EQ(playlist->mtc_get_time(), "XX:XX:XX:XX");
    EXPECT_EQ(frame_at(nullptr), "");
}

TEST_F(TimeCodeCues, TheLatestDueCueFiresOnce)
{
    kvl_playlistcontainer& l = list_with({{3, "00:00:10:00"}, {7, "00:00:20:00"}});
    locate("00:00:00:00");
    EXPECT_EQ(frame_at("00:00:05:00"), "");
    // At 15 s only the 10 s code is due. At 16 s it is still due but already in fired_timecodes,
    // so the next frame is silent.
    EXPECT_EQ(frame_at("00:00:15:00"), "0,3");
    EXPECT_EQ(frame_at("00:00:16:00"), "");
    EXPECT_EQ(frame_at("00:00:25:00"), "0,7");
    EXPECT_EQ(frame_at("00:00:30:00"), "");
    EXPECT_EQ(l.fired_timecodes.size(), 2u);
}

TEST_F(TimeCodeCues, AJumpOverSeveralCuesFiresOnlyTheLatest)
{
    list_with({{3, "00:00:10:00"}, {7, "00:00:20:00"}});
    locate("00:00:00:00");
    EXPECT_EQ(frame_at("00:00:05:00"), "");
    // Both codes are due at 25 s and the later one wins. Row 3 must not follow in the next frame,
    // as it would if only the fired code were remembered.
    EXPECT_EQ(frame_at("00:00:25:00"), "0,7");
    EXPECT_EQ(frame_at("00:00:26:00"), "");
}

TEST_F(TimeCodeCues, CuesBeforeTheCuePointNeverFire)
{
    list_with({{3, "00:00:10:00"}, {7, "00:00:20:00"}});
    // Starting at 15 s puts the 10 s code in the past for good, while the 20 s code is still ahead
    // and fires on reaching exactly that time.
    locate("00:00:15:00");
    EXPECT_EQ(frame_at("00:00:16:00"), "");
    EXPECT_EQ(frame_at("00:00:20:00"), "0,7");
}

TEST_F(TimeCodeCues, ACommentWithTextFiresAtItsCode)
{
    list_with({{2, "Intro 00:00:10:00"}, {5, "00:00:20:00"}});
    locate("00:00:00:00");
    EXPECT_EQ(frame_at("00:00:10:00"), "0,2");
    EXPECT_EQ(frame_at("00:00:20:00"), "0,5");
}

TEST_F(TimeCodeCues, OfTwoEqualCodesTheLaterRowFires)
{
    list_with({{2, "00:00:10:00"}, {6, "00:00:10:00"}});
    locate("00:00:00:00");
    EXPECT_EQ(frame_at("00:00:10:00"), "0,6");
}

TEST_F(TimeCodeCues, TheRowFiredLastIsNotFiredAgainButCountsAsFired)
{
    kvl_playlistcontainer& l = list_with({{3, "00:00:10:00"}});
    locate("00:00:00:00");
    l.set_active_cue(4, false); // row 3 fired last
    // The code is due, but its row is already the last one fired, so no action runs; the code
    // still enters the set.
    EXPECT_EQ(frame_at("00:00:10:00"), "");
    EXPECT_EQ(l.fired_timecodes.count("00:00:10:00"), 1u);
}

TEST_F(TimeCodeCues, TimeGoingBackEvaluatesNothingUntilItPassesTheLastTime)
{
    kvl_playlistcontainer& l = list_with({{3, "00:00:10:00"}, {7, "00:00:20:00"}});
    locate("00:00:00:00");
    EXPECT_EQ(frame_at("00:00:25:00"), "0,7");
    // Rewound by hand, so that an evaluation would fire something.
    l.fired_timecodes.clear();
    l.set_active_cue(0, false);
    // Row 3 would be due at 12 s, but 25 s was evaluated before. At 26 s evaluation resumes, both
    // codes are due again and the later row fires.
    EXPECT_EQ(frame_at("00:00:12:00"), "") << "earlier than the last evaluated time";
    EXPECT_EQ(frame_at("00:00:26:00"), "0,7");
}

TEST_F(TimeCodeCues, ACuePointGoesToStartAndEmptiesTheFiredSet)
{
    kvl_playlistcontainer& l = list_with({{3, "00:00:10:00"}});
    locate("00:00:00:00");
    EXPECT_EQ(frame_at("00:00:11:00"), "0,3");
    // Called without locate's frame, to see the state in between: the time is back to the
    // placeholder and the go to start is pending, but not yet done.
    playlist->mtc_handle_cue("00:00:00:00");
    EXPECT_EQ(playlist->mtc_get_time(), "XX:XX:XX:XX");
    EXPECT_TRUE(playlist->gofirst_pending.load());
    frame_at(nullptr);
    EXPECT_TRUE(l.fired_timecodes.empty());
    EXPECT_EQ(l.active_cue, 0);
    EXPECT_EQ(frame_at("00:00:11:00"), "0,3") << "fires again after the locate";
}

TEST_F(TimeCodeCues, TextsWrittenFromAnotherThreadWhileFramesReadThem)
{
    // The producer's last text is 00:03:59:24 (i = 2999), so the code at 59 minutes cannot fire
    // while the threads run.
    list_with({{9, "00:59:00:00"}});
    std::atomic<bool> done{false};
    std::thread producer([&] {
        char text[16];
        for (int i = 0; i < 3000; ++i) {
            std::snprintf(text, sizeof text, "00:%02i:%02i:%02i", (i / 750) % 60, (i / 25) % 60, i % 25);
            playlist->mtc_set_time(text);
            if (i % 500 == 0)
                playlist->mtc_handle_cue("00:00:00:00");
        }
        done = true;
    });
    while (!done.load()) {
        playlist->before_render_frame();
        const wxString t = playlist->mtc_get_time();
        // A read gives the placeholder or a complete code; a half-written text would fail here.
        EXPECT_TRUE(t == "XX:XX:XX:XX" || kvl_playlist::mtc_is_mtc_code(t)) << t;
    }
    // Joined before the closing checks, so that no later write can change the time they set.
    producer.join();
    // The producer's last cue point may still wait for a frame to locate.
    frame_at(nullptr);
    EXPECT_EQ(frame_at("00:59:00:00"), "0,9");
}

} // namespace kvl_playlist_test
