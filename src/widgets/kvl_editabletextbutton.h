#pragma once
// Text buttons whose text the operator changes with a double click: the
// editable button asks for a new text, the file-name button for a file. Both
// tell the owner with a kind 17 notice when the text was replaced.
//
// The questions go through small provider functions that tests replace, so
// that nothing waits for a click. Main thread only.
#include <functional>
#include <optional>

#include <wx/string.h>

#include "widgets/kvl_question.h"
#include "widgets/kvl_textbutton.h"

// The text-entry question: message, caption and default text; the entered text
// on OK, nothing on Cancel.
using kvl_textentry_provider = std::function<std::optional<wxString>(
    const wxString& message, const wxString& caption, const wxString& text)>;

// The file question: title, default folder, default file and wildcard; the
// chosen path, or empty when cancelled.
using kvl_fileselector_provider = std::function<wxString(const wxString& title, const wxString& dir,
                                                         const wxString& file, const wxString& wildcard)>;

// The folder question: message and starting folder; the chosen folder, or
// empty when cancelled.
using kvl_dirselector_provider = std::function<wxString(const wxString& message, const wxString& dir)>;

// The modal questions.
// Runs the modal text-entry dialog (OK and Cancel, centred, no parent).
std::optional<wxString> kvl_ask_text_modal(const wxString& message, const wxString& caption,
                                           const wxString& text);
// Runs the wx file selector (open mode, no parent).
wxString kvl_ask_file_modal(const wxString& title, const wxString& dir, const wxString& file,
                            const wxString& wildcard);
// Runs the wx folder selector (the toolkit's default style, no parent).
wxString kvl_ask_dir_modal(const wxString& message, const wxString& dir);

class kvl_editabletextbutton : public kvl_textbutton {
public:
    kvl_editabletextbutton();
    ~kvl_editabletextbutton() override;

    // A double click sends kind 16, asks for the text and, on OK, replaces it
    // and sends kind 17; every other state is the text button's.
    void pointer_callback(ZEIGERSTATUS& zs) override;

    // Untranslated, as given.
    void set_message_and_caption(wxString message, wxString caption);

    wxString dialog_message;
    wxString dialog_caption;

    // Where the text is asked for; the modal dialog unless a test replaced it.
    static inline kvl_textentry_provider ask_text = kvl_ask_text_modal;
};

class kvl_filenamebutton : public kvl_textbutton {
public:
    explicit kvl_filenamebutton(wxString extension);
    ~kvl_filenamebutton() override;

    // A double click asks for a file. A chosen path replaces the text; after a
    // cancel the operator is asked "Clear filename?", with No as the default so
    // that an unattended answer keeps the name. A replaced text sends kind 17.
    // Then every state, the double click too, goes to the text button.
    void pointer_callback(ZEIGERSTATUS& zs) override;

    // The wildcard (description|pattern); resets the title, folder and file.
    void setExtension(wxString ext);

    wxString extension;
    wxString select_message;
    wxString start_dir;
    wxString start_file;

    static inline kvl_fileselector_provider ask_file = kvl_ask_file_modal;
    // The yes/no question after a cancelled selection (kvl_question.h).
    static inline kvl_question_provider ask_question = kvl_ask_question_modal;
};
