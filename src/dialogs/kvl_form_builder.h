#pragma once
// Lays out the plain settings forms: a scrolled page of labelled rows, one
// control per row, in the order they are asked for. The forms hold only the
// controls their launchers fill and read; this keeps each form's code to the
// list of its controls. Used while a form is built; main thread only.
#include <initializer_list>
#include <utility>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/radiobox.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

class wxDialog;

class kvl_form_builder {
public:
    // Puts a scrolled page with an OK and a Cancel button under it into `form`.
    explicit kvl_form_builder(wxDialog& form);
    // Fits the form to its page, within a screen-friendly height.
    ~kvl_form_builder();
    kvl_form_builder(const kvl_form_builder&) = delete;
    kvl_form_builder& operator=(const kvl_form_builder&) = delete;

    // A heading row spanning both columns.
    void heading(const wxString& text);
    wxCheckBox* check(const wxString& label);
    // The first of a pair starts a group; both sit in one row.
    std::pair<wxRadioButton*, wxRadioButton*> radio_pair(const wxString& first, const wxString& second);
    wxSpinCtrl* spin(const wxString& label, int min, int max);
    wxSlider* slider(const wxString& label, int min, int max);
    wxTextCtrl* text(const wxString& label, bool multiline = false);
    wxComboBox* combo(const wxString& label);
    wxChoice* choice(const wxString& label, std::initializer_list<const char*> items = {});
    wxRadioBox* radiobox(const wxString& label, std::initializer_list<const char*> items);
    wxListBox* multi_list(const wxString& label);
    // A report list with the given column headings.
    wxListCtrl* report(const wxString& label, std::initializer_list<const char*> columns);
    wxButton* button(const wxString& label, int id);

    // The page the controls live on, the parent of every control made here.
    wxWindow* page() const { return m_page; }

private:
    void row(const wxString& label, wxWindow* control, int flags = wxEXPAND);

    wxDialog& m_form;
    wxScrolledWindow* m_page;
    wxFlexGridSizer* m_grid;
};
