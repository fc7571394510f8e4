// Master and slave time sync of the OSC server: the time signal a master
// broadcasts, the election by address, the slave following the master's frame
// rate and clip positions, the round trip to the master and the flip-signal
// skew. Threads as each function says.
#include "io/kvl_osc.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>

#include <wx/log.h>

#include "utils/kvl_config.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"

namespace {

// Stands for "no position from the master". synced_position_push takes only 0 to 1, so it cannot
// be mistaken for a queued position.
constexpr double no_synced_position = -33;
// A master silent for more than this many frames is no longer shown.
constexpr int64_t master_silence_frames = 100;
constexpr int64_t default_framerate = 30;
// Frame rates a master may hand on.
constexpr double min_framerate = 1;
constexpr double max_framerate = 240;
// The flip signal nudges the frame schedule when the offset exceeds this.
constexpr double flip_tolerance_ms = 0.5;
constexpr double flip_skew_step_ms = 0.01;
constexpr int flip_signal_arguments = 5;
// Round trips: one every 2 s, each waiting at most 50 ms.
constexpr int64_t ping_period_ns = 1999999999;
constexpr int ping_timeout_us = 50000;
constexpr size_t max_ping_samples = 300;
constexpr size_t echo_request_bytes = 8;
constexpr size_t echo_reply_max_bytes = 30;

// Guards the three variables below. They belong to the process and not to a server object, so
// samples outlive a server unless clear_pingtimes is called.
std::mutex g_ping_lock;
std::deque<int64_t> g_pingtimes_to_master_microseconds;
bool g_ping_reference_set = false;
int64_t g_last_ping_ns = 0;

int64_t steady_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool conf_bool(const char* path, const char* key, bool def)
{
    kvl_singleton_ref<kvl_config> conf;
    return conf->getBool(path, key, def);
}

// The local address the system would send from to reach `remote`: a
// connected datagram socket sends nothing.
uint32_t probe_local_address(const IpEndpointName& remote)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // connect wants a port even though nothing is sent; 9 fills in when the sender's is not set.
    a.sin_port = htons(uint16_t(remote.port > 0 ? remote.port : 9));
    a.sin_addr.s_addr = htonl(uint32_t(remote.address));
    // Stays 0 when connect or getsockname fails, for instance without a route to the remote.
    uint32_t local = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        sockaddr_in l{};
        socklen_t len = sizeof l;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&l), &len) == 0)
            local = ntohl(l.sin_addr.s_addr);
    }
    ::close(fd);
    return local;
}

// One array of a time signal: '[' then elements of one type until ']'.
template <class T, class Read>
std::vector<T> read_array(osc::ReceivedMessageArgumentIterator& it, const osc::ReceivedMessage& m, Read read)
{
    // Moves the caller's iterator past the closing bracket, so that calls in a row read arrays in
    // a row. A missing bracket throws here, and an element of the wrong type throws from read().
    std::vector<T> out;
    if (it == m.ArgumentsEnd() || !it->IsArrayBegin())
        throw osc::MissingArgumentException();
    for (++it;; ++it) {
        if (it == m.ArgumentsEnd())
            throw osc::MissingArgumentException();
        if (it->IsArrayEnd())
            break;
        out.push_back(read(*it));
    }
    ++it;
    return out;
}

} // namespace

bool kvl_osc::broadcast_timesync_active() const
{
    return conf_bool("/osc/broadcast/", "timesync", false);
}

// An empty m_master_ip means that no sender with a lower address has been elected, so this
// instance takes the master's part.
bool kvl_osc::broadcast_timesync_active_and_i_am_master() const
{
    const std::lock_guard<std::recursive_mutex> lock(m_sync_lock);
    return m_master_ip.empty() && broadcast_timesync_active();
}

// Silence empties only what this returns. m_master_ip itself stays, so the same master is followed
// again when its signals resume.
wxString kvl_osc::get_broadcast_master_ip_string() const
{
    if (m_frames_since_broadcast.load() > master_silence_frames)
        return wxString();
    const std::lock_guard<std::recursive_mutex> lock(m_sync_lock);
    return wxString::FromUTF8(m_master_ip.c_str());
}

