#pragma once
// The timer input handler (kvl_widget::io_timer), made by the engine for the
// run: the passing of time becomes events on key A 0 and key B the event
// number (a new second, minute, hour, week, month, year or century, a daily
// moment, sunrise and sunset at the configured place, the start of a time-warp
// run and of the system). Once a frame it compares the watched time, the wall
// clock or during a time-warp run the simulated time, with the time it saw
// last, and queues the events that have mapping lines.
//
// A step of the wall clock (NTP, an operator) is told from the steady clock.
// Each calendar event comes once: a clock set back by up to a day brings none
// of the events up to the latest time seen again (the date and time
// conditions read the new time all the same); a clock set back further starts
// the events over from the new time; a clock set forward brings each kind of
// event that fell in between once. The secondly event keeps to real time
// through any step: the step itself is no second passing, and the new clock's
// seconds count on from the next one that comes at least half a second after
// the last. Each step is logged with its code.
//
// The time warp is class-wide state, as are the watched time and the sun
// state: one copy for the program, reached by the menu commands and the
// playlist without a handler object. Both clocks are read through
// kvl_clockseam. Main thread only; eventToString also on input threads (it
// only reads the name tables, fixed at construction).
#include <cstdint>
#include <map>

#include <wx/datetime.h>

#include "io/kvl_iobase.h"

class kvl_iotimer : public kvl_iobase {
public:
    enum t_timer_event : int32_t {
        ev_secondly = 0,
        ev_minutely = 1,
        ev_hourly = 2,
        ev_daily = 3,
        ev_weekly = 4,
        ev_monthly = 5,
        ev_yearly = 6,
        ev_century = 7,
        ev_sunrise = 8,
        ev_sunset = 9,
        ev_warp_start = 10,
        ev_system_start = 11,
    };
    static constexpr int event_count = 12;

    enum t_steptype : int64_t { step_events = 0, step_seconds_real = 1, step_seconds_simulated = 2 };

    static constexpr const char* warp_section = "/io/dialog_timewarp";
    static constexpr const char* misc_section = "/windows/misc/";
    static constexpr const char* speed_error_text = "Error: Cannot read warp speed, try eg. 10.0";
    static constexpr const char* stepcount_error_text = "Error: Cannot read  step count, try eg. 10";
    static constexpr const char* unknown_event_text = "---";
    static constexpr double default_latitude = 52.5;
    static constexpr double default_longitude = 13.5;
    // The wall clock moving this much more or less than the steady clock
    // between two evaluations is a step of it.
    static constexpr int64_t step_tolerance_ms = 1000;
    // A clock set back by more than this starts the events over.
    static constexpr int64_t max_held_step_back_ms = 24LL * 3600 * 1000;
    // After a step, the secondly event waits at least this long after the
    // last one for the new clock's next second.
    static constexpr int64_t secondly_min_gap_ms = 500;
    static constexpr const char* set_back_code = "IO097";
    static constexpr const char* set_forward_code = "IO098";
    static constexpr const char* started_over_code = "IO099";

    kvl_iotimer();
    ~kvl_iotimer() override;

    // The twelve names in name order.
    wxArrayString giveEventSuggestions() override;
    wxString get_name_of_handler() override { return "Timer"; }
    // The name of event key B ("---" for none; key A is not looked at).
    wxString eventToString(int keyA, int keyB) override;
    // (0, number) for one of the twelve names exactly, else (-33, -33).
    void stringToEvent(const wxString& text, int* keyA, int* keyB) override;
    // The evaluation, then the drain; neither while "Do only warps" holds
    // the timer with no run active.
    void on_frame_end() override;

    // One evaluation of the watched time (the frame's step without the
    // drain); the number of events it queued.
    int evaluate();
    // Queues (0, keyB) when a mapping line exists for it.
    bool test_and_batch_event(int keyB);

    // Queues "system start" on kvl_widget::io_timer, when it has a line for it.
    static void trigger_system_start();

    // ---- sun state
    // 1 day, 0 night at t, at the configured place.
    static int get_sunstate(const wxDateTime& t);
    static int sunstate_at_ms(int64_t t_ms);

