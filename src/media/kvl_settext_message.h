#pragma once
// The one OSC command both text media kinds take: "settext" and the new text,
// after the clip's id when the caller hands one down. Any thread; no state.
#include <wx/string.h>

namespace osc {
class ReceivedMessage;
}

// True and the text (UTF-8 decoded) when the message is that command; false
// and `text` untouched for anything else, a malformed message included.
bool kvl_read_settext(const osc::ReceivedMessage& message, const wxString& idstring, wxString& text);
