/*
 * Shows effect packs in a report list and flips a pack's state by rewriting its row. An activated
 * row goes from the list event to toggle_row, so the row text itself is the state that is read
 * back later.
 */
#include "ui/wx/kvl_dialog_shaders.h"

#include <wx/intl.h>

#include "ui/wx/kvl_form_builder.h"
#include "utils/kvl_log.h"

kvl_dialog_shaders::kvl_dialog_shaders(wxWindow* parent, int id, const wxString& title, const wxPoint& pos,
                                       const wxSize& size, long)
    : wxDialog(parent, id, title, pos, size, wxDEFAULT_DIALOG_STYLE)
{
    kvl_form_builder form(*this);
    // Created without headings; the columns are added from outside.
    list_shaders = form.report(wxGetTranslation("Effect packs (double click toggles)"), {});
    list_shaders->SetMinSize(wxSize(420, 360));
    list_shaders->Bind(wxEVT_LIST_ITEM_ACTIVATED, &kvl_dialog_shaders::OnToggleShader, this);
}

void kvl_dialog_shaders::OnToggleShader(wxListEvent& event)
{
    toggle_row(event.GetIndex());
}

void kvl_dialog_shaders::toggle_row(long row)
{
    if (row < 0 || row >= list_shaders->GetItemCount())
        return;
    const wxString name = list_shaders->GetItemText(row, 0);
    // Case-sensitive and matched anywhere in the name, so "_sysblur" is refused too.
    if (name.Contains("sys")) {
        KVL_ERROR(system_refusal);
        return;
    }
    // "_glow" becomes "glow" and active; "glow" becomes "_glow" and inactive.
    const bool inactive = name.StartsWith("_");
    list_shaders->SetItem(row, 0, inactive ? name.Mid(1) : "_" + name);
    // The state column may not have been added.
    if (list_shaders->GetColumnCount() > 1)
        list_shaders->SetItem(row, 1, inactive ? "active" : "inactive");
}
