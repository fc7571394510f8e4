// Sending of the OSC server: the socket cache, host resolution off the frame
// loop, the per-thread packet buffers, the endpoints and the distribution of
// input events. Any thread.
#include "io/kvl_osc.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstdio>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>

#include <oscpack/ip/UdpSocket.h>

#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"

namespace {

// Defaults handed to configured(): value updates go to 7001 and replies to 7002, while 7000 is the
// receive port, which broadcasts are sent to as well.
constexpr int64_t default_send_port = 7001;
constexpr int64_t default_reply_port = 7002;
constexpr int64_t default_receive_port = 7000;
constexpr const char* default_peer = "10.0.0.2";
constexpr const char* default_broadcast = "192.168.0.255";

struct t_endpoint {
    std::string host;
    int64_t port = 0;
};

// The port has a path of its own because broadcastCore takes its address from /osc/broadcast/ but
// its port from /osc/receiving/. Nothing is cached here; the config is asked for every packet.
t_endpoint configured(const char* path, const char* port_path, int64_t port_default, const char* host_default)
{
    kvl_singleton_ref<kvl_config> conf;
    t_endpoint e;
    e.host = conf->getString(path, "address", host_default).utf8_string();
    e.port = conf->getLong(port_path, "port", port_default);
    return e;
}

std::optional<uint32_t> parse_dotted(const std::string& host)
{
    in_addr a{};
    if (::inet_pton(AF_INET, host.c_str(), &a) != 1)
        return std::nullopt;
    return ntohl(a.s_addr);
}

} // namespace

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

// A thread gets the same buffer at each call, so it must send or give up one packet before it
// starts the next. The lock guards the map, not the bytes.
char* kvl_osc::getIPMTU_SIZED_BUFFER()
{
    // Kept until the process ends: a thread may still build in its buffer
    // while the server goes.
    static auto* buffers = new std::unordered_map<std::thread::id, std::vector<char>>;
    std::recursive_mutex* lock = get_main_resource_creation_critical_section();
    const std::lock_guard<std::recursive_mutex> guard(*lock);
    // References to unordered_map elements survive a rehash, so a pointer handed out earlier stays
    // valid when another thread adds its entry.
    std::vector<char>& b = (*buffers)[std::this_thread::get_id()];
    if (b.size() != size_t(getIPMTUSIZE()))
        b.resize(size_t(getIPMTUSIZE()));
    return b.data();
}

// The other send methods end up here. One socket per address and port is opened at first use and
// kept. Failures to open or send are not passed on, so callers get no sign of a lost packet.
void kvl_osc::sendCore(const osc::OutboundPacketStream& p, int64_t port, int64_t address)
{
    if (kvl_widget::shuttingdown.load(std::memory_order_relaxed))
        return;
    if (port <= 0 || port > 65535 || address <= 0 || address > int64_t(UINT32_MAX)) {
        KVL_INFO(wxString("IO044: OSC packet dropped: no destination address ") << address << ":" << port);
        return;
    }
    const std::lock_guard<std::recursive_mutex> lock(m_send_lock);
    try {
        // Indexing creates a null entry. If the socket cannot be opened, the inner handler takes
        // it out again, or send_socket_count would count a socket that does not exist.
        std::unique_ptr<UdpTransmitSocket>& socket = m_send_sockets[uint32_t(address)][int(port)];
        if (!socket) {
            try {
                socket = std::make_unique<UdpTransmitSocket>(
                    IpEndpointName((unsigned long)(uint32_t(address)), int(port)));
            } catch (...) {
                m_send_sockets[uint32_t(address)].erase(int(port));
                throw;
            }
        }
        socket->Send(p.Data(), p.Size());
    } catch (const std::runtime_error& e) {
        const std::string text = std::string("kvl_osc::sendCore failed: ") + e.what();
        KVL_ERROR(text.c_str());
    } catch (...) {
    }
}

// Does not wait for a name lookup: an unknown name is queued for resolver_loop and nullopt comes
// back, so its packets are dropped until the answer is in m_resolved. Failed lookups are kept
// there too and are not repeated.
std::optional<uint32_t> kvl_osc::resolve_host(const std::string& host)
{
    if (const std::optional<uint32_t> a = parse_dotted(host))
        return a;
    bool report = false;
    std::optional<uint32_t> found;
    {
        const std::lock_guard<std::mutex> lock(m_resolve_lock);
        const auto it = m_resolved.find(host);
        if (it != m_resolved.end()) {
            // An entry holding nullopt is a failed lookup. The insert succeeds once per host,
            // which limits the log line to one per name.
            found = it->second;
            report = !found && m_unresolved_reported.insert(host).second;
        } else if (std::find(m_to_resolve.begin(), m_to_resolve.end(), host) == m_to_resolve.end()) {
            m_to_resolve.push_back(host);
            m_resolve_wake.notify_one();
        }
    }
    if (report)
        KVL_INFO(wxString("IO045: OSC host not resolved, packets to it are dropped: ")
                 << wxString::FromUTF8(host.c_str()));
    return found;
}

