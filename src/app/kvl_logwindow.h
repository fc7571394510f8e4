#pragma once
// The operator's log window: the toolkit's log window (the process's active log
// target, showing every KVL_INFO / KVL_ERROR record and the toolkit's own) plus
// an entry of its own for the system's text lines. Those lines may come from
// any thread; lines of other threads wait in a queue until the main thread
// shows them at the end of a frame, at most 1000 per run. Lines that carry a
// "loglevel<digit>" prefix (OSC senders write so) are filtered by
// `/stability/` `loglevel`. The pane stays bounded whatever a chatty peer
// sends: a line repeated in a row is shown as repeated errors are (five
// times, the fifth with the repeat notice, then held back), and only the
// newest lines are kept. Made and owned by the application (the toolkit
// deletes it as its log target at exit); DoLog and log from any thread, flush
// and the window itself on the main thread only.
#include <wx/log.h>
#include <wx/thread.h>

#include <cstdint>
#include <deque>

class wxFrame;
class wxTextCtrl;

class kvl_logwindow : public wxLogWindow {
public:
    // Queued lines shown per run before the notice stops them.
    static constexpr int max_queued_lines = 1000;
    // Lines the pane keeps; older ones are dropped, the oldest first.
    static constexpr int max_pane_lines = 4000;

    struct log_entry {
        unsigned long level;
        wxString message;
        int64_t timestamp; // seconds since the epoch; 0 for none
    };

    kvl_logwindow(wxFrame* parent, const wxChar* title, bool show, bool pass_to_old);
    ~kvl_logwindow() override;
    kvl_logwindow(const kvl_logwindow&) = delete;
    kvl_logwindow& operator=(const kvl_logwindow&) = delete;

    // The system's own line at a toolkit level: shown at once on the main
    // thread, queued for the next flush on any other.
    void DoLog(unsigned long level, const wxChar* text, int64_t timestamp);
    // Shows the lines queued since the last call; main thread, once per frame.
    void flush();
    // A "loglevel<n>" prefixed line (n 0, 1 or 2): shown when `/stability/`
    // `loglevel` is at least n + 1; level 0 on the main thread also opens the
    // window. A bad prefix is reported in its place; a line without one is dropped.
    void log(const wxString& text);

    // Queued lines handled by flush so far in this run.
    int shown_count() const;
    size_t queued() const;

protected:
    // Every record of the standard logging path (main thread): repeats in a
    // row are held back before the toolkit formats and shows the line.
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;
    // The toolkit appends the formatted line; the oldest lines then go.
    void DoLogTextAtLevel(wxLogLevel level, const wxString& msg) override;

private:
    // Whether the line is shown, and as what (the fifth of a run carries the
    // repeat notice). Main thread.
    bool admit(wxLogLevel level, const wxString& text, wxString& shown);

    // The log frame's text pane; the frame owns it. Null once the frame is gone.
    wxTextCtrl* pane() const;

    wxTextCtrl* m_pane = nullptr;
    // The line last shown and how often it came again since.
    wxLogLevel m_run_level = 0;
    wxString m_run_text;
    int64_t m_run_repeats = -1;

    int m_count = 0;
    mutable wxMutex m_mutex{wxMUTEX_RECURSIVE};
    // Newest at the front, oldest at the back.
    std::deque<log_entry> m_queue;
};
