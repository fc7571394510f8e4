#include "widgets/kvl_oscreply.h"

#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"

#include <algorithm>

namespace {
// Room for the reply header at the least; at most what a UDP datagram carries.
constexpr int64_t min_packet_size = 512;
constexpr int64_t max_packet_size = 65507;
constexpr int64_t default_packet_size = 8192;
} // namespace

bool kvl_oscreply::is_arg_numeric(const osc::ReceivedMessageArgumentIterator& it)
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

double kvl_oscreply::get_arg_as_double(const osc::ReceivedMessageArgumentIterator& it)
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

osc::uint64 kvl_oscreply::time_tag()
{
    return static_cast<osc::uint64>(kvl_widget::millis.load(std::memory_order_relaxed));
}

int64_t kvl_oscreply::time_as_long()
{
    return kvl_widget::millis.load(std::memory_order_relaxed);
}

int kvl_oscreply::packet_size()
{
    static const int size = [] {
        int64_t v;
        {
            kvl_singleton_ref<kvl_config> conf;
            v = conf->getLong("/osc/sending/", "mtu_size", default_packet_size);
        }
        // A typo in the file must not give a buffer too small for the reply
        // header, nor one larger than a UDP datagram can carry.
        return static_cast<int>(std::clamp<int64_t>(v, min_packet_size, max_packet_size));
    }();
    return size;
}

bool kvl_oscreply::can_send()
{
    return sink && sink->available();
}

void kvl_oscreply::send(const osc::OutboundPacketStream& p)
{
    if (sink)
        sink->send(p);
}

ostreampacket_ready_for_reply::ostreampacket_ready_for_reply(const osc::ReceivedMessage& request,
                                                             const wxString& idstring)
    : buffer(static_cast<size_t>(kvl_oscreply::packet_size())), p(buffer.data(), buffer.size())
{
    p << osc::BeginBundle(kvl_oscreply::time_tag()) << osc::BeginMessage("/kvl/reply");
    if (!idstring.empty())
        p << idstring.utf8_str().data();
    p << request.AddressPattern() << static_cast<osc::int64>(kvl_oscreply::time_as_long());
}

// Only the buffer goes: closing could throw, and a destructor must not.
ostreampacket_ready_for_reply::~ostreampacket_ready_for_reply() = default;

bool ostreampacket_ready_for_reply::finish() noexcept
{
    if (finished)
        return false;
    finished = true;
    try {
        p << osc::EndMessage << osc::EndBundle;
        kvl_oscreply::send(p);
        return true;
    } catch (...) {
        return false;
    }
}
