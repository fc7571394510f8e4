/*
 * Builds a form that pairs real sizes in centimetres with pixel sizes and positions, plus one
 * pitch in millimetres. The constructor creates the spins, then set_properties() fixes the window
 * size, then do_layout() arranges everything inside it. That order matters: the layout does not
 * fit the window to its content, and its table copies the spin pointers. Nothing is converted
 * between the units here; the spins hold the plain numbers for the caller.
 */
#include "dialogs/kvl_dialog_led_scaler.h"
#include "dialogs/kvl_spin.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace {

constexpr int border = 5;
constexpr int spacer = 20;
constexpr int button_gap = 10;

} // namespace

kvl_dialog_led_scaler::kvl_dialog_led_scaler(wxWindow* parent, int id, const wxString& title, const wxPoint& pos,
                                             const wxSize& size, long /*style*/)
    : wxDialog(parent, id, title, pos, size, wxDEFAULT_DIALOG_STYLE)
{
    spin_real_scene_width = kvl_spin(this, 1, 100000, 800);
    spin_real_scene_height = kvl_spin(this, 1, 100000, 400);
    spin_render_scene_width = kvl_spin(this, 0, 19200, 1920);
    spin_render_scene_height = kvl_spin(this, 0, 10800, 1080);
    spin_output_left = kvl_spin(this, 0, 19200, 1920);
    spin_output_top = kvl_spin(this, 0, 19200, 1080);
    spin_fixture_width = kvl_spin(this, 0, 1000, 50);
    spin_fixture_height = kvl_spin(this, 1, 1000, 50);
    spin_fixture_left = kvl_spin(this, 0, 1000, 50);
    spin_fixture_top = kvl_spin(this, 0, 1000, 50);
    spin_pixel_pitch = kvl_spin(this, 1, 100, 6);
    set_properties();
    do_layout();
}

void kvl_dialog_led_scaler::set_properties()
{
    SetTitle(_("LED Scaler"));
    // The size is in dialog units, so it grows with the dialog's font; it replaces the size passed
    // to the constructor.
    SetSize(ConvertDialogToPixels(wxSize(335, 171)));
}

void kvl_dialog_led_scaler::do_layout()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    // Six rows of five cells: label, first value, separator, second value, unit. Every pass of the
    // loop below must add exactly five cells, as the sizer fills them in order.
    auto* grid = new wxFlexGridSizer(6, 5, 2, 1);
    // One line of the form. A null first marks a line with a single value, which sits in the
    // second value's column; its separator is then not used.
    struct row {
        wxString label;
        wxSpinCtrl* first;
        wxString separator;
        wxSpinCtrl* second;
        wxString unit;
    };
    const row rows[] = {
        {_("Real Scene Size"), spin_real_scene_width, _("x"), spin_real_scene_height, _("cm")},
        {_("Render Scene Size"), spin_render_scene_width, _("x"), spin_render_scene_height, _("Pixel")},
        {_("Output Render Position (Left/Top)"), spin_output_left, _("/"), spin_output_top, _("Pixel")},
        {_("Real Fixture Size"), spin_fixture_width, _("x"), spin_fixture_height, _("cm")},
        {_("Real Fixture Position (Left/Top )"), spin_fixture_left, _("/"), spin_fixture_top, _("cm")},
        {_("Fixture Pixel Pitch"), nullptr, wxString(), spin_pixel_pitch, _("mm")},
    };
    for (const row& r : rows) {
        grid->Add(new wxStaticText(this, wxID_ANY, r.label), 0, wxALL, border);
        if (r.first) {
            grid->Add(r.first, 0, wxALL, border);
            grid->Add(new wxStaticText(this, wxID_ANY, r.separator), 0, wxALIGN_CENTER, 0);
        } else {
            // Two spacers stand in for the missing value and separator. Without them the pitch
            // spin would move to the second column and its unit to the third.
            grid->Add(spacer, spacer, 0, 0, 0);
            grid->Add(spacer, spacer, 0, 0, 0);
        }
        grid->Add(r.second, 0, wxALL, border);
        grid->Add(new wxStaticText(this, wxID_ANY, r.unit), 0, wxALL | wxALIGN_CENTER_VERTICAL, border);
    }
    // Proportion 1 gives the grid all spare height, which keeps the button row at the bottom edge.
    top->Add(grid, 1, wxEXPAND, 0);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, wxID_OK, wxEmptyString), 0, 0, 0);
    buttons->AddSpacer(button_gap);
    buttons->Add(new wxButton(this, wxID_CANCEL, wxEmptyString), 0, 0, 0);
    top->Add(buttons, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, border);
    // Laid out in the size set above, not fitted to it.
    SetSizer(top);
    Layout();
}
