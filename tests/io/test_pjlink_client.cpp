// The PJLink client against our own test projector on 127.0.0.1: what it
// makes of greetings and answers that are not what the protocol says (each
// reported, with the peer's text cut and escaped, and nothing sent), and the
// password tokens that keep the credential out of documents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/string.h>

#include "io/kvl_pjlink.h"
#include "io/kvl_pjlink_credentials.h"
#include "io/kvl_pjlink_store.h"
#include "support/kvl_test_pjlink.h"
#include "support/kvl_test_support.h"

namespace {

using namespace std::chrono_literals;

class PjlinkClient : public ::testing::Test {
protected:
    void SetUp() override { kvl_pjlink::set_step_timeout_for_tests(400ms); }
    void TearDown() override { kvl_pjlink::set_step_timeout_for_tests(kvl_pjlink::socket_timeout); }
    // One command to the projector; the client's reports are collected.
    bool send(kvl_test::fake_pjlink_projector& p, const std::string& password, std::vector<std::string>& reports)
    {
        const kvl_pjlink::report_scope scope([&](const wxString& t) { reports.push_back(t.utf8_string()); });
        kvl_pjlink client;
        client.setup("127.0.0.1", p.port(), 0, password);
        return client.On();
    }
    kvl_test::temp_home home;
};

TEST_F(PjlinkClient, MalformedGreetingsAreReportedEscapedAndNothingIsSent)
{
    struct row {
        const char* what;
        std::string greeting;
        std::string logged; // the escaped peer text in the report
    } rows[] = {
        {"refused authentication", "PJLINK ERRA\r", "PJLINK ERRA"},
        {"short random", "PJLINK 1 abc\r", "PJLINK 1 abc"},
        {"long random", "PJLINK 1 0123456789\r", "PJLINK 1 0123456789"},
        {"another class", "PJLINK 2\r", "PJLINK 2"},
        {"lower case", "pjlink 0\r", "pjlink 0"},
        {"control characters", std::string("PJLINK 0\x1b[2J\n", 13) + "\r", "PJLINK 0\\x1b[2J\\n"},
        {"no carriage return before the peer closes", "PJLINK 0", "PJLINK 0"},
        {"beyond 64 bytes", std::string(100, 'A') + "\r", std::string(63, 'A')},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        kvl_test::fake_pjlink_projector p;
        p.set_greeting(r.greeting);
        std::vector<std::string> reports;
        EXPECT_FALSE(send(p, "", reports));
        EXPECT_TRUE(p.commands().empty());
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].rfind(kvl_pjlink::bad_answer_text, 0), 0u) << reports[0];
        EXPECT_NE(reports[0].find("\"" + r.logged), std::string::npos) << reports[0];
        for (const char c : reports[0])
            EXPECT_TRUE(c >= 0x20 && c <= 0x7e) << "a raw control character reached the report";
    }
}

TEST_F(PjlinkClient, TheChallengeIsAnsweredWithTheMd5OfRandomAndPassword)
{
    kvl_test::fake_pjlink_projector p("pass word");
    std::vector<std::string> reports;
    EXPECT_TRUE(send(p, "pass word", reports));
    EXPECT_EQ(p.commands(), std::vector<std::string>{"%1POWR 1"}); // the fake checks the digest by OpenSSL's MD5
    EXPECT_TRUE(reports.empty());
    // Asked for a password with none known: nothing is sent.
    EXPECT_FALSE(send(p, "", reports));
    EXPECT_EQ(p.commands().size(), 1u);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], std::string(kvl_pjlink::no_credential_text) + "127.0.0.1");
}

TEST_F(PjlinkClient, PeerTextIsCutAndEscapedForTheLog)
{
    EXPECT_EQ(kvl_pjlink::escaped_peer_text("ok"), "ok");
    EXPECT_EQ(kvl_pjlink::escaped_peer_text("a\r\nb\\c\x7f\xc3"), "a\\r\\nb\\\\c\\x7f\\xc3");
    const std::string cut = kvl_pjlink::escaped_peer_text(std::string(500, 'x'));
    EXPECT_EQ(cut, std::string(kvl_pjlink::max_logged_peer_text, 'x') + "...");
}

TEST_F(PjlinkClient, TokensHaveOneFormAndStandForTheirPasswordInThisUsersStore)
{
    for (const char* good : {"#pjlink-0123456789abcdef", "#pjlink-0000000000000000"})
        EXPECT_TRUE(kvl_pjlink_credentials::is_token(good)) << good;
    for (const char* bad : {"", "tulipvex", "#pjlink-0123456789ABCDEF", "#pjlink-0123", "#pjlink-0123456789abcdef0",
                            "pjlink-0123456789abcdef", "#pjlink-0123456789abcdeg"})
        EXPECT_FALSE(kvl_pjlink_credentials::is_token(bad)) << bad;

    const wxString a = kvl_pjlink_credentials::token_for("alpha");
    const wxString b = kvl_pjlink_credentials::token_for("beta");
    ASSERT_TRUE(kvl_pjlink_credentials::is_token(a));
    EXPECT_NE(a, b);
    EXPECT_EQ(kvl_pjlink_credentials::token_for("alpha"), a) << "the same password keeps its token";
    EXPECT_EQ(kvl_pjlink_credentials::password_of(a), std::optional<std::string>("alpha"));
    EXPECT_EQ(kvl_pjlink_credentials::password_of("#pjlink-ffffffffffffffff"), std::nullopt);
    // The host entries of the store stand beside the tokens.
    ASSERT_TRUE(kvl_pjlink_store::set_password("10.0.0.1", "by-host"));
    EXPECT_EQ(kvl_pjlink_store::password_of("10.0.0.1"), "by-host");
    EXPECT_EQ(kvl_pjlink_credentials::password_of(b), std::optional<std::string>("beta"));
}

} // namespace
