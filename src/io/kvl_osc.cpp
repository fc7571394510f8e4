#include "io/kvl_osc.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include <liblzf/lzf.h>
#include <oscpack/ip/UdpSocket.h>
#include <oscpack/osc/OscPrintReceivedElements.h>
#include <tinyxml.h>
#include <wx/tokenzr.h>

#include "io/kvl_iobase.h"
#include "io/kvl_iomidi.h"
#include "io/kvl_iotuio.h"
#include "io/kvl_oscthread.h"
#include "utils/kvl_config.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_xml_document.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetresolver.h"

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

namespace {

constexpr int default_receive_port = 7000;
constexpr int kastovel_ping_port = 7051;
// What a received track blob may decompress to.
constexpr size_t track_blob_bytes = 32768;
// The only arguments "/kvl/midi" takes: four time-code numbers.
constexpr int mtc_argument_count = 4;

bool conf_bool(const char* path, const char* key, bool def)
{
    kvl_singleton_ref<kvl_config> conf;
    return conf->getBool(path, key, def);
}

// A text that reads completely as a decimal whole number.
bool is_decimal_integer(const char* text)
{
    if (*text == '\0')
        return false;
    char* end = nullptr;
    errno = 0;
    (void)std::strtoll(text, &end, 10);
    return errno == 0 && end && *end == '\0';
}

// A text that reads completely as a number, in the C locale.
bool read_number(const std::string& token, float& value)
{
    std::istringstream in(token);
    in.imbue(std::locale::classic());
    double d = 0;
    in >> d;
    if (in.fail() || !in.eof() || !std::isfinite(d))
        return false;
    value = float(d);
    return true;
}

// Addresses a text-form message may not carry: they would act with the
// authority of whoever sent the text.
bool refused_in_text_form(const std::string& address)
{
    return address.find("/kvl/broadcast") != std::string::npos ||
           address.find("/kvl/master") != std::string::npos ||
           address.find("/kvl/kastovel") != std::string::npos;
}

std::string make_machine_id()
{
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        host[0] = '\0';
    std::random_device rd;
    return std::string(host) + ":" + std::to_string(::getpid()) + ":" + std::to_string(rd());
}

} // namespace

kvl_osc::t_hooks& kvl_osc::hooks()
{
    static t_hooks h;
    return h;
}

kvl_osc::kvl_osc() : m_machine_id(make_machine_id())
{
    bool receive = false, kastovel = false;
    int64_t port = default_receive_port;
    int64_t address = -1;
    {
        kvl_singleton_ref<kvl_config> conf;
        receive = conf->getBool("/osc/", "receive", false);
        kastovel = conf->getBool("/osc/", "receive_kastovel_showcontrol", false);
        if (receive) {
            port = conf->getLong("/osc/receiving/", "port", default_receive_port);
            address = conf->getLong("/osc/receiving/", "address", -1);
        }
    }
    m_resolver = std::thread([this] { resolver_loop(); });
    if (receive || kastovel) {
        if (port < 0 || port > 65535) {
            KVL_ERROR("OSC init error: receive port out of range (Port already in use?)");
        } else {
            const unsigned long bind_address =
                address == -1 ? IpEndpointName::ANY_ADDRESS : (unsigned long)(uint32_t(address));
            try {
                m_thread = std::make_unique<kvl_oscthread>(*this, IpEndpointName(bind_address, int(port)));
                m_thread->start();
                if (receive)
                    KVL_INFO(wxString("Started listening osc on port ") << port);
                else
                    KVL_INFO(wxString("Started listening to KASTOVEL Show Control on port ") << port);
            } catch (...) {
                m_thread.reset();
                KVL_ERROR("severe exception at kvl_osc");
            }
        }
    }
    get_osc_output_filter();
}

kvl_osc::~kvl_osc()
{
    m_accepting = false;
    if (kvl_widget::osc.load() == this)
        kvl_widget::osc = nullptr;
    // Joins the receive thread: nothing queues after this.
    m_thread.reset();
    {
        const std::lock_guard<std::mutex> lock(m_resolve_lock);
        m_resolver_stop = true;
    }
    m_resolve_wake.notify_all();
    if (m_resolver.joinable())
        m_resolver.join();
    {
        const std::lock_guard<std::recursive_mutex> lock(m_queue_lock);
        m_queue.clear();
        m_queued_bytes = 0;
        m_dispatching.clear();
        m_dispatching_bytes = 0;
    }
    const std::lock_guard<std::recursive_mutex> lock(m_send_lock);
    m_send_sockets.clear();
}

