#include "dialogs/kvl_dialog_insertplaylist.h"

#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

namespace {

constexpr int initial_max = 100;
constexpr int gap = 5;

} // namespace

kvl_dialog_insertplaylist::kvl_dialog_insertplaylist(wxWindow* parent, int id, const wxString& title,
                                                     const wxPoint& pos, const wxSize& size, long /*style*/)
    : wxDialog(parent, id, title, pos, size, wxDEFAULT_DIALOG_STYLE)
{
    frame = new wxStaticBox(this, wxID_ANY, _("Insertion Point"));
    label_column = new wxStaticText(this, wxID_ANY, _("Column"));
    spin_column = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS,
                                 0, initial_max, 0);
    label_row = new wxStaticText(this, wxID_ANY, _("Row"));
    spin_row = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0,
                              initial_max, 0);
    button_ok = new wxButton(this, wxID_OK, wxEmptyString);
    button_cancel = new wxButton(this, wxID_CANCEL, wxEmptyString);
    set_properties();
    do_layout();
}

kvl_dialog_insertplaylist::~kvl_dialog_insertplaylist() = default;

void kvl_dialog_insertplaylist::set_properties()
{
    SetTitle(_("Insert Playlist"));
    button_ok->SetDefault();
    button_ok->SetFocus();
}

void kvl_dialog_insertplaylist::do_layout()
{
    auto* box = new wxStaticBoxSizer(frame, wxVERTICAL);
    auto* grid = new wxFlexGridSizer(2, 2, gap, gap);
    grid->Add(label_column, 0, wxALIGN_CENTER_VERTICAL, 0);
    grid->Add(spin_column, 0, 0, 0);
    grid->Add(label_row, 0, wxALIGN_CENTER_VERTICAL, 0);
    grid->Add(spin_row, 0, 0, 0);
    box->Add(grid, 1, wxALL | wxEXPAND, 10);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(button_ok, 0, wxALL, 2);
    buttons->Add(button_cancel, 0, wxALL, 2);
    box->Add(buttons, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, gap);
    SetSizer(box);
    box->Fit(this);
    Layout();
    Centre();
}
