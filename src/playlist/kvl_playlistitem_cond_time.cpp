/*
 * Decides whether a moment of the timer clock lies before or after a time of day, and edits and
 * stores that time. holds_at clamps the stored span, instant_on_day_of turns it into an instant on
 * the clock's local day, and the two instants are compared. The helpers above work in whole
 * seconds and look up UTC offsets, so that days with a clock change come out right. The panel, the
 * file form and the undo state all go through CondTimeToken.
 */
#include "playlist/kvl_playlistitem_cond_time.h"

#include <imgui.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <string>

#include <wx/intl.h>

#include "playlist/imgui_panel_scope.h"
#include "playlist/kvl_playlistcontainer.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "widgets/kvl_imgui_helpers.h"
#include "widgets/kvl_widgetregistry.h"

namespace {
constexpr int64_t ms_per_s = 1000;

// Rounds towards minus infinity, where plain division rounds towards zero. With a = -1500 and b =
// 1000 the quotient is -1 with a remainder and differing signs, so the result is -2. Instants
// before 1970 and negative spans rely on this. b must not be 0.
int64_t floor_div(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Seconds east of UTC in force at the instant.
int64_t offset_at(int64_t t_s)
{
    const time_t t = time_t(t_s);
    struct tm local {};
    localtime_r(&t, &local);
    return local.tm_gmtoff;
}

// The first instant (seconds) with an offset other than that of lo, in
// (lo, hi]; the offsets at lo and hi differ.
int64_t transition_between(int64_t lo, int64_t hi)
{
    const int64_t before = offset_at(lo);
    // Bisection: lo keeps the old offset and hi a different one until they are one second apart,
    // so hi is the first second of the new offset. Over the four days its caller passes this takes
    // at most 19 rounds.
    while (hi - lo > 1) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (offset_at(mid) == before)
            lo = mid;
        else
            hi = mid;
    }
    return hi;
}
} // namespace

const kvl_playlistitem_shape kvl_playlistitem_cond_time::shape_row{
    kvl_plitem_cond_time,
    "Time Condition",
    "This Item will Evaluate a Time-based Condition and Eventually Trigger a Jump in the Playlist Sequence",
    true,
    load_error_text,
    true,
    true};

kvl_playlistitem_cond_time::kvl_playlistitem_cond_time(kvl_playlistcontainer* c, wxPoint cell)
    : kvl_playlistitem_described<kvl_playlistitem_cond_base>(shape_row, c, cell)
{
    // Replaces the 0 of the data struct, so a new cell starts at 23:59:59. It comes before the
    // checkpoint so that the default is already in place there.
    CondTimeToken = wxTimeSpan::Milliseconds(default_time_ms);
    store_undo_checkpoint(kvl_undo_store_always_unregistered);
}

kvl_playlistitem_cond_time::~kvl_playlistitem_cond_time() = default;

int64_t kvl_playlistitem_cond_time::instant_on_day_of(int64_t clock_ms, int64_t span_ms)
{
    // localtime_r need not read the time zone setting by itself, so it is loaded here before the
    // first conversion.
    tzset();
    // Floored, so that a clock of -1 ms belongs to second -1. Rounding to 0 could move it into the
    // next local day.
    const int64_t clock_s = floor_div(clock_ms, ms_per_s);
    const time_t t = time_t(clock_s);
    struct tm local {};
    localtime_r(&t, &local);
    // Only the date is copied. The zeroed clock fields make this 00:00:00 of the local date, which
    // timegm then reads as if it were UTC.
    struct tm midnight {};
    midnight.tm_year = local.tm_year;
    midnight.tm_mon = local.tm_mon;
    midnight.tm_mday = local.tm_mday;
    // The wall reading wanted, counted like an instant in UTC.
    const int64_t wall_ms = int64_t(timegm(&midnight)) * ms_per_s + span_ms;
    const int64_t wall_s = floor_div(wall_ms, ms_per_s);
    // Offsets stay within a day either way, and clock changes lie months
    // apart: at most one of them falls between these two.
    const int64_t lo = wall_s - 2 * 86400;
    // wall_s differs from the real instant by the local offset, less than two days, so the window
    // from lo to hi is sure to contain the instant.
    const int64_t hi = wall_s + 2 * 86400;
    const int64_t off_lo = offset_at(lo);
    const int64_t off_hi = offset_at(hi);
    // No change in the window: one offset converts the reading. At two hours east, 7,200,000 ms
    // are taken off.
    if (off_lo == off_hi)
        return wall_ms - off_lo * ms_per_s;
    // Example with a change at 01:00 UTC and a wanted reading of 02:30. In spring, from +1 h to +2
    // h, the old offset gives 01:30 UTC, too late, and the new one 00:30 UTC, too early, so the
    // change itself is returned. In autumn, from +2 h to +1 h, the old offset gives 00:30 UTC,
    // which precedes the change and is returned.
    const int64_t change_ms = transition_between(lo, hi) * ms_per_s;
    const int64_t before_change = wall_ms - off_lo * ms_per_s;
    if (before_change < change_ms)
        return before_change; // reached before the change (the first pass of a repeated hour)
    const int64_t after_change = wall_ms - off_hi * ms_per_s;
    return after_change > change_ms ? after_change : change_ms; // a gap: its end
}

