#pragma once
// The shader management form: a report list of the effect packs, name and
// state, which its launcher empties, heads and fills. A double click toggles
// a pack between active and inactive by its leading "_"; nothing on disk
// changes here, the launcher renames the files on OK. Main thread only.
#include <wx/dialog.h>
#include <wx/listctrl.h>

class kvl_dialog_shaders : public wxDialog {
public:
    kvl_dialog_shaders(wxWindow* parent, int id, const wxString& title,
                       const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                       long style = wxDEFAULT_DIALOG_STYLE);
    kvl_dialog_shaders(const kvl_dialog_shaders&) = delete;
    kvl_dialog_shaders& operator=(const kvl_dialog_shaders&) = delete;

    // The double click on a row: toggle_row of the activated row.
    void OnToggleShader(wxListEvent& event);
    // Adds or removes the leading "_" of the row's name (column 0) and shows the
    // new state in column 1. A name containing "sys" is refused with an error
    // and left alone; so is a row that does not exist.
    void toggle_row(long row);

    static constexpr const char* system_refusal = "Please do not delete or alter this system shader";

    wxListCtrl* list_shaders;
};
