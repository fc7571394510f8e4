/*
 * Compares a stored date with the timer clock and lets the switch decide which side of it counts.
 * The base class calls holds_at when the row fires and arms the jump itself. Edits come in through
 * the panel, whose date button runs a dialog that can outlive the cell, so that path works on weak
 * handles. Undo states bundle the date with the switch and jump settings, and loading starts the
 * history afresh.
 */
#include "playlist/kvl_playlistitem_cond_date.h"

#include <imgui.h>

#include <climits>
#include <exception>
#include <memory>
#include <set>
#include <string>

#include <wx/intl.h>

#include "dialogs/kvl_getdateortimefromuser.h"
#include "playlist/imgui_panel_scope.h"
#include "playlist/kvl_playlistcontainer.h"
#include "utils/kvl_clockseam.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_log.h"
#include "utils/kvl_xml.h"
#include "widgets/kvl_widgetregistry.h"

const kvl_playlistitem_shape kvl_playlistitem_cond_date::shape_row{
    kvl_plitem_cond_date,
    "Date Condition",
    "This Item will Evaluate a Date-based Condition and Eventually Trigger a Jump in the Playlist Sequence",
    true,
    load_error_text,
    true,
    true};

kvl_playlistitem_cond_date::kvl_playlistitem_cond_date(kvl_playlistcontainer* c, wxPoint cell)
    : kvl_playlistitem_described<kvl_playlistitem_cond_base>(shape_row, c, cell)
{
    const int64_t now = kvl_clockseam::now_ms();
    // A new cell starts at the current time, rounded down to whole seconds.
    CondDateToken = wxDateTime(wxLongLong((now / 1000 - (now % 1000 < 0 ? 1 : 0)) * 1000));
    // Taken after the date is set, so the first stored state already contains it.
    store_undo_checkpoint(kvl_undo_store_always_unregistered);
}

kvl_playlistitem_cond_date::~kvl_playlistitem_cond_date() = default;

bool kvl_playlistitem_cond_date::holds_at(int64_t clock_ms) const
{
    // No date, no answer: an unset date must not flip a "Before" cell into
    // one that never jumps and an "After" one into one that always does.
    if (!CondDateToken.IsValid())
        return false;
    // wxDateTime counts milliseconds since 1970 UTC, the same unit as the clock, so the two
    // compare directly.
    const int64_t date_ms = CondDateToken.GetValue().GetValue();
    // Both comparisons are strict: with the date at 5000, a clock of 5000 satisfies neither
    // switch, 6000 satisfies After and 4000 satisfies Before.
    if (is_after() && date_ms < clock_ms)
        return true;
    if (is_before() && clock_ms < date_ms)
        return true;
    return false;
}

void kvl_playlistitem_cond_date::post_edit_base_item()
{
    store_undo_checkpoint(kvl_undo_store_unless_locked);
}

t_playlistitem_cond_date_undoable_state kvl_playlistitem_cond_date::get_state()
{
    // The two conversions copy only the settings parts of this cell, not the widget around them.
    return t_playlistitem_cond_date_undoable_state{common_state(), CondDateToken,
                                                   t_playlistitem_advance_base_data(*this),
                                                   t_playlistitem_cond_base_data(*this)};
}

void kvl_playlistitem_cond_date::put_state(t_playlistitem_cond_date_undoable_state state)
{
    CondDateToken = state.CondDateToken;
    static_cast<t_playlistitem_cond_base_data&>(*this) = state.cond;
    static_cast<t_playlistitem_advance_base_data&>(*this) = state.jump;
    put_common_state(state.common);
    // Undo and redo also make the cell the active one, so the restored cell is where the selection
    // ends up.
    if (container)
        container->set_active_item(kvl_wptr<kvl_playlistitem>(this));
}