void kvl_osc::broadcast_time()
{
    int64_t rate = default_framerate;
    bool clips = false;
    {
        kvl_singleton_ref<kvl_config> conf;
        rate = conf->getLong("/performance/", "framerate", default_framerate);
        clips = conf->getBool("/osc/broadcast/", "synchronize_clips", false);
    }
    if (rate < int64_t(min_framerate) || rate > int64_t(max_framerate))
        return; // a rate no peer would take
    const float frame_rate = float(rate);
    // Parallel arrays: entry i of each belongs to the same clip, and handle_broadcast refuses
    // arrays of unequal length.
    std::vector<std::string> addresses;
    std::vector<double> positions, speeds, steps;
    if (clips && hooks().synced_clips) {
        for (const t_clip_sync& c : hooks().synced_clips()) {
            // Both values are divisors below. The negated comparison would turn away a NaN as
            // well.
            if (!(c.media_framerate > 0) || c.media_framecount <= 0)
                continue;
            // The longest result, with two ten-digit numbers, has 52 characters.
            char address[96];
            std::snprintf(address, sizeof address, "/kvl/track/%u/layer/%u/clip/position", c.track, c.layer);
            // The arithmetic takes media_framerate as milliseconds per media frame. With 40, an
            // output rate of 50 and a clip of 100 frames, 1000 / 40 / 50 gives 0.5 media frames
            // per output frame, and the step is 0.5 / 100 = 0.005 of the clip.
            const float frames_per_frame = 1000.0f / float(c.media_framerate) / frame_rate;
            addresses.emplace_back(address);
            positions.push_back(c.position);
            speeds.push_back(c.speed);
            steps.push_back(double(frames_per_frame) * (1.0 / double(c.media_framecount)));
        }
    }
    try {
        osc::OutboundPacketStream p(getIPMTU_SIZED_BUFFER(), size_t(getIPMTUSIZE()));
        const int64_t next_frame = int64_t(float(getKVLOSCTimeAsLong()) + 1000.0f / frame_rate);
        // handle_broadcast reads these fields in this order, so the two have to change together.
        // The four arrays are written even without clips, because read_array throws when one is
        // missing.
        p << osc::BeginBundle(getKVLOSCTime()) << osc::BeginMessage("/kvl/broadcast") << "time_signal"
          << osc::int64(next_frame) << m_machine_id.c_str() << frame_rate
          << osc::int64(kvl_widget::framecounter) << get_broadcast_master_ip_string().utf8_str().data();
        p << osc::BeginArray;
        for (const std::string& a : addresses)
            p << a.c_str();
        p << osc::EndArray << osc::BeginArray;
        for (const double v : positions)
            p << v;
        p << osc::EndArray << osc::BeginArray;
        for (const double v : speeds)
            p << v;
        p << osc::EndArray << osc::BeginArray;
        for (const double v : steps)
            p << v;
        p << osc::EndArray << osc::EndMessage << osc::EndBundle;
        broadcastCore(p);
    } catch (const osc::Exception&) {
        // Larger than a packet buffer: not sent this frame.
    }
}

int kvl_osc::compare_own_ip_to_remote_ip(const IpEndpointName& sender)
{
    const uint32_t remote = uint32_t(sender.address);
    uint32_t local = 0;
    bool first = false;
    {
        const std::lock_guard<std::recursive_mutex> lock(m_sync_lock);
        const auto it = m_local_addresses.find(remote);
        if (it != m_local_addresses.end()) {
            local = it->second;
        } else {
            // Found once per sender and then kept, because the probe opens a socket and signals
            // arrive continually. local_address_for replaces the probe when it is set.
            local = local_address_for ? local_address_for(sender) : probe_local_address(sender);
            m_local_addresses[remote] = local;
            first = true;
        }
    }
    const int32_t difference = int32_t(local - remote);
    // Only the first signal from a sender can elect it, and only while there is no master, so a
    // later peer does not displace the first. Code that empties m_master_ip must also drop the
    // sender from m_local_addresses, or that sender is not elected again.
    if (first && difference > 0) {
        const std::lock_guard<std::recursive_mutex> lock(m_sync_lock);
        if (m_master_ip.empty()) {
            m_master_ip = dotted_address(remote);
            KVL_INFO(wxString("OSC broadcast: found master: ") << wxString::FromUTF8(m_master_ip.c_str()));
        }
    } else if (first && difference < 0) {
        KVL_INFO(wxString("OSC broadcast: found slave: ")
                 << wxString::FromUTF8(dotted_address(remote).c_str()));
    }
    return difference > 0 ? 1 : difference < 0 ? -1 : 0;
}

