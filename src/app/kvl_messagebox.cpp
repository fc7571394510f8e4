#include "app/kvl_messagebox.h"

#include <wx/msgdlg.h>

#include "utils/kvl_config.h"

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
    if (!(m_style & (wxYES_NO | wxCANCEL)))
        return wxID_OK;
    if (m_style & wxNO_DEFAULT)
        return wxID_NO;
    if (m_style & wxYES_NO)
        return wxID_YES;
    return wxID_OK;
}

int kvl_messagebox::ShowModal()
{
    if (const int answer = automatic_answer())
        return answer;
    wxMessageDialog dlg(m_parent, m_message, m_caption, m_style, m_pos);
    return dlg.ShowModal();
}
