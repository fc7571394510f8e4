#pragma once
// Keeps a movie's sound on its picture: from when the next sound chunk would
// be heard (the time until a sample sent now reaches the card) and when the
// clip's pictures reach the output, it plans what to do before the chunk
// goes: drop some of it (the sound is late), send silence first (early), or
// play it a little faster or slower to take up a small drift.
//
// Times are seconds: "now" and the pictures' take-up on one monotonic clock,
// the clip and the chunks in the movie's own time. Owned by one movie
// decoder; its thread only. No I/O, no locks.
#include <cstdint>
#include <deque>

class kvl_soundsync {
public:
    // Tempo as the sound sinks take it: below 1 plays faster.
    static constexpr float tempo_faster = 0.97f;
    static constexpr float tempo_slower = 1.03f;

    struct t_plan {
        int64_t drop_frames = 0;    // of the chunk's front, not sent
        int64_t silence_frames = 0; // sent before the chunk
        float tempo = 1.0f;
        // Seconds the sound is heard after its picture (negative: before),
        // as planned from; for the event journal and tests.
        double late_s = 0.0;
    };

    // period_s: the movie's frame period; rate: sample frames per second.
    kvl_soundsync(double period_s, double rate);
    kvl_soundsync(const kvl_soundsync&) = delete;
    kvl_soundsync& operator=(const kvl_soundsync&) = delete;

    // After a seek, a flush, a pause or a speed change: the clip's clock is
    // read anew and the next plan puts the sound on the picture in one step.
    void restart();
    // The plan's step could not be done whole (too little sound queued, or
    // too much silence due): the next plan steps again.
    void step_unfinished() { pending = true; }
    bool restart_pending() const { return pending; }

    // The newest picture the output took up: its frame index and when.
    // Once a few of them came since the restart, they alone say when the
    // pictures are shown: the clock's reading and the learnt delay only
    // bridge the start, as both still settle then.
    void note_shown(int64_t frame, double at_s);

    // now_s: the monotonic time; clip_s: the clip's time as read now;
    // heard_after_s: seconds until a sample sent now is heard; chunk_s: the
    // movie time of the chunk's first sample. Non-finite input plans nothing.
    t_plan plan(double now_s, double clip_s, double heard_after_s, double chunk_s);

    // How far the output shows a picture after the clip's clock reaches it
    // (negative: before), as learnt so far.
    double picture_delay() const { return delay_s; }

private:
    // The clip's clock against the monotonic one: the least of the recent
    // readings, since a reading can only be late (the clock is set once per
    // output frame and read some time after); right after a restart, from
    // how late readings came before.
    double clock_offset() const;
    // When the clip's time 0 is shown, on the monotonic clock: from the
    // take-ups since the restart once there are enough (their median), else
    // from the clock's reading and the learnt delay.
    double picture_offset() const;

    const double period;
    const double rate;
    bool pending = true;
    std::deque<double> offsets;
    // Since the restart: each take-up's time less its picture's clip time.
    std::deque<double> shown_offsets;
    double staleness_s = 0.0;
    double delay_s;
    int64_t delay_readings = 0;
    // Smoothed lateness while playing, and the tempo it asks for.
    double late_smoothed = 0.0;
    float tempo = 1.0f;
    // Plans left in which a restart's step may be followed by another.
    int settling = 0;
    double last_late = 0.0;
};