void kvl_osc::publish(kvl_osc* server)
{
    kvl_widget::osc = server;
    if (server)
        server->accept_packets(true);
}

void kvl_osc::unpublish()
{
    kvl_osc* server = kvl_widget::osc.exchange(nullptr);
    if (server)
        server->accept_packets(false);
}

bool kvl_osc::is_receiving() const
{
    return m_thread && m_thread->is_listening();
}

int kvl_osc::receive_port() const
{
    return m_thread ? m_thread->bound_port() : 0;
}

// ------------------------------------------------------------- queue

void kvl_osc::storepacket(const char* data, int32_t size, const IpEndpointName& sender)
{
    if (!data || size <= 0)
        return;
    t_osc_received_packet entry;
    entry.data.reset(new (std::nothrow) char[size_t(size)]);
    if (!entry.data) {
        KVL_INFO("IO013: No memory left to create osc packet");
        return;
    }
    std::memcpy(entry.data.get(), data, size_t(size));
    entry.size = size;
    entry.sender = sender;
    bool dropped = false;
    {
        const std::lock_guard<std::recursive_mutex> lock(m_queue_lock);
        // A packet a dispatch adds (the text form) joins the ones being
        // dispatched, so that it is handled in the same frame end.
        const bool from_dispatch = m_dispatch_depth > 0 && std::this_thread::get_id() == m_dispatch_thread;
        const size_t count = m_queue.size() + (from_dispatch ? m_dispatching.size() : 0);
        const size_t bytes = m_queued_bytes + (from_dispatch ? m_dispatching_bytes : 0);
        if (count >= max_queued_packets || bytes + size_t(size) > max_queued_bytes) {
            dropped = !m_queue_full_reported;
            m_queue_full_reported = true;
        } else if (from_dispatch) {
            m_dispatching_bytes += size_t(size);
            m_dispatching.push_back(std::move(entry));
        } else {
            m_queued_bytes += size_t(size);
            m_queue.push_back(std::move(entry));
        }
    }
    if (dropped)
        KVL_INFO("IO048: OSC receive queue full, packets are dropped until the frame end drains it");
    ping_step();
}

size_t kvl_osc::queued_packet_count() const
{
    const std::lock_guard<std::recursive_mutex> lock(m_queue_lock);
    return m_queue.size();
}

void kvl_osc::on_frame_end_osc()
{
    ++m_frames_since_broadcast;
    {
        // What came so far is taken out whole; the receive thread never waits
        // on a dispatch (a slow one would let the socket's buffer overflow).
        const std::lock_guard<std::recursive_mutex> lock(m_queue_lock);
        for (t_osc_received_packet& entry : m_queue)
            m_dispatching.push_back(std::move(entry));
        m_dispatching_bytes += m_queued_bytes;
        m_queue.clear();
        m_queued_bytes = 0;
        if (m_dispatch_depth++ == 0)
            m_dispatch_thread = std::this_thread::get_id();
    }
    // Only this thread touches the dispatch list while it dispatches.
    while (!m_dispatching.empty()) {
        t_osc_received_packet entry = std::move(m_dispatching.front());
        m_dispatching.pop_front();
        m_dispatching_bytes -= size_t(entry.size);
        try {
            dispatch_entry(entry);
        } catch (...) {
        }
    }
    {
        const std::lock_guard<std::recursive_mutex> lock(m_queue_lock);
        if (--m_dispatch_depth == 0)
            m_dispatch_thread = std::thread::id();
    }
    const double skew = take_pending_timeskew();
    if (skew != 0 && hooks().timeskew)
        hooks().timeskew(skew);
    sendlivesign();
    if (conf_bool("/osc/", "send", false))
        send_updates();
    bool timesync = false;
    {
        const std::lock_guard<std::recursive_mutex> lock(m_sync_lock);
        timesync = m_master_ip.empty();
    }
    if (timesync && conf_bool("/osc/broadcast/", "timesync", false))
        broadcast_time();
}

void kvl_osc::dispatch_entry(const t_osc_received_packet& entry)
{
    if (!is_well_formed_packet(entry.data.get(), size_t(entry.size)))
        return;
    osc::ReceivedPacket p(entry.data.get(), entry.size);
    if (p.IsBundle()) {
        ProcessBundle(osc::ReceivedBundle(p), entry.sender);
        return;
    }
    try {
        handle(osc::ReceivedMessage(p), entry.sender);
    } catch (...) {
    }
}

