/*
 * Implements the cell that sends the playlist to its start, with its undo and its file form.
 * action() merely leaves requests with the playlist. The one setting, IssuePlayCommand, is changed
 * by the panel, load() and put_state(), which store it as 0 or 1; get_state() and put_state()
 * exchange it, together with the common cell state, with the undo history.
 */
#include "ui/playlist/kvl_playlistitem_goto_start.h"

#include <imgui.h>

#include <exception>
#include <string>

#include <wx/intl.h>

#include "ui/playlist/imgui_panel_scope.h"
#include "ui/playlist/kvl_playlist.h"
#include "ui/playlist/kvl_playlistcontainer.h"
#include "ui/playlist/kvl_playlistitem_advance_base.h"
#include "utils/kvl_log.h"
#include "widgets/kvl_imgui_helpers.h"
#include "widgets/kvl_widgetregistry.h"

kvl_playlistitem_goto_start::kvl_playlistitem_goto_start(kvl_playlistcontainer* c, wxPoint cell)
    : kvl_playlistitem(c, cell)
{
    IssuePlayCommand = 0;
    item_type = kvl_plitem_goto_start;
    if (mr)
        mr->insert_into_call_before_render_frame(kvl_wptr<kvl_widget>(this));
    check_item_color();
    // A first state, so that undo after the first edit gives the cell back
    // as it was.
    store_undo_checkpoint(kvl_undo_store_always_unregistered);
}

kvl_playlistitem_goto_start::~kvl_playlistitem_goto_start() = default;

void kvl_playlistitem_goto_start::action()
{
    if (!container)
        return;
    // The playlist is reached through the list, so a cell without one does nothing. The go to
    // start is requested ahead of the Go.
    container->playlist.schedule_gofirst_event();
    if (IssuePlayCommand)
        container->playlist.schedule_play_event();
}

void kvl_playlistitem_goto_start::post_edit_base_item()
{
    store_undo_checkpoint(kvl_undo_store_unless_locked);
}

wxString kvl_playlistitem_goto_start::get_playlist_item_tooltip()
{
    return wxGetTranslation("This Item will Send the Playlist Sequence to the Start Position and Issue a Preload Command");
}

wxString kvl_playlistitem_goto_start::get_playlist_item_explain()
{
    return wxGetTranslation("Go to Start");
}

int kvl_playlistitem_goto_start::check_item_color()
{
    cell_color = kvl_playlistitem_configured_colour(kvl_plitem_goto_start);
    return item_type;
}

void kvl_playlistitem_goto_start::set_playlist_item_text()
{
    setText(!cell_text.empty() ? cell_text : wxGetTranslation("Go to Start"));
}

t_playlistitem_goto_start_undoable_state kvl_playlistitem_goto_start::get_state()
{
    return t_playlistitem_goto_start_undoable_state{common_state(), IssuePlayCommand};
}

void kvl_playlistitem_goto_start::put_state(t_playlistitem_goto_start_undoable_state state)
{
    put_common_state(state.common);
    IssuePlayCommand = state.IssuePlayCommand ? 1 : 0;
    // Restoring a state also makes this cell active, and drops the selection if the cell wasn't
    // part of it.
    if (container)
        container->set_active_item(kvl_wptr<kvl_playlistitem>(this));
}

void kvl_playlistitem_goto_start::render_in_panel()
{
    imgui_panel_scope scope(container);
    render_explain();
    // ImGui leaves "##33" out of the visible text but counts it toward the widget's ID.
    const std::string label = (wxGetTranslation("Issue Play Command") + "##" + wxString::Format("%d", 33)).utf8_string();
    unsigned char flag = IssuePlayCommand;
    if (ImGui::Checkbox(label.c_str(), &flag)) {
        IssuePlayCommand = flag ? 1 : 0;
        scope.update_values(&t_playlistitem_goto_start_data::IssuePlayCommand, IssuePlayCommand);
    }
    // should_undo() is asked on every drawing, not just when the checkbox changed; the group stays
    // open until the checkpoint is stored.
    if (scope.should_undo()) {
        undomanager_undo_group_scope group;
        store_undo_checkpoint(kvl_wptr<kvl_widget>(this), kvl_undo_store_unless_locked);
    }
}

void kvl_playlistitem_goto_start::save(TiXmlElement& parent)
{
    TiXmlElement e(element_name);
    e.SetAttribute("IssuePlayCommand", IssuePlayCommand ? 1 : 0);
    kvl_playlistitem::save(e);
    // e must be complete by now, as the parent gets a copy of it.
    parent.InsertEndChild(e);
}

void kvl_playlistitem_goto_start::load(TiXmlElement& e, long load_offset)
{
    try {
        // Any whole number other than 1 is off; other text keeps the flag.
        int64_t flag = 0;
        // The flag is taken before the common part, so it stays as read if
        // kvl_playlistitem::load() throws.
        if (kvl_playlistitem_advance_base::read_whole_int(e, "IssuePlayCommand", flag, INT64_MIN, INT64_MAX))
            IssuePlayCommand = flag == 1 ? 1 : 0;
        kvl_playlistitem::load(e, load_offset);
    } catch (const std::exception& ex) {
        KVL_ERROR(ex.what());
    } catch (...) {
        KVL_ERROR(load_error_text);
    }
    // This runs after a failed load too. Undo can't step back to the cell as it was before
    // loading, and the clearing must precede the new checkpoint, or that would be lost as well.
    history.clear();
    undo_cursor = 0;
    store_undo_checkpoint(kvl_undo_store_always_unregistered);
}