bool kvl_playlistitem_cond_time::holds_at(int64_t clock_ms) const
{
    // Beyond a few days the answer no longer changes; the clamp keeps the
    // wall-clock arithmetic in range for any stored span.
    constexpr int64_t limit_ms = 400LL * 86400 * 1000;
    const int64_t span = std::clamp<int64_t>(CondTimeToken.GetMilliseconds().GetValue(), -limit_ms, limit_ms);
    const int64_t t = instant_on_day_of(clock_ms, span);
    // Both comparisons are strict: in the very millisecond of t neither direction holds.
    if (is_after() && t < clock_ms)
        return true;
    if (is_before() && clock_ms < t)
        return true;
    return false;
}

void kvl_playlistitem_cond_time::post_edit_base_item()
{
    store_undo_checkpoint(kvl_undo_store_unless_locked);
}

t_playlistitem_cond_time_undoable_state kvl_playlistitem_cond_time::get_state()
{
    // Passing *this to the two data structs copies just those base parts of the cell. A field
    // added to either is therefore carried by the undo state without a change here.
    return t_playlistitem_cond_time_undoable_state{common_state(), CondTimeToken,
                                                   t_playlistitem_advance_base_data(*this),
                                                   t_playlistitem_cond_base_data(*this)};
}

void kvl_playlistitem_cond_time::put_state(t_playlistitem_cond_time_undoable_state state)
{
    CondTimeToken = state.CondTimeToken;
    // The casts pick one data base each, so the assignments leave the rest of the cell alone. All
    // values are back before the container is told to make this cell the active one.
    static_cast<t_playlistitem_cond_base_data&>(*this) = state.cond;
    static_cast<t_playlistitem_advance_base_data&>(*this) = state.jump;
    put_common_state(state.common);
    if (container)
        container->set_active_item(kvl_wptr<kvl_playlistitem>(this));
}

void kvl_playlistitem_cond_time::render_in_panel()
{
    imgui_panel_scope scope(container);
    render_explain();
    const float w = scope.four_column_width();
    ImGui::PushItemWidth(w);
    ImGui::Columns(4, "triggerColumns", false);
    render_switch_control(scope, w);
    ImGui::NextColumn();

    ImGui::PushItemWidth(20 * gcs());
    const int64_t ms = CondTimeToken.GetMilliseconds().GetValue();
    // Splits the span for the three fields: 86,399,000 ms gives 23, 59 and 59. Hours are not
    // wrapped at 24, so a longer span from a file shows its full hour count.
    long hours = long((ms / 60000) / 60);
    long minutes = long((ms / 60000) % 60);
    long seconds = long((ms / 1000) % 60);
    const float x = 1.55f * w;
    bool changed = false;
    ImGui::SetCursorPosX(x - 32);
    changed |= ImGui::DragInt(":##1", &hours, 1, 0, 23, hours < 10 ? "0%d" : "%d");
    ImGui::SameLine();
    ImGui::SetCursorPosX(x);
    changed |= ImGui::DragInt(":##2", &minutes, 1, 0, 59, minutes < 10 ? "0%d" : "%d");
    ImGui::SameLine();
    ImGui::SetCursorPosX(x + 32);
    changed |= ImGui::DragInt("##a", &seconds, 1, 0, 59, seconds < 10 ? "0%d" : "%d");
    ImGui::PopItemWidth();
    if (changed) {
        // Any edit rebuilds the span from all three fields: 1, 2 and 3 give 3,723,000 ms. A part
        // below one second is lost then, while an untouched panel leaves the span as it was.
        CondTimeToken = wxTimeSpan::Milliseconds(((int64_t(hours) * 60 + minutes) * 60 + seconds) * 1000);
        scope.update_values(&t_playlistitem_cond_time_data::CondTimeToken, CondTimeToken);
    }
    ImGui::NextColumn();
    render_jump_direction_control(scope, w);
    ImGui::NextColumn();
    render_jump_target_control(scope, w);
    ImGui::Columns(1);
    ImGui::PopItemWidth();
    store_panel_edit(scope);
}

void kvl_playlistitem_cond_time::save(TiXmlElement& parent)
{
    TiXmlElement e(element_name);
    const int64_t ms = CondTimeToken.GetMilliseconds().GetValue();
    // The file holds whole seconds, so 86,399,000 ms is written as 86399 and a fraction of a
    // second is dropped.
    e.SetAttribute("CondTimeToken", std::to_string(ms / 1000).c_str());
    // The base class writes into the same element, and must do so before InsertEndChild, which
    // puts a copy of e into the parent.
    kvl_playlistitem_cond_base::save(e);
    parent.InsertEndChild(e);
}

void kvl_playlistitem_cond_time::load(TiXmlElement& e, long load_offset)
{
    read_reporting(load_error_text, [&] {
        if (const char* text = e.Attribute("CondTimeToken")) {
            char* end = nullptr;
            // strtoll reports overflow through errno but never resets it, so an older error would
            // otherwise reject a good number.
            errno = 0;
            const long long n = std::strtoll(text, &end, 10);
            // Takes the text only if it is one complete number: "90" becomes 90,000 ms, while an
            // empty text or "12x" leaves the present time in place. The range test comes before
            // the multiplication by 1000, which could overflow without it.
            if (errno == 0 && end != text && *end == '\0' && n <= max_span_s && n >= -max_span_s)
                CondTimeToken = wxTimeSpan::Milliseconds(wxLongLong(n * 1000));
        }
        kvl_playlistitem_cond_base::load(e, load_offset);
    });
    restart_history();
}
