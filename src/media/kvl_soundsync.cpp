#include "media/kvl_soundsync.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace {

// About a second of passes: long enough to meet a reading taken just after
// the clock was set, short enough to follow a clock that was set anew.
constexpr size_t offset_readings = 25;
constexpr double staleness_learning = 0.05;
// A picture goes up one frame ahead of the clip's clock, so before anything
// was learnt the output is taken to show it a frame early.
constexpr double first_delay_periods = -1.0;
// Take-ups further off than this are a stall or an old picture, not the
// output's delay.
constexpr double delay_reading_limit_periods = 3.0;
// The output shows pictures at its own frames, so how long after its time a
// picture shows swings by up to an output frame as the two rates beat, and
// jumps when a frame is late: the delay is the mean over many pictures (of
// all readings until there are as many), kept across seeks and pauses.
constexpr double delay_learning = 0.01;
// About a second of take-ups: the output's beat with the movie averages out,
// and a change in when pictures show (a start settling, a renderer falling
// behind) is followed within that second. From the tenth on they are used:
// soon enough after a first play's start for its settling to step the sound.
constexpr size_t shown_readings = 25;
constexpr size_t least_shown_readings = 10;
constexpr double late_smoothing = 0.1;
// Beyond this the sound steps onto the picture at once; below it the tempo
// takes the drift up without a gap.
constexpr double step_periods = 1.5;
// For a while after a restart's step the first estimates are still
// settling (the clock read only a few times, the output's delay perhaps
// first learnt): two readings that agree step again at once.
constexpr int settle_plans = 12;
// Once a second of pictures taught the output's delay, the take-ups that
// place the sound after a restart only stir around where it stands (the
// first pictures after a seek, decoded up from a key frame, show late for a
// while): what they say otherwise is taken up by the tempo, not stepped
// into sound already heard. Before that (a first play) they step it.
constexpr int64_t learnt_delay_readings = int64_t(shown_readings);
constexpr double settle_s = 0.008;
constexpr double tempo_from_s = 0.006;
constexpr double tempo_until_s = 0.002;

} // namespace

kvl_soundsync::kvl_soundsync(double period_s, double frames_per_second)
    : period(std::isfinite(period_s) && period_s > 0.0 ? period_s : 1.0 / 30.0),
      rate(std::isfinite(frames_per_second) && frames_per_second > 0.0 ? frames_per_second : 48000.0),
      delay_s(first_delay_periods * period)
{
}

void kvl_soundsync::restart()
{
    pending = true;
    offsets.clear();
    shown_offsets.clear();
    late_smoothed = 0.0;
    tempo = 1.0f;
}

double kvl_soundsync::clock_offset() const
{
    const double least = *std::min_element(offsets.begin(), offsets.end());
    if (offsets.size() >= offset_readings)
        return least;
    // Too few readings to have met a fresh one: their mean, less how late a
    // reading comes on the mean.
    double sum = 0.0;
    for (double o : offsets)
        sum += o;
    return std::min(least, sum / double(offsets.size()) - staleness_s);
}

void kvl_soundsync::note_shown(int64_t frame, double at_s)
{
    if (offsets.empty() || frame < 0 || !std::isfinite(at_s))
        return;
    const double shown_offset = at_s - double(frame) * period;
    const double reading = shown_offset - clock_offset();
    if (std::fabs(reading) > delay_reading_limit_periods * period)
        return;
    ++delay_readings;
    delay_s += std::max(delay_learning, 1.0 / double(delay_readings)) * (reading - delay_s);
    shown_offsets.push_back(shown_offset);
    while (shown_offsets.size() > shown_readings)
        shown_offsets.pop_front();
}

double kvl_soundsync::picture_offset() const
{
    const size_t n = shown_offsets.size();
    if (n < least_shown_readings)
        return clock_offset() + delay_s;
    // Their median: a picture or two the output took up late after a stall
    // does not move the sound.
    std::array<double, shown_readings> sorted{};
    std::copy(shown_offsets.begin(), shown_offsets.end(), sorted.begin());
    const auto end = sorted.begin() + std::ptrdiff_t(n);
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(n / 2), end);
    return sorted[n / 2];
}

kvl_soundsync::t_plan kvl_soundsync::plan(double now_s, double clip_s, double heard_after_s, double chunk_s)
{
    t_plan p;
    if (!std::isfinite(now_s) || !std::isfinite(clip_s) || !std::isfinite(heard_after_s) ||
        !std::isfinite(chunk_s))
        return p;
    const double reading = now_s - clip_s;
    offsets.push_back(reading);
    while (offsets.size() > offset_readings)
        offsets.pop_front();
    if (offsets.size() >= offset_readings)
        staleness_s += staleness_learning * (reading - clock_offset() - staleness_s);
    // When the chunk is heard, and when its picture is shown.
    const double heard = now_s + std::max(0.0, heard_after_s);
    const double shown = chunk_s + picture_offset();
    const double late = heard - shown;
    p.late_s = late;
    const auto step = [&](double by) {
        const int64_t frames = int64_t(std::llround(std::fabs(by) * rate));
        if (by > 0.0)
            p.drop_frames = frames;
        else
            p.silence_frames = frames;
        late_smoothed = 0.0;
        tempo = 1.0f;
    };
    if (pending) {
        pending = false;
        step(late);
        settling = settle_plans;
        last_late = 0.0;
        return p;
    }
    if (settling > 0) {
        --settling;
        const bool agree = std::fabs(late) > settle_s && std::fabs(last_late) > settle_s && (late > 0.0) == (last_late > 0.0);
        last_late = late;
        const bool placed_by_take_ups = shown_offsets.size() >= least_shown_readings;
        if (agree && !(placed_by_take_ups && delay_readings >= learnt_delay_readings)) {
            step(late);
            last_late = 0.0;
            return p;
        }
    }
    late_smoothed += late_smoothing * (late - late_smoothed);
    // Stepped by the reading itself, once the smoothed ones agree: one odd
    // reading never steps.
    const double step_s = step_periods * period;
    if (std::fabs(late_smoothed) > step_s && std::fabs(late) > step_s && (late > 0.0) == (late_smoothed > 0.0)) {
        step(late);
        return p;
    }
    if (late_smoothed > tempo_from_s)
        tempo = tempo_faster;
    else if (late_smoothed < -tempo_from_s)
        tempo = tempo_slower;
    else if (std::fabs(late_smoothed) < tempo_until_s)
        tempo = 1.0f;
    p.tempo = tempo;
    return p;
}
