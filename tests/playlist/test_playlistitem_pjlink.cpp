// The PJLink cell: its list of projectors, what a dry run logs, what a Go
// sends to our own test projectors on 127.0.0.1 (with and without the
// password challenge), projectors that refuse or stay silent, a password
// token this user's store does not know, where the password never goes, and
// shut-down while projector threads still wait.
#include "playlistitem_fixture.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "io/kvl_pjlink.h"
#include "io/kvl_pjlink_credentials.h"
#include "io/kvl_pjlink_store.h"
#include "playlist/kvl_playlistitem_pjlink.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_pjlink.h"
#include "utils/kvl_paths.h"

namespace {

using namespace std::chrono_literals;

// Copies the array into UTF-8 std::strings so that gtest can compare and print whole lists. Empty
// entries are copied too, as the split tests count on them.
std::vector<std::string> texts_of(const wxArrayString& a)
{
    std::vector<std::string> out;
    for (const wxString& s : a)
        out.push_back(s.utf8_string());
    return out;
}

// Base of the PJLink tests. A test makes a cell, fires its cue and then reads the captured log or
// the count of projector threads. The step timeout and the port function are set without any cell
// object, so they would outlast a test if TearDown did not put them back.
class Pjlink : public plcell_test::cells {
protected:
    void SetUp() override
    {
        plcell_test::cells::SetUp();
        // A projector that stays silent ends its thread's wait after this time, so it bounds how
        // long the silent cases take. TearDown sets socket_timeout again.
        kvl_pjlink::set_step_timeout_for_tests(400ms);
        log_scope = std::make_unique<kvl_test::log_capture::scope>(log);
    }
    void TearDown() override
    {
        // Every thread of the test ends before the next test (or the fixture's
        // teardown) runs.
        EXPECT_TRUE(kvl_playlistitem_pjlink::stop_projector_threads(kvl_playlistitem_pjlink::projector_thread_bound()));
        // Follows the stopping of the threads, so that routing and timeout do not change under a
        // thread that still works for this test.
        kvl_playlistitem_pjlink::projector_port_for_tests = nullptr;
        kvl_pjlink::set_step_timeout_for_tests(kvl_pjlink::socket_timeout);
        // Lines that other threads logged are held by wx until the main thread flushes them.
        // Flushing while the capture is still in place keeps them out of the next test's log.
        wxLog::FlushActive();
        log_scope.reset();
        plcell_test::cells::TearDown();
    }
    // The cast is to a reference, so a cell of another type throws std::bad_cast here instead of
    // giving a null pointer to the test.
    kvl_playlistitem_pjlink& make(wxPoint p)
    {
        return dynamic_cast<kvl_playlistitem_pjlink&>(*list->grid_create_item_at(p, kvl_plitem_pjlink));
    }
    // Sets the cue on each call because a Go moves it on: after fire(0) the active cue is 1, so a
    // second play without this line would miss the cell.
    void fire(int cue)
    {
        list->active_cue = cue;
        list->play_func(1);
    }
    // Every log line so far (those of other threads once wx passes them on).
    std::vector<std::string> lines()
    {
        wxLog::FlushActive();
        // The capture hands over its new lines and seen collects them, so a polling test can call
        // this again and again without losing earlier lines. A fresh start therefore needs both
        // seen.clear() and log.take().
        for (const wxString& t : log.take_texts())
            seen.push_back(t.utf8_string());
        return seen;
    }
    bool logged_starting(const std::string& prefix)
    {
        // rfind with position 0 can match at the start of the line and nowhere else, which makes
        // it a prefix test.
        for (const std::string& l : lines())
            if (l.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    // Flushes before each check, as a condition on the log could otherwise wait for a line that wx
    // still holds back. The 20 s are a ceiling for slow machines; the wait ends as soon as the
    // condition is true.
    bool wait_for(const std::function<bool()>& done)
    {
        return kvl_test::wait_until([&] {
            wxLog::FlushActive();
            return done();
        }, 20s);
    }
    bool all_threads_ended()
    {
        return wait_for([] { return kvl_playlistitem_pjlink::running_projector_threads() == 0; });
    }

    kvl_test::log_capture log;
    // Declared after log, so it is destroyed before the capture it was built on, even when a test
    // ends early.
    std::unique_ptr<kvl_test::log_capture::scope> log_scope;
    std::vector<std::string> seen;
};

TEST_F(Pjlink, SplitAndJoinOfTheProjectorList)
{
    // Splitting and joining are not inverse. The split keeps empty entries at the front and in the
    // middle but drops trailing ones, and the join leaves out empty entries: "a,,b" gives "a", "",
    // "b" and comes back as "a,b". An empty list has no entry, while "," has one empty entry.
    struct row {
        const char* list;
        std::vector<std::string> entries;
        const char* joined;
    } rows[] = {
        {"", {}, ""},
        {"a", {"a"}, "a"},
        {"a,b", {"a", "b"}, "a,b"},
        {"a,,b", {"a", "", "b"}, "a,b"},
        {",a", {"", "a"}, "a"},
        {"a,", {"a"}, "a"},
        {"a,,,", {"a"}, "a"},
        {",", {""}, ""},
        {",,,", {""}, ""},
        {" a , b", {" a ", " b"}, " a , b"}, // blanks are kept
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.list);
        const wxArrayString entries = kvl_playlistitem_pjlink::string2array(r.list);
        EXPECT_EQ(texts_of(entries), r.entries);
        // Joins the array just split, so the last column is the result of the round trip and not
        // of a list built by hand.
        EXPECT_EQ(kvl_playlistitem_pjlink::array2string(entries).utf8_string(), r.joined);
    }
}

TEST_F(Pjlink, ANewCellHasItsDefaultsAndTheDefaultPasswordOnlyAsAToken)
{
    auto& cell = make(wxPoint(0, 0));
    EXPECT_EQ(cell.PJlinkAction, "Power off");
    EXPECT_EQ(cell.PJlinkDialog, 1);
    EXPECT_EQ(cell.BeamerList, "192.168.1.1,192.168.1.2,192.168.1.3,192.168.1.4");
    EXPECT_TRUE(kvl_pjlink_credentials::is_token(cell.PJlinkPassword)) << cell.PJlinkPassword;
    // Compared as an optional, so a token without a password fails the test and cannot pass for an
    // empty password.
    EXPECT_EQ(kvl_pjlink_credentials::password_of(cell.PJlinkPassword), std::optional<std::string>("tulipvex"));
    EXPECT_EQ((*conf)->getString(kvl_pjlink_credentials::default_section, kvl_pjlink_credentials::default_key, ""),
              cell.PJlinkPassword)
        << "the configuration holds the token";
    // The vectors are compared element by element, so the order of the actions counts as well as
    // their names.
    EXPECT_EQ(texts_of(kvl_playlistitem_pjlink::pjlink_actions),
              (std::vector<std::string>{"Power on", "Power off", "Video Mute off", "Video Mute on", "AV Mute off",
                                        "AV Mute on"}));
    // The first checkpoint is the cell as made.
    ASSERT_EQ(cell.history.size(), 1u);
    EXPECT_EQ(cell.history.front().data.PJlinkAction, "Power off");
    EXPECT_EQ(cell.history.front().data.PJlinkPassword, cell.PJlinkPassword);
}

TEST_F(Pjlink, AnOlderConfigurationsClearDefaultMovesIntoTheStore)
{
    (*conf)->setString(kvl_pjlink_credentials::default_section, kvl_pjlink_credentials::default_key, "house-pw");
    // Making the cell is what converts the entry, so the clear password has to be in the
    // configuration before this line. Afterwards the configuration and the cell hold the same
    // token, and the token still leads to the old password.
    auto& cell = make(wxPoint(0, 0));
    EXPECT_EQ(kvl_pjlink_credentials::password_of(cell.PJlinkPassword), std::optional<std::string>("house-pw"));
    EXPECT_EQ((*conf)->getString(kvl_pjlink_credentials::default_section, kvl_pjlink_credentials::default_key, ""),
              cell.PJlinkPassword);
}

TEST_F(Pjlink, ADryRunLogsEachEntryInListOrderAndSendsNothing)
{
    // The entry number in a PL003 line is the position in the list, counted from 1 with empty and
    // bad entries included. In the malformed row entry 4 is a valid name and gets its connect
    // line, and the next bad one is still reported as entry 5. An unknown action is logged with an
    // empty command.
    struct row {
        const char* what;
        const char* list;
        const char* action;
        std::vector<std::string> expect;
    } rows[] = {
        {"defaults", "192.168.1.1,192.168.1.2,192.168.1.3,192.168.1.4", "Power off",
         {"PJlink connect 192.168.1.1 command: POWER_OFF", "PJlink connect 192.168.1.2 command: POWER_OFF",
          "PJlink connect 192.168.1.3 command: POWER_OFF", "PJlink connect 192.168.1.4 command: POWER_OFF"}},
        {"an empty entry between", "192.168.1.1,,192.168.1.2", "Video Mute on",
         {"PJlink connect 192.168.1.1 command: VIDEO_MUTE_ON",
          "PL003: Invalid PJLINK host name / IP address at entry 2 :\"\"",
          "PJlink connect 192.168.1.2 command: VIDEO_MUTE_ON"}},
        {"commas only", ",", "Power on", {"PL003: Invalid PJLINK host name / IP address at entry 1 :\"\""}},
        {"the added entry unchanged", "Enter the beamer IP", "Power on",
         {"PL003: Invalid PJLINK host name / IP address at entry 1 :\"Enter the beamer IP\""}},
        {"malformed forms", "10.0.0.300,-proj,proj_a,beamer-2.stage,1.2.3", "AV Mute on",
         {"PL003: Invalid PJLINK host name / IP address at entry 1 :\"10.0.0.300\"",
          "PL003: Invalid PJLINK host name / IP address at entry 2 :\"-proj\"",
          "PL003: Invalid PJLINK host name / IP address at entry 3 :\"proj_a\"",
          "PJlink connect beamer-2.stage command: AV_MUTE_ON",
          "PL003: Invalid PJLINK host name / IP address at entry 5 :\"1.2.3\""}},
        {"an unknown action", "10.1.1.1", "Reboot", {"PJlink connect 10.1.1.1 command: "}},
        {"an empty list", "", "Power on", {}},
    };
    // A new cell has PJlinkDialog at 1, which is the dry run, so the rows need not set it.
    auto& cell = make(wxPoint(0, 0));
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        cell.BeamerList = r.list;
        cell.PJlinkAction = r.action;
        seen.clear();
        log.take();
        fire(0);
        EXPECT_EQ(lines(), r.expect);
        // Read straight after the Go, when a thread started by it would still be counted.
        EXPECT_EQ(kvl_playlistitem_pjlink::running_projector_threads(), 0);
    }
}

// A zero byte ends the text where the address is read: an entry holding one
// would connect to its part before the zero, whatever follows it.
TEST_F(Pjlink, AnEntryHoldingAZeroByteIsNoHostAndIsNeverConnectedTo)
{
    using namespace std::string_literals;
    // The entries are std::string literals with the s suffix, which keep their full length; a
    // const char* would end at the zero byte. What follows each \0 is not a digit, because an
    // octal escape takes in up to three digits and would become another character.
    struct row {
        std::string entry;
        bool host;
    } rows[] = {
        {"192.168.1.2"s, true},
        {"beamer-2.stage"s, true},
        {"192.168.1.2\0"s, false},
        {"192.168.1.2\0 stage"s, false},
        {"beamer\0.stage"s, false},
        {"\0"s, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.entry));
        EXPECT_EQ(kvl_playlistitem_pjlink::is_host_form(wxString::FromUTF8(r.entry.data(), r.entry.size())), r.host);
    }

