// The log window's own lines: the level prefix of remote senders, lines of
// other threads shown only at the next flush and in order, the per-run
// limit of 1000 queued lines with its notice, and the pane's bounds: repeats
// in a row held back, only the newest lines kept.
#include "app/kvl_logwindow.h"

#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_log.h"
#include "utils/kvl_log_repeat.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/textctrl.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

class LogWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
        m_previous = wxLog::SetActiveTarget(nullptr);
        m_parent = new wxFrame(nullptr, wxID_ANY, "main");
        m_log = std::make_unique<kvl_logwindow>(m_parent, L"KVL Log Window", false, false);
        for (wxWindow* w : m_log->GetFrame()->GetChildren())
            if (auto* t = dynamic_cast<wxTextCtrl*>(w))
                m_pane = t;
        ASSERT_NE(m_pane, nullptr);
    }
    void TearDown() override
    {
        if (!m_log)
            return;
        m_log.reset();
        // The window hands back the target it found, made on demand by the toolkit.
        delete wxLog::SetActiveTarget(m_previous);
        m_parent->Destroy();
        kvl_test::pump_events();
    }

    // The pane's lines, each without the time stamp the toolkit puts before it.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        const std::string all = m_pane->GetValue().utf8_string();
        size_t start = 0;
        while (start < all.size()) {
            size_t end = all.find('\n', start);
            if (end == std::string::npos)
                end = all.size();
            std::string line = all.substr(start, end - start);
            // "HH:MM:SS: text"
            if (line.size() >= 10 && line[2] == ':' && line[5] == ':' && line[8] == ':')
                line = line.substr(10);
            out.push_back(line);
            start = end + 1;
        }
        return out;
    }

    void from_worker(const std::function<void()>& work)
    {
        std::thread t(work);
        t.join();
    }

    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg; // held: the last reference would drop the settings
    wxLog* m_previous = nullptr;
    wxFrame* m_parent = nullptr;
    std::unique_ptr<kvl_logwindow> m_log;
    wxTextCtrl* m_pane = nullptr;
};

TEST_F(LogWindow, LevelPrefixFiltersAndReportsBadLevels)
{
    struct row {
        long loglevel;
        const char* text;
        const char* shown; // null: nothing shown
        bool opens;
    };
    const row rows[] = {
        {1, "loglevel0Hello", "Hello", true},
        {1, "loglevel0 Hello", " Hello", true},
        {1, "loglevel1Hello", nullptr, false},
        {1, "loglevel2Hello", nullptr, false},
        {2, "loglevel1Hello", "Hello", false},
        {3, "loglevel2Hello", "Hello", false},
        {2, "loglevel12", "2", false},
        {1, "loglevel7x", "ERROR: out-of-range loglevel 7", false},
        {1, "loglevelx", "ERROR: malformed loglevel", false},
        {1, "loglevel", "ERROR: malformed loglevel", false},
        {1, "Hello", nullptr, false},
        {1, "", nullptr, false},
        {0, "loglevel0Hello", nullptr, false},
        {0, "loglevel7", nullptr, false},
        {0, "loglevelx", nullptr, false},
    };
    for (const bool worker : {false, true}) {
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(r.text) + " at loglevel " + std::to_string(r.loglevel) +
                         (worker ? " from a worker" : " from the main thread"));
            m_pane->Clear();
            m_log->Show(false);
            cfg->setLong("/stability/", "loglevel", r.loglevel);
            const wxString text = wxString::FromUTF8(r.text);
            if (worker) {
                from_worker([this, text] { m_log->log(text); });
                EXPECT_TRUE(lines().empty()) << "shown before the flush";
                m_log->flush();
            } else {
                m_log->log(text);
            }
            const std::vector<std::string> got = lines();
            if (r.shown) {
                ASSERT_EQ(got.size(), 1u);
                EXPECT_EQ(got[0], r.shown);
            } else {
                EXPECT_TRUE(got.empty());
            }
            // Another thread never opens the window.
            EXPECT_EQ(m_log->GetFrame()->IsShown(), r.opens && !worker);
        }
    }
}

TEST_F(LogWindow, LinesOfAnotherThreadWaitForTheFlushInOrder)
{
    cfg->setLong("/stability/", "loglevel", 1);
    m_log->DoLog(wxLOG_Status, L"main first", 0);
    from_worker([this] {
        m_log->log("loglevel0from worker");
        m_log->DoLog(wxLOG_Status, L"second", 0);
    });
    // A level-0 line of another thread does not open the window.
    EXPECT_FALSE(m_log->GetFrame()->IsShown());
    EXPECT_EQ(lines(), std::vector<std::string>{"main first"});
    EXPECT_EQ(m_log->queued(), 2u);
    m_log->flush();
    EXPECT_EQ(lines(), (std::vector<std::string>{"main first", "from worker", "second"}));
    EXPECT_EQ(m_log->queued(), 0u);
    EXPECT_EQ(m_log->shown_count(), 2);
}

