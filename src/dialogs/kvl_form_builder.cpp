/*
 * Builds a settings form as a two-column grid inside a scrolled page, then fits the dialog around
 * it. The constructor makes the page and the grid, and each control method appends whole rows of
 * two cells, so the order of the calls is the order on screen. The destructor adds the buttons and
 * does the fitting, so the builder must go out of scope once the controls are made and while the
 * form still exists. The windows belong to their wx parents, which leaves the returned pointers
 * valid after the builder is gone.
 */
#include "dialogs/kvl_form_builder.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/stattext.h>

namespace {

constexpr int gap = 4;
constexpr int scroll_step = 10;
constexpr int tallest_page = 700;

// The literals are taken as UTF-8, whatever the locale; an empty list gives an empty control.
wxArrayString strings_of(std::initializer_list<const char*> items)
{
    wxArrayString out;
    for (const char* item : items)
        out.Add(wxString::FromUTF8(item));
    return out;
}

} // namespace

kvl_form_builder::kvl_form_builder(wxDialog& form)
    : m_form(form), m_page(new wxScrolledWindow(&form, wxID_ANY)), m_grid(new wxFlexGridSizer(2, gap, gap))
{
    // Column 1 holds the controls and takes the spare width; the label column keeps its natural
    // one.
    m_grid->AddGrowableCol(1);
    m_page->SetScrollRate(scroll_step, scroll_step);
    m_page->SetSizer(m_grid);
}

kvl_form_builder::~kvl_form_builder()
{
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(m_page, 1, wxEXPAND | wxALL, gap);
    if (wxSizer* buttons = m_form.CreateButtonSizer(wxOK | wxCANCEL))
        outer->Add(buttons, 0, wxEXPAND | wxALL, gap);
    m_form.SetSizer(outer);
    // Sets only the scrollable inner area; the visible size follows from the minimum set below.
    m_grid->FitInside(m_page);
    const wxSize wanted = m_grid->GetMinSize();
    // A page 900 high is held to 700 and scrolls, while one 300 high stays 300. The width grows by
    // two scroll steps, 20 pixels.
    m_page->SetMinSize(wxSize(wanted.x + 2 * scroll_step, std::min(wanted.y, tallest_page)));
    m_form.Fit();
}

void kvl_form_builder::row(const wxString& label, wxWindow* control, int flags)
{
    m_grid->Add(new wxStaticText(m_page, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
    m_grid->Add(control, 0, flags);
}

void kvl_form_builder::heading(const wxString& text)
{
    m_grid->Add(new wxStaticText(m_page, wxID_ANY, text), 0, wxTOP, 2 * gap);
    // The empty cell completes the row. Without it the next label would land in the control column
    // and shift all that follows.
    m_grid->AddSpacer(0);
}

wxCheckBox* kvl_form_builder::check(const wxString& label)
{
    auto* box = new wxCheckBox(m_page, wxID_ANY, label);
    m_grid->AddSpacer(0);
    m_grid->Add(box);
    return box;
}

std::pair<wxRadioButton*, wxRadioButton*> kvl_form_builder::radio_pair(const wxString& first,
                                                                       const wxString& second)
{
    // wxRB_GROUP starts a new group, so two pairs on one page do not switch each other off.
    auto* a = new wxRadioButton(m_page, wxID_ANY, first, wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    auto* b = new wxRadioButton(m_page, wxID_ANY, second);
    m_grid->Add(a);
    m_grid->Add(b);
    return {a, b};
}

// Starts at `min` until the launcher fills it, and keeps its natural width because the row gets no
// wxEXPAND.
wxSpinCtrl* kvl_form_builder::spin(const wxString& label, int min, int max)
{
    auto* control = new wxSpinCtrl(m_page, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                   wxSP_ARROW_KEYS, min, max, min);
    row(label, control, 0);
    return control;
}

wxSlider* kvl_form_builder::slider(const wxString& label, int min, int max)
{
    auto* control = new wxSlider(m_page, wxID_ANY, min, min, max, wxDefaultPosition, wxDefaultSize,
                                 wxSL_HORIZONTAL | wxSL_LABELS);
    row(label, control);
    return control;
}

wxTextCtrl* kvl_form_builder::text(const wxString& label, bool multiline)
{
    auto* control =
        new wxTextCtrl(m_page, wxID_ANY, wxEmptyString, wxDefaultPosition,
                       multiline ? wxSize(-1, 80) : wxDefaultSize, multiline ? wxTE_MULTILINE : 0);
    row(label, control);
    return control;
}

wxComboBox* kvl_form_builder::combo(const wxString& label)
{
    auto* control = new wxComboBox(m_page, wxID_ANY);
    row(label, control);
    return control;
}

wxChoice* kvl_form_builder::choice(const wxString& label, std::initializer_list<const char*> items)
{
    auto* control = new wxChoice(m_page, wxID_ANY, wxDefaultPosition, wxDefaultSize, strings_of(items));
    row(label, control);
    return control;
}

// The box draws its own label, so the label cell stays empty rather than going through row().
wxRadioBox* kvl_form_builder::radiobox(const wxString& label, std::initializer_list<const char*> items)
{
    auto* control = new wxRadioBox(m_page, wxID_ANY, label, wxDefaultPosition, wxDefaultSize,
                                   strings_of(items), 0, wxRA_SPECIFY_COLS);
    m_grid->AddSpacer(0);
    m_grid->Add(control, 0, wxEXPAND);
    return control;
}

wxListBox* kvl_form_builder::multi_list(const wxString& label)
{
    auto* control =
        new wxListBox(m_page, wxID_ANY, wxDefaultPosition, wxSize(-1, 80), 0, nullptr, wxLB_MULTIPLE);
    row(label, control);
    return control;
}

wxListCtrl* kvl_form_builder::report(const wxString& label, std::initializer_list<const char*> columns)
{
    auto* control = new wxListCtrl(m_page, wxID_ANY, wxDefaultPosition, wxSize(-1, 160), wxLC_REPORT);
    int n = 0;
    for (const char* column : columns)
        control->InsertColumn(n++, wxString::FromUTF8(column));
    row(label, control);
    return control;
}

// The one control made with the caller's id, so that the form can bind its click by id; the others
// get wxID_ANY.
wxButton* kvl_form_builder::button(const wxString& label, int id)
{
    auto* control = new wxButton(m_page, id, label);
    m_grid->AddSpacer(0);
    m_grid->Add(control);
    return control;
}
