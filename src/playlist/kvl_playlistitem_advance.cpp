/*
 * Runs a cell that waits a set delay and then jumps. action hands FadeTargetTime to the base's
 * request_advance_in_ms, which records the due time and registers the condition. The countdown and
 * the progress bar read that shared state, where time_action_issued above 0 means a wait is
 * running. Panel edits, undo steps and XML handle the delay here and leave the jump settings to
 * the base.
 */
#include "playlist/kvl_playlistitem_advance.h"

#include <imgui.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>

#include <wx/intl.h>

#include "playlist/imgui_panel_scope.h"
#include "playlist/kvl_playlistcontainer.h"
#include "utils/kvl_log.h"
#include "widgets/kvl_widgetregistry.h"

const kvl_playlistitem_shape kvl_playlistitem_advance::shape_row{
    kvl_plitem_advance,
    "Auto Step",
    "This Item will Trigger a Jump Forward or Backward after a Specified Time",
    true,
    load_error_text,
    true,
    true};

kvl_playlistitem_advance::kvl_playlistitem_advance(kvl_playlistcontainer* c, wxPoint cell)
    : kvl_playlistitem_described<kvl_playlistitem_advance_base>(shape_row, c, cell)
{
    FadeTargetTime = 1000;
    // The first history entry, so that an undo after the first edit has the fresh cell's values to
    // return to.
    store_undo_checkpoint(kvl_undo_store_always_unregistered);
}

kvl_playlistitem_advance::~kvl_playlistitem_advance() = default;

void kvl_playlistitem_advance::action()
{
    request_advance_in_ms(int(std::clamp<int64_t>(FadeTargetTime, INT_MIN, INT_MAX)));
}

void kvl_playlistitem_advance::pause(unsigned char paused)
{
    if (paused) {
        // Only a waiting cell pauses; one already paused stays as it is, so
        // a second pause cannot start the wait and resume the playlist.
        if (has_conditional_callbacks()) {
            clear_conditional_callbacks();
            paused_during_action = true;
        }
        return;
    }
    if (paused_during_action) {
        paused_during_action = false;
        action();
    }
}

long kvl_playlistitem_advance::get_item_action_duration()
{
    // A running wait counts down to the due time fixed at firing, so a later warp change does not
    // alter it. Idle, 1000 ms at warp 2 gives 500.
    if (time_action_issued > 0)
        return long(std::trunc(advance_due_ms - double(int64_t(millis))));
    return long(std::trunc(double(FadeTargetTime) / warp_factor()));
}

double kvl_playlistitem_advance::progress_fraction() const
{
    if (time_action_issued <= 0)
        return 0;
    // Issued at 10000 with a 1000 ms delay and warp 2, a clock of 10250 gives 250 / 500 = 0.5. It
    // can pass 1, which the bar caps.
    return time_passed_since_action_issued_millis() / (double(FadeTargetTime) / warp_factor());
}

void kvl_playlistitem_advance::render_progressbar(double const& height)
{
    if (time_action_issued <= 0)
        return;
    const float fraction = float(progress_fraction());
    // Written negated so that NaN, as from 0 / 0 with a zero delay, also draws nothing.
    if (!(fraction > 0))
        return;
    glColor4f(progress_colour.r, progress_colour.g, progress_colour.b, progress_colour.a);
    BBOX bar(0, 0, float(std::min(1.0f, fraction) * (extents.x2 - extents.x1)), float(height));
    bar.do_gl_rect();
}

void kvl_playlistitem_advance::post_edit_base_item()
{
    store_undo_checkpoint(kvl_undo_store_unless_locked);
}

t_playlistitem_advance_undoable_state kvl_playlistitem_advance::get_state()
{
    return t_playlistitem_advance_undoable_state{common_state(), FadeTargetTime,
                                                 t_playlistitem_advance_base_data(*this)};
}

void kvl_playlistitem_advance::put_state(t_playlistitem_advance_undoable_state state)
{
    put_common_state(state.common);
    FadeTargetTime = state.FadeTargetTime;
    static_cast<t_playlistitem_advance_base_data&>(*this) = state.jump;
    if (container)
        container->set_active_item(kvl_wptr<kvl_playlistitem>(this));
}

void kvl_playlistitem_advance::render_in_panel()
{
    imgui_panel_scope scope(container);
    render_explain();
    const float w = scope.four_column_width();
    ImGui::PushItemWidth(w);
    ImGui::TextUnformatted(wxGetTranslation("After").utf8_string().c_str());
    ImGui::SameLine();
    long delay = long(FadeTargetTime);
    if (ImGui::DragTime(delay_units, "static_label", &delay, 250, 0, int(max_delay_ms), "%d")) {
        FadeTargetTime = std::clamp<int64_t>(delay, 0, max_delay_ms);
        scope.update_values(&t_playlistitem_advance_data::FadeTargetTime, FadeTargetTime);
    }
    render_jump_controls_in_line(scope, w);
    ImGui::PopItemWidth();
    // Comes after both the delay and the jump controls, so the checkpoint holds what this frame
    // changed.
    store_panel_edit(scope);
}

void kvl_playlistitem_advance::save(TiXmlElement& parent)
{
    TiXmlElement e(element_name);
    e.SetAttribute("FadeTargetTime", int(std::clamp<int64_t>(FadeTargetTime, INT_MIN, INT_MAX)));
    kvl_playlistitem_advance_base::save(e);
    // InsertEndChild copies e, so the base must have added its attributes by now.
    parent.InsertEndChild(e);
}

void kvl_playlistitem_advance::load(TiXmlElement& e, long load_offset)
{
    read_reporting(load_error_text, [&] {
        read_whole_int(e, "FadeTargetTime", FadeTargetTime, INT_MIN, INT_MAX);
        kvl_playlistitem_advance_base::load(e, load_offset);
    });
    // Reached even after a fault, because read_reporting lets no exception out.
    restart_history();
}