// The stop flag is looked at between lookups, so stopping may have to wait for a running
// getaddrinfo. Names still queued are then left unresolved.
void kvl_osc::resolver_loop()
{
    std::unique_lock<std::mutex> lock(m_resolve_lock);
    for (;;) {
        m_resolve_wake.wait(lock, [this] { return m_resolver_stop || !m_to_resolve.empty(); });
        if (m_resolver_stop)
            return;
        // The name stays at the front while the lock is open, so resolve_host finds it there and
        // does not queue it twice. As resolve_host only appends, the later pop_front removes this
        // same name.
        const std::string host = m_to_resolve.front();
        lock.unlock();
        std::optional<uint32_t> address;
        addrinfo hints{};
        // Asking for IPv4 alone is what makes the cast to sockaddr_in below valid.
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* result = nullptr;
        if (::getaddrinfo(host.c_str(), nullptr, &hints, &result) == 0 && result) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
            address = ntohl(in->sin_addr.s_addr);
            ::freeaddrinfo(result);
        }
        lock.lock();
        m_to_resolve.pop_front();
        m_resolved[host] = address;
    }
}

void kvl_osc::sendCore(const wxString& host, int port, const osc::OutboundPacketStream& p)
{
    const std::optional<uint32_t> address = resolve_host(host.utf8_string());
    if (!address)
        return; // reported once by the lookup; the packet is dropped
    sendCore(p, port, int64_t(*address));
}

void kvl_osc::trigger_sendCore(const wxString& host, int port, const osc::OutboundPacketStream& p)
{
    sendCore(host, port, p);
}

void kvl_osc::sendPacketUDP(const osc::OutboundPacketStream& p)
{
    const t_endpoint e = configured("/osc/sending/", "/osc/sending/", default_send_port, default_peer);
    if (const std::optional<uint32_t> a = resolve_host(e.host))
        sendCore(p, e.port, int64_t(*a));
}

void kvl_osc::sendoscreply(const osc::OutboundPacketStream& p)
{
    if (kvl_widget::shuttingdown.load(std::memory_order_relaxed))
        return;
    {
        // Replies are off by default; sendingreply has to be set in the config.
        kvl_singleton_ref<kvl_config> conf;
        if (!conf->getBool("/osc/", "sendingreply", false))
            return;
    }
    const t_endpoint e =
        configured("/osc/sendingreply/", "/osc/sendingreply/", default_reply_port, default_peer);
    if (const std::optional<uint32_t> a = resolve_host(e.host))
        sendCore(p, e.port, int64_t(*a));
}

void kvl_osc::broadcastCore(const osc::OutboundPacketStream& p)
{
    const t_endpoint e =
        configured("/osc/broadcast/", "/osc/receiving/", default_receive_port, default_broadcast);
    if (const std::optional<uint32_t> a = resolve_host(e.host))
        sendCore(p, e.port, int64_t(*a));
}

size_t kvl_osc::send_socket_count() const
{
    const std::lock_guard<std::recursive_mutex> lock(m_send_lock);
    size_t n = 0;
    for (const auto& [address, ports] : m_send_sockets)
        n += ports.size();
    return n;
}

// Handler "fader", text "move", value 0.5 and kind 1 give "fader move 0.500000 fix". A kind other
// than 1, 2 or 3 is written as "none".
std::string kvl_osc::io_event_text(const wxString& handler, const wxString& event_text, float value, int kind)
{
    const char* word = kind == 2 ? "increment" : kind == 3 ? "decrement" : kind == 1 ? "fix" : "none";
    // The C locale: a decimal comma would split the text where simulate_event
    // splits its pieces.
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.setf(std::ios::fixed);
    out.precision(6);
    out << handler.utf8_string() << ' ' << event_text.utf8_string() << ' ' << value << ' ' << word;
    return out.str();
}

bool kvl_osc::distributes_io_events()
{
    kvl_singleton_ref<kvl_config> conf;
    return conf->getBool("/osc/broadcast/", "distribute_io_events", false);
}

void kvl_osc::broadcast_io_event(const wxString& handler, const wxString& event_text, float value, int kind)
{
    if (!distributes_io_events())
        return;
    try {
        const std::string text = io_event_text(handler, event_text, value, kind);
        osc::OutboundPacketStream p(getIPMTU_SIZED_BUFFER(), size_t(getIPMTUSIZE()));
        // The packet is complete before broadcastCore is called, so a text that overflows the
        // buffer throws first and nothing partial goes out.
        p << osc::BeginBundle(getKVLOSCTime()) << osc::BeginMessage("/kvl/io/simulate") << text.c_str()
          << osc::EndMessage << osc::EndBundle;
        broadcastCore(p);
    } catch (const osc::Exception&) {
        // A text too long for one packet: that event is not distributed.
    }
}

namespace {

// Replies of widgets go out through whichever server is the engine's now.
class server_reply_sink : public kvl_oscreply_sink {
public:
    bool available() const override { return kvl_widget::osc.load() != nullptr; }
    void send(const osc::OutboundPacketStream& p) override
    {
        // Loaded again, since the server may have gone after available() was asked; the reply is
        // then dropped.
        if (kvl_osc* server = kvl_widget::osc.load())
            server->sendoscreply(p);
    }
};

} // namespace

kvl_oscreply_sink& kvl_osc::widget_reply_sink()
{
    static server_reply_sink sink;
    return sink;
}
