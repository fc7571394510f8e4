#pragma once
// The "Playlist Creation Wizard" form: whether clip triggers are made of
// preload places or of text lines, the lines themselves (a dropped .txt file
// fills them), whether the list is cleared first, the column, the first
// place and their number, and the delay, fades, loop mode and fade mode that
// every trigger gets. The playlist sets ranges and values, runs the form and
// reads it back after Create. Main thread only.
#include <functional>

#include <wx/arrstr.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/radiobox.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

class kvl_dialog_preload2playlist : public wxDialog {
public:
    static constexpr int type_preload = 0;
    static constexpr int type_text = 1;

    kvl_dialog_preload2playlist(wxWindow* parent, int id, const wxString& title,
                                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                                long style = wxDEFAULT_DIALOG_STYLE);
    ~kvl_dialog_preload2playlist() override;
    kvl_dialog_preload2playlist(const kvl_dialog_preload2playlist&) = delete;
    kvl_dialog_preload2playlist& operator=(const kvl_dialog_preload2playlist&) = delete;

    // Empties `textlines`, then appends every line of the text field with its
    // trailing blanks removed; the number of lines.
    size_t read_textlines();

    // Runs the filled form; a test puts its own answer in place of the modal loop.
    static inline std::function<int(kvl_dialog_preload2playlist& dlg)> run_modal;
    int run() { return run_modal ? run_modal(*this) : ShowModal(); }

    wxRadioBox* wizard_type = nullptr;
    wxTextCtrl* text = nullptr;
    wxCheckBox* clear_playlist = nullptr;
    wxSpinCtrl* playlist_column = nullptr;
    wxSpinCtrl* start_at_preload = nullptr;
    wxSpinCtrl* amount = nullptr;
    wxSpinCtrl* start_delay = nullptr;
    wxSpinCtrl* fade_in_time = nullptr;
    wxSpinCtrl* fade_out_time = nullptr;
    wxChoice* loop_mode = nullptr;
    wxRadioBox* fade_mode = nullptr;
    wxButton* button_create = nullptr;
    wxButton* button_cancel = nullptr;
    wxArrayString textlines;

private:
    class text_drop;
};
