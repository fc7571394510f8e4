#pragma once
// The codec choice dialog: asks whether a movie that FFmpeg can decode is
// played by the external codec (FFmpeg, with audio) or left to the internal
// cached path, with a box to remember the answer for the file. The dialog only
// shows the choice; the FFmpeg kind's test opens it and stores the answer.
// Main thread only. Tests fill it and read it back through the runner
// without showing it modally.
#include <functional>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/statline.h>
#include <wx/stattext.h>

class kvl_ffmpegdialog : public wxDialog {
public:
    kvl_ffmpegdialog(wxWindow* parent, int id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                     const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);
    kvl_ffmpegdialog(const kvl_ffmpegdialog&) = delete;
    kvl_ffmpegdialog& operator=(const kvl_ffmpegdialog&) = delete;

    // The external button closes the dialog as any cancel button does.
    void OnLoadUncached(wxCommandEvent& event);

    // Runs the dialog and gives the id it ended with (wxID_OK: internal). The
    // default shows it modally; an empty function gives the default back.
    using t_runner = std::function<int(kvl_ffmpegdialog&)>;
    static void set_runner(t_runner runner);
    static int run(kvl_ffmpegdialog& dialog);

    wxStaticText* label_heading;
    wxStaticLine* line_top;
    wxStaticText* label_external;
    wxStaticText* label_internal;
    wxStaticLine* line_middle;
    wxStaticText* label_advice;
    wxStaticLine* line_bottom;
    wxButton* button_external;
    wxButton* button_internal;
    wxCheckBox* checkbox_remember;

private:
    void set_properties();
    void do_layout();

    wxDECLARE_EVENT_TABLE();
};
