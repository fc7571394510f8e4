// The timer input in the running program: a mapping line on the system-start
// event acts once start-up is over, and the Playlist menu's Time Warp items,
// taken with the pointer and keys as an operator does, set up, start and
// stop runs: with "Do only warps" checked the timer stands still except
// while a run is active.
#include "program/program_opacity_fixture.h"

#include <X11/keysym.h>

#include <cstdint>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace kvl_program_test;

constexpr int no_modifier = 0;
constexpr int key_a = 'a';
// Timer events: key A 0, key B the event number.
constexpr int timer_secondly = 0;
constexpr int timer_system_start = 11;
// The Playlist menu and its Time Warp items (separators are skipped).
constexpr int playlist_menu = 3;
constexpr int item_define_time_warp = 9;
constexpr int item_run_time_warp = 10;
constexpr int item_stop_time_warp = 11;
constexpr int item_do_only_warps = 12;
// 2021-03-28 14:00:00 UTC; the form stores the picked day's local midnight.
constexpr int64_t stored_start = 1616940000;

class ProgramTimer : public ProgramOpacity {
protected:
    // The timer's line takes the output's opacity from 1 to 0 on the given
    // event. A run lasts long and steps in real seconds.
    void configure(int timer_event)
    {
        write_configuration(home.path(),
                            "<windows><misc>"
                            "<editor last_active_tab=\"0\"/></misc>"
                            "<out sizeX=\"320\" sizeY=\"180\" posX=\"1240\" posY=\"560\"/></windows>"
                            "<io><dialog_timewarp starttimetype=\"0\" startdate=\"" +
                                std::to_string(stored_start) +
                                "\" steptype=\"1\" stepcount=\"100000\" warpspeed=\"10.0\" "
                                "starttime=\"00:00:00\"/></io>" +
                                io_table("keyboard", {{no_modifier, key_a, "/kvl/render/opacity"}}) +
                                io_table("timer", {{0, timer_event, "/kvl/render/opacity"}}),
                            loopback_osc(receive_port, reply_peer.port(), 0));
    }

    bool pick(const started_program& p, int item)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            kvl_test::display_lock exclusive;
            if (pick_menu_item(disp.d, p, playlist_menu, item)) {
                frames_after_input(p);
                return true;
            }
        }
        return false;
    }
    std::string saved_configuration() const
    {
        std::ifstream in(home.path() / ".korvalith" / "config" / "config.xml");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(ProgramTimer, ALineOnSystemStartActsOnceStartUpIsOver)
{
    configure(timer_system_start);
    program_run run(home);
    started_program p;
    start_with_picture(run, p);
    ASSERT_FALSE(HasFatalFailure());

    // The system-start line took the opacity to 0: the picture comes black.
    EXPECT_TRUE(output_centre(p, at_opacity(0.0f))) << "the system-start event did not reach the output";
    ASSERT_EQ(run.terminate(), 0);
}

TEST_F(ProgramTimer, TheTimeWarpMenuItemsSetUpStartAndStopRuns)
{
    configure(timer_secondly);
    program_run run(home);
    started_program p;
    start_with_picture(run, p);
    ASSERT_FALSE(HasFatalFailure());

    // The timer's new seconds take the opacity to 0: the picture comes black.
    ASSERT_TRUE(output_centre(p, at_opacity(0.0f))) << "the secondly event did not reach the output";

    // "Do only warps" holds the timer: a value set now stays.
    ASSERT_TRUE(pick(p, item_do_only_warps));
    osc_sender osc(receive_port);
    osc.send_string("/kvl/io/simulate", "keyboard a 1");
    ASSERT_TRUE(output_centre(p, at_opacity(1.0f))) << "the simulated event did not reach the output";
    EXPECT_FALSE(output_centre(p, at_opacity(0.0f), 2500ms)) << "the timer ran while held";

    // A run moves the timer again: its new seconds take the opacity to 0.
    ASSERT_TRUE(pick(p, item_run_time_warp));
    EXPECT_TRUE(output_centre(p, at_opacity(0.0f), 20s)) << "Run Time Warp started no run";

    // Stopped, the timer stands still again.
    ASSERT_TRUE(pick(p, item_stop_time_warp));
    osc.send_string("/kvl/io/simulate", "keyboard a 1");
    ASSERT_TRUE(output_centre(p, at_opacity(1.0f)));
    EXPECT_FALSE(output_centre(p, at_opacity(0.0f), 2500ms)) << "Stop Time Warp left the run going";

    // The setup form, taken with Return (its OK), stores what it shows: the
    // start date as the local midnight of the stored day.
    {
        bool shown = false;
        for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
            ASSERT_TRUE(pick(p, item_define_time_warp));
            shown = wait_for_window(disp.d, run.pid(), "Time Warp Setup", 10s) != 0;
        }
        ASSERT_TRUE(shown) << "Define Time Warp showed no form";
        const Window form = wait_for_window(disp.d, run.pid(), "Time Warp Setup", 1s);
        {
            damage_counter drawn(disp.d, form);
            drawn.quiet_for(300ms, 10s);
        }
        for (int attempt = 0; attempt < 3 && find_window(disp.d, run.pid(), "Time Warp Setup"); ++attempt) {
            {
                kvl_test::display_lock exclusive;
                press_keys(disp.d, form, {XK_Return});
            }
            for (int i = 0; i < 100 && find_window(disp.d, run.pid(), "Time Warp Setup"); ++i)
                std::this_thread::sleep_for(50ms);
        }
        ASSERT_EQ(find_window(disp.d, run.pid(), "Time Warp Setup"), Window(0)) << "the form did not close";
    }
    ASSERT_EQ(run.terminate(), 0);

    std::tm day{};
    const time_t at = time_t(stored_start);
    localtime_r(&at, &day);
    day.tm_hour = day.tm_min = day.tm_sec = 0;
    day.tm_isdst = -1;
    const std::string saved = saved_configuration();
    EXPECT_NE(saved.find("startdate=\"" + std::to_string(int64_t(mktime(&day))) + "\""), std::string::npos)
        << "the form's OK stored no start date: " << saved.substr(saved.find("<dialog_timewarp"), 300);
    // The other five keys, written back as shown.
    const size_t at_section = saved.find("<dialog_timewarp");
    ASSERT_NE(at_section, std::string::npos) << "config.xml holds no /io/dialog_timewarp";
    const std::string section = saved.substr(at_section, saved.find("/>", at_section) - at_section);
    for (const char* kv : {"starttimetype=\"0\"", "steptype=\"1\"", "warpspeed=\"10.0\"",
                           "stepcount=\"100000\"", "starttime=\"00:00:00\""})
        EXPECT_NE(section.find(kv), std::string::npos) << kv << " missing in " << section;
    EXPECT_NE(saved.find("do_only_warps=\"1\""), std::string::npos);
}

} // namespace
