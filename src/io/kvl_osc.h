#pragma once
// The OSC server (kvl_widget::osc): the one OSC endpoint of the system. A
// receive thread copies datagrams into a queue; the main thread drains and
// dispatches it at every frame end (kvl_osc.cpp), sends the state updates,
// the track blob and the live sign (kvl_osc_state.cpp), runs the master/slave
// time sync (kvl_osc_sync.cpp) and sends through a cache of sockets
// (kvl_osc_send.cpp). The engine owns it: made after the widget resolver,
// published once constructed, cleared and deleted after every thread that may
// send has stopped.
// Threads: the senders, storepacket and the static helpers may be called from
// any thread; everything else on the main thread only.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <wx/string.h>

#include <oscpack/ip/IpEndpointName.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include "widgets/kvl_oscreply.h"

class TiXmlElement;
class UdpTransmitSocket;
class kvl_oscthread;

class kvl_osc {
public:
    // One received datagram, owned by the queue until it is dispatched.
    struct t_osc_received_packet {
        int32_t size = 0;
        std::unique_ptr<char[]> data;
        IpEndpointName sender;
    };

    // A clip the time signal carries: one-based track and layer numbers, the
    // position (0..1), the current speed and its media's frame rate and length.
    struct t_clip_sync {
        unsigned track = 0;
        unsigned layer = 0;
        double position = 0;
        double speed = 0;
        double media_framerate = 0;
        int64_t media_framecount = 0;
    };

    // What the server reaches of the layers above it. The application installs
    // them before the server is made and clears them after it is gone; a hook
    // left empty does nothing. Main thread.
    struct t_hooks {
        // A line for the application log ("/kvl/log").
        std::function<void(const wxString&)> log_line;
        // Master commands: opens a show or a keystone file (path already checked).
        std::function<void(const wxString&)> load_showfile;
        std::function<void(const wxString&)> load_keystonefile;
        // The folder master commands may open files from; empty: none.
        std::function<wxString()> show_folder;
        // Nudges the main canvas's frame schedule by this many ms.
        std::function<void(double)> timeskew;
        // The state values of the track manager and the editor's playlist under "/kvl/".
        std::function<void(std::map<std::string, float>&)> store_state;
        // Fills the "Track" element with the active track; false when there is none.
        std::function<bool(TiXmlElement&)> store_active_track;
        // Lets the active track load a received "Track" element.
        std::function<void(TiXmlElement&)> load_active_track;
        // The clips the time signal carries, in track and layer order.
        std::function<std::vector<t_clip_sync>()> synced_clips;
        // The size of the rendered result in pixels.
        std::function<void(int&, int&)> result_size;
        // What the media cache holds in memory, for the live sign.
        std::function<int64_t()> cached_media;
        // The audio manager's stream time in ms; read on the receive thread.
        std::function<double()> stream_time;
    };
    static t_hooks& hooks();

    // What the queue holds at most between two frame ends (a main thread held
    // up by a show load must not let a flood take all memory); the receive
    // socket's buffer is asked for as large.
    static constexpr size_t max_queued_packets = 65536;
    static constexpr size_t max_queued_bytes = size_t(64) << 20;

    // Starts the receive thread when /osc/ receive (or only the KASTOVEL key)
    // is set. Packets are queued only once accept_packets(true) was called.
    kvl_osc();
    // Stops receiving first, then frees the queue and the send sockets.
    ~kvl_osc();
    kvl_osc(const kvl_osc&) = delete;
    kvl_osc& operator=(const kvl_osc&) = delete;

    // Publishes the server in kvl_widget::osc and lets the receive thread queue;
    // unpublish() does the reverse. Main thread.
    static void publish(kvl_osc* server);
    static void unpublish();
    void accept_packets(bool on) { m_accepting.store(on); }
    bool accepts_packets() const { return m_accepting.load(); }