    auto& cell = make(wxPoint(0, 0));
    // The second entry stands behind the zero byte. Its connect line shows that the list is split
    // over its whole length and that a bad first entry does not stop the rest.
    const std::string list = "192.168.1.2\0 x,10.1.1.1"s;
    cell.BeamerList = wxString::FromUTF8(list.data(), list.size());
    cell.PJlinkAction = "Power on";
    seen.clear();
    log.take();
    fire(0);
    const std::vector<std::string> got = lines();
    // Has to be an ASSERT, since the next lines index both elements.
    ASSERT_EQ(got.size(), 2u);
    // Compares the text before the entry and leaves out the entry itself, which holds the zero
    // byte.
    EXPECT_EQ(got[0].rfind("PL003: Invalid PJLINK host name / IP address at entry 1 :", 0), 0u) << got[0];
    EXPECT_EQ(got[1], "PJlink connect 10.1.1.1 command: POWER_ON");
}

class PjlinkLive : public Pjlink {
protected:
    // Entry n (from 1) goes to ports[n - 1].
    void route(std::vector<int> ports)
    {
        // The ports are captured by value, as the function is called long after route has
        // returned. An entry outside the list gets port 1 instead of an index past the end.
        kvl_playlistitem_pjlink::projector_port_for_tests = [ports](int n) {
            return n >= 1 && size_t(n) <= ports.size() ? ports[size_t(n) - 1] : 1;
        };
    }
    kvl_playlistitem_pjlink& live_cell(const char* list, const char* action, const std::string& password = {})
    {
        auto& cell = make(wxPoint(0, 0));
        cell.BeamerList = list;
        cell.PJlinkAction = action;
        // Turns the dry run off; without this line the Go would log the commands and connect to
        // nothing.
        cell.PJlinkDialog = 0;
        // An empty password leaves the field empty and makes no token, so the cell has no
        // credential at all.
        cell.PJlinkPassword = password.empty() ? wxString() : kvl_pjlink_credentials::token_for(password);
        return cell;
    }
};

