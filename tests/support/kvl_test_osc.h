#pragma once
// An OSC message built in memory and parsed back, for tests that hand a
// message straight to the code that reads it (no socket). Header-only; any
// thread, one object per thread.
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <memory>

namespace kvl_test {

// A message to `address` with the arguments `fill` writes; `message` stays
// valid as long as the object.
class osc_message {
public:
    template <class F> osc_message(const char* address, F fill) : stream(buffer, sizeof buffer)
    {
        stream << osc::BeginMessage(address);
        fill(stream);
        stream << osc::EndMessage;
        packet = std::make_unique<osc::ReceivedPacket>(stream.Data(), stream.Size());
        message = std::make_unique<osc::ReceivedMessage>(*packet);
    }
    osc_message(const osc_message&) = delete;
    osc_message& operator=(const osc_message&) = delete;

    char buffer[1024];
    osc::OutboundPacketStream stream;
    std::unique_ptr<osc::ReceivedPacket> packet;
    std::unique_ptr<osc::ReceivedMessage> message;
};

} // namespace kvl_test
