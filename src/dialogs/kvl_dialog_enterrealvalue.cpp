#include "dialogs/kvl_dialog_enterrealvalue.h"

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/sizer.h>

#include "utils/kvl_desktop.h"
#include "widgets/kvl_realvaluepair.h"

kvl_dialog_enterrealvalue::kvl_dialog_enterrealvalue(wxWindow* parent, int id, const wxString& title,
                                                     const wxPoint& pos, const wxSize& size, long /*style*/)
    : wxDialog(parent, id, title, pos, size, wxDEFAULT_DIALOG_STYLE)
{
    label_x = new wxStaticText(this, wxID_ANY, _("X:"));
    text_x = new wxTextCtrl(this, wxID_ANY, wxEmptyString);
    label_y = new wxStaticText(this, wxID_ANY, _("Y:"));
    text_y = new wxTextCtrl(this, wxID_ANY, wxEmptyString);
    button_ok = new wxButton(this, wxID_OK);
    button_cancel = new wxButton(this, wxID_CANCEL);

    set_properties();
    do_layout();
}

void kvl_dialog_enterrealvalue::set_properties()
{
    SetTitle(_("Enter values"));
    SetSize(wxSize(350, 121));
}

void kvl_dialog_enterrealvalue::do_layout()
{
    auto* outer = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxGridSizer(2, 2, 5, 5);
    grid->Add(label_x, 0, wxALIGN_CENTER_VERTICAL, 0);
    grid->Add(text_x, 0, wxEXPAND, 0);
    grid->Add(label_y, 0, wxALIGN_CENTER_VERTICAL, 0);
    grid->Add(text_y, 0, wxEXPAND, 0);
    outer->Add(grid, 1, wxALL | wxEXPAND, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(button_ok, 0, wxALL, 5);
    buttons->Add(button_cancel, 0, wxALL, 5);
    outer->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL, 0);

    SetSizer(outer);
    Layout();
    Centre(wxBOTH);
}

void kvl_dialog_enterrealvalue::OnText(wxCommandEvent& event)
{
    event.Skip();
    wxLogDebug("Event handler (kvl_dialog_enterrealvalue::OnText) not implemented yet");
}

// The formatter cannot read the table macros; it stays as written.
// clang-format off
wxBEGIN_EVENT_TABLE(kvl_dialog_enterrealvalue, wxDialog)
    EVT_TEXT(wxID_ANY, kvl_dialog_enterrealvalue::OnText)
wxEND_EVENT_TABLE()

bool kvl_dialog_enterrealvalue::run_for_pair(t_realvalue_pair& pair)
{
    kvl_dialog_enterrealvalue dialog(kvl_get_main_frame_as_window_ptr(), -1,
                                     wxGetTranslation("Enter new value pair"));
    dialog.text_x->SetValue(pair.text_x);
    dialog.text_y->SetValue(pair.text_y);
    dialog.label_x->SetLabel(pair.label_x);
    dialog.label_y->SetLabel(pair.label_y);
    const int answer = run_modal ? run_modal(dialog) : dialog.ShowModal();
    if (answer != wxID_OK)
        return false;
    pair.text_x = dialog.text_x->GetValue();
    pair.text_y = dialog.text_y->GetValue();
    return true;
}