TEST_F(PjlinkLive, EveryActionReachesTheProjectorAsItsCommandLine)
{
    struct row {
        const char* action;
        const char* line;
    } rows[] = {
        {"Power on", "%1POWR 1"},       {"Power off", "%1POWR 0"},     {"Video Mute off", "%1AVMT 10"},
        {"Video Mute on", "%1AVMT 11"}, {"AV Mute off", "%1AVMT 30"},  {"AV Mute on", "%1AVMT 31"},
    };
    // Runs the same table without and with the password challenge. The recorded command lines must
    // be equal, so the password may not show up in them.
    for (const char* password : {"", "s3cret"}) {
        kvl_test::fake_pjlink_projector projector(password);
        route({projector.port()});
        auto& cell = live_cell("127.0.0.1", "Power on", password);
        std::vector<std::string> expect;
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(r.action) + (*password ? " with password" : ""));
            cell.PJlinkAction = r.action;
            fire(0);
            // The projector keeps all commands it received, so the expected list grows with it:
            // after the third action both hold three lines.
            expect.push_back(r.line);
            ASSERT_TRUE(wait_for([&] { return projector.commands().size() == expect.size(); }));
            // Letting the threads end before the next action fixes the order of the commands,
            // which the comparison after the loop relies on.
            ASSERT_TRUE(all_threads_ended());
        }
        EXPECT_EQ(projector.commands(), expect);
    }
    // An unknown action waits and sends nothing.
    kvl_test::fake_pjlink_projector projector;
    route({projector.port()});
    live_cell("127.0.0.1", "Reboot");
    fire(0);
    ASSERT_TRUE(all_threads_ended());
    EXPECT_EQ(projector.connections(), 0);
    EXPECT_FALSE(logged_starting("IO0"));
}

