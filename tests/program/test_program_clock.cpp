// The running program under a wall clock that is set back and forward while
// it runs, as NTP or an operator does: libfaketime, preloaded, takes its
// offset from a file of the test's and leaves the monotonic clock true. The
// frames and the answers to OSC go on after every step, each step is logged
// with its code, a minute set back across its start does not come again, one
// set forward comes once, the secondly event keeps to real time through
// every step, and a stop from outside ends the program.
#include "program/program_opacity_fixture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace kvl_program_test;
namespace fs = std::filesystem;

constexpr const char* faketime_library = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";
constexpr int no_modifier = 0;
constexpr int key_a = 'a';
constexpr int timer_secondly = 0;
constexpr int timer_minutely = 1;
// A mapping line's type that adds its delta to the receiver's value and
// wraps the sum into 0..1 (the value generator's "go for and loop").
constexpr int line_adds_and_wraps = 7;

int64_t real_now_s()
{
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

class ProgramClock : public ProgramOpacity {
protected:
    void SetUp() override
    {
        ProgramOpacity::SetUp();
        if (HasFatalFailure())
            return;
        if (!fs::exists(faketime_library))
            KVL_SKIP_OR_FAIL(std::string("libfaketime (") + faketime_library + ")");
        set_offset_s(0);
    }

    void configure(const std::string& tables)
    {
        write_configuration(home.path(),
                            "<windows><misc><editor last_active_tab=\"0\"/></misc>"
                            "<out sizeX=\"320\" sizeY=\"180\" posX=\"1240\" posY=\"560\"/></windows>" +
                                tables,
                            loopback_osc(receive_port, reply_peer.port(), 0));
    }

    // The program's environment: the library preloaded, the offset read anew
    // at every look at the clock. The sanitizer's runtime accepts a library
    // loaded before it only when told.
    std::vector<std::string> faked_clock() const
    {
        const char* asan = std::getenv("ASAN_OPTIONS");
        return {std::string("LD_PRELOAD=") + faketime_library,
                "FAKETIME_TIMESTAMP_FILE=" + clock_file.string(), "FAKETIME_DONT_FAKE_MONOTONIC=1",
                "FAKETIME_NO_CACHE=1",
                "ASAN_OPTIONS=" + std::string(asan && *asan ? std::string(asan) + ":" : "") +
                    "verify_asan_link_order=0"};
    }

    // The program's wall clock from now on reads the true time plus this;
    // the file is replaced whole.
    void set_offset_s(int64_t s)
    {
        offset_s = s;
        const fs::path next = clock_file.string() + ".new";
        {
            std::ofstream out(next, std::ios::trunc);
            out << (s < 0 ? "" : "+") << s << "\n";
        }
        fs::rename(next, clock_file);
    }
    // Sets the program's wall clock to `fake_s`, to the second.
    void set_fake_now_s(int64_t fake_s) { set_offset_s(fake_s - real_now_s()); }
    int64_t fake_now_s() const { return real_now_s() + offset_s; }

    size_t logged(const char* code) const
    {
        const std::string text = kvl_test::file_bytes(log);
        size_t n = 0;
        for (size_t at = text.find(code); at != std::string::npos; at = text.find(code, at + 1))
            ++n;
        return n;
    }
    bool logged_once_more(const char* code, size_t before) const
    {
        return kvl_test::wait_until([&] { return logged(code) > before; }, 10s);
    }

    const fs::path clock_file = home.path() / "clock-offset";
    const fs::path log = home.path() / "stderr.txt";
    int64_t offset_s = 0;
};

TEST_F(ProgramClock, FramesAndAnswersGoOnAcrossEveryStepOfTheWallClockAndAStopEndsTheProgram)
{
    configure("");
    program_run run(home, log, {}, faked_clock());
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    osc_sender osc(receive_port);

    constexpr int64_t day_s = 86400;
    const struct {
        const char* what;
        int64_t offset_s;
        const char* code; // the step's log line
    } steps[] = {
        {"before any step", 0, nullptr},          {"set back by 20 s", -20, "IO097"},
        {"set forward by 20 s", 0, "IO098"},      {"set forward by eight months", 240 * day_s, "IO098"},
        {"set back by eight months", 0, "IO099"},
    };
    int asked = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const size_t before = step.code ? logged(step.code) : 0;
        set_offset_s(step.offset_s);
        if (step.code)
            EXPECT_TRUE(logged_once_more(step.code, before)) << "the step was not logged with " << step.code;
        EXPECT_GE(p.frames->count_until(10, 5s), 10) << "the frames stopped";
        const std::string id = "MSGID" + std::to_string(asked++);
        osc.send(osc_packet([&](auto& o) {
            o << osc::BeginMessage("/kvl/trackmanager") << id.c_str() << "info" << osc::EndMessage;
        }));
        EXPECT_TRUE(receive_reply(reply_peer, id.c_str(), "/kvl/trackmanager")) << "no answer to OSC";
    }
    EXPECT_EQ(run.terminate(), 0) << "the stop from outside did not end the program";
}

