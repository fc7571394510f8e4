#pragma once
// The OSC command cell (kind 15): when its row fires it sends one UDP
// datagram to its own host and port through the OSC server: a bundle tagged
// with the frame clock in milliseconds (the system's own time tag, not an
// NTP time), holding one message of its address pattern and the arguments
// of its value string (kvl_osc_value_string). It sends whether or not the
// server's state updates are on, past their output filter. A bundle that does
// not fit the send buffer is reported naming the cell and nothing is sent;
// the Go goes on. Every edit in its panel is also the default of the next new
// cell (/windows/misc/playlistgrid/plitemdefault).
//
// Owned like every cell by the core's set; main thread only.
#include <wx/arrstr.h>
#include <wx/string.h>

#include "playlist/kvl_playlistitem_shaped.h"

struct t_playlistitem_send_osc_state_data {
    // The configured defaults (written there when missing).
    t_playlistitem_send_osc_state_data();

    wxString UdpHostname;
    wxString UdpAdresspattern;
    wxString ValueString;
    int UdpPort = 7000;
};

using t_playlistitem_send_osc_undoable_state =
    kvl_playlistitem_undoable_state<t_playlistitem_send_osc_state_data>;

class kvl_playlistitem_send_osc : public kvl_playlistitem_shaped<t_playlistitem_send_osc_state_data> {
public:
    static constexpr const char* load_error_text =
        "LS002: Cannot load kvl_playlistitem_send_osc element. Possibly corrupted file.";
    static constexpr const char* too_large_format = "PL015: OSC Command at column %d, cue %d: the bundle "
                                                    "does not fit the send buffer of %d bytes, nothing sent";
    static const kvl_playlistitem_shape shape_row;

    kvl_playlistitem_send_osc(kvl_playlistcontainer* container, wxPoint cell);
    ~kvl_playlistitem_send_osc() override;

    void action() override { send_osc(); }
    void post_action() override { clear_running_stuff(); }

    // Builds the bundle and hands it to the OSC server (nothing without one);
    // false when it could not be built.
    bool send_osc();

    // The type names shown and the codes written, index-aligned.
    wxArrayString type_names;
    wxArrayString type_codes;

protected:
    void write_attributes(TiXmlElement& e) override;
    void read_attributes(const TiXmlElement& e) override;
    void render_fields(imgui_panel_scope& scope) override;

private:
    // The editor of one entry ("type,value"); true when it changed it.
    bool build_cell_content(wxString& entry);
    // The type button of an entry and its popup; true when the type changed.
    bool type_button(wxString& type, wxString& value);
    // The shown name of a type code; empty for none of ours.
    wxString type_name_of(const wxString& code) const;
};
