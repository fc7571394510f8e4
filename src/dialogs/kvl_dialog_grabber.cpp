#include "dialogs/kvl_dialog_grabber.h"
#include "dialogs/kvl_spin.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace {

constexpr int border = 5;
constexpr int spacer = 20;

} // namespace

kvl_dialog_grabber::kvl_dialog_grabber(wxWindow* parent, int id, const wxString& title, const wxPoint& pos,
                                       const wxSize& size, long /*style*/)
    : wxDialog(parent, id, title, pos, size, wxDEFAULT_DIALOG_STYLE)
{
    spin_grab_width = kvl_spin(this, 0, 100, 16);
    spin_grab_height = kvl_spin(this, 0, 100, 16);
    spin_universe = kvl_spin(this, 0, 100, 0);
    spin_universe_offset = kvl_spin(this, 0, 512, 0);
    const wxString types[] = {_("RGB"), _("RGBW"), _("RGB Sum")};
    choice_output_type = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 3, types);
    set_properties();
    do_layout();
    // Without a Cancel button the toolkit would take Escape and the close box
    // for OK: both give Cancel instead.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& key) {
        if (key.GetKeyCode() == WXK_ESCAPE && !key.HasAnyModifiers())
            cancel();
        else
            key.Skip();
    });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { cancel(); });
}

void kvl_dialog_grabber::cancel()
{
    SetReturnCode(wxID_CANCEL);
    EndDialog(wxID_CANCEL);
}

void kvl_dialog_grabber::set_properties()
{
    SetTitle(_("Art-Net Grab Size"));
    choice_output_type->SetSelection(0);
}

void kvl_dialog_grabber::do_layout()
{
    auto* grid = new wxFlexGridSizer(2, border, border);
    const auto row = [&](const wxString& label, wxWindow* control, int flags) {
        grid->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALL, border);
        grid->Add(control, 0, flags, flags & wxALL ? border : 0);
    };
    row(_("Grab Width (Pixel)"), spin_grab_width, wxALL);
    row(_("Grab Height (Pixel)"), spin_grab_height, wxALL);
    row(_("Universe"), spin_universe, 0);
    row(_("Offset Inside Universe"), spin_universe_offset, 0);
    row(_("Output Type"), choice_output_type, wxEXPAND);
    grid->Add(spacer, spacer, 0, 0, 0);
    grid->Add(new wxButton(this, wxID_OK, wxEmptyString), 0, wxALL | wxALIGN_CENTER, border);
    SetSizer(grid);
    grid->Fit(this);
    Layout();
}
