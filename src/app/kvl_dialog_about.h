#pragma once
// The About box of the settings menu: a 900 x 600 dialog with a notebook of
// three pages (Hints on the settings dialogs' markers, the licence agreement,
// the product line with the credits) and an OK button. Fixed texts only; the
// licence text can be edited in place but is kept nowhere. Built, shown once
// and destroyed by the main window's About command. Main thread only.
#include <functional>

#include <wx/dialog.h>

class wxButton;
class wxNotebook;
class wxPanel;
class wxStaticText;
class wxTextCtrl;

class kvl_dialog_about : public wxDialog {
public:
    static constexpr int width = 900;
    static constexpr int height = 600;

    // The title becomes "About", the size 900 x 600; the style is not used.
    kvl_dialog_about(wxWindow* parent, int id, const wxString& title = wxEmptyString,
                     const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                     long style = wxDEFAULT_DIALOG_STYLE);
    kvl_dialog_about(const kvl_dialog_about&) = delete;
    kvl_dialog_about& operator=(const kvl_dialog_about&) = delete;

    // "Korvalith Arbelline 6.0.10 BUILD 4010 ( no special rev tag ) " and the
    // build's date and time joined by "/".
    static wxString product_line();
    // The support address named on the Hints page: /about/ support_mail.
    static wxString support_address();

    // Runs the box modally; tests read it and answer instead.
    static inline std::function<int(kvl_dialog_about&)> run_modal;
    static int run(kvl_dialog_about& about) { return run_modal ? run_modal(about) : about.ShowModal(); }

    // Read by tests.
    wxNotebook* notebook() const { return m_notebook; }
    wxStaticText* hints_label() const { return label_hints; }
    wxStaticText* about_label() const { return label_about; }
    wxTextCtrl* license_field() const { return text_ctrl_license; }
    wxButton* ok_button() const { return button_ok; }

private:
    void set_properties();
    void do_layout();

    wxStaticText* label_hints = nullptr;
    wxPanel* page_hints = nullptr;
    wxPanel* page_license = nullptr;
    wxStaticText* label_about = nullptr;
    wxPanel* page_about = nullptr;
    wxNotebook* m_notebook = nullptr;
    wxButton* button_ok = nullptr;
    wxString m_license;
    wxTextCtrl* text_ctrl_license = nullptr;
};
