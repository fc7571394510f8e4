/*
 * Builds a small form whose controls stay reachable as public members, so the opener can set them
 * before run() and read them after it. The constructor makes the controls first, and do_layout()
 * then hands them to sizers. run() gives the dialog's closing code, or the answer of the
 * replacement function when one is set.
 */
#include "dialogs/kvl_getdateortimefromuser.h"

#include <wx/datetime.h>
#include <wx/generic/datectrl.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

kvl_getdateortimefromuser::kvl_getdateortimefromuser(wxWindow* parent, wxWindowID id, const wxString& title,
                                                     const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style)
{
    box = new wxStaticBox(this, wxID_ANY, wxGetTranslation("Enter date, enter time"));
    date_picker = new wxDatePickerCtrlGeneric(this, wxID_ANY, wxDefaultDateTime, wxDefaultPosition, wxDefaultSize,
                                              wxDP_DEFAULT | wxDP_SHOWCENTURY);
    time_text = new wxTextCtrl(this, wxID_ANY, wxGetTranslation(initial_time_text));
    // With the stock ids wxDialog ends the modal loop itself and returns the id, so no event table
    // is needed.
    ok_button = new wxButton(this, wxID_OK);
    cancel_button = new wxButton(this, wxID_CANCEL);
    // Playlist files count dates in seconds from 1970 on.
    date_picker->SetRange(wxDateTime(1, wxDateTime::Jan, 1970), wxDefaultDateTime);
    set_properties();
    do_layout();
}

void kvl_getdateortimefromuser::set_properties()
{
    // The title is the opener's; nothing else to set.
}

void kvl_getdateortimefromuser::do_layout()
{
    auto* column = new wxStaticBoxSizer(box, wxVERTICAL);
    column->Add(date_picker, 0, wxALL, 5);
    column->Add(time_text, 0, wxALL, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(ok_button, 0, wxALL, 5);
    buttons->Add(cancel_button, 0, wxALL, 5);
    column->Add(buttons, 1, wxEXPAND, 0);
    SetSizer(column);
    // Fit() takes the dialog's size from the sizer, replacing the one given to the constructor;
    // centring comes last because it needs that final size.
    column->Fit(this);
    Layout();
    Centre(wxBOTH);
}

int kvl_getdateortimefromuser::run()
{
    return run_modal ? run_modal(*this) : ShowModal();
}
