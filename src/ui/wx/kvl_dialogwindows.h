#pragma once
// The output windows and start-up form: main and output window layout,
// rendering size, start-up behaviour, location and timer settings, and the
// defaults of new layers, tracks, preload banks and playlists. Its launcher
// fills and reads the controls; two handlers keep dependent fields enabled
// only while they apply. Main thread only.
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/radiobox.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

class kvl_dialogwindows : public wxDialog {
public:
    kvl_dialogwindows(wxWindow* parent, int id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                      const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);
    kvl_dialogwindows(const kvl_dialogwindows&) = delete;
    kvl_dialogwindows& operator=(const kvl_dialogwindows&) = delete;

    // The four main-window fields are enabled only while "Specify Size and
    // Position" is chosen.
    void OnChooseMainwinType(wxCommandEvent& event);
    // The two render-size fields are enabled only while "Different Rendering
    // Size" is checked.
    void OnDifferentRenderingSize(wxCommandEvent& event);

    // Main window.
    wxRadioButton* radio_remember;
    wxRadioButton* radio_specify;
    wxCheckBox* checkbox_lock_window;
    wxSpinCtrl* spin_main_x;
    wxSpinCtrl* spin_main_y;
    wxSpinCtrl* spin_main_w;
    wxSpinCtrl* spin_main_h;
    // Output window.
    wxCheckBox* checkbox_showoutwin;
    wxCheckBox* checkbox_removedecoration;
    wxSpinCtrl* spin_out_x;
    wxSpinCtrl* spin_out_y;
    wxSpinCtrl* spin_out_w;
    wxSpinCtrl* spin_out_h;
    wxCheckBox* checkbox_different_rendersize;
    wxCheckBox* checkbox_amd_fullscreen_fix;
    wxSpinCtrl* spin_render_w;
    wxSpinCtrl* spin_render_h;
    wxCheckBox* checkbox_tiny_cursor;
    // Start-up, location and miscellany.
    wxTextCtrl* text_start_io_command;
    wxTextCtrl* text_defaultclip;
    wxTextCtrl* text_defaultshowfile;
    wxCheckBox* checkbox_showsplash;
    wxCheckBox* checkbox_kiosk_mode;
    wxCheckBox* checkbox_alternative_path;
    wxCheckBox* checkbox_usetranslation;
    wxCheckBox* checkbox_reverse_mousewheel;
    wxTextCtrl* text_latitude;
    wxTextCtrl* text_longitude;
    wxSpinCtrl* spin_suntimes_offset;
    wxTextCtrl* text_timer_daily;
    // Layers, set and tracks.
    wxCheckBox* checkbox_clip_affect_preload;
    wxCheckBox* checkbox_layer_affect_preload;
    wxCheckBox* checkbox_layer_affect_preload_no_opacity;
    wxCheckBox* checkbox_crossfadeonstart;
    wxRadioBox* radiobox_scalemode;
    wxRadioBox* radiobox_repeatmode;
    wxChoice* choice_blitmode; // entries put in by the launcher
    wxTextCtrl* text_layer_positions;
    wxSpinCtrl* spin_layer_fadein;
    wxSlider* slider_layer_opacity; // 0 to 100
    wxSpinCtrl* spin_track_fadein;
    wxSpinCtrl* spin_track_count;
    wxSpinCtrl* spin_layer_count;
    wxSpinCtrl* spin_layer_visible_count;
    // Preload bank, playlist grid, dome correction.
    wxSpinCtrl* spin_preload_cols;
    wxSpinCtrl* spin_preload_rows;
    wxSpinCtrl* spin_playlist_cols;
    wxSpinCtrl* spin_playlist_cues;
    wxCheckBox* checkbox_playlist_autoscroll;
    wxCheckBox* checkbox_playlist_autofollow;
    wxCheckBox* checkbox_dome_correction;
};
