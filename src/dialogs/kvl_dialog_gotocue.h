#pragma once
// The playlist's go-to-cue question: "Enter cue number or name" under the
// caption "Go to cue", an empty text field, OK and Cancel, centred on the
// screen without a parent. The playlist runs it and reads the text back after
// OK. Main thread only.
#include <functional>
#include <optional>

#include <wx/textdlg.h>

class kvl_dialog_gotocue : public wxTextEntryDialog {
public:
    kvl_dialog_gotocue();
    kvl_dialog_gotocue(const kvl_dialog_gotocue&) = delete;
    kvl_dialog_gotocue& operator=(const kvl_dialog_gotocue&) = delete;

    // Builds and runs the dialog: the text after OK when it is not empty;
    // nothing after Cancel or an empty text.
    static std::optional<wxString> ask();
    // Runs the dialog; a test puts its own answer in place of the modal loop.
    static inline std::function<int(kvl_dialog_gotocue& dialog)> run_modal;
};