void kvl_osc::ProcessBundle(const osc::ReceivedBundle& b, const IpEndpointName& sender)
{
    for (auto i = b.ElementsBegin(); i != b.ElementsEnd(); ++i) {
        if (i->IsBundle()) {
            ProcessBundle(osc::ReceivedBundle(*i), sender);
            continue;
        }
        try {
            handle(osc::ReceivedMessage(*i), sender);
        } catch (...) {
        }
    }
}

void kvl_osc::ProcessMessage(const osc::ReceivedMessage& m, const IpEndpointName& sender)
{
    try {
        handle(m, sender);
    } catch (...) {
    }
}

// ------------------------------------------------------------- dispatch

bool kvl_osc::receive_gate() const
{
    kvl_singleton_ref<kvl_config> conf;
    return conf->getBool("/osc/", "receive", false) ||
           conf->getBool("/osc/", "receive_kastovel_showcontrol", false) ||
           conf->getBool("/osc/rs232/", "receive_osc_rs232", false);
}

std::string kvl_osc::dispatching_sender()
{
    if (!s_dispatching_sender)
        return std::string();
    return dotted_address(uint32_t(s_dispatching_sender->address)) + ":" +
           std::to_string(s_dispatching_sender->port);
}

std::string kvl_osc::dotted_address(uint32_t address)
{
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

wxString kvl_osc::reply_id_of(const osc::ReceivedMessage& m)
{
    auto it = m.ArgumentsBegin();
    if (it == m.ArgumentsEnd() || !it->IsString())
        return wxString();
    const char* text = it->AsStringUnchecked();
    if (std::strncmp(text, "MSGID", 5) != 0 || !is_decimal_integer(text + 5))
        return wxString();
    return wxString::FromUTF8(text);
}

void kvl_osc::handle(const osc::ReceivedMessage& m, const IpEndpointName& sender)
{
    if (kvl_widget::shuttingdown.load(std::memory_order_relaxed))
        return;
    if (!receive_gate())
        return;
    // Who sent it, while it is dispatched; put back even when a handler throws.
    class sender_scope {
    public:
        explicit sender_scope(const IpEndpointName& s) : before(s_dispatching_sender)
        {
            s_dispatching_sender = &s;
        }
        ~sender_scope() { s_dispatching_sender = before; }
        sender_scope(const sender_scope&) = delete;
        sender_scope& operator=(const sender_scope&) = delete;

    private:
        const IpEndpointName* before;
    };
    const sender_scope from(sender);
    const wxString idstring = reply_id_of(m);
    auto it = m.ArgumentsBegin();
    if (!idstring.empty())
        ++it;
    const bool has_arguments = m.ArgumentCount() > 0;
    if (conf_bool("/osc/", "dump_received", false)) {
        std::ostringstream text;
        text << m;
        KVL_INFO(wxString::FromUTF8(text.str().c_str()));
    }
    const std::string address = m.AddressPattern();
    const auto contains = [&address](const char* part) { return address.find(part) != std::string::npos; };

    if (contains("/tuio")) {
        if (kvl_iotuio* tuio = kvl_widget::io_tuio)
            tuio->handle_tuio(m, sender);
        return;
    }
    if (contains("/kvl/log")) {
        if (has_arguments && it != m.ArgumentsEnd() && it->IsString() && hooks().log_line)
            hooks().log_line(wxString::FromUTF8(it->AsStringUnchecked()));
        return;
    }
    if (contains("/kvl/io/simulate")) {
        if (has_arguments && it != m.ArgumentsEnd() && it->IsString() &&
            !conf_bool("/osc/broadcast/", "distribute_io_events", false)) {
            const wxString text = wxString::FromUTF8(it->AsStringUnchecked());
            if (text.StartsWith("/"))
                convert_osc_string_to_packet_and_queue(text, sender);
            else
                kvl_iobase::simulate_event(text);
        }
        return;
    }
    if (address == "/kvl/broadcast") {
        if (handle_broadcast(m, it, sender, idstring))
            m_frames_since_broadcast = 0;
        return;
    }
    if (address == "/kvl/midi") {
        handle_midi_mtc(m, it, sender, idstring);
        return;
    }
    if (contains("/kvl/master")) {
        handle_master(m, it, sender, idstring);
        return;
    }
    if (contains("/kvl/kastovel")) {
        handle_kastovel(m, it, sender);
        return;
    }
    handle_widget(m, it, idstring);
}

bool kvl_osc::handle_midi_mtc(const osc::ReceivedMessage& m, osc::ReceivedMessageArgumentIterator,
                              const IpEndpointName&, const wxString&)
{
    if (m.ArgumentCount() != mtc_argument_count)
        return false;
    uint32_t v[mtc_argument_count] = {};
    int i = 0;
    for (auto a = m.ArgumentsBegin(); a != m.ArgumentsEnd() && i < mtc_argument_count; ++a, ++i) {
        // Only four-byte arguments carry a number here; anything else is refused.
        const char tag = a->TypeTag();
        if (tag != osc::INT32_TYPE_TAG && tag != osc::MIDI_MESSAGE_TYPE_TAG)
            return false;
        v[i] = tag == osc::INT32_TYPE_TAG ? uint32_t(a->AsInt32Unchecked()) : a->AsMidiMessageUnchecked();
    }
    if (kvl_iomidi* midi = kvl_widget::io_mid)
        midi->handle_mtc(v[0], v[1], v[2], v[3]);
    return true;
}

bool kvl_osc::handle_master(const osc::ReceivedMessage& m, osc::ReceivedMessageArgumentIterator it,
                            const IpEndpointName& sender, const wxString&)
{
    const std::string address = m.AddressPattern();
    const wxString command = wxString::FromUTF8(address.substr(address.rfind('/') + 1).c_str());
    const bool show = command.CmpNoCase("load_showfile") == 0;
    const bool keystone = command.CmpNoCase("load_keystonefile") == 0;
    if ((!show && !keystone) || it == m.ArgumentsEnd() || !it->IsString())
        return true;
    const std::string from = dotted_address(uint32_t(sender.address));
    const wxString path = wxString::FromUTF8(it->AsStringUnchecked());
    const std::optional<wxString> inside = file_command_path(from, command, path);
    if (!inside)
        return true;
    KVL_INFO(wxString("OSC master command from ") << from << ": " << command << " " << *inside);
    if (show && hooks().load_showfile)
        hooks().load_showfile(*inside);
    if (keystone && hooks().load_keystonefile)
        hooks().load_keystonefile(*inside);
    return true;
}

std::optional<wxString> kvl_osc::file_command_path(const std::string& from, const wxString& command,
                                                   const wxString& path)
{
    bool enabled = false;
    wxString allowed;
    {
        kvl_singleton_ref<kvl_config> conf;
        enabled = conf->getBool("/osc/master/", "enable_commands", false);
        allowed = conf->getString("/osc/master/", "allowed_senders", "");
    }
    bool trusted = false;
    {
        const std::lock_guard<std::recursive_mutex> lock(m_sync_lock);
        trusted = !m_master_ip.empty() && m_master_ip == from;
    }
    wxStringTokenizer names(allowed, ", ", wxTOKEN_STRTOK);
    while (!trusted && names.HasMoreTokens())
        trusted = names.GetNextToken().utf8_string() == from;
    if (!enabled || !trusted) {
        KVL_INFO(wxString("IO041: OSC master command refused from ")
                 << from << ": " << command << " " << path);
        return std::nullopt;
    }
    const std::optional<wxString> inside = confined_to_show_folder(path);
    if (!inside)
        KVL_INFO(wxString("IO042: OSC master command path outside the show folder refused from ")
                 << from << ": " << path);
    return inside;
}

std::optional<wxString> kvl_osc::permitted_remote_file(const wxString& command, const wxString& path)
{
    if (!s_dispatching_sender)
        return path;
    const std::string from = dotted_address(uint32_t(s_dispatching_sender->address));
    kvl_osc* server = kvl_widget::osc;
    if (!server) {
        KVL_INFO(wxString("IO041: OSC master command refused from ") << from << ": " << command << " " << path);
        return std::nullopt;
    }
    return server->file_command_path(from, command, path);
}

std::optional<wxString> kvl_osc::confined_to_show_folder(const wxString& path)
{
    namespace fs = std::filesystem;
    const wxString folder = hooks().show_folder ? hooks().show_folder() : wxString();
    if (folder.empty() || path.empty())
        return std::nullopt;
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(fs::path(folder.utf8_string()), ec);
    if (ec || root.empty())
        return std::nullopt;
    fs::path asked(path.utf8_string());
    if (asked.is_relative())
        asked = root / asked;
    const fs::path full = fs::weakly_canonical(asked, ec);
    if (ec)
        return std::nullopt;
    // Whole components: /shows2 is not inside /shows.
    auto r = root.begin();
    auto f = full.begin();
    for (; r != root.end(); ++r, ++f)
        if (f == full.end() || *r != *f)
            return std::nullopt;
    if (f == full.end())
        return std::nullopt; // the folder itself
    return wxString::FromUTF8(full.string().c_str());
}

void kvl_osc::handle_kastovel(const osc::ReceivedMessage& m, osc::ReceivedMessageArgumentIterator it,
                              const IpEndpointName& sender)
{
    // The name in the packet is not used: outside input never picks where a
    // packet goes. The ping answers the address it came from.
    if (m.ArgumentCount() != 1 || it == m.ArgumentsEnd() || !it->IsString())
        return;
    if (sender.address == IpEndpointName::ANY_ADDRESS || sender.address == 0)
        return;
    char buffer[256];
    osc::OutboundPacketStream p(buffer, sizeof buffer);
    p << osc::BeginBundleImmediate << osc::BeginMessage("/kvl/kastovel/ping") << osc::EndMessage
      << osc::EndBundle;
    sendCore(p, kastovel_ping_port, int64_t(uint32_t(sender.address)));
}

void kvl_osc::handle_widget(const osc::ReceivedMessage& m, osc::ReceivedMessageArgumentIterator it,
                            const wxString& idstring)
{
    const wxString address = wxString::FromUTF8(m.AddressPattern());
    kvl_wptr<kvl_widget> widget;
    {
        kvl_singleton_ref<kvl_widgetresolver> resolver;
        widget = resolver->lookup(address);
    }
    if (!widget) {
        if (conf_bool("/osc/", "silent_resolver_error", false))
            KVL_INFO(wxString("could not resolve ") << address);
        else
            KVL_ERROR((wxString("could not resolve ") << address).utf8_str().data());
        return;
    }
    if (widget->osc_handler(m, idstring))
        return;
    if (it == m.ArgumentsEnd())
        return;
    if (it->IsBlob()) {
        const void* blob = nullptr;
        osc::osc_bundle_element_size_t size = 0;
        it->AsBlobUnchecked(blob, size);
        load_track_blob(blob, size_t(size));
        return;
    }
    KVL_ERROR((wxString("could not handle unknown command to ") << address).utf8_str().data());
}

bool kvl_osc::load_track_blob(const void* blob, size_t size)
{
    if (!blob || size == 0)
        return false;
    std::vector<char> text(track_blob_bytes);
    const unsigned int n = lzf_decompress(blob, unsigned(size), text.data(), unsigned(text.size()));
    if (n == 0)
        return false;
    TiXmlDocument doc;
    wxString why;
    // Exactly the decompressed bytes: the text need not end in a zero.
    if (!kvl_parse_xml_document(std::string(text.data(), n), doc, "KorvalithPatch_V2_0", why))
        return false;
    TiXmlElement* root = doc.RootElement();
    TiXmlElement* track = root->FirstChildElement("Track");
    if (!track)
        return false;
    if (hooks().load_active_track)
        hooks().load_active_track(*track);
    return true;
}

// ------------------------------------------------------------- text form

bool kvl_osc::convert_osc_string_to_packet_and_queue(const wxString& text, const IpEndpointName& sender)
{
    std::vector<std::string> tokens;
    {
        std::istringstream in(text.utf8_string());
        std::string t;
        while (in >> t)
            tokens.push_back(t);
    }
    if (tokens.empty())
        return false;
    const std::string& address = tokens.front();
    if (refused_in_text_form(address)) {
        KVL_INFO(wxString("IO043: OSC text form may not carry ") << wxString::FromUTF8(address.c_str()));
        return false;
    }
    bool translate = false;
    {
        kvl_singleton_ref<kvl_config> conf;
        translate = conf->getBool("/osc/rs232/", "translate_int", false);
    }
    const bool scaled = translate && address.find("set") == std::string::npos;
    try {
        osc::OutboundPacketStream p(getIPMTU_SIZED_BUFFER(), size_t(getIPMTUSIZE()));
        p << osc::BeginBundle(getKVLOSCTime()) << osc::BeginMessage(address.c_str());
        for (size_t i = 1; i < tokens.size(); ++i) {
            float v = 0;
            if (read_number(tokens[i], v))
                p << (scaled ? float(v / 65535.0f) : v);
            else
                p << tokens[i].c_str();
        }
        p << osc::EndMessage << osc::EndBundle;
        storepacket(p.Data(), int32_t(p.Size()), sender);
        return true;
    } catch (const osc::Exception&) {
        return false;
    }
}

// ------------------------------------------------------------- helpers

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
