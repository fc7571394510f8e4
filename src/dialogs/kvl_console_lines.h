#pragma once
// The lines of the script console's text, counted as the text comes: the
// length of each line held, so that keeping the newest lines costs what is
// dropped, never the whole text. The oldest go in blocks: past `most` lines by
// `slack`, back to `most` (a shown text field pays for each cut at its front,
// whatever its length). Owned by the console window (or by the text kept
// without a display); main thread only.
#include <cstddef>
#include <deque>

#include <wx/string.h>

class kvl_console_lines {
public:
    explicit kvl_console_lines(size_t most, size_t slack = 0) : m_most(most), m_slack(slack) {}
    kvl_console_lines(const kvl_console_lines&) = delete;
    kvl_console_lines& operator=(const kvl_console_lines&) = delete;

    // Counts text appended at the end of what is held; how many characters
    // at the front must go: none while at most most + slack line breaks are
    // held, else those that leave `most`.
    size_t add(const wxString& text);
    void clear();
    size_t breaks() const { return m_lengths.size(); }

private:
    size_t m_most;
    size_t m_slack;
    // The lengths of the held lines, each with its break, the oldest first;
    // the text after the last break is m_open characters long.
    std::deque<size_t> m_lengths;
    size_t m_open = 0;
};
