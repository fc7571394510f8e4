/*
 * Builds a small form that asks for a position as a column and a row, each in a spin control
 * counting from 0. The constructor does all the work, and the two numbers stay in the spin
 * controls to be read once the dialog has ended.
 */
#include "ui/wx/kvl_dialog_insertplaylist.h"

#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

namespace {
// Both ranges end here at first; a larger position needs SetRange before SetValue.
constexpr int initial_max = 100;
}

kvl_dialog_insertplaylist::kvl_dialog_insertplaylist(wxWindow* parent, int id, const wxString& title,
                                                     const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style)
{
    SetTitle(_("Insert Playlist"));
    auto* box = new wxStaticBoxSizer(wxVERTICAL, this, _("Insertion Point"));
    // Controls laid out by a static box sizer belong to its box, not to the dialog, so that box
    // and controls do not overlap or steal each other's events.
    wxWindow* holder = box->GetStaticBox();
    column = new wxSpinCtrl(holder, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS,
                            0, initial_max, 0);
    row = new wxSpinCtrl(holder, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0,
                         initial_max, 0);
    auto* grid = new wxFlexGridSizer(2, 5, 5);
    grid->Add(new wxStaticText(holder, wxID_ANY, _("Column")), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(column, 0, wxEXPAND);
    grid->Add(new wxStaticText(holder, wxID_ANY, _("Row")), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(row, 0, wxEXPAND);
    box->Add(grid, 0, wxALL | wxEXPAND, 5);

    button_ok = new wxButton(this, wxID_OK);
    button_cancel = new wxButton(this, wxID_CANCEL);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(button_ok, 0, wxALL, 5);
    buttons->Add(button_cancel, 0, wxALL, 5);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(box, 0, wxALL | wxEXPAND, 10);
    top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL);
    SetSizer(top);
    // Fit sizes the dialog to its content, whatever size was passed in.
    top->Fit(this);
    button_ok->SetDefault();
}

kvl_dialog_insertplaylist::~kvl_dialog_insertplaylist() = default;
