#pragma once
// The lines of the script console's text, counted as the text comes: the
// length of each line held, so that keeping the newest lines costs what is
// dropped, never the whole text. Owned by the console window (or by the text
// kept without a display); main thread only.
#include <cstddef>
#include <deque>

#include <wx/string.h>

class kvl_console_lines {
public:
    explicit kvl_console_lines(size_t most) : m_most(most) {}
    kvl_console_lines(const kvl_console_lines&) = delete;
    kvl_console_lines& operator=(const kvl_console_lines&) = delete;

    // Counts text appended at the end of what is held; how many characters
    // at the front must go so that at most `most` line breaks stay.
    size_t add(const wxString& text);
    void clear();
    size_t breaks() const { return m_lengths.size(); }

private:
    size_t m_most;
    // The lengths of the held lines, each with its break, the oldest first;
    // the text after the last break is m_open characters long.
    std::deque<size_t> m_lengths;
    size_t m_open = 0;
};
