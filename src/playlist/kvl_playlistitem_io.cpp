/*
 * Keeps one line of event text and plays it into the input layer when the row fires. The same text
 * is what the file stores and the panel edits, and it is not checked here on either way in.
 */
#include "playlist/kvl_playlistitem_io.h"

#include <imgui.h>

#include "io/kvl_iobase.h"
#include "widgets/kvl_imgui_helpers.h"

const kvl_playlistitem_shape kvl_playlistitem_io::shape_row{
    kvl_plitem_io, "IO Command", "This Item will Issue an IO Command", true, load_error_text, true, true};

kvl_playlistitem_io::kvl_playlistitem_io(kvl_playlistcontainer* c, wxPoint cell)
    : kvl_playlistitem_shaped(c, cell, shape_row)
{
}

kvl_playlistitem_io::~kvl_playlistitem_io() = default;

void kvl_playlistitem_io::action()
{
    if (!IOCommand.empty())
        kvl_iobase::simulate_event(IOCommand);
}

void kvl_playlistitem_io::write_attributes(TiXmlElement& e)
{
    write_text_attribute(e, "IOCommand", IOCommand);
}

void kvl_playlistitem_io::read_attributes(const TiXmlElement& e)
{
    read_text_attribute(e, "IOCommand", IOCommand);
}

void kvl_playlistitem_io::render_fields(imgui_panel_scope& scope)
{
    // The field grows with the text, so that Enter never stores a cut command.
    wxString text = IOCommand;
    // Typing goes into the local copy and reaches IOCommand only on Enter, so a row that fires
    // during an edit still sends the last confirmed command.
    if (ImGui::InputTextResizable("##i", text, ImGuiInputTextFlags_EnterReturnsTrue)) {
        IOCommand = text;
        scope.update_values(&t_playlistitem_io_data::IOCommand, text);
    }
    ImGui::SameLine();
    ImGui_ImplKVL_ShowHelpMarker(wxGetTranslation(help_text).utf8_string().c_str());
}
