/*
 * Brackets a hover text and hands the line to the installed writer, if any.
 */
#include "widgets/kvl_hoverhelp.h"

wxString kvl_hoverhelp_line(const wxString& text)
{
    return wxString::FromUTF8("[ ") + text + wxString::FromUTF8(" ]");
}

void kvl_show_hover_help(const wxString& text)
{
    if (kvl_hoverhelp_hook)
        kvl_hoverhelp_hook(kvl_hoverhelp_line(text));
}