    // Whether the receive thread is running its loop (bound and listening),
    // and the port it bound (0 while it has not).
    bool is_receiving() const;
    int receive_port() const;

    // ---- receiving and dispatch (kvl_osc.cpp)
    // Once per frame on the main thread: drain and dispatch, then the senders.
    void on_frame_end_osc();
    // Appends a copy of a packet to the queue (any thread), then the ping step.
    void storepacket(const char* data, int32_t size, const IpEndpointName& sender);
    // Dispatches one message.
    void handle(const osc::ReceivedMessage& m, const IpEndpointName& sender);
    // The sender of the message being dispatched, "a.b.c.d:port", for the
    // widgets that log who asked them; empty while none is (a script, an IO
    // line or a direct call). Main thread.
    static std::string dispatching_sender();
    // The file a command from the network may make a widget open, by the
    // master commands' rule: commands enabled, the sender the time-sync master
    // or listed, the file inside the show folder; refusals logged (IO041,
    // IO042), nothing then. Outside a dispatch (a script, a direct call) the
    // path as asked. Main thread.
    static std::optional<wxString> permitted_remote_file(const wxString& command, const wxString& path);
    void ProcessBundle(const osc::ReceivedBundle& b, const IpEndpointName& sender);
    void ProcessMessage(const osc::ReceivedMessage& m, const IpEndpointName& sender);
    // Builds a packet from a text line ("/address arg arg ...") and queues it
    // with the sender it came from; false (and a log line) for an address the
    // text form may not carry.
    bool convert_osc_string_to_packet_and_queue(const wxString& text, const IpEndpointName& sender);
    size_t queued_packet_count() const;

    // "a.b.c.d" of an IPv4 address in host byte order.
    static std::string dotted_address(uint32_t address);
    // The reply id of a message ("MSGID" and a whole decimal number), or empty.
    static wxString reply_id_of(const osc::ReceivedMessage& m);

    // Whether the argument under the iterator is 'd', 'f', 'h' or 'i'; false at
    // the end of the arguments.
    static bool is_arg_numeric(const osc::ReceivedMessageArgumentIterator& it);
    // That argument as a double; any other type throws osc::WrongArgumentTypeException.
    static double get_arg_as_double(const osc::ReceivedMessageArgumentIterator& it);

    // Whether a datagram is an OSC packet that oscpack can read without going
    // astray: a size that is not zero, a multiple of 4 and fits an element size;
    // a bundle (and every bundle nested in it) with the "#bundle" head and time
    // tag, then elements whose sizes are positive multiples of 4 that fit what is
    // left; a message (alone or in a bundle) with its address and type tags
    // ended within it, known type tags, balanced arrays, and arguments that fit.
    // oscpack's own reader never ends on a bundle element size of -4 and reads
    // past the datagram after a blob whose size does not fit, so every packet is
    // checked with this before it is read; one that fails is malformed and
    // dropped like any other.
    static bool is_well_formed_packet(const char* data, size_t size);

    // ---- sending (kvl_osc_send.cpp); any thread
    // The frame clock in whole ms: the time tag of every bundle we send.
    static osc::uint64 getKVLOSCTime();
    static int64_t getKVLOSCTimeAsLong();
    // Size of every packet buffer (/osc/sending/ mtu_size), read once per run.
    static int getIPMTUSIZE();
    static int getIPMTUSIZE_ETHERNET() { return 1400; }
    // The calling thread's packet buffer of getIPMTUSIZE() bytes.
    static char* getIPMTU_SIZED_BUFFER();

