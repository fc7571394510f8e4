/*
 * Drives the logging macros, the splash check, print_log and the progress forwarders, and compares
 * what reaches the log target, the standard streams and the stored configuration. LogTest gives
 * its tests a temporary home, a held configuration and a capturing log target; records() takes
 * what has arrived since the last call, so a check sees only new records. Standard error is
 * captured separately, because a report can appear there without a log record. The stored
 * lasterror and lasterrcount carry the repeat rule from one report to the next, so tests set them
 * when they need a known start.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/splash.h>

#include "support/kvl_test_displaylock.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_log.h"
#include "utils/kvl_paths.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_utils.h"

namespace {

using record = kvl_test::log_capture::record;

// Sends one file descriptor (standard output or error) into an anonymous file
// while it lives; `text` gives back what was written.
class fd_capture {
public:
    // Both streams are flushed before the switch, so text buffered earlier still goes to the real
    // descriptor and not into the capture. The duplicate kept in m_saved is what restore() later
    // puts back.
    explicit fd_capture(int fd) : m_fd(fd), m_file(std::tmpfile())
    {
        std::fflush(stdout);
        std::fflush(stderr);
        m_saved = ::dup(fd);
        ::dup2(::fileno(m_file), fd);
    }
    ~fd_capture()
    {
        restore();
        std::fclose(m_file);
    }
    // Ends the capture: restore() runs first, so whatever is written after this call goes to the
    // original descriptor. A second call returns the same text again.
    std::string text()
    {
        restore();
        std::string out;
        // The redirected descriptor and m_file share one file offset, which stands at the end
        // after the writes.
        std::rewind(m_file);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), m_file)) > 0)
            out.append(buf, n);
        return out;
    }

private:
    // Runs from text() and again from the destructor; m_saved at -1 turns the second run into a
    // no-op. The flush has to come before dup2, or text still in the stdio buffers would land on
    // the original descriptor and miss the capture.
    void restore()
    {
        if (m_saved >= 0) {
            std::fflush(stdout);
            std::fflush(stderr);
            ::dup2(m_saved, m_fd);
            ::close(m_saved);
            m_saved = -1;
        }
    }
    int m_fd;
    int m_saved = -1;
    FILE* m_file;
};

// Counts newline characters, so a last line without one is not counted.
size_t count_lines(const std::string& s)
{
    size_t n = 0;
    for (char c : s)
        n += c == '\n';
    return n;
}

// A fresh home and configuration for each test, held for the test (as the engine
// holds it), with the log level the application sets and our own log target.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_conf.emplace();
        m_active.emplace(m_target, wxLOG_Status);
    }
    // Undoes SetUp in reverse order. The flush delivers records still queued by other threads
    // while m_target is the active target; once m_active is reset they would no longer reach it.
    void TearDown() override
    {
        wxLog::FlushActive();
        m_active.reset();
        m_conf.reset();
    }

    kvl_config* conf() { return m_conf->get(); }
    std::vector<record> records() { return m_target.take(); }
    wxString lasterror() { return conf()->getString("/stability/", "lasterror", "noerror"); }
    int64_t lasterrcount() { return conf()->getLong("/stability/", "lasterrcount", 0); }

    kvl_test::temp_home m_home;
    std::optional<kvl_singleton_ref<kvl_config>> m_conf;
    kvl_test::log_capture m_target;
    std::optional<kvl_test::log_capture::scope> m_active;
};

TEST_F(LogTest, RepeatRuleShowsFiveTimesThenCounts)
{
    struct step {
        const char* text;
        const char* shown; // null: no record
        int64_t count;
    };
    // The stored count is 0 for a new text and rises by one per repeat. Counts 0 to 3 show the
    // plain text, count 4 adds the notice, and from 5 on nothing is shown. Only the latest text is
    // compared, so M003 starts again at 0 after M004 came between.
    const step steps[] = {
        {"M003: one", "M003: one", 0},
        {"M003: one", "M003: one", 1},
        {"M003: one", "M003: one", 2},
        {"M003: one", "M003: one", 3},
        {"M003: one", "M003: one (last message repeated more than 4 times)", 4},
        {"M003: one", nullptr, 5},
        {"M004: two", "M004: two", 0},
        {"M003: one", "M003: one", 0},
    };
    int i = 0;
    for (const step& s : steps) {
        SCOPED_TRACE(i++);
        KVL_ERROR(s.text);
        const auto recs = records();
        if (s.shown) {
            ASSERT_EQ(recs.size(), 1u);
            EXPECT_EQ(recs[0].level, wxLOG_Error);
            EXPECT_EQ(recs[0].text, s.shown);
            EXPECT_EQ(recs[0].func, "KVL_ERROR");
        } else {
            EXPECT_TRUE(recs.empty());
        }
        // The store is updated even for the step that shows no record.
        EXPECT_EQ(lasterror(), s.text);
        EXPECT_EQ(lasterrcount(), s.count);
    }
}

TEST_F(LogTest, SessionMaximumSwitchesTheRecord)
{
    struct row {
        int64_t max;
        const char* expected; // null: no record
    };
    // A positive maximum leaves the record alone, 0 adds the closing notice with the value in it,
    // and a negative one drops the record.
    const row rows[] = {
        {100, "IO005: peer gone"},
        {1, "IO005: peer gone"},
        {0, "IO005: peer gone  / reported max. session errors ( 0 ) errors, stop reporting in this session"},
        {-1, nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.max);
        // Back to a fresh state, or the same text in the next row would count as a repeat and
        // lasterrcount would not be 0.
        conf()->setString("/stability/", "lasterror", "noerror");
        conf()->setLong("/stability/", "lasterrcount", 0);
        conf()->setLong("/stability/", "session_error_count_max", r.max);
        KVL_ERROR("IO005: peer gone");
        const auto recs = records();
        if (r.expected) {
            ASSERT_EQ(recs.size(), 1u);
            EXPECT_EQ(recs[0].level, wxLOG_Error);
            EXPECT_EQ(recs[0].text, r.expected);
        } else {
            EXPECT_TRUE(recs.empty());
        }
        // Only read, never counted down; the last error is stored in every case.
        EXPECT_EQ(conf()->getLong("/stability/", "session_error_count_max", 100), r.max);
        EXPECT_EQ(lasterror(), "IO005: peer gone");
        EXPECT_EQ(lasterrcount(), 0);
    }
}

TEST_F(LogTest, LoglevelZeroSilencesAllButThePrintfForms)
{
    conf()->setLong("/stability/", "loglevel", 0);
    fd_capture err(STDERR_FILENO);
    // An error, a wxString text and a once-only text are all kept out of the log at this level,
    // and the error does not enter the repeat rule either.
    KVL_ERROR("S016: silenced error");
    KVL_INFO(wxString("S018: silenced text"));
    KVL_INFO_ONCE("S019: silenced once");
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(lasterror(), "noerror");
    EXPECT_EQ(lasterrcount(), 0);

    // A string literal picks the printf form, while the wxString above picks the text form. Only
    // the printf form still makes a record at level 0.
    KVL_INFO("P003: printf %d", 7);
    KVL_INFO(L"P004: wide %d", 8);
    const auto recs = records();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].text, "P003: printf 7");
    EXPECT_EQ(recs[1].text, "P004: wide 8");
    for (const auto& r : recs) {
        EXPECT_EQ(r.level, wxLOG_Status);
        EXPECT_EQ(r.func, "KVL_INFO");
    }

    // Standard error still gets every line.
    const std::string text = err.text();
    for (const char* code : {"S016", "S018", "S019", "P003", "P004"})
        EXPECT_NE(text.find(code), std::string::npos) << code;
    EXPECT_EQ(count_lines(text), 5u);
}

TEST_F(LogTest, InfoOnceLogsEachTextOnce)
{
    KVL_INFO_ONCE("ME005: once");
    KVL_INFO_ONCE("ME005: once");
    KVL_INFO_ONCE("ME005: Once"); // compared exactly
    auto recs = records();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].text, "ME005: once");
    EXPECT_EQ(recs[0].level, wxLOG_Status);
    EXPECT_EQ(recs[1].text, "ME005: Once");

    // A text silenced by loglevel 0 is not remembered.
    conf()->setLong("/stability/", "loglevel", 0);
    KVL_INFO_ONCE("ME006: later");
    EXPECT_TRUE(records().empty());
    conf()->setLong("/stability/", "loglevel", 1);
    KVL_INFO_ONCE("ME006: later");
    recs = records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].text, "ME006: later");
}

TEST_F(LogTest, TextFormShowsDirectivesUnchanged)
{
    // These texts would change or misbehave if formatted: %% would shrink to one sign, %s and %n
    // would read arguments that were not passed, and the last would ask for a field of 999999999
    // characters.
    const wxString texts[] = {"LS002: Cannot load /media/100%s %d %n %x.mov", "100%", "%%",
                              "%ls %999999999s"};
    for (const wxString& t : texts) {
        KVL_INFO(t);
        const auto recs = records();
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_EQ(recs[0].text, t);
        EXPECT_EQ(recs[0].level, wxLOG_Status);
    }
    // An error text is never read as a format either.
    KVL_ERROR("IO011: file 50%s%n.xml");
    const auto recs = records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].text, "IO011: file 50%s%n.xml");
}

TEST_F(LogTest, PrintfFormsFormat)
{
    KVL_INFO("A001: %s has %d channels at %.1f kHz", "Device", 2, 48.0);
    // In the wide form %s takes a wide string; in the narrow form below, the argument's bytes are
    // read as UTF-8.
    KVL_INFO(L"A002: %s has %d channels", L"Gerät", 6);
    KVL_INFO("D001: %s", "M\xc3\xbcller"); // UTF-8 argument
    const auto recs = records();
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0].text, "A001: Device has 2 channels at 48.0 kHz");
    EXPECT_EQ(recs[1].text, wxString::FromUTF8("A002: Ger\xc3\xa4t has 6 channels"));
    EXPECT_EQ(recs[2].text, wxString::FromUTF8("D001: M\xc3\xbcller"));
}

TEST_F(LogTest, ErrorTextIsReadAsUtf8)
{
    // Under the C locale a multibyte conversion would empty both texts.
    KVL_ERROR("M005: Keystone file /home/M\xc3\xbcller/a.xml");
    KVL_ERROR("M006: broken \xff\xfe bytes");
    const auto recs = records();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].text, wxString::FromUTF8("M005: Keystone file /home/M\xc3\xbcller/a.xml"));
    EXPECT_TRUE(recs[1].text.StartsWith("M006: broken ")) << recs[1].text;
    EXPECT_TRUE(recs[1].text.EndsWith(" bytes"));
    // The number of replacement characters is left open: at least one U+FFFD must stand between
    // the intact ends. The store must hold the same repaired text as the record.
    EXPECT_NE(recs[1].text.Find(wxUniChar(0xFFFD)), wxNOT_FOUND);
    EXPECT_EQ(lasterror(), recs[1].text);
}

TEST_F(LogTest, EveryReportIsOneStandardErrorLine)
{
    fd_capture err(STDERR_FILENO);
    KVL_INFO("P005: cache at %d%%", 80);
    // A line break inside a text is written as a backslash and an n, so the report stays on one
    // line.
    KVL_INFO(wxString("PL001: two\nlines"));
    KVL_INFO_ONCE("SP001: once");
    KVL_INFO_ONCE("SP001: once");
    KVL_ERROR("IO012: first");
    conf()->setLong("/stability/", "session_error_count_max", -1);
    KVL_ERROR("IO013: not shown in the log");
    const std::string text = err.text();
    // Six calls give five lines: the second SP001 writes nothing, while IO013 is written although
    // the maximum of -1 keeps it out of the log.
    EXPECT_EQ(count_lines(text), 5u) << text;
    EXPECT_NE(text.find("INFO: P005: cache at 80%\n"), std::string::npos) << text;
    EXPECT_NE(text.find("INFO: PL001: two\\nlines\n"), std::string::npos) << text;
    EXPECT_NE(text.find("INFO: SP001: once\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ERROR: IO012: first\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ERROR: IO013: not shown in the log\n"), std::string::npos) << text;
}

TEST_F(LogTest, KioskAndFixtureModeDemoteErrors)
{
    const char* flags[][2] = {{"/windows/misc/", "kiosk_mode"}, {"/io/", "translate_active_to_fixture_mode"}};
    for (const auto& f : flags) {
        SCOPED_TRACE(f[1]);
        // A text and count other than the defaults make a write to the store visible: an error
        // that was counted would leave C004 and 0 here.
        conf()->setString("/stability/", "lasterror", "C002: before");
        conf()->setLong("/stability/", "lasterrcount", 3);
        conf()->setBool(f[0], f[1], true);
        KVL_ERROR("C004: demoted");
        const auto recs = records();
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_EQ(recs[0].level, wxLOG_Status);
        EXPECT_EQ(recs[0].text, "C004: demoted");
        EXPECT_EQ(lasterror(), "C002: before");
        EXPECT_EQ(lasterrcount(), 3);
        // Cleared again so that the second row tests its own flag alone.
        conf()->setBool(f[0], f[1], false);
    }
}

TEST_F(LogTest, ReportsFromInsideTheStoreDoNotTouchIt)
{
    fd_capture err(STDERR_FILENO);
    {
        // While this scope is alive an error still makes its record, but lasterror is not written.
        // The block ends before lasterror() reads the store back.
        kvl_log_config_busy_scope busy;
        KVL_ERROR("C003: reported by the store");
        KVL_INFO(wxString("C003: text form"));
    }
    const auto recs = records();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].level, wxLOG_Error);
    EXPECT_EQ(recs[0].text, "C003: reported by the store");
    EXPECT_EQ(recs[1].level, wxLOG_Status);
    EXPECT_EQ(lasterror(), "noerror");
    EXPECT_EQ(count_lines(err.text()), 2u);
}

TEST_F(LogTest, ConcurrentRepeatsAreCountedOnce)
{
    // Without holding the store's lock across read, compare and write two threads
    // count from the same stored value and repeats are lost.
    constexpr int threads = 4;
    constexpr int per_thread = 50;
    fd_capture err(STDERR_FILENO);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([] {
            for (int i = 0; i < per_thread; ++i)
                KVL_ERROR("S021: same error from many threads");
        });
    for (auto& th : pool)
        th.join();
    // The first report stores 0 and each of the other 199 adds one, so 4 * 50 reports end at 199.
    EXPECT_EQ(lasterrcount(), threads * per_thread - 1);
    // Records of other threads are delivered on the main thread.
    wxLog::FlushActive();
    const auto recs = records();
    // Records of several threads may arrive in any order.
    ASSERT_EQ(recs.size(), 5u);
    // Only counts 0 to 4 make a record, which gives five however the threads interleave. Count 4
    // is reached once, so the notice appears once.
    const wxString suffixed = "S021: same error from many threads (last message repeated more than 4 times)";
    EXPECT_EQ(std::count_if(recs.begin(), recs.end(), [&](const record& r) { return r.text == suffixed; }),
              1);
    // Standard error stops after the fifth report too, unlike under loglevel 0 or a negative
    // maximum, where the line is still written.
    EXPECT_EQ(count_lines(err.text()), 5u);
}

TEST_F(LogTest, ShowsplashOffGivesNoSplash)
{
    conf()->setBool("/windows/misc/", "showsplash", false);
    EXPECT_EQ(check_splash(), nullptr);
    EXPECT_FALSE(splash_running());
}

TEST_F(LogTest, MissingSplashImageGivesNoSplash)
{
    // The splash test below puts an image there for a moment.
    kvl_test::display_lock exclusive;
    const std::filesystem::path image(getResourceFilePath("splash_AR-60.bmp").utf8_string());
    if (std::filesystem::exists(image))
        GTEST_SKIP() << "the resource folder holds a splash image";
    EXPECT_EQ(check_splash(), nullptr);
    EXPECT_FALSE(splash_running());
    // A missing image is an ordinary case and must not be reported in the log.
    EXPECT_TRUE(records().empty());
}

TEST_F(LogTest, SplashDemotesErrorsWhileItIsUp)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display");
    // The image it may make is seen by every test program of the folder.
    kvl_test::display_lock exclusive;
    const std::filesystem::path image(getResourceFilePath("splash_AR-60.bmp").utf8_string());
    bool made = false;
    // An image already in the folder is used as it is and stays there; only one made here is
    // removed.
    if (!std::filesystem::exists(image)) {
        wxImage img(400, 340);
        img.SetRGB(wxRect(0, 0, 400, 340), 10, 20, 30);
        img.SetRGB(wxRect(0, 0, 10, 10), 0, 0, 0); // transparent corner
        ASSERT_TRUE(wxBitmap(img).SaveFile(image.string(), wxBITMAP_TYPE_BMP));
        made = true;
    }
    // The file is needed only until check_splash() returns. It is removed before the assertion
    // below, because a failed ASSERT leaves the function at once and would leave the image behind.
    wxSplashScreen* splash = check_splash();
    if (made)
        std::filesystem::remove(image);
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(splash->GetId(), 6012);
    EXPECT_TRUE(splash_running());
    std::atomic<bool> seen_from_worker{false};
    // The splash state must be readable outside the main thread as well. join() finishes the
    // worker before its answer is checked.
    std::thread([&] { seen_from_worker = splash_running(); }).join();
    EXPECT_TRUE(seen_from_worker);

    // With an older text stored, the demotion shows in two places: the new error arrives as a
    // status record, and the stored text does not change.
    conf()->setString("/stability/", "lasterror", "V001 older");
    KVL_ERROR("V002 during the splash");
    const auto recs = records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].level, wxLOG_Status);
    EXPECT_EQ(recs[0].text, "V002 during the splash");
    EXPECT_EQ(lasterror(), "V001 older");

    splash->Destroy();
    // Destroy() on a top-level window only queues the deletion, so events have to be processed
    // before the window is gone and splash_running() turns false.
    kvl_test::pump_events(std::chrono::milliseconds(50));
    EXPECT_FALSE(splash_running());
}

TEST(LogPrint, PrintLogWritesAtMost1023Characters)
{
    const std::string long_text(2000, 'x');
    fd_capture out(STDOUT_FILENO);
    EXPECT_EQ(print_log("%s", "short line"), 0);
    // The limit applies to each call: the bar and 1022 of the 2000 x make 1023 characters. The cut
    // is silent, with 0 returned as for the short line.
    EXPECT_EQ(print_log("|%s", long_text.c_str()), 0);
    const std::string text = out.text();
    EXPECT_EQ(text, "short line|" + std::string(1022, 'x'));
}

std::vector<std::string> g_progress;

TEST(LogProgress, ForwardersReachThePluggedSink)
{
    // With no sink plugged in the forwarders must simply return; these two calls have no entry in
    // the expected list.
    progress_display_message_mayor("nothing plugged in");
    progress_display_mayor(0.5);

    kvl_progress_sink sink;
    // The prefix tells the four callbacks apart: M and m for messages, G and g for gauges, with
    // the capital for mayor.
    sink.message_mayor = [](const wxString& t) { g_progress.push_back("M " + t.utf8_string()); };
    sink.message_minor = [](const wxString& t) { g_progress.push_back("m " + t.utf8_string()); };
    sink.gauge_mayor = [](double f) { g_progress.push_back("G " + std::to_string(f)); };
    sink.gauge_minor = [](double f) { g_progress.push_back("g " + std::to_string(f)); };
    set_progress_sink(sink);
    progress_display_message_mayor("Loading show");
    progress_display_message_minor("clip 3");
    progress_display_mayor(0.25);
    progress_display_minor(1.0);
    // A sink without callbacks unplugs the old one, so the 0.5 that follows is missing from the
    // expected list.
    set_progress_sink(kvl_progress_sink());
    progress_display_minor(0.5);

    const std::vector<std::string> expected = {"M Loading show", "m clip 3", "G 0.250000", "g 1.000000"};
    EXPECT_EQ(g_progress, expected);
}

} // namespace
