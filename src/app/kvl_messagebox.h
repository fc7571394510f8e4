#pragma once
// The system's modal message box. At /stability/ loglevel 0 it answers by
// itself without showing anything, so unattended shows never wait for a click:
// OK for a plain box, No when the style asks No to be the default, else Yes.
// Main thread only.
#include <wx/gdicmn.h>
#include <wx/string.h>

class wxWindow;

class kvl_messagebox {
public:
    kvl_messagebox(wxWindow* parent, const wxString& message, const wxString& caption, long style,
                   const wxPoint& pos = wxDefaultPosition);

    // The wx id of the answer (wxID_OK, wxID_YES, wxID_NO, wxID_CANCEL).
    int ShowModal();

    // The answer given without asking, or 0 when the box would be shown.
    int automatic_answer() const;

    // A box without parent at the default position, asked at once: the
    // message box the application installs as the widgets' kvl_messagebox_hook.
    static int ask(const wxString& message, const wxString& caption, long style);

private:
    wxWindow* m_parent;
    wxString m_message;
    wxString m_caption;
    long m_style;
    wxPoint m_pos;
};
