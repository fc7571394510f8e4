#pragma once
// The external IO form: the settings of OSC, DMX with Art-Net and CITP, the
// generators, audio, MIDI and the Wii controller, which its launcher fills
// and reads. It also keeps the one script console ("Javascript Console"), a
// window of its own made hidden on first use, where the script engine and
// the mapping write their lines. The event-map editor comes with the IO
// mapping editor; until then there are no event-map edits to write back.
// Main thread only.
#include <wx/arrstr.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/radiobox.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

class kvl_IOdialog : public wxDialog {
public:
    // The network-card choice lists the IPv4 address of every interface of
    // this machine that has one.
    kvl_IOdialog(wxWindow* parent, int id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);
    kvl_IOdialog(const kvl_IOdialog&) = delete;
    kvl_IOdialog& operator=(const kvl_IOdialog&) = delete;

    // Shows or hides the one script console, making it when it is not there.
    static void js_showconsole(bool show);
    // Appends the text to the script console, making its window hidden on
    // first use (none in a run without a GUI). The console keeps at most
    // max_console_chars: older text goes first.
    static void js_addconsole(const wxString& text);
    // What the console holds.
    static wxString js_console_text();
    // Whether the console is made and shown.
    static bool js_console_shown();
    static constexpr size_t max_console_chars = 256 * 1024;
    // The IPv4 addresses of this machine's interfaces, each once, in the
    // order the system lists them.
    static wxArrayString network_card_addresses();

    // OSC.
    wxCheckBox* checkbox_osc_timesync;
    wxComboBox* combo_broadcast_address;
    wxCheckBox* checkbox_distribute_io_events;
    wxCheckBox* checkbox_synchronize_clips;
    wxCheckBox* checkbox_osc_receive;
    wxCheckBox* checkbox_dump_received;
    wxCheckBox* checkbox_silent_resolver_error;
    wxSpinCtrl* spin_receive_port;
    wxSpinCtrl* spin_mtu_size;
    wxCheckBox* checkbox_osc_send;
    wxComboBox* combo_send_address;
    wxSpinCtrl* spin_send_port;
    wxTextCtrl* text_filter_out;
    wxCheckBox* checkbox_sending_reply;
    wxCheckBox* checkbox_send_livesign;
    wxComboBox* combo_reply_address;
    wxSpinCtrl* spin_reply_port;
    wxCheckBox* checkbox_osc_rs232;
    wxSpinCtrl* spin_comport_number;
    wxCheckBox* checkbox_translate_int;
    // DMX, Art-Net and CITP.
    wxCheckBox* checkbox_log_dmx_input;
    wxCheckBox* checkbox_enttec_connect;
    wxChoice* choice_network_interface;
    wxTextCtrl* text_artnet_shortname;
    wxTextCtrl* text_artnet_longname;
    wxSpinCtrl* spin_first_universe;
    wxSpinCtrl* spin_subnet;
    wxSpinCtrl* spin_universe_count;
    wxCheckBox* checkbox_open_artnet;
    wxCheckBox* checkbox_receive_local;
    wxCheckBox* checkbox_open_citp;
    wxCheckBox* checkbox_fixture_mode;
    wxTextCtrl* text_media_base_lib_path;
    wxTextCtrl* text_citp_name;
    wxSpinCtrl* spin_citp_tcp_port;
    wxSpinCtrl* spin_citp_layercount;
    wxSpinCtrl* spin_citp_channels_per_layer;
    wxCheckBox* checkbox_citp_ultra;
    // Generators, audio, MIDI and Wii.
    wxCheckBox* checkbox_open_audio_analyzer;
    wxSpinCtrl* spin_audio_controls;
    wxCheckBox* checkbox_show_timeloop;
    wxCheckBox* checkbox_show_bpm;
    wxRadioBox* radiobox_beat_detection; // "Manual", "Midi Sync"
    wxCheckBox* checkbox_open_audio;
    wxCheckBox* checkbox_silent_if_no_layer;
    wxCheckBox* checkbox_cascading_fade;
    wxCheckBox* checkbox_translate_note_on_off;
    wxCheckBox* checkbox_sync_to_mtc;
    wxCheckBox* checkbox_timecode_to_playlist;
    wxCheckBox* checkbox_send_to_motorfader;
    wxListBox* list_midi_devices; // several may be selected
    wxCheckBox* checkbox_open_wii;
};
