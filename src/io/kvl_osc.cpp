#include "io/kvl_osc.h"

#include "utils/kvl_config.h"
#include "utils/kvl_log.h"
#include "widgets/kvl_widget.h"

#include <oscpack/ip/IpEndpointName.h>
#include <oscpack/ip/UdpSocket.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

constexpr char bundle_head[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', '\0'};
// "#bundle", the time tag, and nothing yet.
constexpr size_t bundle_header_bytes = 16;
constexpr size_t element_size_bytes = 4;
// The largest size oscpack takes for a packet or element: a positive int32
// that is a multiple of 4.
constexpr size_t max_element_bytes = 0x7FFFFFFC;

int32_t big_endian_int32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<int32_t>((uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) |
                                uint32_t(b[3]));
}

bool walkable(const char* data, size_t size);

// Each nesting level takes at least one bundle header and one element size of
// the bytes, so the walk ends within the packet's own size.
bool walkable_bundle(const char* data, size_t size)
{
    if (size < bundle_header_bytes || std::memcmp(data, bundle_head, sizeof(bundle_head)) != 0)
        return false;
    size_t at = bundle_header_bytes;
    while (at < size) {
        if (size - at < element_size_bytes)
            return false;
        const int32_t element = big_endian_int32(data + at);
        at += element_size_bytes;
        if (element <= 0 || element % 4 != 0 || size_t(element) > size - at)
            return false;
        if (!walkable(data + at, size_t(element)))
            return false;
        at += size_t(element);
    }
    return true;
}

bool walkable(const char* data, size_t size)
{
    if (size == 0 || size % 4 != 0 || size > max_element_bytes)
        return false;
    return data[0] != '#' || walkable_bundle(data, size);
}

} // namespace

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

bool kvl_osc::is_walkable_packet(const char* data, size_t size)
{
    return data && walkable(data, size);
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
