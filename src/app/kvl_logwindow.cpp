#include "app/kvl_logwindow.h"

#include "utils/kvl_config.h"
#include "utils/kvl_log_repeat.h"

#include <wx/frame.h>
#include <wx/textctrl.h>

#include <ctime>

namespace {

constexpr int log_frame_x = 50, log_frame_y = 50, log_frame_w = 600, log_frame_h = 400;
const wxString level_prefix = "loglevel";
constexpr long highest_prefix_level = 2;

} // namespace

kvl_logwindow::kvl_logwindow(wxFrame* parent, const wxChar* title, bool show, bool pass_to_old)
    : wxLogWindow(parent, title ? wxString(title) : wxString(), show, pass_to_old)
{
    if (wxFrame* frame = GetFrame()) {
        frame->SetSize(log_frame_x, log_frame_y, log_frame_w, log_frame_h);
        // The toolkit's log frame holds one child of its own: the text pane.
        for (wxWindow* child : frame->GetChildren())
            if (auto* text = dynamic_cast<wxTextCtrl*>(child))
                m_pane = text;
    }
}

kvl_logwindow::~kvl_logwindow() = default;

void kvl_logwindow::DoLog(unsigned long level, const wxChar* text, int64_t timestamp)
{
    wxMutexLocker lock(m_mutex);
    const wxString msg = text ? wxString(text) : wxString();
    // wxThread::IsMain also answers true while the toolkit knows no main thread.
    if (!wxThread::IsMain()) {
        // Lines past the run's limit would never be shown: they are not kept.
        if (m_count + int64_t(m_queue.size()) <= max_queued_lines)
            m_queue.push_front(log_entry{level, msg, timestamp});
        return;
    }
    wxLogRecordInfo info;
    // A line without a time of its own shows the time it is shown at.
    const int64_t seconds = timestamp ? timestamp : int64_t(std::time(nullptr));
    info.timestampMS = seconds * 1000;
#if WXWIN_COMPATIBILITY_3_0
    info.timestamp = time_t(seconds);
#endif
    wxString shown;
    if (!admit(level, msg, shown))
        return;
    // The base's own formatting (time stamp, error and warning prefixes) and
    // straight into this window's pane: not passed on, not filtered by level.
    wxLog::DoLogRecord(level, shown, info);
}

void kvl_logwindow::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info)
{
    wxMutexLocker lock(m_mutex);
    wxString shown;
    if (!admit(level, msg, shown))
        return;
    wxLogWindow::DoLogRecord(level, shown, info);
}

void kvl_logwindow::DoLogTextAtLevel(wxLogLevel level, const wxString& msg)
{
    wxLogWindow::DoLogTextAtLevel(level, msg);
    wxTextCtrl* text = pane();
    if (!text)
        return;
    // The pane's last line is the empty one after the last line break.
    const int lines = text->GetNumberOfLines() - 1;
    if (lines <= max_pane_lines)
        return;
    const long end = text->XYToPosition(0, lines - max_pane_lines);
    if (end > 0)
        text->Remove(0, end);
}

bool kvl_logwindow::admit(wxLogLevel level, const wxString& text, wxString& shown)
{
    // The operator's Clear in the log frame starts afresh.
    if (wxTextCtrl* p = pane(); p && p->IsEmpty())
        m_run_repeats = -1;
    if (m_run_repeats >= 0 && level == m_run_level && text == m_run_text) {
        if (m_run_repeats >= kvl_log_repeats_shown)
            return false;
        ++m_run_repeats;
        shown = text;
        if (m_run_repeats == kvl_log_repeats_shown)
            shown += kvl_log_repeat_suffix;
        return true;
    }
    m_run_level = level;
    m_run_text = text;
    m_run_repeats = 0;
    shown = text;
    return true;
}

wxTextCtrl* kvl_logwindow::pane() const
{
    return GetFrame() ? m_pane : nullptr;
}

void kvl_logwindow::flush()
{
    wxMutexLocker lock(m_mutex);
    if (m_count > max_queued_lines) {
        m_queue.clear();
        return;
    }
    while (!m_queue.empty()) {
        ++m_count;
        const log_entry e = m_queue.back();
        if (m_count < max_queued_lines) {
            m_queue.pop_back();
            DoLog(e.level, e.message.wc_str(), e.timestamp);
            continue;
        }
        const wxString notice =
            wxString::Format("--- last entry, stop logging after %i entries", max_queued_lines);
        DoLog(e.level, notice.wc_str(), e.timestamp);
        m_count = max_queued_lines + 1;
        m_queue.clear();
        return;
    }
}

void kvl_logwindow::log(const wxString& text)
{
    const int64_t loglevel = kvl_singleton_ref<kvl_config>()->getLong("/stability/", "loglevel", 1);
    if (loglevel == 0 || !text.StartsWith(level_prefix))
        return;
    const size_t at = level_prefix.length();
    const wxUniChar c = at < text.length() ? text[at] : wxUniChar(0);
    if (c < '0' || c > '9') {
        DoLog(wxLOG_Status, L"ERROR: malformed loglevel", 0);
        return;
    }
    const long n = long(c.GetValue() - '0');
    if (n > highest_prefix_level) {
        DoLog(wxLOG_Status, wxString::Format("ERROR: out-of-range loglevel %ld", n).wc_str(), 0);
        return;
    }
    if (loglevel >= n + 1)
        DoLog(wxLOG_Status, text.Mid(at + 1).wc_str(), 0);
    if (n == 0 && wxThread::IsMain())
        Show(true);
}

int kvl_logwindow::shown_count() const
{
    wxMutexLocker lock(m_mutex);
    return m_count;
}

size_t kvl_logwindow::queued() const
{
    wxMutexLocker lock(m_mutex);
    return m_queue.size();
}
