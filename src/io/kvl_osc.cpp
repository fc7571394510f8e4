#include "io/kvl_osc.h"

#include <cmath>

#include "utils/kvl_config.h"
#include "utils/kvl_log.h"
#include "widgets/kvl_widget.h"

#include <oscpack/ip/IpEndpointName.h>
#include <oscpack/ip/UdpSocket.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

namespace {

constexpr char bundle_head[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', '\0'};
// "#bundle", the time tag, and nothing yet.
constexpr size_t bundle_header_bytes = 16;
// An element size, a blob size.
constexpr size_t int32_bytes = 4;
// The largest size oscpack takes for a packet or element: a positive int32
// that is a multiple of 4.
constexpr size_t max_element_bytes = 0x7FFFFFFC;

int32_t big_endian_int32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<int32_t>((uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) |
                                uint32_t(b[3]));
}

bool well_formed(const char* data, size_t size);

// Where the string that starts at `at` ends, padding included, found the way
// oscpack finds it (an empty string takes one group of four, any other ends at
// the first zero in the last byte of a group); 0 when it does not end within
// the element.
size_t string_end(const char* data, size_t at, size_t size)
{
    if (at >= size)
        return 0;
    if (data[at] == '\0')
        return size - at >= 4 ? at + 4 : 0;
    for (size_t p = at + 3; p < size; p += 4)
        if (data[p] == '\0')
            return p + 1;
    return 0;
}

// The layout oscpack's message reader walks, each step bounded by the element.
bool well_formed_message(const char* data, size_t size)
{
    const size_t tags = string_end(data, 0, size);
    if (tags == 0)
        return false;
    if (tags == size)
        return true; // only an address: no arguments
    if (data[tags] != ',')
        return false;
    if (data[tags + 1] == '\0')
        return true; // no type tags
    size_t arg = string_end(data, tags, size);
    if (arg == 0)
        return false;
    int64_t arrays = 0;
    // The tags end at their first zero, which lies before `arg`.
    for (size_t t = tags + 1; data[t] != '\0'; ++t) {
        size_t need = 0;
        switch (data[t]) {
        case 'T':
        case 'F':
        case 'N':
        case 'I':
            break;
        case '[':
            ++arrays;
            break;
        case ']':
            --arrays;
            break;
        case 'i':
        case 'f':
        case 'c':
        case 'r':
        case 'm':
            need = 4;
            break;
        case 'h':
        case 't':
        case 'd':
            need = 8;
            break;
        case 's':
        case 'S':
            arg = string_end(data, arg, size);
            if (arg == 0)
                return false;
            continue;
        case 'b': {
            if (size - arg < int32_bytes)
                return false;
            // The size as oscpack reads it, unsigned, then rounded up to a group.
            const uint64_t blob = uint32_t(big_endian_int32(data + arg));
            const uint64_t padded = (blob + 3) & ~uint64_t(3);
            arg += int32_bytes;
            if (padded > size - arg)
                return false;
            arg += size_t(padded);
            continue;
        }
        default:
            return false;
        }
        if (need > size - arg)
            return false;
        arg += need;
    }
    return arrays == 0;
}

// Each nesting level takes at least one bundle header and one element size of
// the bytes, so the walk ends within the packet's own size.
bool well_formed_bundle(const char* data, size_t size)
{
    if (size < bundle_header_bytes || std::memcmp(data, bundle_head, sizeof(bundle_head)) != 0)
        return false;
    size_t at = bundle_header_bytes;
    while (at < size) {
        if (size - at < int32_bytes)
            return false;
        const int32_t element = big_endian_int32(data + at);
        at += int32_bytes;
        if (element <= 0 || element % 4 != 0 || size_t(element) > size - at)
            return false;
        if (!well_formed(data + at, size_t(element)))
            return false;
        at += size_t(element);
    }
    return true;
}

bool well_formed(const char* data, size_t size)
{
    if (size == 0 || size % 4 != 0 || size > max_element_bytes)
        return false;
    return data[0] == '#' ? well_formed_bundle(data, size) : well_formed_message(data, size);
}

} // namespace

bool kvl_osc::is_arg_numeric(const osc::ReceivedMessageArgumentIterator& it)
{
    return kvl_oscreply::is_arg_numeric(it);
}

double kvl_osc::get_arg_as_double(const osc::ReceivedMessageArgumentIterator& it)
{
    return kvl_oscreply::get_arg_as_double(it);
}

bool kvl_osc::is_well_formed_packet(const char* data, size_t size)
{
    return data && well_formed(data, size);
}

osc::uint64 kvl_osc::getKVLOSCTime()
{
    return kvl_oscreply::time_tag();
}

int64_t kvl_osc::getKVLOSCTimeAsLong()
{
    return kvl_oscreply::time_as_long();
}

int kvl_osc::getIPMTUSIZE()
{
    return kvl_oscreply::packet_size();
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

namespace {

// Replies of widgets go out through whichever server is the engine's now.
class server_reply_sink : public kvl_oscreply_sink {
public:
    bool available() const override { return kvl_widget::osc != nullptr; }
    void send(const osc::OutboundPacketStream& p) override
    {
        if (kvl_osc* server = kvl_widget::osc)
            server->sendoscreply(p);
    }
};

} // namespace

kvl_oscreply_sink& kvl_osc::widget_reply_sink()
{
    static server_reply_sink sink;
    return sink;
}

namespace {

std::mutex g_sync_mutex;
std::map<wxString, double> g_synced_positions;

} // namespace

double kvl_osc::synced_playback_position_get(const wxString& address)
{
    kvl_singleton_ref<kvl_config> conf;
    if (!conf->getBool("/osc/broadcast/", "synchronize_clips", false))
        return -33;
    const std::lock_guard<std::mutex> lock(g_sync_mutex);
    const auto it = g_synced_positions.find(address);
    return it == g_synced_positions.end() ? -33 : it->second;
}

void kvl_osc::synced_playback_position_clear(const wxString& address)
{
    const std::lock_guard<std::mutex> lock(g_sync_mutex);
    g_synced_positions.erase(address);
}

void kvl_osc::synced_playback_position_set(const wxString& address, double position)
{
    if (!std::isfinite(position) || position < 0 || position > 1)
        return;
    const std::lock_guard<std::mutex> lock(g_sync_mutex);
    g_synced_positions[address] = position;
}

void kvl_osc::trigger_sending_osc_updates()
{
    m_state_update_due = true;
}

bool kvl_osc::take_state_update_request()
{
    const bool due = m_state_update_due;
    m_state_update_due = false;
    return due;
}
