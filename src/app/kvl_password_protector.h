#pragma once
// The interface password gate: a small dialog with a masked entry field, and
// the check that decides whether a guarded command of the operator interface
// may run. It guards the operator interface only; remote control (OSC, input
// mappings, playlist items) is not behind it. A gate lives for one command:
// built as a local object, shown at most once, asked twice, destroyed. The
// only lasting state is the password file, which holds one salted hash line.
// Main (GUI) thread only.
#include <functional>

#include <wx/dialog.h>
#include <wx/string.h>

#include "app/kvl_password_hash.h"

class wxButton;
class wxPasswordEntryDialog;
class wxStaticText;
class wxTextCtrl;

class kvl_password_protector : public wxDialog {
public:
    // The title is replaced by "Password needed"; the style is not used, the
    // dialog always has the default dialog style.
    kvl_password_protector(wxWindow* parent, int id, const wxString& title = wxEmptyString,
                           const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                           long style = wxDEFAULT_DIALOG_STYLE);
    ~kvl_password_protector() override;
    kvl_password_protector(const kvl_password_protector&) = delete;
    kvl_password_protector& operator=(const kvl_password_protector&) = delete;

    // The guard every guarded command runs first: a gate built here, shown
    // only when no password has been entered yet, asked again afterwards. True
    // when the command may run; a refusal shows nothing. One try per call.
    static bool pass_gate();

    // True when a guarded command may run now, judged by the text in the entry
    // field at this moment; shows nothing. No password file answers true; a
    // file that cannot be read, or holds an empty or malformed line, answers
    // false. A file still holding the password in plain text is accepted once
    // and rewritten hashed at once, with a warning in the log; a plain line no
    // one can type (kvl_password_hash::is_typeable) is refused with S024.
    bool is_authorized();
    // Puts the text into the entry field, as if typed.
    void enter_password(const wxString& text);
    // Asks for a new password, masked and twice. A confirmed non-empty pair
    // that matches is stored hashed: true when the file was written. Cancel,
    // or two entries that differ, change nothing; a confirmed empty entry
    // removes the file. Both answer false.
    bool set_password();
    // The password file: the user data folder, a separator, "password.txt".
    static wxString get_password_filepath();
    // Writes the hashed line of the password as the whole password file (0600,
    // the data folder made when missing); true when it was written. Needs no
    // display. A password no one can type (is_typeable) is never stored.
    static bool store_password(const wxString& password, unsigned iterations = stored_iterations);
    // The iteration count of the lines the gate stores (set_password and the
    // rewrite of a clear-text file). The fuzz target lowers it, so that an
    // input costs the reading, not the derivation.
    static inline unsigned stored_iterations = kvl_password_hash::default_iterations;

    virtual void OnEnterPressed(wxCommandEvent& event);

    // Runs the gate modally in pass_gate; a test types through enter_password
    // and answers in place of the operator.
    static inline std::function<int(kvl_password_protector& gate)> run_modal;
    // Runs one of set_password's entry dialogs (round 0 the new password,
    // round 1 its repetition); a test fills the dialog's value and answers.
    static inline std::function<int(wxPasswordEntryDialog& entry, int round)> run_entry;

    // Read by tests: the controls as built.
    wxTextCtrl* entry_field() const { return text_ctrl_password; }
    wxButton* ok_button() const { return button_ok; }
    wxButton* cancel_button() const { return button_cancel; }

private:
    void set_properties();
    void do_layout();

    wxStaticText* label_prompt = nullptr;
    wxTextCtrl* text_ctrl_password = nullptr;
    wxButton* button_ok = nullptr;
    wxButton* button_cancel = nullptr;

    wxDECLARE_EVENT_TABLE();
};
