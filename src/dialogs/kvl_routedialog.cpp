/*
 * Builds the expression editor and keeps its text field, sliders, status line and favourites in
 * step. Typing, choosing from the list and moving a slider all lead to checkFormula, which asks
 * the route's check hook for a verdict, shows it, and may pass the text on to the apply hook. The
 * constructor creates and fills the controls while attached is false, so events raised during the
 * setup never reach the route. The configuration store is held in short scopes that end before a
 * hook is called.
 */
#include "dialogs/kvl_routedialog.h"

#include <algorithm>
#include <cmath>

#include <tinyxml.h>
#include <wx/intl.h>
#include <wx/regex.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

namespace {

// The constructor and checkFormula both fall back to this value, so the box and the check agree
// when the store has no entry.
constexpr bool while_typing_default = true;
constexpr double slider_scale = 1000.0;
constexpr int status_font_points = 8;
const char* const favourite_name = "favourite";
const char* const expression_attribute = "expression";
// A number, a sign and a number times x, anywhere in the text.
const char* const base_range_pattern = "([-+]?[0-9]*\\.?[0-9]+) *[-+] *([-+]?[0-9]*\\.?[0-9]+) *\\*x";

// Maps a formula number to a slider position: 0.2567 becomes 256, 1.7 is held to 1000 and a
// negative number to 0. The clamp runs on doubles because converting an out-of-range double to int
// is undefined. A NaN would pass through the clamp, so callers must give a finite number.
int slider_value_for(double v)
{
    const double scaled = std::trunc(v * slider_scale);
    return int(std::clamp(scaled, double(kvl_routedialog::slider_min), double(kvl_routedialog::slider_max)));
}

} // namespace

kvl_routedialog::kvl_routedialog(wxWindow* parent, wxWindowID id, const wxString& title, hooks hk,
                                 const wxPoint& pos, const wxSize& size, long /*style*/)
    : wxDialog(parent, id, title, pos, size, wxDEFAULT_DIALOG_STYLE), h(std::move(hk))
{
    label_explanation = new wxStaticText(
        this, id_explanation,
        _("You can enter an expression here.\nEither you choose an expression from the list OR "
          "you type your own.\n\nAll incoming values have the range [0..1] and all \noutgoing "
          "Values should have the same range."));
    static_line = new wxStaticLine(this, wxID_ANY);
    label_base = new wxStaticText(this, wxID_ANY, _("Base"));
    label_range = new wxStaticText(this, wxID_ANY, _("Range"));
    slider_base = new wxSlider(this, wxID_ANY, slider_start, slider_min, slider_max);
    slider_range = new wxSlider(this, wxID_ANY, slider_start, slider_min, slider_max);
    const wxString builtin[] = {_("1.0 * x                         // the simplest - just pass"),
                                _("1.0 - x                         // the negative")};
    combo_expression = new wxComboBox(this, id_expression, wxEmptyString, wxDefaultPosition, wxDefaultSize, 2,
                                      builtin, wxCB_DROPDOWN);
    checkbox_update_while_typing = new wxCheckBox(this, wxID_ANY, _("update while typing"));
    text_syntax = new wxTextCtrl(this, id_syntax, _("Syntax OK"), wxDefaultPosition, wxDefaultSize,
                                 wxTE_READONLY | wxTE_CHARWRAP);
    button_ok = new wxButton(this, wxID_OK, _("OK"));
    button_ok_favourite = new wxButton(this, id_ok_favourite, _("OK + add to favourites"));
    button_cancel = new wxButton(this, wxID_CANCEL, _("Cancel"));

    // Both calls use the controls created above, so they cannot move ahead of them.
    set_properties();
    do_layout();

    {
        kvl_singleton_ref<kvl_config> conf;
        checkbox_update_while_typing->SetValue(
            conf->getBool(editing_section, while_typing_key, while_typing_default));
    }
    // Emptying the list for the favourites checks nothing either.
    load_favourites();
    // From here on checkFormula may call the hooks. Setting this earlier would let the selection
    // and list changes above check, and perhaps apply, a text that is not the route's formula.
    attached = true;
    // Checked (and applied again) only when it changes the field's text.
    const bool changes = combo_expression->GetValue() != h.formula;
    // ChangeValue raises no text event, unlike SetValue, so the check is called by hand below.
    combo_expression->ChangeValue(h.formula);
    if (changes) {
        wxCommandEvent none;
        checkFormula(none);
    }
    set_sliders_from_formula();
}