TEST_F(LogWindow, TheThousandthQueuedLineIsTheNoticeAndLaterOnesAreDropped)
{
    constexpr int n = 1005;
    from_worker([this] {
        for (int i = 0; i < n; ++i)
            m_log->DoLog(wxLOG_Status, wxString::Format("line %d", i).wc_str(), 0);
    });
    // Without flushes the queue holds no more than one run can show.
    EXPECT_EQ(m_log->queued(), size_t(kvl_logwindow::max_queued_lines) + 1);
    m_log->flush();
    const std::vector<std::string> got = lines();
    ASSERT_EQ(got.size(), size_t(kvl_logwindow::max_queued_lines));
    for (int i = 0; i < kvl_logwindow::max_queued_lines - 1; ++i)
        ASSERT_EQ(got[i], "line " + std::to_string(i));
    EXPECT_EQ(got.back(), "--- last entry, stop logging after 1000 entries");
    EXPECT_EQ(m_log->queued(), 0u);

    // Past the limit nothing is kept for a flush that would drop it anyway.
    from_worker([this] { m_log->DoLog(wxLOG_Status, L"after the limit", 0); });
    EXPECT_EQ(m_log->queued(), 0u);
    m_log->flush();
    EXPECT_EQ(m_log->queued(), 0u);
    EXPECT_EQ(lines().size(), size_t(kvl_logwindow::max_queued_lines));
    // Lines of the main thread are not counted and still show.
    m_log->DoLog(wxLOG_Status, L"main line", 0);
    EXPECT_EQ(lines().back(), "main line");
}

TEST_F(LogWindow, QueuedLinesAcrossFlushesCountTowardsOneLimit)
{
    for (int batch = 0; batch < 3; ++batch) {
        from_worker([this] {
            for (int i = 0; i < 400; ++i)
                m_log->DoLog(wxLOG_Status, wxString::Format("x%d", i).wc_str(), 0);
        });
        m_log->flush();
    }
    EXPECT_EQ(lines().size(), size_t(kvl_logwindow::max_queued_lines));
    EXPECT_EQ(lines().back(), "--- last entry, stop logging after 1000 entries");
    EXPECT_EQ(m_log->queued(), 0u);
}

// Standard error of this process goes to a file while one lives: the loops
// below write a line there per report.
class stderr_to_file {
public:
    explicit stderr_to_file(const std::string& path) : m_saved(::dup(STDERR_FILENO))
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::dup2(fd, STDERR_FILENO);
            ::close(fd);
        }
    }
    ~stderr_to_file()
    {
        if (m_saved >= 0) {
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
        }
    }
    stderr_to_file(const stderr_to_file&) = delete;
    stderr_to_file& operator=(const stderr_to_file&) = delete;

private:
    int m_saved;
};

size_t lines_in_file(const std::string& path, const std::string& line)
{
    std::ifstream in(path);
    size_t n = 0;
    for (std::string l; std::getline(in, l);)
        n += l == line;
    return n;
}

const std::string repeated_notice = kvl_log_repeat_suffix;

TEST_F(LogWindow, AChattyPeersLinesKeepThePaneBounded)
{
    // A fader at 0 on a controller that sends on every tick.
    const std::string chatty = "Selected track index out of bounds: -1";
    const std::string err = (home.path() / "stderr.txt").string();
    {
        stderr_to_file quiet(err);
        for (int i = 0; i < 100000; ++i)
            KVL_INFO("Selected track index out of bounds: %d", -1);
    }
    EXPECT_EQ(lines(), (std::vector<std::string>{chatty, chatty, chatty, chatty, chatty + repeated_notice}));
    // Standard error still has every report, one line each.
    EXPECT_EQ(lines_in_file(err, "INFO: " + chatty), 100000u);

    {
        stderr_to_file quiet(err);
        for (int i = 0; i < 100000; ++i)
            KVL_INFO("line %d", i);
    }
    const std::vector<std::string> got = lines();
    ASSERT_EQ(got.size(), size_t(kvl_logwindow::max_pane_lines));
    // The newest lines, in order; the oldest went first.
    for (int k = 0; k < kvl_logwindow::max_pane_lines; ++k)
        ASSERT_EQ(got[size_t(k)], "line " + std::to_string(100000 - kvl_logwindow::max_pane_lines + k));

    // A run that comes back after other lines shows again.
    KVL_INFO("Selected track index out of bounds: %d", -1);
    EXPECT_EQ(lines().back(), chatty);
    EXPECT_EQ(lines().size(), size_t(kvl_logwindow::max_pane_lines));
}

TEST_F(LogWindow, RepeatsInARowAreHeldBackAtEveryLevel)
{
    struct row {
        wxLogLevel level;
        const char* prefix; // the toolkit's prefix of the level
    };
    const row rows[] = {
        {wxLOG_Error, "Error: "},
        {wxLOG_Warning, "Warning: "},
        {wxLOG_Message, ""},
        {wxLOG_Status, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.level);
        m_pane->Clear();
        for (int i = 0; i < 50; ++i)
            wxLogGeneric(r.level, "%s", "same");
        const std::string same = std::string(r.prefix) + "same";
        EXPECT_EQ(lines(), (std::vector<std::string>{same, same, same, same, same + repeated_notice}));
        // Another text ends the run; the same text at another level is another line.
        wxLogGeneric(r.level, "%s", "other");
        wxLogGeneric(r.level, "%s", "same");
        wxLogGeneric(r.level == wxLOG_Status ? wxLOG_Message : wxLOG_Status, "%s", "same");
        const std::vector<std::string> got = lines();
        ASSERT_EQ(got.size(), 8u);
        EXPECT_EQ(got[5], std::string(r.prefix) + "other");
        EXPECT_EQ(got[6], same);
        EXPECT_EQ(got[7], "same");
    }

    // The system's own lines, on the main thread and queued, follow the same rule.
    m_pane->Clear();
    from_worker([this] {
        for (int i = 0; i < 10; ++i)
            m_log->DoLog(wxLOG_Status, L"queued", 0);
    });
    m_log->flush();
    for (int i = 0; i < 10; ++i)
        m_log->DoLog(wxLOG_Status, L"queued", 0);
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"queued", "queued", "queued", "queued", "queued" + repeated_notice}));
}

} // namespace
