// The PLoc announcer: multicast on 127.0.0.1 to 224.0.0.180:4809, one PLoc at
// every full second of the class-wide tick counter, none once the master node
// is gone. Other processes of the suite announce too: PLocs are told apart by
// their name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>

#include "citp/CITP_MasterNode.h"
#include "citp/CITP_PeerInformationSocket.h"
#include "citp_fixture.h"

namespace {

using namespace citp_test;

TEST(CitpAnnouncer, AnnouncesOnceASecondOfItsCounterAndStopsWithItsNode)
{
    kc::multicast_listener listener;
    if (!listener.ok())
        KVL_SKIP_OR_FAIL("a multicast route on lo (224.0.0.0/4)");
    const std::string name = "kvl announcer test " + std::to_string(::getpid());
    auto ours = [&](std::chrono::milliseconds limit) -> std::optional<kc::bytes> {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            auto d = listener.receive(std::chrono::milliseconds(100));
            if (!d)
                continue;
            const auto f = kc::decode_ploc(*d);
            if (f && f->name == name)
                return d;
        }
        return std::nullopt;
    };

    // 0 for the process's first announcer; the counter is never reset.
    const int64_t start = CITP_PeerInformationSocket::announcerMillis();
    const int64_t first = (start / 1000 + 1) * 1000;
    auto node = std::make_unique<CITP_MasterNode>();
    wxString error;
    ASSERT_TRUE(node->createPeerInformationSocket(name, "Running", "127.0.0.1", 60000, error)) << error;

    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        const auto d = ours(std::chrono::seconds(10));
        ASSERT_TRUE(d.has_value()) << "no PLoc came";
        // The k-th leaves when the counter reaches its k-th full second, before the next.
        const int64_t ms = CITP_PeerInformationSocket::announcerMillis();
        EXPECT_GE(ms, first + 1000 * (k - 1));
        EXPECT_LT(ms, first + 1000 * k);
        EXPECT_EQ(*d, kc::ploc(60000, "MediaServer", name, "Running"));
    }

    node.reset();
    const int64_t stopped = CITP_PeerInformationSocket::announcerMillis();
    // What was sent before the node went is already queued at the listener.
    while (listener.receive(std::chrono::milliseconds(0))) {
    }
    EXPECT_FALSE(listener.receive(std::chrono::milliseconds(100)).has_value());
    EXPECT_EQ(CITP_PeerInformationSocket::announcerMillis(), stopped) << "the announcer still ticks";
}

} // namespace
