#pragma once
// The output windows form ("Windows Startup Misc"): nine pages for the main
// and output window, the start-up action, miscellany, layer, set and track
// defaults, the preload and playlist grids and the dome correction. Its
// launcher fills and reads the controls and writes on OK; three controls act
// at once: "do(r)" moves the output window, the monitor boxes fill the manual
// output fields, and the wizard button runs the dome correction import.
// Things above the dialogs (the output window, the wizard) come in through
// the hooks the launcher sets. Main thread only.
#include <functional>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/notebook.h>
#include <wx/radiobox.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include "dialogs/kvl_wxspinctrl.h"
#include "utils/kvl_desktop.h"

class kvl_dialogwindows : public wxDialog {
public:
    static constexpr int id_notebook = 6999;
    static constexpr int id_remember = 7000;
    static constexpr int id_specify = 7001;
    static constexpr int id_do_resize = 7002;
    static constexpr int id_different_rendersize = 7003;
    static constexpr int id_choose_showfile = 7015;
    static constexpr int id_choose_clip = 7016;
    static constexpr int id_scalemode = 7017;
    static constexpr int id_repeatmode = 7018;
    static constexpr int id_vaultmap_wizard = 7019;
    // Monitor check boxes: this id plus the display index, and nothing else
    // of the form at or above it.
    static constexpr int id_first_monitor = 7999;

    kvl_dialogwindows(wxWindow* parent, int id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                      const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);
    kvl_dialogwindows(const kvl_dialogwindows&) = delete;
    kvl_dialogwindows& operator=(const kvl_dialogwindows&) = delete;

    virtual void OnDifferentRenderingSize(wxCommandEvent& event);
    virtual void OnStartVaultmappingWizard(wxCommandEvent& event);
    virtual void OnMonitorActivatedCheckbox(wxCommandEvent& event);

    // The four main-window fields are enabled only while "Specify Size and
    // Position" is chosen; the event goes on.
    void OnChooseMainwinType(wxCommandEvent& event);
    void OnMainwinRemember(wxCommandEvent& event);
    // "do(r)": the output window to the manual position and client size,
    // through move_output_window; stores nothing.
    void OnDoResize(wxCommandEvent& event);
    void OnDefaultShowfile(wxCommandEvent& event);
    void OnChooseDefaultClip(wxCommandEvent& event);
    void OnNotebookPageChanged(wxNotebookEvent& event);

    // One box per monitor of monitor_source, labelled with its size,
    // position and scale; called once by the constructor.
    void do_additional_setup();

    // The monitor label of the automatic setup box.
    static wxString monitor_label(const t_mon& monitor);

    // Set by the launcher. Moves the output window (when there is one) to the
    // point and gives it the client size.
    std::function<void(const wxPoint& at, const wxSize& client)> move_output_window;
    // Runs the dome correction import wizard; true when it finished.
    std::function<bool()> run_vaultmap_wizard;

    // The monitors of the desktop, read when the boxes are made and again at
    // each click; empty gives get_system_monitors. Tests put in theirs.
    static inline std::function<std::vector<t_mon>()> monitor_source;
    // Runs a file chooser in place of its modal loop: the chosen path into
    // `chosen`, gives the answer. Empty shows it modally.
    static inline std::function<int(wxFileDialog& dialog, wxString& chosen)> run_file_dialog;

    // Set by nothing in the form; the launcher presents the restart prompt
    // when it is set after the form closed.
    bool restart_needed = false;

    wxNotebook* notebook;
    // "Window Output": its page, the page's sizer and the automatic setup box.
    wxScrolledWindow* page_output;
    wxBoxSizer* sizer_output_page;
    wxStaticBoxSizer* sizer_monitors;

    // Window UI.
    wxRadioButton* radio_remember;
    wxRadioButton* radio_specify;
    wxCheckBox* checkbox_lock_window;
    kvl_wxspinctrl* spin_main_x;
    kvl_wxspinctrl* spin_main_y;
    kvl_wxspinctrl* spin_main_w;
    kvl_wxspinctrl* spin_main_h;
    // Window Output.
    wxCheckBox* checkbox_showoutwin;
    wxCheckBox* checkbox_removedecoration;
    kvl_wxspinctrl* spin_out_x;
    kvl_wxspinctrl* spin_out_y;
    kvl_wxspinctrl* spin_out_w;
    kvl_wxspinctrl* spin_out_h;
    wxButton* button_do_resize;
    wxCheckBox* checkbox_different_rendersize;
    kvl_wxspinctrl* spin_render_w;
    kvl_wxspinctrl* spin_render_h;
    wxCheckBox* checkbox_amd_fullscreen_fix;
    // Startup Action.
    wxTextCtrl* text_defaultshowfile;
    wxButton* button_choose_showfile;
    wxCheckBox* checkbox_kiosk_mode;
    wxTextCtrl* text_start_io_command;
    // Misc.
    wxTextCtrl* text_defaultclip;
    wxButton* button_choose_clip;
    wxTextCtrl* text_latitude;
    wxTextCtrl* text_longitude;
    kvl_wxspinctrl* spin_suntimes_offset;
    wxTextCtrl* text_timer_daily;
    wxCheckBox* checkbox_showsplash;
    wxCheckBox* checkbox_tiny_cursor;
    wxCheckBox* checkbox_alternative_path;
    wxCheckBox* checkbox_usetranslation;
    wxCheckBox* checkbox_reverse_mousewheel;
    // Layers.
    wxRadioBox* radiobox_scalemode;
    wxRadioBox* radiobox_repeatmode;
    wxChoice* choice_blitmode; // emptied when built; the launcher puts the names in
    wxTextCtrl* text_layer_positions;
    kvl_wxspinctrl* spin_layer_fadein;
    wxSlider* slider_layer_opacity; // percent
    wxCheckBox* checkbox_layer_affect_preload;
    wxCheckBox* checkbox_layer_affect_preload_no_opacity;
    wxCheckBox* checkbox_clip_affect_preload;
    // Set.
    kvl_wxspinctrl* spin_track_fadein;
    // Track.
    wxCheckBox* checkbox_crossfadeonstart;
    kvl_wxspinctrl* spin_track_count;
    kvl_wxspinctrl* spin_layer_count;
    kvl_wxspinctrl* spin_layer_visible_count;
    // Preload/Playlist.
    kvl_wxspinctrl* spin_preload_cols;
    kvl_wxspinctrl* spin_preload_rows;
    kvl_wxspinctrl* spin_playlist_cols;
    kvl_wxspinctrl* spin_playlist_cues;
    wxCheckBox* checkbox_playlist_autoscroll;
    wxCheckBox* checkbox_playlist_autofollow;
    // vaultmapping.
    wxCheckBox* checkbox_dome_correction;
    wxButton* button_vaultmap_wizard;

private:
    wxString choose_file(const wxString& message, const wxString& file, const wxString& wildcard);

    wxDECLARE_EVENT_TABLE();
};
