// Every message that names a cell names it as the grid shows it: column and
// cue counted from 1. One table over the cell kinds whose reports carry their
// place, each provoked for real on the cell the grid shows as column 2, cue 4.
#include "playlistitem_fixture.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <tinyxml.h>
#include <wx/log.h>

#include "io/kvl_iobase.h"
#include "io/kvl_osc.h"
#include "io/kvl_pjlink.h"
#include "support/kvl_test_log.h"
#include "playlist/kvl_playlistitem_cond_date.h"
#include "playlist/kvl_playlistitem_javascript.h"
#include "playlist/kvl_playlistitem_pjlink.h"
#include "playlist/kvl_playlistitem_send_osc.h"
#include "playlist/kvl_playlistitem_sys_command.h"
#include "playlist/kvl_playlistitem_sys_command_runner.h"

namespace {

using namespace std::chrono_literals;

// The place of every row: the grid shows it as column 2, cue 4.
const wxPoint place(1, 3);

// Places one cell at a time at `place`, plays its cue and gathers the logged texts in `seen`. The
// server, the timeout and the port hook set here live outside the fixture object, so TearDown has
// to put each of them back for the tests that follow.
class PlaceMessages : public plcell_test::cells {
protected:
    void SetUp() override
    {
        plcell_test::cells::SetUp();
        (*conf)->setBool("/osc/", "send", false);
        server = std::make_unique<kvl_osc>();
        published.set(kvl_widget::osc, server.get());
        kvl_iobase::js_global_recreate_and_set_kvl_object();
        // This timeout is static and so shared by the whole process; TearDown sets it back to
        // `socket_timeout`.
        kvl_pjlink::set_step_timeout_for_tests(400ms);
        // Nothing listens on port 1 of the loopback: the projector refuses.
        kvl_playlistitem_pjlink::projector_port_for_tests = [](int) { return 1; };
        // Opened as the last step of the set-up, so the capture is there for what the rows
        // provoke.
        log_scope = std::make_unique<kvl_test::log_capture::scope>(log);
    }
    // The order matters: first the background work ends, then the log is flushed while the capture
    // is still open, then the cells go, then the script heap, and the server last.
    void TearDown() override
    {
        EXPECT_TRUE(kvl_test::wait_until([] { return kvl_playlistitem_sys_command_runner::running() == 0; }, 20s));
        EXPECT_TRUE(kvl_playlistitem_pjlink::stop_projector_threads(kvl_playlistitem_pjlink::projector_thread_bound()));
        kvl_playlistitem_pjlink::projector_port_for_tests = nullptr;
        kvl_pjlink::set_step_timeout_for_tests(kvl_pjlink::socket_timeout);
        // wxWidgets buffers what other threads log until the main thread flushes it. Flushing
        // after the scope has closed would send those late lines past the capture.
        wxLog::FlushActive();
        log_scope.reset();
        // The cells let their script contexts go before the heap goes.
        list.reset();
        // This container holds handles to cells as well, so resetting the list alone could leave
        // some of them alive.
        kvl_playlistcontainer::created_playlistitems.clear();
        playlist.reset();
        kvl_iobase::on_last_instance();
        // `published` was given a raw pointer to the server, so it is withdrawn before the server
        // is destroyed.
        published.restore();
        server.reset();
        plcell_test::cells::TearDown();
    }
    // The cast is to a reference, so a cell of another kind than asked for throws std::bad_cast
    // instead of giving a null pointer. Each call puts its cell at the same place, so a reference
    // from an earlier row must not be used again.
    template <class T> T& make(t_playlist_item_type type)
    {
        return dynamic_cast<T&>(*list->grid_create_item_at(place, type));
    }
    void fire()
    {
        list->set_active_cue(place.y, false);
        list->play_func(0);
    }
    // The first line so far starting with `code` (those of other threads once
    // the toolkit passes them on); empty when none came within the wait.
    std::string line_starting(const std::string& code)
    {
        std::string found;
        // The result of the wait is not needed: after a timeout `found` is still empty, and the
        // caller's search for the place text fails on it.
        kvl_test::wait_until([&] {
            wxLog::FlushActive();
            for (const wxString& t : log.take_texts())
                seen.push_back(t.utf8_string());
            // The whole of `seen` is searched at each poll, which also covers the text `provoke`
            // returned before the first one. `rfind(code, 0) == 0` is true only for a match at the
            // very start.
            for (const std::string& l : seen)
                if (found.empty() && l.rfind(code, 0) == 0)
                    found = l;
            return !found.empty();
        }, 20s);
        return found;
    }

