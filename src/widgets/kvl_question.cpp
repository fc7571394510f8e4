#include "widgets/kvl_question.h"

#include <wx/defs.h>

int kvl_unattended_answer(long style)
{
    if (!(style & (wxYES_NO | wxCANCEL)))
        return wxID_OK;
    if (style & wxNO_DEFAULT)
        return wxID_NO;
    if (style & wxYES_NO)
        return wxID_YES;
    return wxID_OK;
}

int kvl_ask_question_modal(const wxString& message, const wxString& caption, long style)
{
    if (kvl_messagebox_hook)
        return kvl_messagebox_hook(message, caption, style);
    return kvl_unattended_answer(style);
}
