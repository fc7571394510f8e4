#include "widgets/kvl_question.h"

#include <wx/defs.h>

int kvl_unattended_answer(long style)
{
    // wxOK with any further bit shows Yes and No, so it answers as they do.
    if (style == wxOK)
        return wxID_OK;
    if (style & wxNO_DEFAULT)
        return wxID_NO;
    return wxID_YES;
}

int kvl_ask_question_modal(const wxString& message, const wxString& caption, long style)
{
    if (kvl_messagebox_hook)
        return kvl_messagebox_hook(message, caption, style);
    return kvl_unattended_answer(style);
}
