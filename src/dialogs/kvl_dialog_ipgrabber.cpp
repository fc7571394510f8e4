/*
 * Builds a form of two pixel spins and four free-text number fields, and turns such a text into a
 * double. The constructor creates the controls first, because do_layout() puts the member pointers
 * into its table and needs them set. The controls are children of the dialog, which destroys them.
 * OK and Cancel carry the stock ids, so wxDialog itself closes the form and no event code is
 * needed here.
 */
#include "dialogs/kvl_dialog_ipgrabber.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

namespace {

constexpr int max_pixels = 4096;
constexpr int gap = 5;
constexpr int border = 10;

} // namespace

kvl_dialog_ipgrabber::kvl_dialog_ipgrabber(wxWindow* parent, int id, const wxString& title, const wxPoint& pos,
                                           const wxSize& size, long /*style*/)
    : wxDialog(parent, id, title, pos, size, wxDEFAULT_DIALOG_STYLE)
{
    // The bare 0 before the range is the window style; the range is 0 to max_pixels and the start
    // value 0.
    spin_width_pixels = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, 0,
                                       max_pixels, 0);
    spin_height_pixels = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, 0,
                                        max_pixels, 0);
    text_left = new wxTextCtrl(this, wxID_ANY, wxEmptyString);
    text_bottom = new wxTextCtrl(this, wxID_ANY, wxEmptyString);
    text_width = new wxTextCtrl(this, wxID_ANY, wxEmptyString);
    text_height = new wxTextCtrl(this, wxID_ANY, wxEmptyString);
    set_properties();
    do_layout();
}

void kvl_dialog_ipgrabber::set_properties()
{
    SetTitle(_("Network Grabber Settings"));
}

void kvl_dialog_ipgrabber::do_layout()
{
    auto* box = new wxStaticBoxSizer(wxVERTICAL, this, _("Grabbing Rectangle and Resolution"));
    auto* grid = new wxFlexGridSizer(6, 2, gap, gap);
    const std::pair<wxString, wxWindow*> rows[] = {
        {_("Grabber Width (Pixels)"), spin_width_pixels},
        {_("Grabber Height (Pixels)"), spin_height_pixels},
        {_("Grabber Left"), text_left},
        {_("Grabber Bottom"), text_bottom},
        {_("Grabber Width"), text_width},
        {_("Grabber Height"), text_height},
    };
    for (const auto& [label, control] : rows) {
        grid->Add(new wxStaticText(this, wxID_ANY, label), 0, 0, 0);
        // Only the spins stretch to the column's width; the text fields keep their own.
        grid->Add(control, 0, wxDynamicCast(control, wxSpinCtrl) ? wxEXPAND : 0, 0);
    }
    box->Add(grid, 1, wxALL | wxALIGN_CENTER_HORIZONTAL, border);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, wxID_OK, wxEmptyString));
    buttons->Add(new wxButton(this, wxID_CANCEL, wxEmptyString));
    box->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL);
    SetSizer(box);
    // Fitting replaces the size given to the constructor with the smallest one that holds the box.
    box->Fit(this);
    Layout();
}

double kvl_dialog_ipgrabber::get_as_double(wxTextCtrl* field)
{
    if (!field)
        return 0;
    const std::string text = field->GetValue().utf8_string();
    if (text.empty())
        return 0;
    // strtod() sets errno on a range error but does not clear it on success, so an old ERANGE
    // would reject a good number.
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // "12abc" stops at 'a' and gives 0, and "1e999" sets ERANGE. "inf" and "nan" parse to their
    // end without an error, so they need the isfinite() test. A caller can't tell a rejected text
    // from a typed 0.
    if (end == text.c_str() || *end != '\0' || errno == ERANGE || !std::isfinite(v))
        return 0;
    return v;
}
