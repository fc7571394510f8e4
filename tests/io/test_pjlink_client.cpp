// The PJLink client against our own test projector on 127.0.0.1: the whole
// exchange (greetings with and without a challenge, the digest checked with
// OpenSSL's MD5, the six command lines, the answers and what each makes of
// the result), what it does with peers that break the protocol (each
// reported with the peer's text cut and escaped, nothing sent), that no
// password or digest reaches a log, and the password tokens that keep the
// credential out of documents.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <wx/log.h>
#include <wx/string.h>

#include "io/kvl_pjlink.h"
#include "io/kvl_pjlink_credentials.h"
#include "io/kvl_pjlink_store.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_pjlink.h"
#include "support/kvl_test_support.h"

namespace {

using namespace std::chrono_literals;
using projector = kvl_test::fake_pjlink_projector;

// gtest builds a new fixture for each test, so no test inherits the time-out or the home of the
// one before it.
class PjlinkClient : public ::testing::Test {
protected:
    // The step time-out is a static setting of kvl_pjlink, shared by all clients in the process.
    // Peers that say nothing cost 400 ms a step here; TearDown puts socket_timeout back so that
    // later suites run with the real value.
    void SetUp() override { kvl_pjlink::set_step_timeout_for_tests(400ms); }
    void TearDown() override { kvl_pjlink::set_step_timeout_for_tests(kvl_pjlink::socket_timeout); }
    // Constructed before SetUp and destroyed after TearDown, so it spans the whole test body,
    // including the password store calls of the last test.
    kvl_test::temp_home home;
};

// What the projector must have received for a command after a challenge.
std::string answered(const std::string& password, const std::string& line)
{
    // The random comes first in the hashed text, and the 32 digits run straight into the line with
    // no separator: for "%1POWR 1\r" the projector receives 32 digits followed at once by "%1POWR
    // 1\r". A row that spells out its own challenge, such as the split greeting, must therefore
    // use the digits of projector::random.
    return projector::md5_hex(std::string(projector::random) + password) + line;
}

bool is_error_line(const std::string& line)
{
    // With a start position of 0, rfind can match at index 0 alone, which makes it a prefix test;
    // an "IO" later in the line does not count.
    return line.rfind("IO", 0) == 0;
}

// Every row gets a fresh projector, client and worker thread. After the join, the row is checked
// for the return value, the projector status, the exact bytes received, the reports, and secrets
// in both the reports and the log.
TEST_F(PjlinkClient, OneExchangePerCommandWithItsResultReportsAndNoSecretLogged)
{
    // The first three kinds keep the projector running. For "none" it is destroyed before the
    // client starts, leaving a port without a listener; for "unanswered" a separate listener takes
    // its place.
    enum class peer { scripted, silent, closes_after_greeting, none, unanswered };
    using op = bool (kvl_pjlink::*)();
    const std::string err = kvl_pjlink::error_answer_text + std::string("127.0.0.1: ");
    const std::string bad = kvl_pjlink::bad_answer_text + std::string("127.0.0.1: ");
    // Expected both when the greeting stays away and when the answer to a sent command does, so
    // the same text covers either step.
    const std::string nothing_said = bad + "said nothing before the time-out or its close";
    const std::string pw = "s3cr3t pass";
    // The digest is taken over these UTF-8 bytes, so a conversion to another encoding on the way
    // would change it and fail the row. The hyphens also end the hex escapes, which would
    // otherwise swallow a following hex digit.
    const std::string utf8_pw = "\xc3\xbc-\xc3\x9f-7"; // "ü-ß-7"
    // Designated initializers must follow the order of these fields, and whatever a row leaves out
    // takes the default given here. A row without .ok or .status therefore expects false.
    struct row {
        const char* what;
        op operation;
        int type = kvl_pjlink::type_pjlink;
        peer kind = peer::scripted;
        std::string projector_password = {};
        // Pieces are std::string so that they can hold a NUL. The control-character row passes the
        // length 14 (8 for "PJLINK 0", 1 for the escape, 3 for "[2J", 1 for the newline, 1 for the
        // NUL); without it the text would end before the NUL.
        std::vector<std::string> greeting = {}; // in pieces; none: the projector's own
        // An empty string differs from no value: it makes the projector stay quiet after the
        // command, as in the "no answer" row.
        std::optional<std::string> answer = {}; // none: "=OK"
        std::string password = {};
        bool ok = false;
        // An empty string means that a connection was made but no byte followed, as after a bad
        // greeting; no value means that the client refused before connecting.
        std::optional<std::string> sent = {}; // none: not even a connection
        // Matched as a substring of a single report. Left empty, it requires no particular report
        // but still forbids error lines.
        std::string logged = {};              // in one report; for an error row, its error line
        bool status = false;
    } rows[] = {
        // The six lines, to a projector without a challenge (and no password).
        {.what = "power on", .operation = &kvl_pjlink::On, .ok = true, .sent = "%1POWR 1\r",
         .logged = "kvl_pjlink: received response: %1POWR=OK ", .status = true},
        {.what = "power off", .operation = &kvl_pjlink::Off, .ok = true, .sent = "%1POWR 0\r"},
        {.what = "AV mute on", .operation = &kvl_pjlink::pjLink_AVMuteOn, .ok = true, .sent = "%1AVMT 31\r",
         .status = true},
        {.what = "AV mute off", .operation = &kvl_pjlink::pjLink_AVMuteOff, .ok = true, .sent = "%1AVMT 30\r"},
        {.what = "video mute on", .operation = &kvl_pjlink::pjLink_VMuteOn, .ok = true, .sent = "%1AVMT 11\r",
         .status = true},
        {.what = "video mute off", .operation = &kvl_pjlink::pjLink_VMuteOff, .ok = true, .sent = "%1AVMT 10\r"},
        // A challenge: 32 lower-case hex digits of MD5(random + password), then the line.
        {.what = "challenge", .operation = &kvl_pjlink::pjLink_On, .projector_password = pw, .password = pw,
         .ok = true, .sent = answered(pw, "%1POWR 1\r"), .logged = "kvl_pjlink: sending command:  %1POWR 1\\r",
         .status = true},
        {.what = "challenge, a password beyond ASCII", .operation = &kvl_pjlink::pjLink_VMuteOff,
         .projector_password = utf8_pw, .password = utf8_pw, .ok = true, .sent = answered(utf8_pw, "%1AVMT 10\r")},
        {.what = "challenge, wrong password", .operation = &kvl_pjlink::On, .projector_password = pw,
         .password = "not-" + pw, .sent = answered("not-" + pw, "%1POWR 1\r"),
         .logged = kvl_pjlink::auth_refused_text + std::string("127.0.0.1"), .status = true},
        {.what = "challenge, empty password", .operation = &kvl_pjlink::On, .projector_password = pw, .sent = "",
         .logged = kvl_pjlink::no_credential_text + std::string("127.0.0.1"), .status = true},
        {.what = "split greeting", .operation = &kvl_pjlink::On, .projector_password = pw,
         .greeting = {"PJLI", "NK 1 5a1f", "93c0\r"}, .password = pw, .ok = true,
         .sent = answered(pw, "%1POWR 1\r"), .status = true},
        // Greetings that let no command go.
        {.what = "no greeting", .operation = &kvl_pjlink::On, .kind = peer::silent, .sent = "",
         .logged = nothing_said, .status = true},
        {.what = "greeting without carriage return, left open", .operation = &kvl_pjlink::On,
         .greeting = {"PJLINK 0"}, .sent = "", .logged = bad + "\"PJLINK 0\"", .status = true},
        {.what = "greeting without carriage return, then closed", .operation = &kvl_pjlink::On,
         .kind = peer::closes_after_greeting, .greeting = {"PJLINK 0"}, .sent = "", .logged = bad + "\"PJLINK 0\"",
         .status = true},
        {.what = "refusal as greeting", .operation = &kvl_pjlink::On, .greeting = {"PJLINK ERRA\r"}, .sent = "",
         .logged = bad + "\"PJLINK ERRA\"", .status = true},
        {.what = "short random", .operation = &kvl_pjlink::On, .greeting = {"PJLINK 1 abc\r"}, .password = pw,
         .sent = "", .logged = bad + "\"PJLINK 1 abc\"", .status = true},
        {.what = "long random", .operation = &kvl_pjlink::On, .greeting = {"PJLINK 1 0123456789\r"}, .password = pw,
         .sent = "", .logged = bad + "\"PJLINK 1 0123456789\"", .status = true},
        {.what = "another class", .operation = &kvl_pjlink::On, .greeting = {"PJLINK 2\r"}, .sent = "",
         .logged = bad + "\"PJLINK 2\"", .status = true},
        {.what = "lower case", .operation = &kvl_pjlink::On, .greeting = {"pjlink 0\r"}, .sent = "",
         .logged = bad + "\"pjlink 0\"", .status = true},
        {.what = "control characters", .operation = &kvl_pjlink::On,
         .greeting = {std::string("PJLINK 0\x1b[2J\n\0", 14) + "\r"}, .sent = "",
         .logged = bad + "\"PJLINK 0\\x1b[2J\\n\\x00\"", .status = true},
        {.what = "beyond 64 bytes", .operation = &kvl_pjlink::On, .greeting = {std::string(100, 'A') + "\r"},
         .sent = "", .logged = bad + "\"" + std::string(63, 'A') + "\"", .status = true},
        // Answers that are not "=OK".
        {.what = "ERR1", .operation = &kvl_pjlink::On, .answer = "%1POWR=ERR1\r", .sent = "%1POWR 1\r",
         .logged = err + "%1POWR ERR1 (undefined command)", .status = true},
        {.what = "ERR2", .operation = &kvl_pjlink::pjLink_AVMuteOn, .answer = "%1AVMT=ERR2\r", .sent = "%1AVMT 31\r",
         .logged = err + "%1AVMT ERR2 (out of parameter)", .status = true},
        {.what = "ERR3", .operation = &kvl_pjlink::Off, .answer = "%1POWR=ERR3\r", .sent = "%1POWR 0\r",
         .logged = err + "%1POWR ERR3 (unavailable time)"},
        {.what = "ERR4", .operation = &kvl_pjlink::On, .projector_password = pw, .answer = "%1POWR=ERR4\r",
         .password = pw, .sent = answered(pw, "%1POWR 1\r"), .logged = err + "%1POWR ERR4 (projector failure)",
         .status = true},
        {.what = "the answer to another command", .operation = &kvl_pjlink::On, .answer = "%1AVMT=OK\r",
         .sent = "%1POWR 1\r", .logged = bad + "\"%1AVMT=OK\"", .status = true},
        {.what = "an unknown result", .operation = &kvl_pjlink::On, .answer = "%1POWR=ok\x07\r", .sent = "%1POWR 1\r",
         .logged = bad + "\"%1POWR=ok\\x07\"", .status = true},
        {.what = "no answer", .operation = &kvl_pjlink::On, .answer = "", .sent = "%1POWR 1\r", .logged = nothing_said,
         .status = true},
        // Projector types: only the mutes go out as PJLink for the others.
        {.what = "NEC on", .operation = &kvl_pjlink::On, .type = kvl_pjlink::type_nec},
        {.what = "Christie on", .operation = &kvl_pjlink::On, .type = kvl_pjlink::type_christie},
        {.what = "Christie off", .operation = &kvl_pjlink::Off, .type = kvl_pjlink::type_christie, .status = true},
        {.what = "Sanyo off", .operation = &kvl_pjlink::Off, .type = kvl_pjlink::type_sanyo, .status = true},
        {.what = "pjDesign off", .operation = &kvl_pjlink::Off, .type = kvl_pjlink::type_pjdesign, .status = true},
        {.what = "unknown type off", .operation = &kvl_pjlink::Off, .type = 9},
        {.what = "Christie AV mute", .operation = &kvl_pjlink::pjLink_AVMuteOn, .type = kvl_pjlink::type_christie,
         .ok = true, .sent = "%1AVMT 31\r", .status = true},
        {.what = "no listener", .operation = &kvl_pjlink::Off, .kind = peer::none,
         .logged = kvl_pjlink::unreachable_text + std::string("127.0.0.1"), .status = true},
        {.what = "connection never answered", .operation = &kvl_pjlink::Off, .kind = peer::unanswered,
         .logged = kvl_pjlink::unreachable_text + std::string("127.0.0.1"), .status = true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Optional, so that the rows without a projector can destroy it before the client
        // connects.
        std::optional<projector> p;
        p.emplace(r.projector_password);
        // The 60 ms given with the pieces stay well below the 400 ms step time-out, so a split
        // greeting can still be read as a whole.
        if (!r.greeting.empty())
            p->set_greeting_pieces(r.greeting, 60ms);
        p->set_answer(r.answer);
        p->set_silent(r.kind == peer::silent);
        p->set_close_after_greeting(r.kind == peer::closes_after_greeting);
        std::optional<kvl_test::unanswered_listener> off;
        // Read before the reset below, because the projector is gone afterwards while the client
        // still needs a port to try.
        int port = p->port();
        if (r.kind == peer::none || r.kind == peer::unanswered)
            p.reset();
        // Declared outside this block so that the listener lives until the worker has been joined.
        if (r.kind == peer::unanswered) {
            off.emplace();
            port = off->port();
        }

        // On a worker, as the callers run it: every step ends at its time-out.
        kvl_test::log_capture capture;
        // The worker writes these three without a lock; the main thread reads them after join(),
        // which orders the accesses. Only the flag polled during the run has to be atomic.
        std::vector<std::string> reports;
        bool ok = false;
        bool status = false;
        std::atomic<bool> done{false};
        {
            const kvl_test::log_capture::scope logging(capture);
            std::thread worker([&] {
                // Opened on the worker because reports belong to the thread that runs the
                // exchange. It stands before the client, so it is destroyed after it and covers
                // the client's whole life.
                const kvl_pjlink::report_scope scope([&](const wxString& t) { reports.push_back(t.utf8_string()); });
                kvl_pjlink client;
                client.setup("127.0.0.1", port, r.type, r.password);
                ok = (client.*r.operation)();
                // Read after the operation, since the operation is what changes it.
                status = client.getProjectorStatus();
                done = true;
            });
            // An EXPECT and not an ASSERT: returning here with a joinable std::thread would
            // terminate the process. The 5 s leave room for several steps of 400 ms.
            EXPECT_TRUE(kvl_test::wait_until([&] { return done.load(); }, 5s)) << "the exchange outlived its time-outs";
            worker.join();
            // wxWidgets buffers messages logged on other threads until the main thread flushes
            // them. This must follow the join and come before the capture scope ends, or they
            // would miss the capture.
            wxLog::FlushActive();
        }
        EXPECT_EQ(ok, r.ok);
        // The status does not simply mirror success: Off answered with ERR3 expects false, while
        // Off without a listener fails too and expects true.
        EXPECT_EQ(status, r.status);
        // Rows whose projector was destroyed have nothing to ask, so their bytes are not compared.
        if (p) {
            const std::vector<std::string> received = p->received();
            if (!r.sent) {
                EXPECT_EQ(p->connections(), 0);
            } else {
                // One entry is required even when nothing was sent, which proves that the client
                // did connect. The ASSERT guards the index below; the worker is already joined, so
                // leaving the test here is harmless.
                ASSERT_EQ(received.size(), 1u);
                EXPECT_EQ(received[0], *r.sent);
            }
        }
        bool logged = false;
        for (const std::string& line : reports) {
            logged = logged || line.find(r.logged) != std::string::npos;
            // Rows that expect success, or a plain trace line, may hold no error at all. Rows that
            // expect an error skip this check.
            if (r.logged.empty() || !is_error_line(r.logged)) {
                EXPECT_FALSE(is_error_line(line)) << line;
            }
            // Bytes above 0x7e fail whether char is signed or not: they are either negative or too
            // large.
            for (const char c : line)
                EXPECT_TRUE(c >= 0x20 && c <= 0x7e) << "a raw control character reached the report: " << line;
        }
        // The first condition is needed for a row that expects nothing and produced no report,
        // where the loop above never ran.
        EXPECT_TRUE(r.logged.empty() || logged) << "no report holds: " << r.logged;
        // Reports and captured log records are separate channels, so both are joined for the
        // search for secrets.
        std::vector<std::string> lines = reports;
        for (const auto& record : capture.take())
            lines.push_back(record.text.utf8_string());
        for (const std::string& secret : {r.password, r.projector_password}) {
            // An empty string is found at position 0 of every line and would fail each check.
            if (secret.empty())
                continue;
            // Both passwords are hashed, so the wrong-password row also covers the digest that was
            // really sent, not just the one the projector wanted.
            const std::string digest = projector::md5_hex(std::string(projector::random) + secret);
            for (const std::string& line : lines) {
                EXPECT_EQ(line.find(secret), std::string::npos) << "a password in the log: " << line;
                EXPECT_EQ(line.find(digest), std::string::npos) << "a digest in the log: " << line;
            }
        }
    }
}

TEST_F(PjlinkClient, OnlyWellFormedCommandLinesGoOut)
{
    projector p;
    kvl_pjlink client;
    client.setup("127.0.0.1", p.port(), kvl_pjlink::type_pjlink, "");
    // Swallows the reports that the refused lines cause on this thread.
    const kvl_pjlink::report_scope quiet([](const wxString&) {});
    // In order: no carriage return, two of them, no "%1" prefix, no parameter, a control character
    // in the parameter, and an empty line.
    for (const std::string& line : {std::string("%1POWR 1"), std::string("%1POWR 1\r\r"), std::string("POWR 1\r"),
                                    std::string("%1POWR\r"), std::string("%1INPT 3\x01\r"), std::string()})
        EXPECT_FALSE(client.sendPJLinkCommand(line)) << kvl_pjlink::escaped_peer_text(line);
    // Must come before the valid line below, which does connect. Zero connections show that a line
    // is checked before the socket is opened.
    EXPECT_EQ(p.connections(), 0);
    // None of the named operations sends INPT, so this shows that the check concerns the form of a
    // line and not a fixed list of commands.
    EXPECT_TRUE(client.sendPJLinkCommand("%1INPT 31\r"));
    EXPECT_EQ(p.received(), std::vector<std::string>{"%1INPT 31\r"});
}

TEST_F(PjlinkClient, ClientsOnSeveralThreadsKeepTheirOwnExchangesAndReports)
{
    // One projector answers after a pause with a challenge, the other at once
    // with an error: their exchanges overlap.
    projector slow("alpha-pw", 150ms);
    projector failing;
    failing.set_answer("%1POWR=ERR3\r");
    // One per thread, so the workers share no result object and need no lock.
    struct outcome {
        std::vector<bool> results;
        std::vector<std::string> reports;
    } a, b;
    const auto run = [](int port, const std::string& password, outcome& out) {
        // Covers the three clients of this thread. If reports were shared between threads, lines
        // of the other exchange would land in this list.
        const kvl_pjlink::report_scope scope([&](const wxString& t) { out.reports.push_back(t.utf8_string()); });
        for (int i = 0; i < 3; ++i) {
            kvl_pjlink client;
            client.setup("127.0.0.1", port, kvl_pjlink::type_pjlink, password);
            out.results.push_back(client.On());
        }
    };
    // std::thread copies its arguments, so std::ref is needed for the results to reach a and b,
    // which outlive both threads.
    std::thread ta(run, slow.port(), "alpha-pw", std::ref(a));
    std::thread tb(run, failing.port(), "", std::ref(b));
    ta.join();
    tb.join();
    EXPECT_EQ(a.results, std::vector<bool>(3, true));
    EXPECT_EQ(b.results, std::vector<bool>(3, false));
    // commands() gives the line without digest and carriage return, unlike received().
    EXPECT_EQ(slow.commands(), std::vector<std::string>(3, "%1POWR 1"));
    // Both projectors listen on the same address, so the port is what tells their connections
    // apart.
    const std::string own_a = "127.0.0.1:" + std::to_string(slow.port());
    for (const std::string& line : a.reports) {
        EXPECT_FALSE(is_error_line(line)) << line;
        if (line.rfind("kvl_pjlink: connection established", 0) == 0) {
            EXPECT_NE(line.find(own_a), std::string::npos) << line;
        }
    }
    int errors = 0;
    for (const std::string& line : b.reports)
        errors += line.rfind(kvl_pjlink::error_answer_text, 0) == 0 ? 1 : 0;
    // Exactly one error for each of the three failed calls; a report lost to the other thread or
    // doubled would change the count.
    EXPECT_EQ(errors, 3);
}

TEST_F(PjlinkClient, AWorkersReportsReachTheLogAtTheirLevelsWithoutTheCredential)
{
    projector locked("w0rker-pw");
    kvl_test::log_capture capture;
    // wxLOG_Max admits every level, since the trace lines checked below are not errors and a
    // stricter limit could drop them.
    const kvl_test::log_capture::scope logging(capture, wxLOG_Max);
    EXPECT_FALSE(kvl_pjlink::run_on_worker("127.0.0.1", locked.port(), "wr0ng-pw", kvl_pjlink::command::vmute_on, 5s));
    EXPECT_TRUE(kvl_pjlink::run_on_worker("127.0.0.1", locked.port(), "w0rker-pw", kvl_pjlink::command::vmute_on, 5s));
    kvl_pjlink::report_late_answers();
    // Has to come before take(), so that messages still buffered by wxWidgets are in the capture.
    wxLog::FlushActive();
    bool refusal = false;
    bool trace = false;
    for (const auto& record : capture.take()) {
        const std::string text = record.text.utf8_string();
        for (const std::string secret : {"w0rker-pw", "wr0ng-pw"}) {
            EXPECT_EQ(text.find(secret), std::string::npos) << text;
            EXPECT_EQ(text.find(projector::md5_hex(std::string(projector::random) + secret)), std::string::npos);
        }
        // Assigned rather than accumulated: the last refusal found decides. The trace check below
        // is satisfied by one matching line instead.
        if (text.rfind(kvl_pjlink::auth_refused_text, 0) == 0)
            refusal = record.level == wxLOG_Error;
        if (text.rfind("kvl_pjlink: connection established", 0) == 0)
            trace = trace || record.level != wxLOG_Error;
    }
    EXPECT_TRUE(refusal) << "the refusal is logged as an error";
    EXPECT_TRUE(trace) << "the exchange's trace is logged as information";
    // A single entry for two calls: the one with the wrong password adds no command to the list.
    // It also ties vmute_on to "11".
    EXPECT_EQ(locked.commands(), std::vector<std::string>{"%1AVMT 11"});
}

TEST_F(PjlinkClient, TheDigestIsLowerCaseHexOfEveryByte)
{
    // The explicit length keeps the leading NUL in the string. 0x00 and 0x0f need their leading
    // zero, and 0xa0 and 0xff would grow to more than two digits if a signed char were
    // sign-extended.
    EXPECT_EQ(string_to_hex(std::string("\x00\x0f\xa0\xff", 4)), "000fa0ff");
    EXPECT_EQ(string_to_hex(""), "");
}

TEST_F(PjlinkClient, PeerTextIsCutAndEscapedForTheLog)
{
    EXPECT_EQ(kvl_pjlink::escaped_peer_text("ok"), "ok");
    // The backslash is doubled so that a peer sending the two characters "\" and "n" cannot be
    // mistaken for one sending a newline.
    EXPECT_EQ(kvl_pjlink::escaped_peer_text("a\r\nb\\c\x7f\xc3"), "a\\r\\nb\\\\c\\x7f\\xc3");
    const std::string cut = kvl_pjlink::escaped_peer_text(std::string(500, 'x'));
    // The limit counts the peer's characters, and the dots come on top of it.
    EXPECT_EQ(cut, std::string(kvl_pjlink::max_logged_peer_text, 'x') + "...");
}

TEST_F(PjlinkClient, TokensHaveOneFormAndStandForTheirPasswordInThisUsersStore)
{
    // The form is "#pjlink-" and exactly 16 lower-case hex digits; is_token looks at the form, not
    // at whether the store knows the token.
    for (const char* good : {"#pjlink-0123456789abcdef", "#pjlink-0000000000000000"})
        EXPECT_TRUE(kvl_pjlink_credentials::is_token(good)) << good;
    // In order: empty, a plain word, upper-case digits, 4 digits, 17 digits, no "#", and a "g"
    // that is not a hex digit.
    for (const char* bad : {"", "tulipvex", "#pjlink-0123456789ABCDEF", "#pjlink-0123", "#pjlink-0123456789abcdef0",
                            "pjlink-0123456789abcdef", "#pjlink-0123456789abcdeg"})
        EXPECT_FALSE(kvl_pjlink_credentials::is_token(bad)) << bad;

    const wxString a = kvl_pjlink_credentials::token_for("alpha");
    const wxString b = kvl_pjlink_credentials::token_for("beta");
    ASSERT_TRUE(kvl_pjlink_credentials::is_token(a));
    EXPECT_NE(a, b);
    EXPECT_EQ(kvl_pjlink_credentials::token_for("alpha"), a) << "the same password keeps its token";
    EXPECT_EQ(kvl_pjlink_credentials::password_of(a), std::optional<std::string>("alpha"));
    // Well formed but not in the store: the result is no value, which a caller can tell from an
    // empty password.
    EXPECT_EQ(kvl_pjlink_credentials::password_of("#pjlink-ffffffffffffffff"), std::nullopt);
    // The host entries of the store stand beside the tokens.
    ASSERT_TRUE(kvl_pjlink_store::set_password("10.0.0.1", "by-host"));
    EXPECT_EQ(kvl_pjlink_store::password_of("10.0.0.1"), "by-host");
    // Read after the host entry was written, so it also shows that set_password left the token
    // entries in place.
    EXPECT_EQ(kvl_pjlink_credentials::password_of(b), std::optional<std::string>("beta"));
}

} // namespace