TEST_F(PjlinkLive, AWrongPasswordIsRefusedAndReported)
{
    kvl_test::fake_pjlink_projector projector("right");
    route({projector.port()});
    live_cell("127.0.0.1", "Power on", "wrong");
    fire(0);
    ASSERT_TRUE(all_threads_ended());
    // The refused command is not recorded as received, so an empty list means that the projector
    // did not act on it.
    EXPECT_TRUE(projector.commands().empty());
    EXPECT_TRUE(wait_for([&] { return logged_starting(kvl_pjlink::auth_refused_text); }));
}

TEST_F(PjlinkLive, RefusingAndSilentProjectorsHoldUpNeitherTheOthersNorTheGo)
{
    // Takes the port of a projector that is destroyed at the end of the block, which gives a port
    // that was just free and has no listener of this test behind it.
    int closed = 0;
    {
        kvl_test::fake_pjlink_projector gone;
        closed = gone.port();
    }
    kvl_test::fake_pjlink_projector silent;
    silent.set_silent(true);
    kvl_test::fake_pjlink_projector open;
    // The working projector comes last on purpose: if the entries were handled one after another,
    // its command would have to wait for the refused and the silent one.
    route({closed, silent.port(), open.port()});
    live_cell("127.0.0.1,127.0.0.1,127.0.0.1", "Power on");
    fire(0);
    // Go is back while every thread is still in its first wait.
    EXPECT_EQ(kvl_playlistitem_pjlink::running_projector_threads(), 3);
    EXPECT_EQ(list->active_cue, 1);
    ASSERT_TRUE(wait_for([&] { return open.commands().size() == 1; }));
    // Holds because the open projector answers well within the 400 ms step timeout that the silent
    // one uses up.
    EXPECT_GE(kvl_playlistitem_pjlink::running_projector_threads(), 1) << "the silent one still waits";
    ASSERT_TRUE(all_threads_ended());
    EXPECT_EQ(open.commands(), std::vector<std::string>{"%1POWR 1"});
    EXPECT_TRUE(logged_starting(std::string(kvl_pjlink::unreachable_text) + "127.0.0.1"));
    // A projector that accepts the connection and says nothing is reported as a bad answer, not as
    // unreachable.
    EXPECT_TRUE(logged_starting(std::string(kvl_pjlink::bad_answer_text) + "127.0.0.1"));
}

