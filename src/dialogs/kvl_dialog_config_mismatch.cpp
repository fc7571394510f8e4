#include "dialogs/kvl_dialog_config_mismatch.h"

#include <algorithm>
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
constexpr int dialog_client_height = 250;
constexpr int scroll_step = 5;
constexpr int grid_gap = 1;
constexpr int header_border = 2;
const char* const headers[] = {"Property name", "Default", "Current", "Project", "Software restart\nneeded"};
} // namespace

kvl_dialog_config_mismatch::kvl_dialog_config_mismatch(wxWindow* parent, int id, const wxString& title,
                                                       const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style)
{
    m_panel = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHSCROLL | wxVSCROLL);
    m_panel->SetScrollRate(scroll_step, scroll_step);
    m_grid = new wxFlexGridSizer(columns, grid_gap, grid_gap);
    m_grid->AddGrowableCol(0);
    // The headers name the configuration's own terms: not translated.
    for (const char* head : headers)
        m_grid->Add(new wxStaticText(m_panel, wxID_ANY, wxString::FromUTF8(head), wxDefaultPosition,
                                     wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL),
                    0, wxRIGHT, header_border);
    auto* panel_column = new wxBoxSizer(wxVERTICAL);
    panel_column->Add(m_grid, 1, wxALL | wxEXPAND, cell_border);
    m_panel->SetSizer(panel_column);

    button_ok = new wxButton(this, wxID_OK, wxEmptyString);
    auto* buttons = new wxStdDialogButtonSizer();
    buttons->AddButton(button_ok);
    buttons->Realize();
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(m_panel, 1, wxALL | wxEXPAND, cell_border);
    column->Add(buttons, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, cell_border);
    SetSizer(column);
    Layout();
    Centre();
}

wxRadioButton* kvl_dialog_config_mismatch::add_mismatch_row(const wxString& section, const wxString& key,
                                                            const wxString& default_text, int64_t current,
                                                            const wxString& project, const wxString& restart,
                                                            const wxFont& name_font)
{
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
    const wxString name = section + (section.EndsWith("/") ? "" : "/") + key;
    auto* label =
        new wxStaticText(m_panel, wxID_ANY, name, wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
    label->SetFont(name_font);
    m_grid->Add(label, 0, wxALL, cell_border);
    m_grid->Add(new wxStaticText(m_panel, wxID_ANY, default_text), 0, wxALL, cell_border);
    auto* current_button =
        new wxRadioButton(m_panel, wxID_ANY, current, wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    current_button->SetValue(true);
    m_grid->Add(current_button, 0, wxALL, cell_border);
    auto* project_button = new wxRadioButton(m_panel, wxID_ANY, project);
    m_grid->Add(project_button, 0, wxALL, cell_border);
    m_grid->Add(new wxStaticText(m_panel, wxID_ANY, restart, wxDefaultPosition, wxDefaultSize,
                                 wxALIGN_CENTRE_HORIZONTAL),
                0, wxALL | wxALIGN_CENTER, cell_border);
    return project_button;
}

void kvl_dialog_config_mismatch::fit_rows()
{
    m_panel->SetSize(rows_width, rows_height);
    m_panel->Layout();
    const int scrollbar = std::max(0, wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this));
    const int width = m_panel->GetSizer()->GetMinSize().GetWidth() + scrollbar;
    // As wide as the grid; however many rows, the panel scrolls them.
    SetMinClientSize(wxSize(width, -1));
    SetClientSize(width, dialog_client_height);
    Layout();
    m_panel->FitInside();
}

wxString kvl_dialog_config_mismatch::format_g(double value)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::general, 6);
    return wxString(buf, r.ptr);
}

int kvl_dialog_config_mismatch::run()
{
    return run_modal ? run_modal(*this) : ShowModal();
}
