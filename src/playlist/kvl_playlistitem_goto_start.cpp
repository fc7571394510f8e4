/*
 * Turns the firing of a row into requests to the playlist: a go to start and, if the cell's flag
 * is set, a play after it. Nothing moves inside action() itself. The flag comes from the file or
 * the panel's checkbox, and both paths store it as 0 or 1.
 */
#include "playlist/kvl_playlistitem_goto_start.h"

#include <imgui.h>

#include <climits>
#include <cstdint>
#include <string>

#include <wx/intl.h>

#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistitem_advance_base.h"
#include "widgets/kvl_imgui_helpers.h"

const kvl_playlistitem_shape kvl_playlistitem_goto_start::shape_row{
    kvl_plitem_goto_start,
    "Go to Start",
    "This Item will Send the Playlist Sequence to the Start Position and Issue a Preload Command",
    true,
    load_error_text,
    true,
    true};

kvl_playlistitem_goto_start::kvl_playlistitem_goto_start(kvl_playlistcontainer* c, wxPoint cell)
    : kvl_playlistitem_shaped(c, cell, shape_row)
{
}

kvl_playlistitem_goto_start::~kvl_playlistitem_goto_start() = default;

void kvl_playlistitem_goto_start::action()
{
    if (!container)
        return;
    // The go to start is requested before the play, since the play is meant to run from the start
    // position.
    container->playlist.schedule_gofirst_event();
    if (IssuePlayCommand)
        container->playlist.schedule_play_event();
}

void kvl_playlistitem_goto_start::write_attributes(TiXmlElement& e)
{
    e.SetAttribute("IssuePlayCommand", IssuePlayCommand ? 1 : 0);
}

void kvl_playlistitem_goto_start::read_attributes(const TiXmlElement& e)
{
    // Any whole number other than 1 is off; other text keeps the flag.
    int64_t flag = 0;
    // The number is compared at its full width: 257 turns the flag off, whereas cut to the flag's
    // 8 bits it would have become 1.
    if (kvl_playlistitem_advance_base::read_whole_int(e, "IssuePlayCommand", flag, INT64_MIN, INT64_MAX))
        IssuePlayCommand = flag == 1 ? 1 : 0;
}

void kvl_playlistitem_goto_start::after_load()
{
    restart_history();
}

void kvl_playlistitem_goto_start::render_fields(imgui_panel_scope& scope)
{
    const std::string label =
        (wxGetTranslation("Issue Play Command") + "##" + wxString::Format("%d", 33)).utf8_string();
    // The checkbox works on a copy, so the member changes only on a click.
    unsigned char flag = IssuePlayCommand;
    if (ImGui::Checkbox(label.c_str(), &flag)) {
        IssuePlayCommand = flag ? 1 : 0;
        scope.update_values(&t_playlistitem_goto_start_data::IssuePlayCommand, IssuePlayCommand);
    }
}
