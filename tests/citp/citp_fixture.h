#pragma once
// What the CITP tests share: a peer listening on 127.0.0.1 at a free port
// with the scripted console connected, and the wx debug lines caught. Test
// main thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <wx/socket.h>

#include "citp/CITP_Peer.h"
#include "support/kvl_test_citp_console.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_support.h"

namespace citp_test {

namespace kc = kvl_test::citp;

inline std::unique_ptr<CITP_Peer> listening_peer(uint16_t& port)
{
    port = kc::free_tcp_port();
    wxIPV4address at;
    at.Hostname("127.0.0.1");
    at.Service(port);
    return std::make_unique<CITP_Peer>(at, port, "kvl test server", "Running");
}

// Whether any caught line contains `part`.
inline bool logged(const kvl_test::log_capture& log, const wxString& part)
{
    const auto r = log.records();
    return std::any_of(r.begin(), r.end(), [&](const auto& x) { return x.text.Contains(part); });
}

class peer_fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs the toolkit's event loop (a display)");
        peer = listening_peer(port);
        ASSERT_TRUE(peer->isListening());
    }
    void TearDown() override
    {
        peer.reset();
        kvl_test::pump_events(); // the sockets handed to wx for deletion go
    }
    // Connects a console and waits until the peer has taken it.
    void connect(kc::console& c, const char* from = "127.0.0.1", int receive_buffer = 0)
    {
        ASSERT_TRUE(c.connect(port, from, receive_buffer));
        ASSERT_TRUE(kc::pump_until([&] { return peer->hasConsoleConnection() && peer->consoleAddress() == from; }));
    }

    kvl_test::log_capture log;
    kvl_test::log_capture::scope log_scope{log, wxLOG_Max};
    uint16_t port = 0;
    std::unique_ptr<CITP_Peer> peer;
};

} // namespace citp_test
