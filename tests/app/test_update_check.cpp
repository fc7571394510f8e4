// The update check against a small HTTP server of the test's own on
// 127.0.0.1: the answers the server may give and the message each one makes,
// a refused resource, an oversized answer and a closed port with its five
// attempts.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <wx/button.h>
#include <wx/stattext.h>

#include "app/kvl_frame.h"
#include "app/kvl_menubar.h"
#include "app/kvl_messagebox.h"
#include "app/kvl_password_protector.h"
#include "app/kvl_update_check.h"
#include "support/kvl_test_http_server.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

namespace {

using kvl_test::http_server;

std::string ok_response(const std::string& body)
{
    return http_server::ok_response(body);
}

// Runs each test on its own configuration and replaces the pause between connection attempts with
// a recorder, so that retries cost no time and can be counted in waits.
class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs the toolkit");
        conf->setString("/update/", "web_site", "www.example.test");
        // The hook is static and captures this fixture, so TearDown has to clear it before waits
        // is destroyed.
        kvl_update_check::wait_hook = [this](std::chrono::milliseconds ms) { waits.push_back(ms); };
    }
    void TearDown() override { kvl_update_check::wait_hook = nullptr; }

    // Declared before conf, so it is constructed first and destroyed last: the configuration is
    // held only while the temporary home exists.
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> conf;
    std::vector<std::chrono::milliseconds> waits;
};

struct t_answer {
    const char* name;
    std::string response;
    const char* message;
};

TEST_F(UpdateCheck, EachAnswerOfTheServerMakesItsMessage)
{
    const std::string long_body(kvl_update_check::answer_limit + 40, '6');
    // The rows fix how versions compare: part by part as numbers, so 6.0.9 is older than 6.0.10
    // although it sorts after it as text. A trailing line break is accepted, while a missing part
    // or a trailing letter is not. The 404 row carries a valid 6.0.10 as its body, so its message
    // shows that the status decides before the body is read as a version.
    const std::vector<t_answer> rows = {
        {"equal with a line break", ok_response("6.0.10\r\n"),
         "This is the latest version ( web 6.0.10 / this 6.0.10 )"},
        {"greater", ok_response("6.1.0"), "There is a newer version ( 6.1.0 ) at www.example.test"},
        {"smaller", ok_response("6.0.9\n"), "This is a newer version ( web 6.0.9 / this 6.0.10 )"},
        {"two parts", ok_response("6.0"), "Error: unexpected answer from version server"},
        {"a part not a number", ok_response("6.0.10a"), "Error: unexpected answer from version server"},
        {"garbage", ok_response("<html><body>Sign in to the network</body></html>"),
         "Error: unexpected answer from version server"},
        {"empty", ok_response(""), "Error: unexpected answer from version server"},
        {"too long", ok_response(long_body), "Error: unexpected answer from version server"},
        {"resource refused", "HTTP/1.0 404 Not Found\r\nContent-Length: 6\r\n\r\n6.0.10",
         "Error: Unable to connect to version server"},
    };
    for (const t_answer& row : rows) {
        SCOPED_TRACE(row.name);
        // A new server for each row, so requests()[0] below is this row's own request; waits
        // belongs to the fixture and has to stay empty over all rows.
        http_server server(row.response);
        const wxString message = kvl_update_check::ask_server({"127.0.0.1", server.port()});
        EXPECT_EQ(message.utf8_string(), row.message);
        // Stops the test here when nothing was asked, since the next line indexes the first
        // request.
        ASSERT_FALSE(server.requests().empty());
        // rfind with position 0 matches only at the start, and the space after the path rules out
        // a longer resource name.
        EXPECT_EQ(server.requests()[0].rfind("GET /lin60.txt ", 0), 0u) << server.requests()[0];
        EXPECT_TRUE(waits.empty()) << "a connection that was made is not retried";
    }
}

TEST_F(UpdateCheck, AClosedPortIsTriedFiveTimesWithAWaitAfterEach)
{
    unsigned short port = 0;
    {
        // Lives only for this block: it supplies a port number that was just in use and has no
        // listener once the server is destroyed.
        http_server gone(ok_response("6.0.10"));
        port = gone.port();
    }
    const wxString message = kvl_update_check::ask_server({"127.0.0.1", port});
    EXPECT_EQ(message, "Error: Unable to connect to version server");
    // The expected list has one equal wait per attempt, so a wait follows the last failed attempt
    // too.
    EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>(kvl_update_check::connect_attempts,
                                                            kvl_update_check::wait_after_failed_attempt));
}

TEST_F(UpdateCheck, TheServerIsASettingWithPort80ByDefault)
{
    kvl_update_check::t_server s = kvl_update_check::configured_server();
    EXPECT_FALSE(s.host.empty());
    EXPECT_EQ(s.port, 80);
    conf->setString("/update/", "host", "127.0.0.1");
    // Ports 1 to 65535 are usable and others fall back to 80. The range has to be checked before
    // narrowing to unsigned short, where 65536 would become 0 and -1 would become 65535.
    for (const auto& [stored, used] : std::vector<std::pair<int64_t, unsigned short>>{
             {8080, 8080}, {0, 80}, {-1, 80}, {65536, 80}, {65535, 65535}}) {
        conf->setLong("/update/", "port", stored);
        s = kvl_update_check::configured_server();
        EXPECT_EQ(s.host, "127.0.0.1");
        EXPECT_EQ(s.port, used) << stored;
    }
}

TEST_F(UpdateCheck, TheMenuCommandPassesTheGateAndShowsTheAnswerInAnOkBox)
{
    http_server server(ok_response("6.1.0\n"));
    conf->setString("/update/", "host", "127.0.0.1");
    conf->setLong("/update/", "port", server.port());
    kvlFrame* frame = new kvlFrame(nullptr, "update", wxPoint(40, 40), wxSize(800, 500));
    kvl_build_menubar(*frame, frame->m_filehistory);
    std::vector<std::string> shown;
    // Stands in for the modal box, which would block the test; it captures the local list by
    // reference, so it is reset before the test ends.
    kvlFrame::set_question_runner([&](kvl_messagebox& box) {
        shown.push_back(box.message_label()->GetLabel().utf8_string());
        EXPECT_FALSE(box.no_button()->IsShown()) << "a single Ok button";
        EXPECT_EQ(box.yes_button()->GetLabel(), "Ok");
        return wxID_YES;
    });
    const auto check = [&] {
        wxCommandEvent ev(wxEVT_MENU, kvl_cmd::check_update);
        ev.SetEventObject(frame);
        // The event is handled before this call returns, so shown can be checked directly after
        // check().
        frame->ProcessWindowEvent(ev);
    };
    check();
    EXPECT_EQ(shown, std::vector<std::string>{"There is a newer version ( 6.1.0 ) at www.example.test"});

    // A refused password ends the command silently, without asking the server.
    ASSERT_TRUE(kvl_password_protector::store_password("secret"));
    // The dialog ends with wxID_OK, so the refusal comes from the wrong password and not from a
    // cancel.
    kvl_password_protector::run_modal = [](kvl_password_protector& gate) {
        gate.enter_password("wrong");
        return wxID_OK;
    };
    const size_t asked = server.requests().size();
    check();
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(server.requests().size(), asked);
    kvl_password_protector::run_modal = nullptr;
    kvlFrame::set_question_runner({});
    // Destroy defers the deletion of a top-level window, so the events are pumped afterwards to
    // let it happen within the test.
    frame->Destroy();
    kvl_test::pump_events();
}

} // namespace