TEST_F(PjlinkLive, ANameThatDoesNotResolveIsReportedByItsThread)
{
    kvl_test::fake_pjlink_projector open;
    // Port 1 just fills the place of entry 1, whose name fails before a port matters. The
    // top-level domain .invalid is reserved, so the name is well formed but does not resolve.
    route({1, open.port()});
    live_cell("projector.invalid,127.0.0.1", "Power off");
    fire(0);
    EXPECT_EQ(kvl_playlistitem_pjlink::running_projector_threads(), 2) << "the Go resolves nothing";
    ASSERT_TRUE(all_threads_ended());
    EXPECT_TRUE(wait_for([&] {
        return logged_starting("PL003: Invalid PJLINK host name / IP address at entry 1 :\"projector.invalid\"");
    }));
    EXPECT_EQ(open.commands(), std::vector<std::string>{"%1POWR 0"});
}

TEST_F(PjlinkLive, AnUnknownTokenIsReportedAndNothingGoesToAProjectorThatAsksForAPassword)
{
    kvl_test::fake_pjlink_projector locked("pw");
    kvl_test::fake_pjlink_projector open;
    route({locked.port(), open.port()});
    auto& cell = live_cell("127.0.0.1,127.0.0.1", "Power on");
    // Set by hand after live_cell because token_for would enter the password in the store; this
    // token has the right form but no password behind it.
    cell.PJlinkPassword = "#pjlink-00000000deadbeef";
    fire(0);
    ASSERT_TRUE(all_threads_ended());
    bool named = false;
    // One line has to carry everything a user needs to find the cell: its place, the token and the
    // entry. Column and cue are counted from 1 here, so the cell at (0, 0) is "column 1, cue 1".
    for (const std::string& l : lines())
        named = named || (l.rfind("IO091", 0) == 0 && l.find("column 1, cue 1") != std::string::npos &&
                          l.find("#pjlink-00000000deadbeef") != std::string::npos &&
                          l.find("entry 1 \"127.0.0.1\"") != std::string::npos);
    EXPECT_TRUE(named);
    EXPECT_TRUE(wait_for([&] { return logged_starting(kvl_pjlink::no_credential_text); }));
    EXPECT_TRUE(locked.commands().empty());
    EXPECT_EQ(open.commands(), std::vector<std::string>{"%1POWR 1"}) << "a projector without a password still works";
}

