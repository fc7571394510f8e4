#pragma once
// OSC messages as the server hands them on: built with oscpack, sent from one
// loopback socket to another and parsed back from the bytes that arrived; and
// the replies a widget hands to the reply sink, sent over loopback to a peer
// and read back the same way.
#include <gtest/gtest.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "widgets/kvl_oscreply.h"
#include "widgets/kvl_widget.h"

namespace kvl_oscwire {

// While it lives, it is the widgets' reply sink and sends every reply from a
// loopback socket of its own to its peer, as the OSC server would; the sink
// that was there before comes back after. A channel that drops keeps saying
// it could send but lets nothing out, as a server with reply sending off.
class reply_channel : public kvl_oscreply_sink {
public:
    explicit reply_channel(bool drop_all = false) : saved(kvl_oscreply::sink), dropping(drop_all)
    {
        kvl_oscreply::sink = this;
    }
    ~reply_channel() override { kvl_oscreply::sink = saved; }

    bool available() const override { return true; }
    void send(const osc::OutboundPacketStream& p) override
    {
        ++handed;
        if (!dropping) {
            EXPECT_TRUE(tx.send_to(peer.port(), p.Data(), p.Size()));
        }
    }

    kvl_test::udp_peer peer;
    // Replies handed to the sink, sent or not.
    int handed = 0;

private:
    kvl_test::udp_peer tx;
    kvl_oscreply_sink* saved;
    bool dropping;
};

class osc_wire {
public:
    explicit osc_wire(std::string address_ = "/kvl/test") : address(std::move(address_)) {}

    // One message to `address` with what `args` puts in it. The message stays
    // valid until the next send.
    const osc::ReceivedMessage& send(const std::function<void(osc::OutboundPacketStream&)>& args)
    {
        char buf[512];
        osc::OutboundPacketStream p(buf, sizeof buf);
        p << osc::BeginMessage(address.c_str());
        args(p);
        p << osc::EndMessage;
        EXPECT_TRUE(tx.send_to(rx.port(), p.Data(), p.Size()));
        auto d = rx.receive(std::chrono::milliseconds(2000));
        if (!d) {
            ADD_FAILURE() << "nothing arrived over loopback";
            data.assign(p.Data(), p.Data() + p.Size());
        } else {
            data.assign(d->begin(), d->end());
        }
        packet =
            std::make_unique<osc::ReceivedPacket>(data.data(), osc::osc_bundle_element_size_t(data.size()));
        msg = std::make_unique<osc::ReceivedMessage>(*packet);
        return *msg;
    }

    // The same with plain arguments in order.
    template <class... A> const osc::ReceivedMessage& send_values(const A&... a)
    {
        return send([&](osc::OutboundPacketStream& p) { (p << ... << a); });
    }

    std::string address;
    kvl_test::udp_peer tx, rx;

private:
    std::vector<char> data;
    std::unique_ptr<osc::ReceivedPacket> packet;
    std::unique_ptr<osc::ReceivedMessage> msg;
};

// A reply as widgets send it: a bundle whose first element is the message.
class osc_reply {
public:
    // Waits for one datagram on `peer`; false when none came in time or it is
    // no bundle. The parts stay valid until the next receive.
    bool receive(kvl_test::udp_peer& peer, std::chrono::milliseconds t = std::chrono::milliseconds(2000))
    {
        msg.reset();
        bndl.reset();
        packet.reset();
        auto d = peer.receive(t);
        if (!d)
            return false;
        data.assign(d->begin(), d->end());
        packet =
            std::make_unique<osc::ReceivedPacket>(data.data(), osc::osc_bundle_element_size_t(data.size()));
        if (!packet->IsBundle())
            return false;
        bndl = std::make_unique<osc::ReceivedBundle>(*packet);
        msg = std::make_unique<osc::ReceivedMessage>(*bndl->ElementsBegin());
        return true;
    }

    const osc::ReceivedMessage& message() const { return *msg; }
    // The message's string arguments in order.
    std::vector<std::string> strings() const
    {
        std::vector<std::string> out;
        for (auto it = msg->ArgumentsBegin(); it != msg->ArgumentsEnd(); ++it)
            if (it->IsString())
                out.push_back(it->AsString());
        return out;
    }

private:
    std::vector<char> data;
    std::unique_ptr<osc::ReceivedPacket> packet;
    std::unique_ptr<osc::ReceivedBundle> bndl;
    std::unique_ptr<osc::ReceivedMessage> msg;
};

} // namespace kvl_oscwire
