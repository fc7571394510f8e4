/*
 * Turns the passing of time into mapping events and runs the time warp, in which a simulated clock
 * drives the same events. Each frame end leads to evaluate, which takes the time from the wall
 * clock or the run, compares its calendar fields and sun state with those of the time handled
 * before, and batches an event for each change that has lines mapped. Clock steps are recognised
 * against the steady clock, so that events neither repeat nor flood. RunTimeWarp moves the shared
 * time state to the simulated start, and do_stop_and_clean_warp must bring it back to the present
 * afterwards.
 */
#include "io/kvl_iotimer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <tuple>

#include <wx/intl.h>

#include "dialogs/kvl_dialog_timewarp.h"
#include "io/kvl_sunriset.h"
#include "utils/kvl_clockseam.h"
#include "utils/kvl_config.h"
#include "utils/kvl_convert.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"

namespace {

constexpr int64_t ms_per_s = 1000;
// Simulated times stay within some 30000 years of 1970: beyond, the calendar
// breakdown fails and the millisecond sums would overflow.
constexpr double max_simulated_offset_ms = 1e15;
// Times 1000 this is 1e15 ms, the same bound as the simulated offset, so turning a clamped start
// date into milliseconds cannot overflow.
constexpr int64_t max_start_seconds = int64_t(1e12);
constexpr int64_t no_year = std::numeric_limits<int64_t>::min();

// The calendar fields the evaluation compares, in local time.
struct t_fields {
    int second = 0, minute = 0, hour = 0, mday = 0, week = 0, month = 0;
    int64_t year = no_year;
};

// Rounds towards minus infinity, where plain division rounds towards zero: -1500 by 1000 gives -2,
// not -1. Times before 1970 thus fall into the second that holds them.
int64_t floor_div(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

bool is_leap(int64_t y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// ISO 8601 week of the year (weeks begin on Monday; week 1 holds the year's
// first Thursday).
int iso_week(const std::tm& tm)
{
    const int wday = (tm.tm_wday + 6) % 7; // Monday 0
    // The day's number and the weekday both count from 0 here, so the two offsets of the usual
    // formula cancel. A 1 January on a Thursday gives (0 - 3 + 10) / 7 = 1, on a Friday (0 - 4 +
    // 10) / 7 = 0, which belongs to the year before.
    int week = (tm.tm_yday - wday + 10) / 7;
    if (week < 1) {
        // The last week of the year before: 53 when that year began on a
        // Thursday, or on a Wednesday in a leap year.
        const int64_t prev = int64_t(tm.tm_year) + 1899;
        const int prev_days = is_leap(prev) ? 366 : 365;
        // Counts the day on as if the old year had not ended. For Friday, 1 January 2021 this is 0
        // + 366, and (366 - 4 + 10) / 7 gives week 53 of 2020.
        const int prev_yday = tm.tm_yday + prev_days;
        week = (prev_yday - wday + 10) / 7;
    } else if (week == 53) {
        const int64_t year = int64_t(tm.tm_year) + 1900;
        // The test below finds the day number of this week's Thursday; at or past the year's
        // length it lies in the next year. Tuesday, 31 December 2024 has 365 - 1 + 3 = 367, not
        // below 366, so it is in week 1.
        const int days = is_leap(year) ? 366 : 365;
        // Week 53 exists only when the year's last day falls on Thursday
        // or later in its week.
        if (tm.tm_yday - wday + 3 >= days)
            week = 1;
    }
    return week;
}

// Returns false and leaves f as it was when the calendar breakdown fails; evaluate then skips the
// calendar events for that pass.
bool fields_of(int64_t ms, t_fields& f)
{
    const time_t s = time_t(floor_div(ms, ms_per_s));
    std::tm tm{};
    if (!localtime_r(&s, &tm))
        return false;
    f.second = tm.tm_sec;
    f.minute = tm.tm_min;
    f.hour = tm.tm_hour;
    f.mday = tm.tm_mday;
    f.week = iso_week(tm);
    f.month = tm.tm_mon;
    f.year = int64_t(tm.tm_year) + 1900;
    return true;
}

// A base-10 number, the whole text (an optional sign, then the number).
template <class T>
bool whole_number_text(const std::string& s, T* out)
{
    if (s.empty())
        return false;
    const char* b = s.data();
    const char* e = s.data() + s.size();
    // std::from_chars does not take a leading plus sign, so it is stepped over here.
    if (*b == '+')
        ++b;
    T v{};
    const auto r = std::from_chars(b, e, v);
    // Text left over after the number refuses the whole text, as does a number out of T's range;
    // out is written on success only. For a double, "inf" and "nan" do parse, which is why the
    // callers test std::isfinite.
    if (r.ec != std::errc() || r.ptr != e)
        return false;
    *out = v;
    return true;
}

std::string trimmed_utf8(const wxString& text)
{
    std::string s = text.utf8_string();
    const size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const size_t last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// The result is empty when the time cannot be broken down or the text does not fit the 64 bytes,
// since strftime then returns 0.
wxString format_local(int64_t ms, const char* format)
{
    const time_t s = time_t(floor_div(ms, ms_per_s));
    std::tm tm{};
    if (!localtime_r(&s, &tm))
        return wxString();
    char buf[64];
    const size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return wxString::FromUTF8(buf, n);
}

wxDateTime datetime_of(int64_t ms)
{
    return wxDateTime(wxLongLong(ms));
}

// A length of time as an operator reads it: seconds, minutes, hours or days.
wxString span_text(int64_t ms)
{
    // The sign is dropped, as the callers' wording tells the direction. 90000 ms reads "90 s",
    // 300000 ms "5 min" and 5400000 ms "90 min"; hours begin at two hours and days at 48 hours.
    const double s = double(ms < 0 ? -ms : ms) / 1000.0;
    if (s < 120)
        return wxString::Format("%.0f s", s);
    if (s < 120 * 60)
        return wxString::Format("%.0f min", s / 60);
    if (s < 48 * 3600)
        return wxString::Format("%.1f h", s / 3600);
    return wxString::Format("%.1f days", s / 86400);
}

wxString moment_text(int64_t ms)
{
    return format_local(ms, "%Y-%m-%d %H:%M:%S");
}

} // namespace

kvl_iotimer::kvl_iotimer() : kvl_iobase("timer", t_event::source_timer)
{
    // The cache is static and outlives a handler, so a new one starts by reading the configuration
    // afresh. This has to come before do_stop_and_clean_warp, which asks for the sun state and so
    // for the settings.
    settings_cache.valid = false;
    init_time_code_hash();
    do_stop_and_clean_warp();
    // A handler created after the day's trigger time brings the daily event at its first
    // evaluation: with a trigger at 12:00 and a start at 15:00, 900 minutes are already past 720.
    daily_pending = true;
}

kvl_iotimer::~kvl_iotimer() = default;

// A name's place in the list is its event number and thus its key B, so the order has to agree
// with the ev_ constants that evaluate queues; "sunrise" is 8. The reverse table is built from the
// first one, so the two cannot differ.
void kvl_iotimer::init_time_code_hash()
{
    static const char* const names[event_count] = {"secondly", "minutely", "hourly",     "daily",
                                                   "weekly",   "monthly",  "yearly",     "century",
                                                   "sunrise",  "sunset",   "warp start", "system start"};
    for (int32_t i = 0; i < event_count; ++i)
        event_numbers[names[i]] = i;
    for (const auto& [name, number] : event_numbers)
        event_names[number] = name;
}

wxArrayString kvl_iotimer::giveEventSuggestions()
{
    wxArrayString out;
    for (const auto& entry : event_numbers)
        out.Add(entry.first);
    return out;
}

wxString kvl_iotimer::eventToString(int keyA, int keyB)
{
    if (keyA == no_key && keyB == no_key)
        return unknown_event_text;
    const auto it = event_names.find(keyB);
    return it == event_names.end() ? wxString(unknown_event_text) : it->second;
}

// The text must match a name exactly. Timer events all lie on key A 0, the key
// test_and_batch_event batches them under.
void kvl_iotimer::stringToEvent(const wxString& text, int* keyA, int* keyB)
{
    const auto it = event_numbers.find(text);
    if (it == event_numbers.end()) {
        *keyA = no_key;
        *keyB = no_key;
        return;
    }
    *keyA = 0;
    *keyB = it->second;
}

bool kvl_iotimer::test_and_batch_event(int keyB)
{
    // A pair keeps its entry when its lines go: only lines count.
    if (!have_entry(0, keyB) || lines_of(0, keyB).empty())
        return false;
    t_event e;
    e.value = 0;
    e.raw = 0;
    e.kind = t_event::kind_set;
    e.source = t_event::source_timer;
    batchevent(0, keyB, e);
    return true;
}

// Only an event that has lines is counted, so a run limited by events does not use up its steps on
// times nobody mapped.
bool kvl_iotimer::queue_if_mapped(int keyB, int& counter)
{
    if (!test_and_batch_event(keyB))
        return false;
    ++counter;
    return true;
}

// This event is not found by comparing times, so evaluate does not count it; without a timer
// handler nothing happens.
void kvl_iotimer::trigger_system_start()
{
    if (kvl_widget::io_timer)
        kvl_widget::io_timer->test_and_batch_event(ev_system_start);
}

int64_t kvl_iotimer::now_whole_seconds_ms()
{
    // Cut to the second exactly as evaluate cuts its time, so that the two can be compared for
    // equality.
    return floor_div(kvl_clockseam::now_ms(), ms_per_s) * ms_per_s;
}

void kvl_iotimer::on_frame_end()
{
    // While only warps are wanted and none runs, neither the evaluation nor the base class's frame
    // end takes place. Otherwise evaluate goes first, so that its events are already batched when
    // the base class ends the frame.
    if (!get_warp_running() && services.do_only_warps && services.do_only_warps())
        return;
    evaluate();
    kvl_iobase::on_frame_end();
}

kvl_iotimer::t_settings kvl_iotimer::settings_cache;

const kvl_iotimer::t_settings& kvl_iotimer::settings()
{
    const uint64_t generation = kvl_config::generation();
    if (settings_cache.valid && settings_cache.generation == generation)
        return settings_cache;
    t_settings s;
    {
        kvl_singleton_ref<kvl_config> conf;
        // An unreadable coordinate, or one outside the limit, is replaced by the default, so the
        // sun calculation always gets a finite position in range.
        if (!parse_coordinate(conf->getString(misc_section, "latitude", "52.5"), 90.0, &s.latitude))
            s.latitude = default_latitude;
        if (!parse_coordinate(conf->getString(misc_section, "longitude", "13.5"), 180.0, &s.longitude))
            s.longitude = default_longitude;
        s.sun_offset = conf->getLong(misc_section, "suntimes_trigger_offset", 0);
        // With an unreadable trigger time the daily event does not come at all; it stays pending
        // until the setting can be read.
        s.trigger_readable = parse_daily_trigger(
            conf->getString(misc_section, "timer_daily_triggertime", "12:00"), &s.trigger_minutes);
    }
    // Taken before the reads: a change made meanwhile is read again next time.
    s.generation = generation;
    s.valid = true;
    settings_cache = s;
    return settings_cache;
}

bool kvl_iotimer::watch_for_step(int64_t wall_ms, int64_t t)
{
    const int64_t steady = kvl_clockseam::steady_ms();
    const bool seen = step_watch_valid;
    // How far the wall clock moved beyond the steady clock since the last call. If the wall clock
    // advanced by 3601000 ms while 1000 ms really passed, the step is 3600000 ms, one hour
    // forward.
    const int64_t step = (wall_ms - step_watch_wall_ms) - (steady - step_watch_steady_ms);
    step_watch_valid = true;
    // The reference moves on with every call, so a slow drift is measured afresh each time and
    // does not add up to a step.
    step_watch_wall_ms = wall_ms;
    step_watch_steady_ms = steady;
    if (!seen || (step > -step_tolerance_ms && step < step_tolerance_ms))
        return false;
    // Nothing is reset here: lastcall_ms still holds the time before the step, and evaluate
    // compares against it to find what was jumped over.
    if (step > 0) {
        KVL_INFO(wxString(set_forward_code)
                 << ": The clock was set forward by " << span_text(step) << ", from "
                 << moment_text(lastcall_ms) << " to " << moment_text(t)
                 << ": each timer event that fell in between comes once now, "
                    "sunrise and sunset only where day or night changed, the secondly event at its pace");
        return true;
    }
    // fired_until_ms is left standing, and evaluate holds the calendar and sun events until the
    // clock has passed it again.
    if (-step <= max_held_step_back_ms) {
        KVL_INFO(wxString(set_back_code)
                 << ": The clock was set back by " << span_text(step) << ", to " << moment_text(t)
                 << ": the timer events up to " << moment_text(std::max(fired_until_ms, lastcall_ms))
                 << " came already and do not come again, the secondly event goes on at its pace");
        return true;
    }
    KVL_INFO(wxString(started_over_code) << ": The clock was set back by " << span_text(step) << ", to "
                                         << moment_text(t) << ": the timer events start over from there");
    // After a large step back, waiting for the old time could take far too long, so all references
    // move to the new time. The sun state is taken there as well, so the jump itself brings no
    // sunrise or sunset.
    fired_until_ms = t;
    lastcall_ms = t;
    last_sunstate = sunstate_at_ms(t);
    return true;
}

// Decides whether the secondly event is due outside a run. It keeps its own reference time because
// fired_until_ms can stay ahead of a clock that was set back, while this event has to go on.
bool kvl_iotimer::second_passed(int64_t t, bool stepped)
{
    if (stepped) {
        // The seconds the step skipped or brings again are no real time.
        secondly_until_ms = t;
        secondly_after_step = true;
        return false;
    }
    // A clock set back by less than the tolerance waits for its second again.
    t_fields before, now;
    if (t <= secondly_until_ms || !fields_of(secondly_until_ms, before) || !fields_of(t, now))
        return false;
    secondly_until_ms = t;
    if (before.second == now.second)
        return false;
    const int64_t steady = kvl_clockseam::steady_ms();
    // The new clock's first second a moment after the last event would
    // make two in one.
    if (secondly_after_step && steady - secondly_steady_ms < secondly_min_gap_ms)
        return false;
    secondly_after_step = false;
    secondly_steady_ms = steady;
    return true;
}

// Finds the events due since the last evaluation, batches those that have lines and returns their
// number. However much time lies between, each event comes at most once per call: a warp frame
// that spans ten simulated minutes brings one minutely event.
int kvl_iotimer::evaluate()
{
    const int64_t wall_ms = kvl_clockseam::now_ms();
    int64_t t = floor_div(wall_ms, ms_per_s) * ms_per_s;
    // Most frames fall in the second seen last: with the settings and the
    // state unchanged, no field, trigger or sun state can differ.
    if (!get_warp_running() && evaluated_valid && t == lastcall_ms &&
        evaluated_generation == kvl_config::generation() && evaluated_pending == daily_pending &&
        evaluated_sunstate == last_sunstate)
        return 0;
    bool run_timed_out = false;
    const bool warping = get_warp_running();
    const bool stepped = !warping && watch_for_step(wall_ms, t);
    if (warping) {
        // A run is measured on the frame clock from its start, not added up frame by frame, so
        // rounding errors do not gather.
        const float elapsed = float(kvl_clockseam::frame_ms() - warp_started_at);
        const float passed = float(warpspeed * double(elapsed));
        // The two limits differ by the speed. At speed 60 with a count of 120, the first ends the
        // run after 120 real seconds, two simulated hours; the second ends it after 2 real
        // seconds.
        if (steptype == step_seconds_real && double(elapsed) > double(stepcount) * 1000.0)
            run_timed_out = true;
        if (steptype == step_seconds_simulated && double(passed) > double(stepcount) * 1000.0)
            run_timed_out = true;
        const double offset =
            std::isfinite(passed)
                ? std::clamp(double(passed), -max_simulated_offset_ms, max_simulated_offset_ms)
                : (passed > 0 ? max_simulated_offset_ms : -max_simulated_offset_ms);
        t = datetime_when_warp_started_ms + int64_t(std::trunc(offset));
        warpdate_string = format_local(t, "%Y-%m-%d");
        warptime_string = format_local(t, "%H:%M:%S");
        // The frame that ends the run is still evaluated at its simulated time; the state goes
        // back to the wall clock at the end of this method.
        if (run_timed_out)
            stepcount = 0;
    }

    // A run's simulated time follows its own course; the wall clock's events
    // come from the latest time that came, which a clock set back has not
    // reached again.
    const int64_t from = warping ? lastcall_ms : std::max(lastcall_ms, fired_until_ms);
    // False only while a clock that was set back has not caught up. Set back from 12:00:00 to
    // 11:59:00 and held, it stays false for a minute, and no calendar or sun event comes.
    const bool onward = warping || t >= from;
    int counter = 0;
    // Outside a run the secondly event keeps to real time, however the wall
    // clock steps.
    if (!warping && second_passed(t, stepped))
        queue_if_mapped(ev_secondly, counter);
    t_fields before, now;
    if (onward && fields_of(from, before) && fields_of(t, now)) {
        if (warping && before.second != now.second)
            queue_if_mapped(ev_secondly, counter);
        if (before.minute != now.minute)
            queue_if_mapped(ev_minutely, counter);
        if (before.hour != now.hour)
            queue_if_mapped(ev_hourly, counter);
        if (before.mday != now.mday)
            daily_pending = true;
        // The date change only arms the daily event; it comes once the trigger minute is reached.
        // "12:00" gives 720, met from 12 * 60 + 0 on. The flag is cleared even when nothing is
        // mapped, so lines added later that day wait for the next one.
        if (daily_pending) {
            const t_settings& c = settings();
            if (c.trigger_readable && int64_t(now.hour) * 60 + now.minute >= c.trigger_minutes) {
                queue_if_mapped(ev_daily, counter);
                daily_pending = false;
            }
        }
        if (before.week != now.week)
            queue_if_mapped(ev_weekly, counter);
        if (before.month != now.month)
            queue_if_mapped(ev_monthly, counter);
        if (before.year != now.year)
            queue_if_mapped(ev_yearly, counter);
        // The century changes with the hundreds of the year: 1999 gives 19 and 2000 gives 20.
        if (floor_div(before.year, 100) != floor_div(now.year, 100))
            queue_if_mapped(ev_century, counter);
    }

    // While events are held the old state is kept, so that a clock set back across sunrise does
    // not bring a sunset and then a second sunrise.
    const int s = onward ? sunstate_at_ms(t) : last_sunstate;
    if (s != last_sunstate) {
        queue_if_mapped(s == 1 ? ev_sunrise : ev_sunset, counter);
        last_sunstate = s;
    }
    // lastcall_ms follows the clock even backwards, but fired_until_ms moves only when events were
    // really compared. The gap between them is what holds events back after a step.
    if (onward)
        fired_until_ms = t;
    lastcall_ms = t;
    lastcall_valid = true;
    evaluated_valid = true;
    // Remembers the generation of the settings actually used, so that a configuration change makes
    // the next frame evaluate again even within the same second.
    evaluated_generation = settings().generation;
    evaluated_pending = daily_pending;
    evaluated_sunstate = last_sunstate;

    if (get_warp_running() && steptype == step_events && counter > 0) {
        // One step is one evaluation that queued something, not one event: if minutely, hourly and
        // daily come together, a count of 10 goes to 9.
        --stepcount;
        if (stepcount <= 0)
            do_stop_and_clean_warp();
    } else if (run_timed_out) {
        do_stop_and_clean_warp();
    }
    return counter;
}

// ---- texts

bool kvl_iotimer::parse_daily_trigger(const wxString& text, int64_t* minutes_of_day)
{
    // The two numbers are not held to a clock's ranges: "12:30" gives 750 and "1:90" gives 150.
    // Blanks are refused, and so is "12:00:30", because "00:30" is not a whole number.
    const std::string s = text.utf8_string();
    const size_t colon = s.find(':');
    if (colon == std::string::npos)
        return false;
    int64_t h = 0, m = 0;
    if (!whole_number_text(s.substr(0, colon), &h) || !whole_number_text(s.substr(colon + 1), &m))
        return false;
    // Far beyond any day: such a time is never reached, and the sum cannot overflow.
    constexpr int64_t bound = int64_t(1) << 40;
    if (h < -bound || h > bound || m < -bound || m > bound)
        return false;
    *minutes_of_day = h * 60 + m;
    return true;
}

bool kvl_iotimer::parse_warp_speed(const wxString& text, double* speed)
{
    std::string s = text.utf8_string();
    // Only the text before the first blank counts, so words may follow the number; a leading blank
    // leaves nothing and is refused. Zero and negative speeds are refused too, so simulated time
    // never runs backwards.
    const size_t blank = s.find(' ');
    if (blank != std::string::npos)
        s.resize(blank);
    double v = 0;
    if (!whole_number_text(s, &v) || !std::isfinite(v) || !(v > 0.0))
        return false;
    *speed = v;
    return true;
}

bool kvl_iotimer::parse_step_count(const wxString& text, int64_t* count)
{
    // Zero and negative counts are read as well; blanks, fractions and numbers beyond 64 bits are
    // refused.
    return whole_number_text(text.utf8_string(), count);
}

bool kvl_iotimer::parse_coordinate(const wxString& text, double limit, double* value)
{
    double v = 0;
    if (!whole_number_text(trimmed_utf8(text), &v) || !std::isfinite(v) || v < -limit || v > limit)
        return false;
    *value = v;
    return true;
}

// ---- sun state

int kvl_iotimer::sunstate_at_ms(int64_t t_ms)
{
    const t_settings& c = settings();
    return kvl_sunstate_at(t_ms, c.latitude, c.longitude, c.sun_offset);
}

int kvl_iotimer::get_sunstate(const wxDateTime& t)
{
    if (!t.IsValid())
        return 0;
    return sunstate_at_ms(t.GetValue().GetValue());
}

// ---- time warp

wxDateTime kvl_iotimer::get_warped_or_normal_time()
{
    // This is the time of the last evaluation in whole seconds, simulated during a run, so it does
    // not move between two evaluations.
    return lastcall_valid ? datetime_of(lastcall_ms) : wxDateTime();
}

// Ends a run and takes the present as the reference for everything compared later. Without this,
// the way from the simulated date back to today would look like changes of day, month and year and
// bring their events. daily_pending is left as it is.
void kvl_iotimer::do_stop_and_clean_warp()
{
    evaluated_valid = false;
    stepcount = 0;
    warptime_string.clear();
    const int64_t now = now_whole_seconds_ms();
    lastcall_ms = now;
    fired_until_ms = now;
    // The clocks are not watched during a run, so the next call only takes a new reference instead
    // of comparing with one from before the run.
    step_watch_valid = false;
    secondly_until_ms = now;
    secondly_steady_ms = kvl_clockseam::steady_ms();
    secondly_after_step = false;
    lastcall_valid = true;
    datetime_when_warp_started_ms = now;
    last_sunstate = sunstate_at_ms(now);
}

namespace {

// Wall-clock fields in the order they compare.
std::tuple<int, int, int, int, int, int> wall_fields(const std::tm& tm)
{
    // The daylight saving flag is left out on purpose, so that both readings of a repeated hour
    // compare equal.
    return {tm.tm_year, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

bool wall_at(time_t t, std::tm& out)
{
    return localtime_r(&t, &out) != nullptr;
}

// The first instant at which the local wall clock reads `want` (normalised
// fields): the earlier of two readings in the hour a clock change repeats,
// the end of the gap for a reading a clock change skips.
std::optional<time_t> first_instant_reading(const std::tm& want)
{
    const auto wanted = wall_fields(want);
    std::optional<time_t> best;
    std::optional<time_t> lo, hi;
    // mktime is asked once for standard and once for daylight saving time. If 02:30 occurs twice,
    // both answers read as wanted and the earlier is kept. If the clock jumps from 02:00 to 03:00,
    // 02:30 gives one instant reading 01:30 and one reading 03:30, which enclose the gap.
    for (const int dst : {0, 1}) {
        std::tm tm = want;
        tm.tm_isdst = dst;
        const time_t t = mktime(&tm);
        std::tm seen{};
        if (t == time_t(-1) || !wall_at(t, seen))
            continue;
        if (wall_fields(seen) == wanted) {
            if (!best || t < *best)
                best = t;
        } else if (wall_fields(seen) < wanted) {
            lo = lo ? std::max(*lo, t) : t;
        } else {
            hi = hi ? std::min(*hi, t) : t;
        }
    }
    if (best)
        return best;
    if (!lo || !hi || *lo >= *hi)
        return hi ? hi : lo;
    // Inside a skipped hour: the wall clock only moves forward between the
    // two readings, so the first instant past the wanted one is found by halving.
    time_t below = *lo, above = *hi;
    // below always reads earlier than wanted, above as wanted or later. When they are one second
    // apart, above is the first instant after the gap, 03:00 for a skipped 02:30.
    while (above - below > 1) {
        const time_t mid = below + (above - below) / 2;
        std::tm seen{};
        if (!wall_at(mid, seen))
            break;
        if (wall_fields(seen) >= wanted)
            above = mid;
        else
            below = mid;
    }
    return above;
}

} // namespace

int64_t kvl_iotimer::warp_start_at_date_ms(int64_t startdate_s, const wxString& starttime)
{
    startdate_s = std::clamp(startdate_s, -max_start_seconds, max_start_seconds);
    const time_t s = time_t(startdate_s);
    std::tm tm{};
    if (!localtime_r(&s, &tm))
        return startdate_s * ms_per_s;
    const int64_t span = timespan_from_hhmmss_string(starttime).GetMilliseconds().GetValue();
    // The time of day by calendar fields, so that a clock-change day starts
    // at the time its wall clock shows.
    const int64_t hours = span / 3600000;
    const int64_t minutes = (span / 60000) % 60;
    const int64_t seconds = (span / 1000) % 60;
    constexpr int64_t max_hours = int64_t(24) * 366 * 100;
    std::tm want{};
    want.tm_year = tm.tm_year;
    want.tm_mon = tm.tm_mon;
    want.tm_mday = tm.tm_mday;
    // Limited so that the value fits the int field even when the stored text holds an absurdly
    // large time.
    want.tm_hour = int(std::clamp<int64_t>(hours, -max_hours, max_hours));
    want.tm_min = int(minutes);
    want.tm_sec = int(seconds);
    // Fields beyond a day (or below it) carry into the calendar date.
    const time_t as_utc = timegm(&want);
    // Going through UTC normalises the fields without a clock change interfering: 31 January with
    // 25 hours becomes 1 February, 01:00. Only then is the local instant looked up.
    if (as_utc == time_t(-1) || !gmtime_r(&as_utc, &want))
        return startdate_s * ms_per_s;
    const std::optional<time_t> start = first_instant_reading(want);
    if (!start)
        return startdate_s * ms_per_s;
    // The run begins one second early, so that the start time itself is reached as a change. A
    // start at 00:00:00 begins at 23:59:59, and the events of midnight come.
    return int64_t(*start) * ms_per_s - ms_per_s;
}

// Works as a switch: called during a run it only ends it. The settings are copied at the start, so
// later changes to them do not touch a run under way.
void kvl_iotimer::RunTimeWarp()
{
    if (get_warp_running()) {
        do_stop_and_clean_warp();
        return;
    }
    int64_t type = 0, starttype = 0, startdate = 0;
    wxString speed_text, count_text, starttime;
    {
        kvl_singleton_ref<kvl_config> conf;
        type = conf->getLong(warp_section, "steptype", step_events);
        starttype = conf->getLong(warp_section, "starttimetype", 0);
        speed_text = conf->getString(warp_section, "warpspeed", "10.0");
        count_text = conf->getString(warp_section, "stepcount", "10");
        startdate = conf->getLong64(warp_section, "startdate", floor_div(kvl_clockseam::now_ms(), ms_per_s));
        starttime = conf->getString(warp_section, "starttime", "00:00:00");
    }
    double speed = 0;
    // Both texts are read before the run's members are set, so an unreadable speed leaves the
    // state alone.
    if (!parse_warp_speed(speed_text, &speed)) {
        KVL_ERROR(speed_error_text);
        return;
    }
    int64_t count = 0;
    if (!parse_step_count(count_text, &count)) {
        KVL_ERROR(stepcount_error_text);
        stepcount = 0;
        return;
    }
    steptype = type;
    warpspeed = speed;
    stepcount = count;
    warp_started_at = kvl_clockseam::frame_ms();
    if (starttype != 0) {
        // A stored date the setup could not express starts on today's date.
        if (startdate < 0)
            startdate = floor_div(kvl_clockseam::now_ms(), ms_per_s);
        datetime_when_warp_started_ms = warp_start_at_date_ms(startdate, starttime);
        // Arms the daily event for the chosen day; if the start lies after the trigger time, it
        // comes at the first evaluation.
        daily_pending = true;
    } else {
        datetime_when_warp_started_ms = now_whole_seconds_ms();
    }
    // The first evaluation must compare with the simulated start, not with the wall clock, or the
    // distance between the two would bring events. last_sunstate is kept, so a start on the other
    // side of day and night brings a sunrise or sunset at once.
    lastcall_ms = datetime_when_warp_started_ms;
    lastcall_valid = true;
    evaluated_valid = false;
    // Sent after the run's state is complete, and not counted as a step of the run.
    if (kvl_widget::io_timer)
        kvl_widget::io_timer->test_and_batch_event(ev_warp_start);
}

void kvl_iotimer::SetupTimeWarp()
{
    kvl_dialog_timewarp dlg(kvl_get_main_frame_as_window_ptr(), wxID_ANY, _("Time Warp Setup"));
    {
        kvl_singleton_ref<kvl_config> conf;
        const int64_t now_s = floor_div(kvl_clockseam::now_ms(), ms_per_s);
        dlg.set_starttimetype(int(conf->getLong(warp_section, "starttimetype", 0)));
        kvl_dialog_timewarp::set_combo_text(dlg.warp_speed_combo,
                                            conf->getString(warp_section, "warpspeed", "10.0"));
        kvl_dialog_timewarp::set_combo_text(dlg.step_count_combo,
                                            conf->getString(warp_section, "stepcount", "10"));
        dlg.set_steptype(int(conf->getLong(warp_section, "steptype", step_events)));
        dlg.start_time_text->SetValue(conf->getString(warp_section, "starttime", "00:00:00"));
        dlg.set_startdate_seconds(conf->getLong64(warp_section, "startdate", now_s));
    }
    dlg.update_widgets_after_setting_values();
    // Everything is written only after OK; any other answer leaves the configuration untouched.
    if (kvl_dialog_timewarp::run(dlg) != wxID_OK)
        return;
    kvl_singleton_ref<kvl_config> conf;
    // The position in the selector is stored as the type, and RunTimeWarp takes 0 as starting now.
    // The step type is stored the same way, so the order of its choices has to agree with the
    // step_ constants.
    conf->setLong(warp_section, "starttimetype", dlg.start_type_selector->GetSelection());
    conf->setLong64(warp_section, "startdate", dlg.get_startdate_seconds());
    conf->setLong(warp_section, "steptype", dlg.step_type_choice->GetSelection());
    // Speed and count are stored as typed; they are checked only when RunTimeWarp starts a run.
    conf->setString(warp_section, "warpspeed", dlg.warp_speed_combo->GetValue());
    conf->setString(warp_section, "stepcount", dlg.step_count_combo->GetValue());
    conf->setString(warp_section, "starttime", dlg.start_time_text->GetValue());
}