TEST_F(PjlinkLive, ThePasswordIsInNoLogLineFileOrConfiguration)
{
    const std::string secret = "Zq9-secret-pw";
    // The projector expects another password, so the log also covers the refusal, where a message
    // might quote what was sent. The second Go below adds the lines of a dry run.
    kvl_test::fake_pjlink_projector wrong("another");
    route({wrong.port()});
    auto& cell = live_cell("127.0.0.1", "Power on", secret);
    fire(0);
    ASSERT_TRUE(all_threads_ended());
    cell.PJlinkDialog = 1;
    fire(0);
    // An older playlist's clear password is moved into the store on load.
    TiXmlDocument doc;
    doc.Parse(("<PlaylistItemPJLINKCommand PJlinkAction=\"Power on\" PJlinkDialog=\"1\" PJlinkPassword=\"old-" +
               secret + "\" BeamerList=\"127.0.0.1\"/>").c_str());
    auto& older = dynamic_cast<kvl_playlistitem_pjlink&>(*list->grid_create_item_at(wxPoint(1, 0), kvl_plitem_pjlink));
    older.load(*doc.RootElement(), 0);
    EXPECT_TRUE(kvl_pjlink_credentials::is_token(older.PJlinkPassword));
    // The older password contains the secret as a part, so the searches below find either password
    // with one text.
    EXPECT_EQ(kvl_pjlink_credentials::password_of(older.PJlinkPassword), "old-" + secret);

    TiXmlElement parent("Cue");
    cell.save(parent);
    older.save(parent);
    TiXmlPrinter printer;
    parent.Accept(&printer);
    const std::string saved = printer.CStr();
    EXPECT_EQ(saved.find(secret), std::string::npos) << saved;
    EXPECT_NE(saved.find("PJlinkPassword=\"#pjlink-"), std::string::npos);
    // Writes the configuration to disk first; otherwise the walk through the home directory would
    // not see its present state.
    ASSERT_TRUE((*conf)->save());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
        // The store's own file is the one regular file left out of the search, as that is where
        // the password belongs. Its permissions are checked at the end instead.
        if (!entry.is_regular_file() || entry.path() == kvl_pjlink_store::file_path().utf8_string())
            continue;
        EXPECT_EQ(kvl_test::file_bytes(entry.path()).find(secret), std::string::npos) << entry.path();
    }
    for (const std::string& l : lines())
        EXPECT_EQ(l.find(secret), std::string::npos) << l;
    const auto perms = std::filesystem::status(kvl_pjlink_store::file_path().utf8_string()).permissions();
    // Masks out the owner's bits: group and others must have no right at all, whatever the owner
    // has.
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
}

