#pragma once
// A log target of the tests' own: it keeps every record that reaches it, so a
// test can check what the code under test reported, at which level and from
// where. Records of other threads arrive when wx flushes them, hence the lock.
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <wx/log.h>

namespace kvl_test {

class log_capture : public wxLog {
public:
    struct record {
        wxLogLevel level;
        wxString text;
        std::string func;      // the function that logged, empty if unknown
        std::string component; // the wx log component, empty if none
    };

    // Makes a capture the active log target (and optionally sets the log level)
    // while it lives; the previous target and level come back on restore() or
    // destruction. The capture must outlive the scope.
    class scope {
    public:
        explicit scope(log_capture& capture) : m_previous(wxLog::SetActiveTarget(&capture)) {}
        scope(log_capture& capture, wxLogLevel level) : scope(capture)
        {
            m_oldlevel = wxLog::GetLogLevel();
            m_setlevel = true;
            wxLog::SetLogLevel(level);
        }
        ~scope() { restore(); }
        scope(const scope&) = delete;
        scope& operator=(const scope&) = delete;

        void restore()
        {
            if (!m_active)
                return;
            m_active = false;
            if (m_setlevel)
                wxLog::SetLogLevel(m_oldlevel);
            wxLog::SetActiveTarget(m_previous);
        }

    private:
        wxLog* m_previous;
        wxLogLevel m_oldlevel = wxLOG_Max;
        bool m_setlevel = false;
        bool m_active = true;
    };

    // Everything recorded so far; the capture is left empty.
    std::vector<record> take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<record> out;
        out.swap(m_records);
        return out;
    }

    // The texts of everything recorded so far; the capture is left empty.
    std::vector<wxString> take_texts()
    {
        std::vector<wxString> out;
        for (record& r : take())
            out.push_back(std::move(r.text));
        return out;
    }

    // A copy of what is recorded, kept.
    std::vector<record> records() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_records;
    }

    // The texts of the records of one level, in order.
    std::vector<wxString> texts(wxLogLevel level) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<wxString> out;
        for (const record& r : m_records)
            if (r.level == level)
                out.push_back(r.text);
        return out;
    }

    std::vector<wxString> errors() const { return texts(wxLOG_Error); }

    // How many records, of any level, carry exactly this text.
    size_t count(const wxString& text) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t n = 0;
        for (const record& r : m_records)
            n += r.text == text;
        return n;
    }

    // How many records of this level carry exactly this text.
    size_t count(wxLogLevel level, const wxString& text) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t n = 0;
        for (const record& r : m_records)
            n += r.level == level && r.text == text;
        return n;
    }

    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.clear();
    }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.push_back({level, msg, info.func ? info.func : "", info.component ? info.component : ""});
    }

private:
    mutable std::mutex m_mutex;
    std::vector<record> m_records;
};

} // namespace kvl_test