    // Sends one datagram to address:port (IPv4, host byte order) through the
    // socket cache; nothing during shut-down; address 0 is refused.
    void sendCore(const osc::OutboundPacketStream& p, int64_t port, int64_t address);
    // The same to a host name or dotted address; a name not resolved yet is
    // resolved in the background and the packet dropped with a log line.
    void sendCore(const wxString& host, int port, const osc::OutboundPacketStream& p);
    void trigger_sendCore(const wxString& host, int port, const osc::OutboundPacketStream& p);
    // State updates: /osc/sending/ address:port.
    void sendPacketUDP(const osc::OutboundPacketStream& p);
    // Replies and live signs: /osc/sendingreply/ address:port, when /osc/ sendingreply is on.
    void sendoscreply(const osc::OutboundPacketStream& p);
    // Time signals and input events: /osc/broadcast/ address at /osc/receiving/ port.
    void broadcastCore(const osc::OutboundPacketStream& p);
    // Distributes one input event when /osc/broadcast/ distribute_io_events is on.
    // kind: 1 set, 2 increment, 3 decrement.
    void broadcast_io_event(const wxString& handler, const wxString& event_text, float value, int kind);
    // Whether /osc/broadcast/ distribute_io_events is on, so that callers build
    // an event's text only while it is forwarded.
    bool distributes_io_events();
    // The text broadcast_io_event sends, numbers in the C locale.
    static std::string io_event_text(const wxString& handler, const wxString& event_text, float value,
                                     int kind);
    // Number of cached send sockets.
    size_t send_socket_count() const;
    // An address for a host text: dotted addresses at once, names from the
    // cache; nothing while a name is still being resolved or did not resolve.
    std::optional<uint32_t> resolve_host(const std::string& host);

    // The widgets' reply sink that the application installs: it sends through
    // the server in kvl_widget::osc, and is unavailable while there is none.
    static kvl_oscreply_sink& widget_reply_sink();

    // ---- state updates, output filter, live sign (kvl_osc_state.cpp); main thread
    void send_updates();
    void sendlivesign();
    // Makes the next state update send the active track as a blob.
    void trigger_sending_osc_updates();
    bool track_blob_due() const { return m_trackmanager_blob_due; }
    // Whether a blob was asked for since the last take; clears the request.
    bool take_state_update_request()
    {
        const bool due = m_trackmanager_blob_due;
        m_trackmanager_blob_due = false;
        return due;
    }
    bool should_send_adresspattern(const wxString& address) const;
    wxString get_osc_output_filter();
    void set_osc_output_filter(const wxString& filter);
    // Loads a received track blob into the active track; false when dropped.
    bool load_track_blob(const void* blob, size_t size);

    // ---- master and slave time sync (kvl_osc_sync.cpp)
    void broadcast_time();
    bool handle_broadcast(const osc::ReceivedMessage& m, osc::ReceivedMessageArgumentIterator it,
                          const IpEndpointName& sender, const wxString& idstring);
    int compare_own_ip_to_remote_ip(const IpEndpointName& sender);
    wxString get_broadcast_master_ip_string() const;
    bool broadcast_timesync_active() const;
    bool broadcast_timesync_active_and_i_am_master() const;
    void broadcast_flip_ping(double) {}
    // The flip-signal check of a single received message (receive thread).
    void check_flip_signal(const osc::ReceivedMessage& m);
    // A skew asked for by flip signals, taken by the main thread.
    double take_pending_timeskew();
    const std::string& machine_id() const { return m_machine_id; }
    // The frame rate adopted from the master this run; 0 while none.
    static int64_t adopted_framerate() { return s_adopted_framerate.load(); }
    static void forget_adopted_framerate() { s_adopted_framerate.store(0); }
    // The local address through which this machine reaches a peer; tests may
    // replace it.
    std::function<uint32_t(const IpEndpointName&)> local_address_for;

    // Clip position sync as clips use it; the statics reach the published
    // server and answer -33 without one.
    double synced_position_get(const wxString& address);
    void synced_position_clear(const wxString& address);
    void synced_position_push(const wxString& address, double position, double speed, double step);
    static double synced_playback_position_get(const wxString& address);
    static void synced_playback_position_clear(const wxString& address);
    // Stores a received position; a position that is no number in 0..1 is dropped.
    static void synced_playback_position_set(const wxString& address, double position);