// Returns false when the message is not for this instance: sync is off, the sender ranks below us,
// it is our own broadcast, or the sender is not the elected master. True covers time signals taken
// in, arrays of unequal length and other kinds of broadcast.
bool kvl_osc::handle_broadcast(const osc::ReceivedMessage& m, osc::ReceivedMessageArgumentIterator it,
                               const IpEndpointName& sender, const wxString&)
{
    if (!broadcast_timesync_active())
        return false;
    if (compare_own_ip_to_remote_ip(sender) < 0)
        return false;
    if (it == m.ArgumentsEnd() || !it->IsString() || std::strcmp(it->AsStringUnchecked(), "time_signal") != 0)
        return true;
    ++it;
    // The single fields may be absent: each is stepped over only if its type matches, so the ones
    // after it are still found. The arrays are not optional.
    const auto skip_if = [&](bool (osc::ReceivedMessageArgument::*is)() const) {
        if (it != m.ArgumentsEnd() && ((*it).*is)())
            ++it;
    };
    skip_if(&osc::ReceivedMessageArgument::IsInt64); // the next frame's time: not used
    if (it != m.ArgumentsEnd() && it->IsString()) {
        if (m_machine_id == it->AsStringUnchecked())
            return false; // our own broadcast, heard back
        ++it;
    }
    // Only the elected master's time signal counts; an equal address is no master.
    {
        const std::lock_guard<std::recursive_mutex> lock(m_sync_lock);
        if (m_master_ip.empty() || m_master_ip != dotted_address(uint32_t(sender.address)))
            return false;
    }
    if (it != m.ArgumentsEnd() && it->IsFloat()) {
        const float rate = it->AsFloatUnchecked();
        if (std::isfinite(rate) && rate >= min_framerate && rate <= max_framerate) {
            // The fraction is cut off, so 29.97 is adopted as 29. This happens before the arrays
            // are read, and the rate stands even if they turn out malformed.
            s_adopted_framerate = int64_t(rate);
        } else {
            KVL_INFO(wxString::Format("IO047: OSC time signal frame rate refused: %f", double(rate)));
        }
        ++it;
    }
    skip_if(&osc::ReceivedMessageArgument::IsInt64);  // the master's frame counter
    skip_if(&osc::ReceivedMessageArgument::IsString); // the master's own master
    const auto as_string = [](const osc::ReceivedMessageArgument& a) { return std::string(a.AsString()); };
    const auto as_double = [](const osc::ReceivedMessageArgument& a) { return a.AsDouble(); };
    // All four arrays are read and their lengths compared before the first push, so a message that
    // breaks off throws without moving a clip.
    const std::vector<std::string> addresses = read_array<std::string>(it, m, as_string);
    const std::vector<double> positions = read_array<double>(it, m, as_double);
    const std::vector<double> speeds = read_array<double>(it, m, as_double);
    const std::vector<double> steps = read_array<double>(it, m, as_double);
    if (positions.size() != addresses.size() || speeds.size() != addresses.size() ||
        steps.size() != addresses.size()) {
        {
            const std::lock_guard<std::recursive_mutex> lock(m_sync_lock);
            // Drops the queues already built, so synced_position_get returns no_synced_position
            // until new positions arrive.
            m_synced_positions.clear();
        }
        KVL_INFO("Malformed io sync packet");
        return true;
    }
    for (size_t i = 0; i < addresses.size(); ++i)
        synced_position_push(wxString::FromUTF8(addresses[i].c_str()), positions[i], speeds[i], steps[i]);
    return true;
}

// ------------------------------------------------------------- following

void kvl_osc::synced_position_push(const wxString& address, double position, double speed, double step)
{
    if (!std::isfinite(position) || position < 0 || position > 1)
        return;
    const std::lock_guard<std::recursive_mutex> lock(m_sync_lock);
    t_sync_position_data& d = m_synced_positions[address];
    d.positions.push_back(position);
    d.speed = std::isfinite(speed) ? speed : 0;
    d.step = std::isfinite(step) ? step : 0;
}

