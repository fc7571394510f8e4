// Fuzz target of the timer's setting texts: the daily trigger time and the
// time warp's speed, run length, start date and start time
// (kvl_iotimer::parse_daily_trigger, RunTimeWarp, the evaluation). The input
// is up to five lines: trigger, speed, run length, start date (seconds since
// 1970) and start time; a run is started from them at a date and evaluated
// for a few frames on a hand-moved clock. The promises: nothing crashes or
// overflows, a speed is taken only when it is a finite number above 0, the
// factor stays finite and above 0, and a trigger reads only as "H:M" of
// two integers. The handler and its table (a line per event) are the run's,
// made once; each input starts as a new handler would: no run, the daily
// trigger pending, no event queued.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "io/kvl_iotimer.h"
#include "kvl_fuzz_support.h"
#include "kvl_fuzz_widget_scope.h"
#include "utils/kvl_clockseam.h"
#include "utils/kvl_config.h"
#include "utils/kvl_convert.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"

namespace {

constexpr int frames = 6;
constexpr int64_t frame_step_ms = 700;
// 2021-05-12 10:00:00 UTC.
constexpr int64_t fixed_now_ms = int64_t(1620813600) * 1000;

std::vector<std::string> lines_of(const uint8_t* data, size_t size)
{
    std::vector<std::string> out(1);
    for (size_t i = 0; i < size && out.size() <= 5; ++i) {
        if (data[i] == '\n')
            out.emplace_back();
        else
            out.back() += char(data[i]);
    }
    out.resize(5);
    return out;
}

// The run's handler as kvl_widget::io_timer, in the run's registry.
kvl_iotimer& the_timer()
{
    static kvl_iotimer* const timer = [] {
        kvl_fuzz::widget_scope::for_process();
        auto* made = new kvl_iotimer;
        kvl_widget::io_timer = made;
        TiXmlElement table("config0");
        for (int n = 0; n < kvl_iotimer::event_count; ++n)
            kvl_fuzz::add_map_line(table, 0, n, "/kvl/fuzz/nowhere");
        made->reload(table);
        return made;
    }();
    return *timer;
}

bool any_queued(kvl_iotimer& timer)
{
    for (int n = 0; n < kvl_iotimer::event_count; ++n)
        if (timer.queued(0, n) > 0)
            return true;
    return false;
}

// What the constructor does, and the events the last input left applied.
void reset(kvl_iotimer& timer)
{
    for (int64_t i = 0; i <= timer.max_queue() && any_queued(timer); ++i)
        kvl_iobase::process_events();
    kvl_fuzz::expect(!any_queued(timer), "the queues did not empty");
    kvl_iotimer::StopTimeWarp();
    kvl_iotimer::daily_pending = true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvl_fuzz::gui_environment();
    const std::vector<std::string> f = lines_of(data, size);
    // The texts as the program holds them, whole characters of Unicode (the
    // configuration reads other bytes as Latin-1, a text field gives no others).
    const wxString trigger = kvl_from_utf8(f[0].data(), f[0].size());
    const wxString speed = kvl_from_utf8(f[1].data(), f[1].size());
    const wxString count = kvl_from_utf8(f[2].data(), f[2].size());
    const wxString starttime = kvl_from_utf8(f[4].data(), f[4].size());
    int64_t startdate = 0;
    try {
        startdate = std::stoll(f[3]);
    } catch (...) {
        startdate = 1620813600;
    }

    int64_t minutes = 0;
    if (kvl_iotimer::parse_daily_trigger(trigger, &minutes))
        kvl_fuzz::expect(f[0].find(':') != std::string::npos, "a trigger without ':' was read");
    double v = 0;
    if (kvl_iotimer::parse_warp_speed(speed, &v))
        kvl_fuzz::expect(std::isfinite(v) && v > 0, "a speed that is not a finite number above 0 was taken");

    kvl_iotimer& timer = the_timer();
    reset(timer);
    {
        kvl_singleton_ref<kvl_config> conf;
        conf->setLong("/stability/", "loglevel", 0);
        conf->setString("/windows/misc/", "timer_daily_triggertime", trigger);
        const char* s = kvl_iotimer::warp_section;
        conf->setString(s, "warpspeed", speed);
        conf->setString(s, "stepcount", count);
        conf->setLong(s, "steptype", int64_t(size % 3));
        conf->setLong(s, "starttimetype", 1);
        conf->setLong(s, "startdate", startdate);
        conf->setString(s, "starttime", starttime);
    }
    {
        kvl_manual_clock clock(fixed_now_ms, 10000);
        kvl_iotimer::RunTimeWarp();
        for (int i = 0; i < frames; ++i) {
            clock.advance(frame_step_ms);
            timer.on_frame_end();
            const double factor = kvl_iotimer::get_warped_or_normal_factor();
            kvl_fuzz::expect(std::isfinite(factor) && factor > 0,
                             "the warp factor left the finite positives");
        }
        kvl_iotimer::StopTimeWarp();
        kvl_fuzz::expect(!kvl_iotimer::get_warp_running(), "a run survived the stop");
    }
    kvl_fuzz::widget_scope::for_process().end_input();
    return 0;
}
