/*
 * Turns the cell's two integers into one DMX handler call and offers the same two integers for
 * editing, saving and loading. Values are kept as the user counts them, from channel 1 and in
 * whole bytes, and are converted only at firing.
 */
#include "playlist/kvl_playlistitem_send_dmx.h"

#include <string>

#include <imgui.h>

#include "io/kvl_iobase.h"
#include "utils/kvl_xml.h"
#include "widgets/kvl_imgui_helpers.h"

const kvl_playlistitem_shape kvl_playlistitem_send_dmx::shape_row{
    kvl_plitem_send_dmx, "DMX Command", "This Item will send a DMX Value", true, load_error_text, true, true};

kvl_playlistitem_send_dmx::kvl_playlistitem_send_dmx(kvl_playlistcontainer* c, wxPoint cell)
    : kvl_playlistitem_shaped(c, cell, shape_row)
{
}

kvl_playlistitem_send_dmx::~kvl_playlistitem_send_dmx() = default;

void kvl_playlistitem_send_dmx::action()
{
    // The handler checks the value first, then the channel.
    kvl_iobase::send2DMX(double(DMXChannel) - 1.0, double(DMXValue) * byte_step);
}

void kvl_playlistitem_send_dmx::write_attributes(TiXmlElement& e)
{
    txml(e) << tf("DMXChannel", DMXChannel) << tf("DMXValue", DMXValue);
}

void kvl_playlistitem_send_dmx::read_attributes(const TiXmlElement& e)
{
    kvl_playlistitem_shape_read(e, "DMXChannel", DMXChannel);
    kvl_playlistitem_shape_read(e, "DMXValue", DMXValue);
}

void kvl_playlistitem_send_dmx::render_fields(imgui_panel_scope& scope)
{
    ImGui::PushItemWidth(scope.one_column_width());
    // The text after ## is not displayed but counts towards the widget id, which keeps the two
    // fields apart even if their translations match.
    const std::string channel = wxGetTranslation("DMX Channel").utf8_string() + "##73";
    if (ImGui::DragInt(channel.c_str(), &DMXChannel, 1.0f, 1, int(max_channel), "%d"))
        scope.update_values(&t_playlistitem_send_dmx_data::DMXChannel, DMXChannel);
    const std::string value = wxGetTranslation("DMX Value").utf8_string() + "##79";
    if (ImGui::DragInt(value.c_str(), &DMXValue, 1.0f, 0, int(max_value), "%d"))
        scope.update_values(&t_playlistitem_send_dmx_data::DMXValue, DMXValue);
    ImGui::PopItemWidth();
}