    // ---- time warp
    // The setup form, filled from /io/dialog_timewarp (defaults written for
    // missing keys); its six values are written back on OK, nothing otherwise.
    static void SetupTimeWarp();
    // Stops an active run; otherwise starts one from the settings.
    static void RunTimeWarp();
    // The clean stop.
    static void StopTimeWarp() { do_stop_and_clean_warp(); }
    static void do_stop_and_clean_warp();
    static bool get_warp_running() { return stepcount > 0; }
    static wxString get_warp_date_string() { return warpdate_string; }
    static wxString get_warp_time_string() { return warptime_string; }
    // The time evaluated last: simulated during a run, else the wall clock.
    static wxDateTime get_warped_or_normal_time();
    static int64_t get_warped_or_normal_time_ms() { return lastcall_ms; }
    // The speed while a run is active, else exactly 1.0; always above 0.
    static double get_warped_or_normal_factor() { return get_warp_running() ? warpspeed : 1.0; }

    // ---- texts read from the settings, for the evaluation and the warp
    // A daily trigger text "H:M" as minutes of the day; false unless both
    // parts are base-10 integers.
    static bool parse_daily_trigger(const wxString& text, int64_t* minutes_of_day);
    // A warp speed text (only what comes before the first blank counts); false
    // unless it is a finite number above 0.
    static bool parse_warp_speed(const wxString& text, double* speed);
    // A run length text, a base-10 integer.
    static bool parse_step_count(const wxString& text, int64_t* count);
    // A latitude or longitude text: a finite number within +-limit.
    static bool parse_coordinate(const wxString& text, double limit, double* value);
    // The start of a run at a date: the first instant at which the wall
    // clock of startdate_s's local day reads the time text's hour, minute and
    // second (on a clock-change day the end of the skipped hour, or the first
    // pass of the repeated one), less one second.
    static int64_t warp_start_at_date_ms(int64_t startdate_s, const wxString& starttime);

    // ---- class-wide state, one copy for the program
    static inline int64_t lastcall_ms = 0; // the watched time of the last evaluation
    static inline bool lastcall_valid = false;
    // The latest watched time whose events have come; above lastcall_ms
    // while a clock set back has not caught up.
    static inline int64_t fired_until_ms = 0;
    static inline int32_t last_sunstate = 0;
    static inline bool daily_pending = true;
    static inline wxString warpdate_string;
    static inline wxString warptime_string;

    static inline int64_t stepcount = 0;
    static inline int64_t steptype = step_events;
    static inline double warpspeed = 1.0;
    static inline int64_t warp_started_at = 0;
    static inline int64_t datetime_when_warp_started_ms = 0;

private:
    // The settings the evaluation reads, kept while the configuration has
    // not changed.
    struct t_settings {
        uint64_t generation = 0;
        bool valid = false;
        double latitude = default_latitude;
        double longitude = default_longitude;
        int64_t sun_offset = 0;
        bool trigger_readable = false;
        int64_t trigger_minutes = 0;
    };
    static const t_settings& settings();
    // An evaluation of the same watched time under the same settings and
    // state as the last one finds nothing new; this marks the last one.
    static inline bool evaluated_valid = false;
    static inline uint64_t evaluated_generation = 0;
    static inline bool evaluated_pending = true;
    static inline int32_t evaluated_sunstate = 0;
    static t_settings settings_cache;

    // The wall and steady clocks as the last evaluation read them.
    static inline bool step_watch_valid = false;
    static inline int64_t step_watch_wall_ms = 0;
    static inline int64_t step_watch_steady_ms = 0;
    // Looks for a step of the wall clock since the last evaluation and
    // answers it (a log line; the events start over beyond the held range);
    // whether there was one.
    static bool watch_for_step(int64_t wall_ms, int64_t t);

    // The wall clock's whole second the secondly event counted last, the
    // steady clock then, and whether a step has it wait for the new clock.
    static inline int64_t secondly_until_ms = 0;
    static inline int64_t secondly_steady_ms = 0;
    static inline bool secondly_after_step = false;
    // Whether a second of real time passed at the wall clock's whole second
    // t; outside time-warp runs.
    static bool second_passed(int64_t t, bool stepped);

    void init_time_code_hash();
    bool queue_if_mapped(int keyB, int& counter);
    // The wall clock in whole seconds, as ms.
    static int64_t now_whole_seconds_ms();

    std::map<wxString, int32_t> event_numbers;
    std::map<int32_t, wxString> event_names;
};
