#pragma once
// Hover help: the text a widget shows while the pointer rests on it (its
// tooltip, or a text button's own text). The line is always shown as
// "[ text ]", made here for every widget. Where it appears is the
// application's choice (the bottom-left panel's info line): it installs the
// writer at start-up and clears it at shut-down; without one hover help goes
// nowhere. Main thread only.
#include <functional>

#include <wx/string.h>

// Shows a finished hover-help line.
using kvl_hoverhelp_writer = std::function<void(const wxString& line)>;

// The installed writer, or empty.
inline kvl_hoverhelp_writer kvl_hoverhelp_hook;

// The line shown for a text: "[ " + text + " ]".
wxString kvl_hoverhelp_line(const wxString& text);

// Hands the text's line to the writer; without one, nothing.
void kvl_show_hover_help(const wxString& text);
