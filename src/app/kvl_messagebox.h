#pragma once
// The system's one modal question and notice box, owned by whoever asks (a
// local object: built, shown at most once, destroyed). The buttons come from
// the caller's wx style bits: Yes (or "Ok" for the exact style wxOK), No, and
// Cancel when wxCANCEL is set. The box reopens where the operator last left it
// (/dialog_message/ posx, posy). At /stability/ loglevel 0 it is never shown
// and answers by itself, so an unattended show never waits for a click.
// Main (GUI) thread only.
#include <wx/dialog.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

class wxButton;
class wxStaticText;

class kvl_messagebox : public wxDialog {
public:
    // Button identifiers; Cancel uses wxID_CANCEL so the dialog's own cancel
    // handling (Escape, the close box) answers for it.
    static constexpr int id_yes = 6999;
    static constexpr int id_no = 7001;
    // Where a box opens when no position is stored.
    static constexpr long default_pos = 50;

    // The constructor every caller uses: builds the whole box.
    kvl_messagebox(wxWindow* parent, const wxString& message, const wxString& caption, long style,
                   const wxPoint& pos = wxDefaultPosition);
    // The form-designer shape: all three buttons, no style applied. Unused.
    kvl_messagebox(wxWindow* parent, int id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                   const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);
    ~kvl_messagebox() override;

    kvl_messagebox(const kvl_messagebox&) = delete;
    kvl_messagebox& operator=(const kvl_messagebox&) = delete;

    // wxID_YES, wxID_NO or wxID_CANCEL from the operator; at loglevel 0 the
    // silent answer instead.
    int ShowModal() override;

    // A box without parent at the default position, asked at once: the
    // message box the application installs as the widgets' kvl_messagebox_hook.
    static int ask(const wxString& message, const wxString& caption, long style);

    // Read by tests: the controls as built.
    wxButton* yes_button() const { return button_yes; }
    wxButton* no_button() const { return button_no; }
    wxButton* cancel_button() const { return button_cancel; }
    wxStaticText* message_label() const { return label_message; }

protected:
    virtual void OnYes(wxCommandEvent& event);
    virtual void OnNo(wxCommandEvent& event);

private:
    void create_buttons();
    void set_properties();
    void do_layout();

    long m_style = 0;
    wxStaticText* label_message = nullptr;
    wxButton* button_yes = nullptr;
    wxButton* button_no = nullptr;
    wxButton* button_cancel = nullptr;

    wxDECLARE_EVENT_TABLE();
};
