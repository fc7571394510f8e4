#pragma once
// The "Playlist Creation Wizard" form: whether clip triggers are made of
// preload places or of text lines, the lines themselves (typed, dropped as a
// .txt file or loaded through "..."), whether the list is cleared first, the
// column, the first place and their number, and the delay, fades, loop mode
// and fade mode that every trigger gets. The playlist builds it, sets ranges
// and values, runs it and reads it back after Create; the form itself writes
// nothing anywhere. Main thread only.
#include <functional>

#include <wx/arrstr.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/radiobox.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

class kvl_filedroptarget;

class kvl_dialog_preload2playlist : public wxDialog {
public:
    enum {
        id_wizard_type = 7000,
        id_open_txt = 7003,
    };
    static constexpr int type_preload = 0;
    static constexpr int type_text = 1;
    static constexpr int loop_mode_loop = 1;

    kvl_dialog_preload2playlist(wxWindow* parent, int id, const wxString& title,
                                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                                long style = wxDEFAULT_DIALOG_STYLE);
    ~kvl_dialog_preload2playlist() override;
    kvl_dialog_preload2playlist(const kvl_dialog_preload2playlist&) = delete;
    kvl_dialog_preload2playlist& operator=(const kvl_dialog_preload2playlist&) = delete;

    virtual void OnTypeChanged(wxCommandEvent& event);
    virtual void OnOpenTXTFile(wxCommandEvent& event);
    void set_properties();
    void do_layout();
    void OnFileDroppedToTextCtrl(wxCommandEvent& event);
    // Replaces the field's text by the file's lines, each followed by a line
    // break; a file that cannot be read, or is too large, leaves it as it is.
    void read_txt_file(const wxString& path);
    // Empties `textlines` and takes every line of the field, as typed: a line
    // break at the end starts no further line, so an empty field gives none.
    int read_textlines();

    // Runs the filled form; a test puts its own answer in place of the modal loop.
    static inline std::function<int(kvl_dialog_preload2playlist& dlg)> run_modal;
    int run() { return run_modal ? run_modal(*this) : ShowModal(); }
    // Runs the text file chooser: the chosen path into `chosen`, gives the
    // answer. Empty shows it modally.
    static inline std::function<int(wxFileDialog& dialog, wxString& chosen)> run_file_dialog;

    wxRadioBox* radio_box_wizard_type = nullptr;
    wxStaticText* label_heading = nullptr;
    wxTextCtrl* text_ctrl_lines = nullptr;
    wxButton* button_open_txt = nullptr;
    wxCheckBox* checkbox_clear_playlist = nullptr;
    wxSpinCtrl* spin_playlist_column = nullptr;
    wxSpinCtrl* spin_start_preload = nullptr;
    wxSpinCtrl* spin_amount = nullptr;
    wxSpinCtrl* spin_start_delay = nullptr;
    wxSpinCtrl* spin_fade_in = nullptr;
    wxSpinCtrl* spin_fade_out = nullptr;
    wxChoice* choice_loop_mode = nullptr;
    wxRadioBox* radio_box_fade_mode = nullptr;
    wxButton* button_create = nullptr;
    wxButton* button_cancel = nullptr;

    // Attached to the text field for the form's whole life and owned by it;
    // it takes drops only while the text type is selected.
    kvl_filedroptarget* droptarget = nullptr;
    wxArrayString textlines;

private:
    // The labels of the grid's rows, kept for the layout.
    wxStaticText* label_type = nullptr;
    wxStaticText* label_clear = nullptr;
    wxStaticText* label_column = nullptr;
    wxStaticText* label_start = nullptr;
    wxStaticText* label_amount = nullptr;
    wxStaticText* label_delay = nullptr;
    wxStaticText* label_fade_in = nullptr;
    wxStaticText* label_fade_out = nullptr;
    wxStaticText* label_loop = nullptr;

    wxDECLARE_EVENT_TABLE();
};