// Each call uses up one queued position and adds a look-ahead that grows with the deepest queue
// seen. With 0.10, 0.11 and 0.12 queued, speed 1 and step 0.01, the depth is 3, 0.10 is removed
// and 0.11 + 1 * 0.01 * 3 = 0.14 is returned.
double kvl_osc::synced_position_get(const wxString& address)
{
    if (!conf_bool("/osc/broadcast/", "synchronize_clips", false))
        return no_synced_position;
    const std::lock_guard<std::recursive_mutex> lock(m_sync_lock);
    const auto it = m_synced_positions.find(address);
    if (it == m_synced_positions.end() || it->second.positions.empty())
        return no_synced_position;
    t_sync_position_data& d = it->second;
    d.deepest_queue = std::max<uint64_t>(d.deepest_queue, d.positions.size());
    // The last position stays in the queue, so it is used again until another one arrives.
    if (d.positions.size() > 1)
        d.positions.pop_front();
    return d.positions.front() + d.speed * d.step * double(d.deepest_queue);
}

// Erasing the entry forgets its deepest queue too, so the look-ahead is built up anew.
void kvl_osc::synced_position_clear(const wxString& address)
{
    const std::lock_guard<std::recursive_mutex> lock(m_sync_lock);
    m_synced_positions.erase(address);
}

double kvl_osc::synced_playback_position_get(const wxString& address)
{
    kvl_osc* server = kvl_widget::osc.load();
    return server ? server->synced_position_get(address) : no_synced_position;
}

void kvl_osc::synced_playback_position_clear(const wxString& address)
{
    if (kvl_osc* server = kvl_widget::osc.load())
        server->synced_position_clear(address);
}

// Speed and step of 0 make synced_position_get return the queued value without look-ahead.
void kvl_osc::synced_playback_position_set(const wxString& address, double position)
{
    if (kvl_osc* server = kvl_widget::osc.load())
        server->synced_position_push(address, position, 0, 0);
}

// ------------------------------------------------------------- flip signal

void kvl_osc::check_flip_signal(const osc::ReceivedMessage& m)
{
    // Shared by all calls, so a bad signal is logged once per process and not at every packet.
    static std::atomic<bool> reported{false};
    try {
        if (std::strcmp(m.AddressPattern(), "/kvl/broadcast") != 0)
            return;
        auto it = m.ArgumentsBegin();
        if (it == m.ArgumentsEnd() || !it->IsString() ||
            std::strcmp(it->AsStringUnchecked(), "flip_signal") != 0)
            return;
        const double stream = hooks().stream_time ? hooks().stream_time() : 0.0;
        osc::ReceivedMessageArgumentStream args = m.ArgumentStream();
        const char* kind = nullptr;
        const char* id = nullptr;
        osc::int64 t = 0, unused_int = 0;
        double unused_double = 0;
        // Extraction throws on a wrong type, a missing argument or one too many, and the handler
        // below ends the call.
        args >> kind >> id >> t >> unused_int >> unused_double >> osc::EndMessage;
        if (m_machine_id == id)
            return;
        const float delay_ms = float(averaged_one_way_delay_to_master_microseconds()) / 1000.0f;
        // The terms are milliseconds; t and the delay are scaled down from microseconds. With
        // stream 1005, a clock of 1000, t of 2000 and a mean round trip of 2000, the offset is
        // 1005 - 1000 - 2 - 1 = 2, beyond the tolerance of 0.5.
        const double offset =
            stream - double(getKVLOSCTimeAsLong()) - double(float(t) / 1000.0f) - double(delay_ms);
        if (!std::isfinite(offset) || std::fabs(offset) <= flip_tolerance_ms)
            return;
        // The step is 0.01 ms however large the offset. A failed exchange reloads pending, so a
        // change made by another thread in between is not overwritten.
        double pending = m_pending_skew.load();
        const double step = offset > 0 ? flip_skew_step_ms : -flip_skew_step_ms;
        while (!m_pending_skew.compare_exchange_weak(pending, pending + step)) {
        }
    } catch (...) {
        if (!reported.exchange(true))
            KVL_ERROR("IO019: OSC severe error in flip_signal, abort receiving");
    }
}

// Reads and zeroes in one atomic step, so a nudge added at the same moment is either returned now
// or kept for the next call, and none is handed out twice.
double kvl_osc::take_pending_timeskew()
{
    return m_pending_skew.exchange(0);
}

// ------------------------------------------------------------- round trip

