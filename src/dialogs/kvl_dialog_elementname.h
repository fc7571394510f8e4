#pragma once
// The question that renames a keystone element: "New Element Name" with the
// current name filled in, the toolkit's default caption for a text question,
// OK and Cancel, centred on the screen without a parent. The element fills
// it, runs it and reads the text back after OK. Main thread only.
#include <functional>
#include <optional>

#include <wx/textdlg.h>

class kvl_dialog_elementname : public wxTextEntryDialog {
public:
    explicit kvl_dialog_elementname(const wxString& current_name);
    kvl_dialog_elementname(const kvl_dialog_elementname&) = delete;
    kvl_dialog_elementname& operator=(const kvl_dialog_elementname&) = delete;

    // Builds, fills and runs the dialog: the new name after OK with a text
    // that is not empty; nothing after Cancel or an empty text.
    static std::optional<wxString> ask(const wxString& current_name);
    // Runs the filled dialog; a test puts its own answer in place of the modal loop.
    static inline std::function<int(kvl_dialog_elementname& dialog)> run_modal;
};