    kvl_test::temp_dir dir;
    std::unique_ptr<kvl_osc> server;
    kvl_test::services published;
    kvl_test::udp_peer peer;
    kvl_test::log_capture log;
    std::unique_ptr<kvl_test::log_capture::scope> log_scope;
    std::vector<std::string> seen;
};

TEST_F(PlaceMessages, EachNamesTheCellAsTheGridShowsIt)
{
    struct row {
        const char* what;
        // Provokes the message; what it returns is searched too.
        std::function<std::string()> provoke;
        const char* code; // the message's start
        // The wording differs by kind, the numbers do not: place (1, 3) becomes column 2 and cue
        // 4, and the date condition puts the row first, as 4/2.
        const char* place_text;
    };
    const std::vector<row> rows = {
        {"a system command ending badly",
         [&] {
             auto& c = make<kvl_playlistitem_sys_command>(kvl_plitem_sys_command);
             c.OnlyDoDryRun = 0;
             c.SystemCommandExecutable = "exit 3";
             c.SystemCommandWorkingDirectory = wxString::FromUTF8(dir.path().string());
             fire();
             return std::string();
         },
         "PL013", "the cell at column 2, cue 4 "},
        {"an OSC bundle too large for the buffer",
         [&] {
             auto& c = make<kvl_playlistitem_send_osc>(kvl_plitem_send_osc);
             c.UdpHostname = "127.0.0.1";
             c.UdpPort = peer.port();
             c.UdpAdresspattern = "/a";
             // The string alone is as long as the whole buffer, so with the bundle's header and
             // the address it cannot fit.
             c.ValueString = wxString::FromUTF8("s," + std::string(size_t(kvl_osc::getIPMTUSIZE()), 'x'));
             fire();
             return std::string();
         },
         "PL015", "at column 2, cue 4:"},
        {"a PJLink password this user's store does not know",
         [&] {
             auto& c = make<kvl_playlistitem_pjlink>(kvl_plitem_pjlink);
             c.BeamerList = "127.0.0.1";
             c.PJlinkDialog = 0;
             c.PJlinkPassword = "#pjlink-00000000deadbeef";
             fire();
             return std::string();
         },
         "IO091", "at column 2, cue 4:"},
        {"a script stopped by its budget",
         [&] {
             auto& c = make<kvl_playlistitem_javascript>(kvl_plitem_javascript);
             // The loop has no end of its own, so only the budget can stop it.
             c.JavaScriptSource = "for (;;) {}";
             c.compile_scriptsource();
             fire();
             return std::string();
         },
         "PL012", ", column 2, row 4"},
        {"a date condition loaded without its date",
         [&] {
             auto& c = make<kvl_playlistitem_cond_date>(kvl_plitem_cond_date);
             TiXmlElement parent("list");
             c.save(parent);
             // Works on a copy of a properly saved element, so the date attribute is the only
             // thing wrong with it. The message comes from loading; this row plays nothing.
             TiXmlElement e = *parent.FirstChildElement();
             e.SetAttribute("CondDateToken", "-1");
             c.load(e, 0);
             return std::string();
         },
         "PL011", "(Row/Col:) 4/2"},
        {"a cell of no known kind in a list's element",
         [&] {
             TiXmlElement e(kvl_playlistcontainer::element_name);
             TiXmlElement col(kvl_playlistcontainer::column_element_name);
             TiXmlElement cell("PlaylistItemWho");
             cell.SetAttribute("Type", 21);
             col.InsertEndChild(cell);
             e.InsertEndChild(col);
             // This message is returned, not logged, which is why the loop below puts the result
             // of `provoke` into `seen`.
             return list->load_with_col_and_cue(e, place.x, place.y, 0).utf8_string();
         },
         "cell at column", "cell at column 2, cue 4: no kind 21"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Lines of an earlier row must not answer for this one.
        seen.clear();
        seen.push_back(r.provoke());
        const std::string line = line_starting(r.code);
        EXPECT_NE(line.find(r.place_text), std::string::npos) << line;
        // The next row replaces the cell, so no command may still be running then.
        EXPECT_TRUE(kvl_test::wait_until([] { return kvl_playlistitem_sys_command_runner::running() == 0; }, 20s));
    }
}

} // namespace
