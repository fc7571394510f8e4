#include "io/kvl_osc.h"

#include "utils/kvl_config.h"
#include "utils/kvl_log.h"
#include "widgets/kvl_widget.h"

#include <oscpack/ip/IpEndpointName.h>
#include <oscpack/ip/UdpSocket.h>

#include <algorithm>
#include <stdexcept>
#include <string>

bool kvl_osc::is_arg_numeric(const osc::ReceivedMessageArgumentIterator& it)
{
    // At the end the iterator rests on the type tag string's terminator.
    switch (it->TypeTag()) {
    case osc::DOUBLE_TYPE_TAG:
    case osc::FLOAT_TYPE_TAG:
    case osc::INT64_TYPE_TAG:
    case osc::INT32_TYPE_TAG:
        return true;
    default:
        return false;
    }
}

double kvl_osc::get_arg_as_double(const osc::ReceivedMessageArgumentIterator& it)
{
    switch (it->TypeTag()) {
    case osc::DOUBLE_TYPE_TAG:
        return it->AsDouble();
    case osc::FLOAT_TYPE_TAG:
        return it->AsFloat();
    case osc::INT64_TYPE_TAG:
        return static_cast<double>(it->AsInt64());
    case osc::INT32_TYPE_TAG:
        return it->AsInt32();
    default:
        throw osc::WrongArgumentTypeException();
    }
}

osc::uint64 kvl_osc::getKVLOSCTime()
{
    return static_cast<osc::uint64>(kvl_widget::millis.load(std::memory_order_relaxed));
}

int64_t kvl_osc::getKVLOSCTimeAsLong()
{
    return kvl_widget::millis.load(std::memory_order_relaxed);
}

int kvl_osc::getIPMTUSIZE()
{
    static const int size = [] {
        int64_t v;
        {
            kvl_singleton_ref<kvl_config> conf;
            v = conf->getLong("/osc/sending/", "mtu_size", 8192);
        }
        // A typo in the file must not give a buffer too small for the reply
        // header, nor one larger than a UDP datagram can carry.
        return static_cast<int>(std::clamp<int64_t>(v, 512, 65507));
    }();
    return size;
}

void kvl_osc::sendoscreply(const osc::OutboundPacketStream& p)
{
    if (kvl_widget::shuttingdown.load(std::memory_order_relaxed))
        return;
    std::string address;
    int64_t port;
    {
        kvl_singleton_ref<kvl_config> conf;
        if (!conf->getBool("/osc/", "sendingreply", false))
            return;
        address = conf->getString("/osc/sendingreply/", "address", "10.0.0.2").utf8_str().data();
        port = conf->getLong("/osc/sendingreply/", "port", 7002);
    }
    if (port <= 0 || port > 65535)
        return;
    try {
        UdpTransmitSocket socket(IpEndpointName(address.c_str(), static_cast<int>(port)));
        socket.Send(p.Data(), p.Size());
    } catch (const std::runtime_error& e) {
        const std::string text = std::string("kvl_osc::sendCore failed: ") + e.what();
        KVL_ERROR(text.c_str());
    } catch (...) {
    }
}

ostreampacket_ready_for_reply::ostreampacket_ready_for_reply(const osc::ReceivedMessage& request,
                                                             const wxString& idstring)
    : buffer(static_cast<size_t>(kvl_osc::getIPMTUSIZE())), p(buffer.data(), buffer.size()),
      uncaught_at_start(std::uncaught_exceptions())
{
    p << osc::BeginBundle(kvl_osc::getKVLOSCTime()) << osc::BeginMessage("/kvl/reply");
    if (!idstring.empty())
        p << idstring.utf8_str().data();
    p << request.AddressPattern() << static_cast<osc::int64>(kvl_osc::getKVLOSCTimeAsLong());
}

ostreampacket_ready_for_reply::~ostreampacket_ready_for_reply()
{
    // Unwinding from a failed build: the packet is incomplete, send nothing.
    if (std::uncaught_exceptions() > uncaught_at_start)
        return;
    try {
        p << osc::EndMessage << osc::EndBundle;
        if (kvl_widget::osc)
            kvl_widget::osc->sendoscreply(p);
    } catch (...) {
    }
}
