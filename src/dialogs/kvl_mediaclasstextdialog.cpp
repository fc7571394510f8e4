/*
 * Lays out a text field that takes all spare height above a centred button, at one fixed size.
 */
#include "dialogs/kvl_mediaclasstextdialog.h"

#include <wx/intl.h>
#include <wx/sizer.h>

namespace {

// Used in place of the constructor's size argument, which is ignored as well.
const wxSize form_size(679, 570);

} // namespace

wxBEGIN_EVENT_TABLE(kvl_mediaclasstextdialog, wxDialog)
    EVT_BUTTON(kvl_mediaclasstextdialog::id_update, kvl_mediaclasstextdialog::OnUpdate)
wxEND_EVENT_TABLE()

kvl_mediaclasstextdialog::kvl_mediaclasstextdialog(wxWindow* parent, int id, const wxString&, const wxPoint& pos,
                                                   const wxSize&, long)
    : wxDialog(parent, id, wxGetTranslation("dialog_1"), pos, form_size, wxDEFAULT_DIALOG_STYLE)
{
    // Long lines are not wrapped; the field scrolls sideways instead.
    text_ctrl = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxTE_MULTILINE | wxTE_RICH | wxTE_CENTRE | wxTE_PROCESS_ENTER | wxHSCROLL |
                                   wxTE_DONTWRAP);
    button_update = new wxButton(this, id_update, wxGetTranslation("Update"));
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(text_ctrl, 1, wxEXPAND, 0);
    column->Add(button_update, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 2);
    SetSizer(column);
    SetSize(form_size);
    Layout();
}

kvl_mediaclasstextdialog::~kvl_mediaclasstextdialog() = default;

void kvl_mediaclasstextdialog::OnUpdate(wxCommandEvent& event)
{
    // Skip() makes wx go on looking for a handler after this one; without it the click would end
    // here.
    event.Skip();
}
