#pragma once
// The media settings form (decoding, Flash, live devices, virtual output,
// supertitle text, PDF) and its queries of the virtual video sink list. The
// list lives in the configuration ("/media/live" virtual_senders), one entry
// per widget address, "address;ndi;;" for one sent as NDI; the queries need no
// form and may run on any thread (each takes the configuration store, whose
// lock guards it). The form is main thread only: its launcher fills and reads
// its controls; the virtual-output switch stores itself at once.
#include <set>
#include <string>

#include <wx/arrstr.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/radiobox.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/string.h>
#include <wx/textctrl.h>

class kvl_dialogmedia : public wxDialog {
public:
    static constexpr const char* senders_section = "/media/live";
    static constexpr const char* senders_key = "virtual_senders";
    static constexpr const char* virtual_section = "/media/virtual/";
    static constexpr const char* virtual_open_key = "open";

    // The virtual-output switch starts as stored (on when nothing is), the
    // sender table as stored; the live-device list starts empty.
    kvl_dialogmedia(wxWindow* parent, int id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);
    kvl_dialogmedia(const kvl_dialogmedia&) = delete;
    kvl_dialogmedia& operator=(const kvl_dialogmedia&) = delete;

    // Stores the virtual-output switch as /media/virtual/ open at once and
    // enables the virtual-output controls only while it is on.
    void OnStartAndRegisterVirtualDevice(wxCommandEvent& event);
    // Writes the sender table to /media/live/ virtual_senders.
    void store_virtual_senders();
    // Appends a row to the live-device list: the name, the state text.
    void add_live_device(const wxString& name, const wxString& state);

    // The addresses (the text before the first ";", as UTF-8) of the valid
    // entries that contain `kind` anywhere, each once, sorted by byte value. An
    // entry is valid with at least one character before three semicolons.
    static std::set<std::string> get_virtual_sinks_worker(const wxString& kind);
    // The entries marked "ndi": one NDI sender each, named by its address.
    static std::set<std::string> get_ndi_sinks();
    static bool use_ndi_sender();
    // No Spout on this platform.
    static std::set<std::string> get_spout_sinks() { return {}; }
    static bool use_spout_sender() { return false; }

    wxCheckBox* checkbox_prefer_external;
    wxSpinCtrl* spin_preloaded_decoders;
    wxCheckBox* checkbox_hardware_acceleration;
    wxSlider* slider_aslimit;
    wxCheckBox* checkbox_ndi_receive;
    wxCheckBox* checkbox_spout_receive;
    wxCheckBox* checkbox_visionrgb_dma;
    wxCheckBox* checkbox_quick_redraw;
    wxListCtrl* list_live_devices; // column 0 the device name, column 1 its state
    wxCheckBox* checkbox_virtual_open;
    wxCheckBox* checkbox_pure_internal;
    wxCheckBox* checkbox_syphon_server;
    wxTextCtrl* text_syphon_name;
    wxRadioBox* radiobox_halignment;
    wxRadioBox* radiobox_valignment;
    wxSlider* slider_text_bg_alpha;
    wxSpinCtrl* spin_anchor_h;
    wxSpinCtrl* spin_anchor_v;
    wxSpinCtrl* spin_line_spacing;
    wxCheckBox* checkbox_outline;
    wxCheckBox* checkbox_outline_fast;
    wxSpinCtrl* spin_outline_width;
    wxSpinCtrl* spin_layer_pos; // one-based
    wxSpinCtrl* spin_track_pos; // one-based
    wxSpinCtrl* spin_standard_time;
    wxSpinCtrl* spin_pdf_dpi;

    // The virtual sender entries, as store_virtual_senders writes them.
    wxArrayString virtual_senders;
};