    // ---- the round trip to the master (any thread)
    static int64_t pingtime_to_master_microseconds(const std::string& master);
    static void eval_and_store_pingtime_to_master_microseconds(int64_t sample);
    static int64_t averaged_pingtime_to_master_microseconds();
    static int64_t averaged_one_way_delay_to_master_microseconds();
    // Whether an echo reply of `size` bytes is an ICMP echo reply.
    static bool is_echo_reply(const unsigned char* data, size_t size);
    static void clear_pingtimes();

private:
    struct t_sync_position_data {
        uint64_t deepest_queue = 0;
        double speed = 0;
        double step = 0;
        std::deque<double> positions;
    };

    bool receive_gate() const;
    void dispatch_entry(const t_osc_received_packet& entry);
    bool handle_midi_mtc(const osc::ReceivedMessage& m, osc::ReceivedMessageArgumentIterator it,
                         const IpEndpointName& sender, const wxString& idstring);
    bool handle_master(const osc::ReceivedMessage& m, osc::ReceivedMessageArgumentIterator it,
                       const IpEndpointName& sender, const wxString& idstring);
    void handle_kastovel(const osc::ReceivedMessage& m, osc::ReceivedMessageArgumentIterator it,
                         const IpEndpointName& sender);
    void handle_widget(const osc::ReceivedMessage& m, osc::ReceivedMessageArgumentIterator it,
                       const wxString& idstring);
    void ping_step();
    // The canonical path inside the show folder that a master command names;
    // nothing for a path outside it (or no folder).
    static std::optional<wxString> confined_to_show_folder(const wxString& path);
    // The master commands' rule for one file command from `from`.
    std::optional<wxString> file_command_path(const std::string& from, const wxString& command,
                                              const wxString& path);
    bool send_track_blob();
    void resolver_loop();

    std::unique_ptr<kvl_oscthread> m_thread;
    std::deque<t_osc_received_packet> m_queue;
    size_t m_queued_bytes = 0;          // under the queue lock
    // The packets the frame end is dispatching, taken out of the queue; only
    // the dispatching thread reads or changes them.
    std::deque<t_osc_received_packet> m_dispatching;
    size_t m_dispatching_bytes = 0;
    int m_dispatch_depth = 0;           // under the queue lock
    std::thread::id m_dispatch_thread;  // under the queue lock
    bool m_queue_full_reported = false; // under the queue lock; once per run
    mutable std::recursive_mutex m_queue_lock;
    wxString m_output_filter;
    std::map<uint32_t, std::map<int, std::unique_ptr<UdpTransmitSocket>>> m_send_sockets;
    std::map<uint32_t, uint32_t> m_local_addresses;
    mutable std::recursive_mutex m_send_lock;
    std::string m_master_ip;
    std::atomic<int64_t> m_frames_since_broadcast{0};
    mutable std::recursive_mutex m_sync_lock;
    std::map<wxString, t_sync_position_data> m_synced_positions;
    bool m_trackmanager_blob_due = false;
    bool m_blob_size_reported = false;
    std::map<std::string, float> m_last_sent;

    std::atomic<bool> m_accepting{false};
    std::string m_machine_id;
    std::atomic<double> m_pending_skew{0};
    bool m_livesign_started = false;
    int64_t m_last_livesign_ns = 0;

    // Host names: resolved on a thread of their own, never on the frame loop.
    std::mutex m_resolve_lock;
    std::condition_variable m_resolve_wake;
    std::map<std::string, std::optional<uint32_t>> m_resolved;
    std::set<std::string> m_unresolved_reported;
    std::deque<std::string> m_to_resolve;
    bool m_resolver_stop = false;
    std::thread m_resolver;

    static inline std::atomic<int64_t> s_adopted_framerate{0};
    // The sender of the message handle() is dispatching; main thread.
    static inline const IpEndpointName* s_dispatching_sender = nullptr;
};
