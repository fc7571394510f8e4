#pragma once
// The "Insert Playlist" form: the insertion point of a stored playlist as a
// column and a row (spin controls, counted from 1 once the playlist has set
// their ranges). The playlist builds it, sets ranges and values, runs it and
// reads both after OK; the form itself writes nothing. Main thread only.
#include <functional>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

class kvl_dialog_insertplaylist : public wxDialog {
public:
    kvl_dialog_insertplaylist(wxWindow* parent, int id, const wxString& title,
                              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                              long style = wxDEFAULT_DIALOG_STYLE);
    ~kvl_dialog_insertplaylist() override;
    kvl_dialog_insertplaylist(const kvl_dialog_insertplaylist&) = delete;
    kvl_dialog_insertplaylist& operator=(const kvl_dialog_insertplaylist&) = delete;

    void set_properties();
    void do_layout();

    // Runs the filled form; a test puts its own answer in place of the modal loop.
    static inline std::function<int(kvl_dialog_insertplaylist& dlg)> run_modal;
    int run() { return run_modal ? run_modal(*this) : ShowModal(); }

    wxSpinCtrl* spin_column = nullptr;
    wxSpinCtrl* spin_row = nullptr;
    wxButton* button_ok = nullptr;
    wxButton* button_cancel = nullptr;

private:
    wxStaticBox* frame = nullptr;
    wxStaticText* label_column = nullptr;
    wxStaticText* label_row = nullptr;
};
