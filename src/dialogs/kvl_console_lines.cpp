#include "dialogs/kvl_console_lines.h"

size_t kvl_console_lines::add(const wxString& text)
{
    size_t start = 0;
    for (size_t at = text.find('\n'); at != wxString::npos; at = text.find('\n', start)) {
        m_lengths.push_back(m_open + at - start + 1);
        m_open = 0;
        start = at + 1;
    }
    m_open += text.length() - start;
    size_t drop = 0;
    if (m_lengths.size() <= m_most + m_slack)
        return drop;
    while (m_lengths.size() > m_most) {
        drop += m_lengths.front();
        m_lengths.pop_front();
    }
    return drop;
}

void kvl_console_lines::clear()
{
    m_lengths.clear();
    m_open = 0;
}
