/*
 * Computes a value that changes with the widgets' shared frame clock, from a start value, a
 * duration and an amount. Each charge works out the end time and the final value in advance and
 * counts how often the same movement was asked for in a row. Evaluation then derives the value
 * from the elapsed share of the duration, until the end time is reached, when it returns the
 * stored final value and goes idle. Both ways of stopping only move the end time to the present,
 * so a stop takes effect at the next evaluation.
 */
#include "widgets/kvl_valuegenerator.h"

#include "widgets/kvl_widget.h"

#include <wx/translation.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace {

// Straight through the catalogue when there is one. This runs during static
// initialisation, so it avoids wxGetTranslation's cache of untranslated texts.
wxString translated(const char* text)
{
    const wxString s = wxString::FromUTF8(text);
    if (wxTranslations* t = wxTranslations::Get())
        if (const wxString* found = t->GetTranslatedString(s))
            return *found;
    return s;
}

double frac(double x)
{
    return x - std::floor(x);
}

// Triangle wave: up on even whole parts of p, down on odd ones.
double tri(double p)
{
    // For example p = 0.25 lies on a rising part and gives 0.25, while p = 1.25 lies on a falling
    // one and gives 1 - 0.25 = 0.75.
    const double f = p - std::floor(p);
    const bool even = std::fmod(std::trunc(p), 2.0) == 0.0;
    return even ? f : 1.0 - f;
}

double random01()
{
    return std::rand() / 2147483647.0;
}

bool same(double a, double b)
{
    return std::fabs(a - b) < DBL_EPSILON;
}

} // namespace

const wxString behaviournames[kvl_behaviour_count] = {
    translated(wxTRANSLATE("do nothing")),
    translated(wxTRANSLATE("pass value")),
    translated(wxTRANSLATE("pass opposite value")),
    translated(wxTRANSLATE("go to")),
    translated(wxTRANSLATE("(reserved)")),
    translated(wxTRANSLATE("(reserved)")),
    translated(wxTRANSLATE("go for and stop")),
    translated(wxTRANSLATE("go for and loop")),
    translated(wxTRANSLATE("go for and bounce")),
    translated(wxTRANSLATE("go to jittering")),
    translated(wxTRANSLATE("randomly move")),
    translated(wxTRANSLATE("pass double precision(eg. DMX 16 Bit)")),
    translated(wxTRANSLATE("trigger a button on press")),
    translated(wxTRANSLATE("trigger a button on release")),
};

void kvl_valuegenerator::charge(double st, double sv, double pv, double d, double a, ::behaviour b)
{
    start_value = sv;
    start_time = st;
    pass_value = pv;
    amount = a;
    duration = d;

    // The start value is not compared: a repeat with a different one still continues the old
    // series, and phase_base keeps the start of its first charge.
    if (same(duration, last_duration) && same(amount, last_amount)) {
        ++repeat_count;
    } else {
        last_duration = duration;
        phase_base = start_value;
        last_amount = amount;
        repeat_count = 1;
    }

    behaviour = b;
    end_time = start_time + duration;

    const double n = repeat_count;
    switch (b) {
    case vg_do_nothing:
        final_value = start_value;
        break;
    case vg_pass_value:
    case vg_randomly_move:
    case vg_pass_double_precision:
        final_value = pass_value;
        break;
    case vg_pass_opposite_value:
        final_value = 1.0 - pass_value;
        break;
    case vg_go_to:
    case vg_reserved_4:
    case vg_reserved_5:
    case vg_go_to_jittering:
    case vg_trigger_button_on_press:
    case vg_trigger_button_on_release:
        final_value = amount;
        break;
    case vg_go_for_and_stop:
        final_value = std::clamp(start_value + amount, 0.0, 1.0);
        break;
    case vg_go_for_and_loop:
        // Only the fraction is kept: start 0.75 plus amount 0.5 is 1.25 and ends at 0.25.
        final_value = frac(start_value + amount);
        break;
    case vg_go_for_and_bounce:
        // With phase_base 0.25 and amount 0.5, the first charge ends at tri(0.75) = 0.75, and the
        // second at tri(1.25) = 0.75, having touched 1 on the way.
        final_value = tri(amount * n + phase_base);
        break;
    default:
        break; // unknown behaviours keep the previous final value
    }
}

double kvl_valuegenerator::evaluate()
{
    // The stop methods set end_time from this same counter, so this comparison has to include
    // equality for a stop to work within the same tick.
    if (static_cast<double>(kvl_widget::millis.load(std::memory_order_relaxed)) >= end_time) {
        behaviour = vg_do_nothing;
        return final_value;
    }

    // A zero duration that has not started yet (start time ahead of the clock)
    // stands at its start rather than dividing by zero.
    const double t = duration != 0.0 ? (kvl_widget::millis_double - start_time) / duration : 0.0;
    const double k = t * amount;
    const double n = repeat_count;
    switch (behaviour) {
    case vg_pass_value:
    case vg_pass_opposite_value:
        // The start value holds for the whole duration; the passed value appears in one jump at
        // the end.
        return start_value;
    case vg_go_to:
        return start_value + (final_value - start_value) * t;
    case vg_go_for_and_stop:
        return std::clamp(start_value + k, 0.0, 1.0);
    case vg_go_for_and_loop:
        return frac(start_value + k);
    case vg_go_for_and_bounce:
        // The n - 1 finished charges are added as whole amounts, so a repeat starts at the phase
        // where the one before it ended.
        return tri(phase_base + k + amount * (n - 1));
    case vg_go_to_jittering:
        // The noise lies on top of the straight path and may overshoot the target by up to 0.1,
        // but the end value is the exact target.
        return start_value + (final_value - start_value) * t + random01() * 0.1;
    case vg_randomly_move:
        return random01();
    default:
        return 0.0;
    }
}

void kvl_valuegenerator::stop_and_jump_to_targetvalue()
{
    end_time = static_cast<double>(kvl_widget::millis.load(std::memory_order_relaxed));
}

void kvl_valuegenerator::stop_and_stay_at_currentvalue()
{
    // Read before end_time moves: afterwards evaluate() would return the old target instead of the
    // current value.
    const double now = evaluate();
    end_time = static_cast<double>(kvl_widget::millis.load(std::memory_order_relaxed));
    final_value = now;
}