TEST_F(PjlinkLive, ShutDownSilencesAndWaitsForThreadsThatStillWait)
{
    kvl_test::fake_pjlink_projector silent;
    silent.set_silent(true);
    route({silent.port(), silent.port(), silent.port()});
    live_cell("127.0.0.1,127.0.0.1,127.0.0.1", "Power on");
    fire(0);
    // Every thread connected and said so, so that what follows the clear can
    // only come from a thread the stop failed to silence.
    ASSERT_TRUE(wait_for([&] {
        // Counts over all lines so far, which works because lines() returns the earlier ones again
        // on each poll.
        const std::vector<std::string> got = lines();
        return std::count_if(got.begin(), got.end(), [](const std::string& l) {
                   return l.rfind("kvl_pjlink: connection established", 0) == 0;
               }) >= 3;
    }));
    seen.clear();
    log.take();
    // Called while the three threads still wait for an answer. Their timeout messages would come
    // after the clear above, so an empty log means that they were silenced and not just ended.
    EXPECT_TRUE(kvl_playlistitem_pjlink::stop_projector_threads(kvl_playlistitem_pjlink::projector_thread_bound()));
    EXPECT_EQ(kvl_playlistitem_pjlink::running_projector_threads(), 0);
    EXPECT_TRUE(lines().empty()) << "a silenced thread logs nothing";
    // Afterwards a Go starts threads that log again.
    live_cell("projector.invalid", "Power on");
    fire(0);
    ASSERT_TRUE(all_threads_ended());
    EXPECT_TRUE(wait_for([&] { return logged_starting("PL003"); }));
}

TEST_F(Pjlink, TheFileFormReadsTheDryRunFlagStrictly)
{
    // A value of 2 reads as off and not as "non-zero, so on". A missing or unreadable value keeps
    // the cell's default of 1, and so does a missing action with "Power off".
    struct row {
        const char* what;
        const char* xml;
        unsigned char dry;
        const char* action;
    } rows[] = {
        {"2 turns it off", R"(<PlaylistItemPJLINKCommand PJlinkDialog="2" PJlinkAction="AV Mute on"/>)", 0, "AV Mute on"},
        {"missing leaves it on", R"(<PlaylistItemPJLINKCommand BeamerList="a"/>)", 1, "Power off"},
        {"not a number leaves it", R"(<PlaylistItemPJLINKCommand PJlinkDialog="x"/>)", 1, "Power off"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        TiXmlDocument doc;
        doc.Parse(r.xml);
        // A new cell for each row, so that a value kept by load is the default and not left over
        // from the row before.
        auto& cell = make(wxPoint(0, 1));
        const wxString token = cell.PJlinkPassword;
        cell.load(*doc.RootElement(), 0);
        EXPECT_EQ(cell.PJlinkDialog, r.dry);
        EXPECT_EQ(cell.PJlinkAction, r.action);
        EXPECT_EQ(cell.PJlinkPassword, token) << "a missing password keeps the default";
    }
}

TEST_F(Pjlink, UndoGivesBackAllFourSettingsAndSelectsTheCellButNotTheShownPassword)
{
    auto& cell = make(wxPoint(1, 2));
    // Copies the settings part of the cell, so the later edits do not change it.
    const t_playlistitem_pjlink_data before = cell;
    cell.PJlinkAction = "AV Mute on";
    cell.PJlinkDialog = 0;
    cell.PJlinkPassword = kvl_pjlink_credentials::token_for("edited");
    cell.BeamerList = "10.0.0.9";
    cell.display_password = 1;
    {
        // The group ends with this block, so the step is complete before the undo. The history
        // then holds the cell as made and the edited state, and one undo leads back to the first.
        undomanager_undo_group_scope group;
        cell.store_undo_checkpoint(kvl_undo_store_unless_locked);
    }
    // Clears the selection, so the last check can pass only if the undo itself selects the cell.
    list->active_item.release();
    cell.widget_undo();
    EXPECT_EQ(cell.PJlinkAction, before.PJlinkAction);
    EXPECT_EQ(cell.PJlinkDialog, before.PJlinkDialog);
    EXPECT_EQ(cell.PJlinkPassword, before.PJlinkPassword);
    EXPECT_EQ(cell.BeamerList, before.BeamerList);
    // The edit set this to 1 along with the four settings, but showing the password is a matter of
    // the view and stays as it is when the settings go back.
    EXPECT_EQ(cell.display_password, 1);
    EXPECT_EQ(list->active_item.get(), &cell);
}

} // namespace
