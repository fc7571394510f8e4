/*
 * Works out where a clip's play head goes next. advance() reads controls, clock and media through
 * the host, holds the old position between the key points, turns the elapsed time into a step and
 * lets the mode choose the new place. The answer is left in result_position; changed control
 * values, a new wrap and the speed report go back to the host. last_mode and saved_speed_value
 * carry over from step to step, so the calls must come in frame order.
 */
#include "show/kvl_calcframe.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "show/kvl_calcframe_host.h"
#include "utils/kvl_log.h"

namespace {

constexpr double kStandstill = 0.5; // the "Speed" control's value for speed 0
constexpr double kModeStep = 0.16666666666666666;
constexpr double kSpeedDecimals = 10000.0;
constexpr double kSpeedDecimalStep = 0.0001;
constexpr double kWrapShare = 0.1; // of the loop, by which a wrap is told apart
constexpr double kRandomTop = 4294967295.0;

const char* const kDebugComponent = "kvl_calcframe";

} // namespace

kvl_calcframe::kvl_calcframe()
{
    // The list is shared by all calculators, so the first one fills it. A search for "stop" finds
    // index 0, not the top end's 6.
    if (modename.IsEmpty()) {
        for (const char* name : {"stop", "loop", "oneshot", "bounce", "jitter", "random", "stop"})
            modename.Add(name);
    }
}

int32_t kvl_calcframe::mode_index(double mode_value)
{
    if (!std::isfinite(mode_value))
        return mode_stop;
    // Rounds to the nearest mode: 0.3 gives 1.8 and so 2, the one-shot.
    const long f = std::lround(static_cast<float>(mode_value) * 6.0f);
    return static_cast<int32_t>(std::clamp<long>(f, mode_stop, mode_top_stop));
}

double kvl_calcframe::speed_from_value(double speed_value)
{
    if (!std::isfinite(speed_value))
        return 0;
    const double speed = static_cast<double>(static_cast<float>(speed_value) * 10.0f - 5.0f);
    return std::floor(speed * kSpeedDecimals) * kSpeedDecimalStep;
}

double kvl_calcframe::random_unit()
{
    return static_cast<double>(random_source()) / kRandomTop;
}

void kvl_calcframe::advance()
{
    kvl_calcframe_host* const c = clip;
    if (!c || !c->calc_has_media())
        return;

    // A medium without frames or with a frame duration of 0 or less gives no
    // step: playing it must not turn the position into infinity or NaN.
    const double n = static_cast<double>(c->calc_framecount());
    const double d = static_cast<double>(c->calc_frameduration());
    const bool frames_usable = n > 0 && std::isfinite(d) && d > 0;
    const double speed = speed_from_value(c->calc_speed_value());
    const double kin = static_cast<double>(static_cast<float>(c->calc_keyin_value()));
    const double kout = static_cast<double>(static_cast<float>(c->calc_keyout_value()));
    const double stop_point = n > 0 ? std::max(0.0, kout - oneshot_end_frames / n) : std::max(0.0, kout);

    double p = c->calc_position();
    if (!std::isfinite(p))
        p = kin;
    if (p > kout)
        p = kout;
    else
        p = std::max(kin, p);

    const int32_t f = mode_index(c->calc_mode_value());

    // The first step only takes note of mode and speed. Later, entering stop saves the speed value
    // and parks the control; any other change puts the saved value back. This step still moves by
    // the speed read above.
    if (last_mode == mode_top_stop) {
        last_mode = f;
        saved_speed_value = static_cast<float>(c->calc_speed_value());
    } else if (f != last_mode) {
        if (f == mode_stop) {
            saved_speed_value = static_cast<float>(c->calc_speed_value());
            c->calc_set_speed_value(static_cast<float>(kStandstill));
        } else {
            c->calc_set_speed_value(saved_speed_value);
        }
        last_mode = f;
    }

    // The clock is read first: the clip may move its last-advance time to now in this call, which
    // makes the difference 0.
    const double now = c->getMyMillisDouble();
    double delta = (now - c->calc_last_advance_millis()) * speed;
    if (delta < 0 && c->calc_media_is_movie()) {
        KVL_DEBUG(kDebugComponent, "+++++++ ----------------------------- framediff below zero: %f %f %f",
                  delta, now, c->calc_last_advance_millis());
        delta = 0;
    }

    double step = frames_usable ? (delta / d) * (1.0 / n) : 0.0;
    if (!std::isfinite(step))
        step = 0;

    const double range = kout - kin;
    // With key points 0.2 and 0.8, position 0.79 and step 0.02, this is 1.21 modulo 0.6 = 0.01, so
    // the loop goes on at 0.21.
    const double u = range > 0 ? std::fmod((range - kin) + p + step, range) : 0.0;
    double v = u;
    // A step that lands exactly on a key point counts as the end of the range, not its start.
    if (std::fabs(u) < DBL_EPSILON && p - kin > 0)
        v = range;
    const double looped = kin + v;

    bool wrapped = c->calc_has_wrapped();
    const bool was_wrapped = wrapped;
    // A wrap shows as a gap of about one whole range between the unwrapped and the looped place;
    // rounding stays far below the tenth asked for here.
    if (!wrapped) {
        const double straight = p - kin + step;
        if (speed > 0 && straight - v > kWrapShare * range)
            wrapped = true;
        else if (speed < 0 && v - straight > kWrapShare * range)
            wrapped = true;
    }

    double position = 0;
    switch (f) {
    case mode_stop:
    case mode_loop:
        position = looped;
        break;
    case mode_oneshot: {
        const double q = p + step;
        position = c->calc_speed_value() == kStandstill ? p : looped;
        const auto stop_here = [&](double at) {
            c->calc_set_speed_before_oneshot(
                static_cast<double>(static_cast<float>(c->calc_speed_value()) * 10.0f - 5.0f));
            c->calc_set_speed_value(static_cast<float>(kStandstill));
            position = at;
        };
        if (c->calc_speed_value() > kStandstill && q >= stop_point)
            stop_here(stop_point);
        if (c->calc_speed_value() < kStandstill && kin >= q)
            stop_here(kin);
        break;
    }
    case mode_bounce: {
        const double q = p + step;
        const auto reverse = [&] {
            c->calc_set_speed_value(1.0f - static_cast<float>(c->calc_speed_value()));
        };
        if (q > kout) {
            reverse();
            position = kout;
        } else if (q < kin) {
            reverse();
            position = kin;
        } else {
            position = looped;
        }
        break;
    }
    case mode_jitter: {
        const double r = random_unit();
        // Ten frames wide and centred: 100 frames give 0.1, so 0.05 either way.
        const double span = n > 0 ? (2.0 * jitter_frames) / n : 0.0;
        position = looped + r * span - span * 0.5;
        break;
    }
    case mode_random:
        position = kin + range * random_unit();
        break;
    default:
        position = 0;
        break;
    }

    const float snapped = static_cast<float>(f * kModeStep);
    if (snapped != static_cast<float>(c->calc_mode_value()))
        c->calc_set_mode_value(snapped);

    if (std::fabs(speed) < DBL_EPSILON)
        c->calc_set_last_advance_millis(c->getMyMillisDouble());

    result_position = std::isfinite(position) ? position : kin;
    c->on_set_speed();
    if (wrapped && !was_wrapped)
        c->calc_raise_wrapped();
}