void kvl_osc::ping_step()
{
    std::string master;
    {
        // Copied so that the wait for the reply, up to 50 ms, holds neither this lock nor
        // g_ping_lock.
        const std::lock_guard<std::recursive_mutex> lock(m_sync_lock);
        master = m_master_ip;
    }
    if (master.empty() || !broadcast_timesync_active())
        return;
    const int64_t now = steady_ns();
    {
        const std::lock_guard<std::mutex> lock(g_ping_lock);
        // The first call with a master only sets the reference time; the first ping follows a
        // period later.
        if (!g_ping_reference_set) {
            g_ping_reference_set = true;
            g_last_ping_ns = now;
            return;
        }
        if (now - g_last_ping_ns <= ping_period_ns)
            return;
        // Set before the ping, so a failed one also waits a full period for the next try.
        g_last_ping_ns = now;
    }
    eval_and_store_pingtime_to_master_microseconds(pingtime_to_master_microseconds(master));
}

bool kvl_osc::is_echo_reply(const unsigned char* data, size_t size)
{
    // Datagram ICMP sockets hand over the ICMP message without the IP header.
    return data && size >= echo_request_bytes && data[0] == ICMP_ECHOREPLY && data[1] == 0;
}

// Returns 0 on failure, including a timeout, and the storing step leaves zeros out. Only the first
// datagram received is looked at.
int64_t kvl_osc::pingtime_to_master_microseconds(const std::string& master)
{
    static std::atomic<int> debug_lines{0};
    const auto fail = [](const char* what) {
        if (debug_lines.fetch_add(1) < 3)
            wxLogDebug("%s", what);
        return int64_t(0);
    };
    in_addr address{};
    if (::inet_pton(AF_INET, master.c_str(), &address) != 1)
        return 0;
    // On Linux an ICMP datagram socket needs no raw-socket rights, but the ping_group_range
    // setting has to admit the process's group. Otherwise this fails and no delay is measured.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0)
        return fail("Socket Creation Error");
    struct fd_close {
        int fd;
        ~fd_close() { ::close(fd); }
    } closer{fd};
    timeval timeout{0, ping_timeout_us};
    // Without the timeout, recv would block for as long as no reply comes.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0)
        return fail("Socket Set Timeout Error");
    // The checksum is worked out beforehand: with identifier and sequence at zero, 0x0800 + 0xF7FF
    // = 0xFFFF, as ICMP asks. Changing another byte calls for a new checksum.
    const unsigned char request[echo_request_bytes] = {ICMP_ECHO, 0, 0xF7, 0xFF, 0, 0, 0, 0};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = address;
    const auto start = std::chrono::steady_clock::now();
    if (::sendto(fd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) !=
        ssize_t(sizeof request))
        return fail("Ping Error");
    unsigned char reply[echo_reply_max_bytes];
    const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
    if (n <= 0 || !is_echo_reply(reply, size_t(n)))
        return 0;
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

// A zero marks a failed ping and would pull the average down. Beyond 300 samples the oldest goes,
// which at one ping every 2 s covers about ten minutes.
void kvl_osc::eval_and_store_pingtime_to_master_microseconds(int64_t sample)
{
    if (sample == 0)
        return;
    const std::lock_guard<std::mutex> lock(g_ping_lock);
    g_pingtimes_to_master_microseconds.push_back(sample);
    if (g_pingtimes_to_master_microseconds.size() > max_ping_samples)
        g_pingtimes_to_master_microseconds.pop_front();
}

// Gives 0 without samples, and check_flip_signal then reckons with no network delay.
int64_t kvl_osc::averaged_pingtime_to_master_microseconds()
{
    const std::lock_guard<std::mutex> lock(g_ping_lock);
    if (g_pingtimes_to_master_microseconds.empty())
        return 0;
    int64_t sum = 0;
    for (const int64_t v : g_pingtimes_to_master_microseconds)
        sum += v;
    return sum / int64_t(g_pingtimes_to_master_microseconds.size());
}

// Takes both directions as equally long: a mean round trip of 900 gives 450.
int64_t kvl_osc::averaged_one_way_delay_to_master_microseconds()
{
    return averaged_pingtime_to_master_microseconds() / 2;
}

void kvl_osc::clear_pingtimes()
{
    const std::lock_guard<std::mutex> lock(g_ping_lock);
    g_pingtimes_to_master_microseconds.clear();
    // The next ping_step then only restarts the clock, so the first new sample comes at least a
    // period later.
    g_ping_reference_set = false;
}