TEST_F(ProgramClock, AMinuteSetBackAcrossItsStartDoesNotComeAgainAndOneSetForwardComesOnce)
{
    // The timer's new minutes take the output's opacity to 0; a key puts it back.
    configure(io_table("keyboard", {{no_modifier, key_a, "/kvl/render/opacity"}}) +
              io_table("timer", {{0, timer_minutely, "/kvl/render/opacity"}}));
    program_run run(home, log, {}, faked_clock());
    started_program p;
    start_with_picture(run, p);
    ASSERT_FALSE(HasFatalFailure());
    osc_sender osc(receive_port);
    const auto opacity_back_to_1 = [&] {
        osc.send_string("/kvl/io/simulate", "keyboard a 1");
        return output_centre(p, at_opacity(1.0f));
    };

    // A few seconds before a minute begins.
    const int64_t minute = (fake_now_s() / 60 + 2) * 60;
    size_t before = logged("IO098");
    set_fake_now_s(minute - 12);
    EXPECT_TRUE(logged_once_more("IO098", before)) << "the step forward was not logged";
    ASSERT_TRUE(opacity_back_to_1()) << "the simulated key did not reach the output";
    ASSERT_TRUE(output_centre(p, at_opacity(0.0f), 30s)) << "the minute did not come";
    ASSERT_TRUE(opacity_back_to_1());

    // Set back across the minute's start: the minute does not come again.
    before = logged("IO097");
    set_fake_now_s(minute - 8);
    EXPECT_TRUE(logged_once_more("IO097", before)) << "the step back was not logged";
    EXPECT_FALSE(output_centre(p, at_opacity(0.0f), 14s)) << "the minute came again";

    // Set forward over minutes: the next minute comes, once.
    before = logged("IO098");
    set_fake_now_s(minute + 150);
    EXPECT_TRUE(logged_once_more("IO098", before)) << "the step forward was not logged";
    EXPECT_TRUE(output_centre(p, at_opacity(0.0f), 10s)) << "the minutes stepped over did not come";
    EXPECT_EQ(run.terminate(), 0);
}

TEST_F(ProgramClock, TheSecondlyEventKeepsToRealTimeThroughEveryStep)
{
    // Each secondly event adds one step to the output's opacity, read back
    // over OSC; the steady clock of the test times them.
    constexpr int steps_around = 64;
    configure(io_table("timer", {{0, timer_secondly, "/kvl/render/opacity", line_adds_and_wraps,
                                  1.0 / steps_around, 0, {}}}));
    program_run run(home, log, {}, faked_clock());
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    osc_sender osc(receive_port);

    using clock = std::chrono::steady_clock;
    int asked = 0;
    const auto opacity = [&]() -> std::optional<float> {
        const std::string id = "MSGID" + std::to_string(asked++);
        osc.send(osc_packet([&](auto& o) {
            o << osc::BeginMessage("/kvl/render/opacity") << id.c_str() << "info" << osc::EndMessage;
        }));
        return reply_value(reply_peer, id);
    };
    // The times the events came at while looking for `span`, each when the
    // opacity was first seen past it.
    int last_count = -1;
    const auto events_for = [&](std::chrono::milliseconds span, std::vector<clock::time_point>& at) {
        for (const auto end = clock::now() + span; clock::now() < end;) {
            const std::optional<float> v = opacity();
            if (!v)
                continue;
            const int count = int(std::lround(*v * steps_around)) % steps_around;
            if (last_count >= 0)
                for (int n = (count - last_count + steps_around) % steps_around; n > 0; --n)
                    at.push_back(clock::now());
            last_count = count;
        }
    };
    std::vector<clock::time_point> warm_up;
    events_for(3s, warm_up);
    ASSERT_FALSE(warm_up.empty()) << "no secondly event reached the output's opacity";

    constexpr int64_t hours_s = 6 * 3600;
    // The events after a step, for this long.
    constexpr auto after = 7s;
    // The longest wait from one event to the next: a second, the step's
    // shift of the seconds and the look's and the frame's delays.
    constexpr auto longest_gap = 3s;
    const struct {
        const char* what;
        int64_t offset_s;
        const char* code;
    } steps[] = {
        {"set back by 20 s", -20, "IO097"},
        {"set forward by 20 s", 0, "IO098"},
        {"set back by six hours", -hours_s, "IO097"},
        {"set forward by six hours", 0, "IO098"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        std::vector<clock::time_point> at;
        events_for(2s, at);
        const size_t logged_before = logged(step.code);
        const clock::time_point stepped = clock::now();
        set_offset_s(step.offset_s);
        events_for(after, at);
        EXPECT_TRUE(logged_once_more(step.code, logged_before)) << "the step was not logged with " << step.code;

        // Per second from the step on, and the longest wait, for the message.
        std::string per_second;
        const auto seconds_from_step = [&](clock::time_point t) {
            return std::chrono::duration<double>(t - stepped).count();
        };
        for (int s = -2; s < int(std::chrono::seconds(after).count()); ++s)
            per_second += " " + std::to_string(std::count_if(at.begin(), at.end(), [&](clock::time_point t) {
                              return seconds_from_step(t) >= s && seconds_from_step(t) < s + 1;
                          }));
        clock::time_point previous = stepped - 2s;
        clock::duration gap{};
        for (const clock::time_point t : at) {
            gap = std::max(gap, t - previous);
            previous = t;
        }
        gap = std::max(gap, clock::now() - previous);
        const long after_step = std::count_if(at.begin(), at.end(), [&](clock::time_point t) { return t >= stepped; });
        const long seconds_after = long(std::chrono::seconds(after).count());
        std::printf("%s: per second from 2 s before the step:%s; the longest wait %.2f s\n", step.what,
                    per_second.c_str(), std::chrono::duration<double>(gap).count());
        EXPECT_LE(gap, longest_gap) << "the secondly events stood for "
                                    << std::chrono::duration<double>(gap).count()
                                    << " s; per second from 2 s before the step:" << per_second;
        EXPECT_GE(after_step, seconds_after - 2) << "per second from 2 s before the step:" << per_second;
        EXPECT_LE(after_step, seconds_after + 1) << "per second from 2 s before the step:" << per_second;
    }
    EXPECT_EQ(run.terminate(), 0);
}

} // namespace
