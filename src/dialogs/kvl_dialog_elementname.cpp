#include "dialogs/kvl_dialog_elementname.h"

#include <wx/intl.h>

kvl_dialog_elementname::kvl_dialog_elementname(const wxString& current_name)
    : wxTextEntryDialog(nullptr, wxGetTranslation("New Element Name"), wxGetTextFromUserPromptStr,
                        current_name, wxTextEntryDialogStyle)
{
    Centre(wxBOTH);
}

std::optional<wxString> kvl_dialog_elementname::ask(const wxString& current_name)
{
    kvl_dialog_elementname dialog(current_name);
    const int answer = run_modal ? run_modal(dialog) : dialog.ShowModal();
    if (answer != wxID_OK)
        return std::nullopt;
    const wxString name = dialog.GetValue();
    if (name.empty())
        return std::nullopt;
    return name;
}
