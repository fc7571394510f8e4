#pragma once
// The project-versus-system mismatch form: a resizable dialog whose panel,
// scrolled both ways, holds a five-column grid (name, default, current value,
// project value, restart mark) with one row per differing setting, and an OK
// button alone. The
// operator picks Current or Project per row; the caller reads the Project
// buttons after the dialog closed. Built, shown once and destroyed by the
// configuration check. Main thread only.
#include <cstdint>
#include <functional>

#include <wx/dialog.h>

class wxButton;
class wxFlexGridSizer;
class wxFont;
class wxRadioButton;
class wxScrolledWindow;

class kvl_dialog_config_mismatch : public wxDialog {
public:
    static constexpr int columns = 5;
    static constexpr int cell_border = 5;

    kvl_dialog_config_mismatch(wxWindow* parent, int id, const wxString& title,
                               const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                               long style = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    kvl_dialog_config_mismatch(const kvl_dialog_config_mismatch&) = delete;
    kvl_dialog_config_mismatch& operator=(const kvl_dialog_config_mismatch&) = delete;

    // One row: the name (section, "/" when missing, key) in `name_font`, the
    // default text, a selected Current button that starts its own group,
    // labelled with the system value, the Project button labelled with the
    // project text, and the restart mark. Gives the Project button.
    wxRadioButton* add_mismatch_row(const wxString& section, const wxString& key,
                                    const wxString& default_text, int64_t current, const wxString& project,
                                    const wxString& restart, const wxFont& name_font);
    wxRadioButton* add_mismatch_row(const wxString& section, const wxString& key,
                                    const wxString& default_text, double current, const wxString& project,
                                    const wxString& restart, const wxFont& name_font);
    wxRadioButton* add_mismatch_row(const wxString& section, const wxString& key,
                                    const wxString& default_text, const wxString& current,
                                    const wxString& project, const wxString& restart,
                                    const wxFont& name_font);

    // Sizes the rows' panel and the dialog to the grid (250 pixels high, as
    // wide as the grid plus a scroll bar) and lays it out.
    void fit_rows();

    // A floating-point value as "%g" prints it in the C locale.
    static wxString format_g(double value);

    // Runs the dialog modally; tests choose buttons and answer instead.
    static inline std::function<int(kvl_dialog_config_mismatch&)> run_modal;
    int run();

    // Read by tests.
    wxScrolledWindow* rows_panel() const { return m_panel; }
    wxFlexGridSizer* grid() const { return m_grid; }

private:
    wxRadioButton* add_row(const wxString& section, const wxString& key, const wxString& default_text,
                           const wxString& current, const wxString& project, const wxString& restart,
                           const wxFont& name_font);

    wxScrolledWindow* m_panel = nullptr;
    wxFlexGridSizer* m_grid = nullptr;
    wxButton* button_ok = nullptr;
};