kvl_routedialog::~kvl_routedialog() = default;

void kvl_routedialog::set_properties()
{
    SetTitle(_("Expression Editor"));
    // Not checked: the route is not attached yet.
    combo_expression->SetSelection(0);
    text_syntax->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    text_syntax->SetFont(wxFont(status_font_points, wxFONTFAMILY_MODERN, wxFONTSTYLE_NORMAL,
                                wxFONTWEIGHT_NORMAL, false, wxEmptyString));
    button_ok->SetDefault();
}

void kvl_routedialog::do_layout()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(label_explanation, 0, wxALL | wxEXPAND, 5);
    top->Add(static_line, 0, wxEXPAND, 0);
    auto* grid = new wxFlexGridSizer(2, 2, 5, 5);
    grid->Add(label_base, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 2);
    grid->Add(label_range, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 2);
    grid->Add(slider_base, 0, wxALL | wxEXPAND, 5);
    grid->Add(slider_range, 0, wxALL | wxEXPAND, 5);
    grid->AddGrowableCol(0);
    grid->AddGrowableCol(1);
    top->Add(grid, 0, wxALL | wxEXPAND, 5);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(combo_expression, 2, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    row->Add(checkbox_update_while_typing, 1, wxALL, 5);
    top->Add(row, 0, wxALL | wxEXPAND, 5);
    top->Add(text_syntax, 0, wxALL | wxEXPAND, 10);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(button_ok, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    buttons->Add(button_ok_favourite, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    buttons->Add(button_cancel, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    top->Add(buttons, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    SetSizer(top);
    top->Fit(this);
    Layout();
    Centre();
}

void kvl_routedialog::load_favourites()
{
    // The section is copied into a local element, so the store is released before the list is
    // filled.
    TiXmlElement section("");
    {
        kvl_singleton_ref<kvl_config> conf;
        section = conf->getXMLElement(editing_section);
    }
    const TiXmlElement* first = section.FirstChildElement(favourite_name);
    if (!first)
        return;
    // Stored favourites replace the two built-in entries; without a favourite the early return
    // above leaves the built-in ones in place.
    combo_expression->Clear();
    // The first favourite and every element after it, whatever its name.
    for (const TiXmlElement* e = first; e; e = e->NextSiblingElement()) {
        const char* expression = e->Attribute(expression_attribute);
        combo_expression->Append(expression ? wxString::FromUTF8(expression) : wxString());
    }
}

std::optional<std::pair<int, int>> kvl_routedialog::sliders_for_formula(const wxString& formula)
{
    // Compiled once and shared by later calls. "0.250 + 0.500*x" matches and gives 250 and 500;
    // "1.0 - x" does not, since a number and a star must stand before the x.
    static const wxRegEx pattern(base_range_pattern, wxRE_DEFAULT);
    if (!pattern.IsValid() || !pattern.Matches(formula))
        return std::nullopt;
    double base = 0, range = 0;
    if (!pattern.GetMatch(formula, 1).ToCDouble(&base) || !pattern.GetMatch(formula, 2).ToCDouble(&range))
        return std::nullopt;
    // slider_value_for cannot take a NaN, and an infinite number has no meaningful slider
    // position.
    if (!std::isfinite(base) || !std::isfinite(range))
        return std::nullopt;
    return std::make_pair(slider_value_for(base), slider_value_for(range));
}

void kvl_routedialog::set_sliders_from_formula()
{
    // A formula of another shape leaves the sliders at slider_start. Setting a slider from code
    // raises no scroll event, so the field's formula is not rewritten by this.
    if (const auto values = sliders_for_formula(h.formula)) {
        slider_base->SetValue(values->first);
        slider_range->SetValue(values->second);
    }
}

wxString kvl_routedialog::formula_for_sliders(int base, int range)
{
    // Positions are thousandths: 250 and 500 give "0.250 + 0.500*x", a form that
    // sliders_for_formula can read back. FromCDouble keeps the decimal point whatever the locale,
    // which the pattern needs.
    const float b = float(std::clamp(base, slider_min, slider_max) * 0.001);
    const float r = float(std::clamp(range, slider_min, slider_max) * 0.001);
    return wxString::FromCDouble(b, 3) + " + " + wxString::FromCDouble(r, 3) + "*x";
}

void kvl_routedialog::OnScroll(wxScrollEvent& event)
{
    // Both sliders are read whichever one moved, because the event table binds this handler to any
    // id.
    combo_expression->SetValue(formula_for_sliders(slider_base->GetValue(), slider_range->GetValue()));
    wxCommandEvent none;
    checkFormula(none);
    event.Skip();
}

void kvl_routedialog::checkFormula(wxCommandEvent&)
{
    if (!attached)
        return;
    bool while_typing = while_typing_default;
    {
        kvl_singleton_ref<kvl_config> conf;
        // The stored setting decides whether a check is made at all; the box is looked at later
        // and decides only about applying. The store is released before the hooks run.
        while_typing = conf->getBool(editing_section, while_typing_key, while_typing_default);
    }
    if (!while_typing || !h.route || !h.check)
        return;
    // Taken once, so the text that is applied is the very text that was checked, even if the field
    // changes during the check.
    const wxString text = combo_expression->GetValue();
    const wxString verdict = h.check(text);
    if (verdict.empty())
        return;
    text_syntax->ChangeValue(verdict);
    // Any other verdict is a parser message: it stays on display and the route is not given the
    // text.
    if (verdict != syntax_ok_text)
        return;
    // The check may have run frames; the handle tells whether the route is still there.
    if (checkbox_update_while_typing->GetValue() && h.route && h.apply)
        h.apply(text);
}

void kvl_routedialog::OnCheckImmediatUpdate(wxCommandEvent& event)
{
    {
        kvl_singleton_ref<kvl_config> conf;
        conf->setBool(editing_section, while_typing_key, checkbox_update_while_typing->GetValue());
    }
    event.Skip();
}

void kvl_routedialog::OnOkAndAddToFavourite(wxCommandEvent&)
{
    // A temporary element collects the new favourites: the list in its order, then the field's
    // text. With two entries and a typed third, three children are stored. A text already in the
    // list is added once more.
    TiXmlElement favourites("favourites");
    const auto add = [&](const wxString& text) {
        TiXmlElement f(favourite_name);
        // Stored as UTF-8, which load_favourites expects when it reads the attribute. TinyXML
        // copies the value, so the temporary string may end with this statement.
        f.SetAttribute(expression_attribute, text.utf8_string().c_str());
        favourites.InsertEndChild(f);
    };
    for (unsigned i = 0; i < combo_expression->GetCount(); ++i)
        add(combo_expression->GetString(i));
    add(combo_expression->GetValue());
    {
        kvl_singleton_ref<kvl_config> conf;
        conf->setChildrenToChildrenFrom(editing_section, favourites);
    }
    // Nothing is applied to the route here; the text stays readable through get_formula after the
    // editor has ended.
    finish(wxID_OK);
}

void kvl_routedialog::finish(int answer)
{
    // EndModal is only valid while a modal loop runs. Otherwise the answer is left in the return
    // code and the window is hidden.
    if (IsModal()) {
        EndModal(answer);
        return;
    }
    SetReturnCode(answer);
    Hide();
}

int kvl_routedialog::run(kvl_routedialog& dialog)
{
    // A hook that answers without a modal loop makes finish take its non-modal path.
    return run_modal ? run_modal(dialog) : dialog.ShowModal();
}

// The formatter cannot read the table macros; it stays as written.
// clang-format off
wxBEGIN_EVENT_TABLE(kvl_routedialog, wxDialog)
    EVT_COMMAND_SCROLL(wxID_ANY, kvl_routedialog::OnScroll)
    EVT_CHECKBOX(wxID_ANY, kvl_routedialog::OnCheckImmediatUpdate)
    EVT_TEXT(kvl_routedialog::id_syntax, kvl_routedialog::OnTextText)
    EVT_TEXT_ENTER(kvl_routedialog::id_syntax, kvl_routedialog::OnTextTextEnter)
    EVT_TEXT_MAXLEN(kvl_routedialog::id_syntax, kvl_routedialog::OnTextMaxlen)
    EVT_BUTTON(kvl_routedialog::id_ok_favourite, kvl_routedialog::OnOkAndAddToFavourite)
    EVT_TEXT(kvl_routedialog::id_expression, kvl_routedialog::checkFormula)
    EVT_TEXT_ENTER(kvl_routedialog::id_expression, kvl_routedialog::checkFormula)
    EVT_COMBOBOX(kvl_routedialog::id_expression, kvl_routedialog::checkFormula)
wxEND_EVENT_TABLE()
