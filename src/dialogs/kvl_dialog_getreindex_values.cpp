#include "dialogs/kvl_dialog_getreindex_values.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>

#include "dialogs/kvl_IOdialog.h"

namespace {
constexpr int first_spin_id = kvl_IOdialog::id_reindex_spin;
constexpr int second_spin_id = kvl_IOdialog::id_reindex_spin + 1;
constexpr int spin_most = 1000;
} // namespace

wxBEGIN_EVENT_TABLE(kvl_dialog_getreindex_values, wxDialog)
    EVT_SPINCTRL(first_spin_id, kvl_dialog_getreindex_values::OnCtrlA)
wxEND_EVENT_TABLE()

kvl_dialog_getreindex_values::kvl_dialog_getreindex_values(wxWindow* parent, int id, const wxString&,
                                                           const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, _("Re-Index Values"), pos, size, style)
{
    auto* outer = new wxBoxSizer(wxVERTICAL);
    auto* numbers = new wxBoxSizer(wxHORIZONTAL);
    label_a = new wxStaticText(this, wxID_ANY, _("AAAA"));
    spin_a = new wxSpinCtrl(this, first_spin_id, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS,
                            0, spin_most, 1);
    label_b = new wxStaticText(this, wxID_ANY, _("BBBB"));
    spin_b = new wxSpinCtrl(this, second_spin_id, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS,
                            0, spin_most, 1);
    for (wxWindow* w : {static_cast<wxWindow*>(label_a), static_cast<wxWindow*>(spin_a),
                        static_cast<wxWindow*>(label_b), static_cast<wxWindow*>(spin_b)})
        numbers->Add(w, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    outer->Add(numbers, 1, wxALL, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    button_ok = new wxButton(this, wxID_OK);
    button_cancel = new wxButton(this, wxID_CANCEL);
    buttons->Add(button_ok, 0, wxALL, 5);
    buttons->Add(button_cancel, 0, wxALL, 5);
    outer->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL);
    SetSizer(outer);
    outer->Fit(this);
    Layout();
}

void kvl_dialog_getreindex_values::OnCtrlA(wxSpinEvent&) {}
