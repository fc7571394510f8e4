/*
 * Lets the user choose, property by property, between the current value and the project's. The
 * three public row methods differ in how the current value becomes text and meet in add_row, which
 * returns the row's project button; the caller reads its state afterwards to learn the choice. The
 * calls go in order: construct, add the rows, fit_rows to size the dialog around them, then run.
 */
#include "ui/wx/kvl_dialog_config_mismatch.h"

#include <charconv>

#include <wx/button.h>
#include <wx/font.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace {
constexpr int rows_width = 600;
constexpr int rows_height = 250;
// The height does not grow with the number of rows; the panel scrolls instead.
constexpr int dialog_client_height = 250;
} // namespace

kvl_dialog_config_mismatch::kvl_dialog_config_mismatch(wxWindow* parent, int id, const wxString& title,
                                                       const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style)
{
    m_panel = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL);
    // A horizontal step of 0 turns sideways scrolling off; vertically it moves 10 pixels a step.
    m_panel->SetScrollRate(0, 10);
    m_grid = new wxFlexGridSizer(columns, 0, 0);
    // The grid places cells purely by the order of adding. These five heads and the five cells of
    // add_row must therefore keep the same number and order, or every later row shifts sideways.
    for (const char* head : {"Property name", "Default", "Current", "Project", "Software restart\nneeded"})
        m_grid->Add(new wxStaticText(m_panel, wxID_ANY, wxGetTranslation(head)), 0, wxALL, cell_border);
    m_panel->SetSizer(m_grid);
    // With an empty label, wxWidgets gives the button its stock text for wxID_OK, and that id also
    // ends ShowModal.
    button_ok = new wxButton(this, wxID_OK, wxEmptyString);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_panel, 1, wxEXPAND, 0);
    sizer->Add(button_ok, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, cell_border);
    SetSizer(sizer);
}

wxRadioButton* kvl_dialog_config_mismatch::add_mismatch_row(const wxString& section, const wxString& key,
                                                            const wxString& default_text, int64_t current,
                                                            const wxString& project, const wxString& restart,
                                                            const wxFont& name_font)
{
    // The cast makes the argument match %lld, since int64_t is a plain long on some platforms.
    return add_row(section, key, default_text, wxString::Format("%lld", static_cast<long long>(current)),
                   project, restart, name_font);
}

wxRadioButton* kvl_dialog_config_mismatch::add_mismatch_row(const wxString& section, const wxString& key,
                                                            const wxString& default_text, double current,
                                                            const wxString& project, const wxString& restart,
                                                            const wxFont& name_font)
{
    return add_row(section, key, default_text, format_g(current), project, restart, name_font);
}

wxRadioButton* kvl_dialog_config_mismatch::add_mismatch_row(const wxString& section, const wxString& key,
                                                            const wxString& default_text,
                                                            const wxString& current, const wxString& project,
                                                            const wxString& restart, const wxFont& name_font)
{
    return add_row(section, key, default_text, current, project, restart, name_font);
}

wxRadioButton* kvl_dialog_config_mismatch::add_row(const wxString& section, const wxString& key,
                                                   const wxString& default_text, const wxString& current,
                                                   const wxString& project, const wxString& restart,
                                                   const wxFont& name_font)
{
    // Section "io" or "io/" with key "port" gives "io/port" either way; an empty section gives
    // "/port".
    const wxString name = section + (section.EndsWith("/") ? "" : "/") + key;
    // The style stops SetFont from resizing the label on its own, leaving its size to the grid.
    auto* label =
        new wxStaticText(m_panel, wxID_ANY, name, wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
    label->SetFont(name_font);
    m_grid->Add(label, 0, wxALL, cell_border);
    m_grid->Add(new wxStaticText(m_panel, wxID_ANY, default_text), 0, wxALL, cell_border);
    // wxRB_GROUP opens a new group for each row. Without it the buttons of all rows would exclude
    // one another. The project button has to be the next radio button made, so that it joins this
    // group.
    auto* current_button =
        new wxRadioButton(m_panel, wxID_ANY, current, wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    // Current is preselected, so a row the user leaves alone reads as false on the returned
    // project button.
    current_button->SetValue(true);
    m_grid->Add(current_button, 0, wxALL, cell_border);
    auto* project_button = new wxRadioButton(m_panel, wxID_ANY, project);
    m_grid->Add(project_button, 0, wxALL, cell_border);
    m_grid->Add(new wxStaticText(m_panel, wxID_ANY, restart), 0, wxALL | wxALIGN_CENTER_HORIZONTAL,
                cell_border);
    // The panel owns the button, so the pointer must be read before the dialog is destroyed.
    return project_button;
}

void kvl_dialog_config_mismatch::fit_rows()
{
    m_panel->SetSize(rows_width, rows_height);
    m_grid->SetSizeHints(this);
    const int scrollbar = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
    // Room for the scrollbar is added to the width so that it does not cover the last column.
    // GetMetric gives -1 where the value is unknown, counted as 0: a grid 480 wide with a bar of
    // 15 makes 495, and with -1 it stays 480.
    SetClientSize(m_grid->GetMinSize().GetWidth() + (scrollbar > 0 ? scrollbar : 0), dialog_client_height);
    Layout();
    // After Layout, as the panel needs its final size before the scrollable area is worked out
    // from the rows. Rows added later need another fit_rows.
    m_panel->FitInside();
}

wxString kvl_dialog_config_mismatch::format_g(double value)
{
    char buf[64];
    // Six significant digits, with a point whatever the locale: 0.5 gives "0.5" and 1234567 gives
    // "1.23457e+06". That is far shorter than the buffer, so the error code is not needed.
    const auto r = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::general, 6);
    // to_chars writes no terminator; r.ptr marks the end of the text.
    return wxString(buf, r.ptr);
}

int kvl_dialog_config_mismatch::run()
{
    // When run_modal is set, it takes the place of ShowModal and its result is returned, so the
    // dialog can be answered without being displayed.
    return run_modal ? run_modal(*this) : ShowModal();
}
