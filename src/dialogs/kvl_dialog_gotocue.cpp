#include "dialogs/kvl_dialog_gotocue.h"

#include <wx/intl.h>

kvl_dialog_gotocue::kvl_dialog_gotocue()
    : wxTextEntryDialog(nullptr, wxGetTranslation("Enter cue number or name"), wxGetTranslation("Go to cue"),
                        wxString(), wxTextEntryDialogStyle)
{
    Centre(wxBOTH);
}

std::optional<wxString> kvl_dialog_gotocue::ask()
{
    kvl_dialog_gotocue dialog;
    const int answer = run_modal ? run_modal(dialog) : dialog.ShowModal();
    if (answer != wxID_OK)
        return std::nullopt;
    const wxString text = dialog.GetValue();
    if (text.empty())
        return std::nullopt;
    return text;
}
