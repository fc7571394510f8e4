#include "app/kvl_messagebox.h"

#include <wx/msgdlg.h>

#include "utils/kvl_config.h"
#include "widgets/kvl_question.h"

kvl_messagebox::kvl_messagebox(wxWindow* parent, const wxString& message, const wxString& caption, long style,
                               const wxPoint& pos)
    : m_parent(parent), m_message(message), m_caption(caption), m_style(style), m_pos(pos)
{
}

int kvl_messagebox::automatic_answer() const
{
    kvl_singleton_ref<kvl_config> conf;
    if (conf->getLong("/stability/", "loglevel", 1) != 0)
        return 0;
    return kvl_unattended_answer(m_style);
}

int kvl_messagebox::ShowModal()
{
    if (const int answer = automatic_answer())
        return answer;
    wxMessageDialog dlg(m_parent, m_message, m_caption, m_style, m_pos);
    return dlg.ShowModal();
}

int kvl_messagebox::ask(const wxString& message, const wxString& caption, long style)
{
    kvl_messagebox box(nullptr, message, caption, style);
    return box.ShowModal();
}