// The result tells whether the cell still exists, not whether a date was chosen: cancelling
// returns true.
bool kvl_playlistitem_cond_date::open_date_dialog(kvl_wptr<kvl_playlistitem_cond_date> cell)
{
    if (!cell)
        return false;
    kvl_playlistcontainer* list = cell->container;
    // Frames go on while the dialog is open and may change the selection or
    // remove cells: take handles now and look at them again afterwards.
    std::set<kvl_wptr<kvl_playlistitem>> selected;
    if (list)
        selected = list->selected_items;
    int answer = wxID_CANCEL;
    wxDateTime picked;
    {
        // The deleter calls Destroy, wxWidgets' way to dispose of a dialog, and runs on every way
        // out of this block, exceptions included.
        std::unique_ptr<kvl_getdateortimefromuser, void (*)(kvl_getdateortimefromuser*)> dialog(
            new kvl_getdateortimefromuser(kvl_get_main_frame_as_window_ptr(), wxID_ANY,
                                          wxGetTranslation("Enter date")),
            [](kvl_getdateortimefromuser* d) { d->Destroy(); });
        if (cell->CondDateToken.IsValid())
            dialog->date_picker->SetValue(cell->CondDateToken);
        dialog->time_text->Enable(false);
        answer = dialog->run();
        picked = dialog->date_picker->GetValue();
    }
    // The handle is tested again before any member is touched, since the cell may have gone while
    // the dialog ran.
    if (!cell)
        return false;
    if (answer != wxID_OK || !picked.IsValid())
        return true;
    // Set separately because this cell need not be part of the selection.
    cell->CondDateToken = picked;
    for (const kvl_wptr<kvl_playlistitem>& h : selected)
        if (auto* date = dynamic_cast<kvl_playlistitem_cond_date*>(h.get()))
            date->CondDateToken = picked;
    // A second pass, after all dates are in place, notifies every surviving selected cell,
    // whatever its kind.
    for (const kvl_wptr<kvl_playlistitem>& h : selected)
        if (kvl_playlistitem* other = h.get())
            other->on_update_member_variables();
    // The date came from a dialog and not from an ImGui field, so the edit is flagged by hand.
    imgui_panel_scope::set_some_edit_flag();
    return true;
}

void kvl_playlistitem_cond_date::render_in_panel()
{
    imgui_panel_scope scope(container);
    render_explain();
    const float w = scope.four_column_width();
    ImGui::PushItemWidth(w);
    render_switch_control(scope, w);
    ImGui::SameLine();
    const wxString shown = CondDateToken.IsValid() ? CondDateToken.Format("%x") : wxString();
    // ImGui hides what follows the double hash but uses the label for the button's identity, so an
    // unset date still gives a usable button with no text.
    const std::string label = shown.utf8_string() + "##date";
    if (ImGui::Button(label.c_str(), ImVec2(w, 0))) {
        if (!open_date_dialog(kvl_wptr<kvl_playlistitem_cond_date>(this)))
            return; // the cell is gone; the scope closes the window
    }
    render_jump_controls_in_line(scope, w);
    ImGui::PopItemWidth();
    store_panel_edit(scope);
}

void kvl_playlistitem_cond_date::save(TiXmlElement& parent)
{
    // InsertEndChild stores a copy, so the element must be complete before it is inserted.
    TiXmlElement e(element_name);
    txml(e) << tf("CondDateToken", CondDateToken);
    kvl_playlistitem_cond_base::save(e);
    parent.InsertEndChild(e);
}

void kvl_playlistitem_cond_date::load(TiXmlElement& e, long load_offset)
{
    read_reporting(load_error_text, [&] {
        // The date is read first, so it is kept if reading the switch or jump settings fails.
        txml(e) >> tf("CondDateToken", CondDateToken);
        kvl_playlistitem_cond_base::load(e, load_offset);
    });
    // Placed after the guarded read, so a cell left without a date is reported even when that read
    // failed.
    if (!CondDateToken.IsValid())
        KVL_ERROR((wxString(unset_date_text) + place_text()).utf8_string().c_str());
    // Comes last, so the new history begins with the loaded settings and undo cannot return to
    // those from before the load.
    restart_history();
}
