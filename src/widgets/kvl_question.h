#pragma once
// Yes/no questions and notices that widgets ask through the system's message
// box. The message box belongs to the application, which installs it here at
// start-up and clears it at shut-down. Without it a question gets the answer
// the message box gives by itself at /stability/ loglevel 0, as if nobody were
// there to click. Main thread only.
#include <functional>

#include <wx/string.h>

// A question: message, caption and wx style; answers a wx id (wxID_OK,
// wxID_YES, wxID_NO, ...).
using kvl_question_provider =
    std::function<int(const wxString& message, const wxString& caption, long style)>;

// The installed message box, or empty.
inline kvl_question_provider kvl_messagebox_hook;

// The answer given without asking: wxID_OK only for the bare style wxOK (a
// notice), wxID_NO when the style makes No the default, else wxID_YES, also
// for a box with Cancel: an unattended show never cancels.
int kvl_unattended_answer(long style);

// Asks through the installed message box, else answers unattended.
int kvl_ask_question_modal(const wxString& message, const wxString& caption, long style);
