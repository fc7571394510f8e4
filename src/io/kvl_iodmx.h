#pragma once
// The DMX input and output handler (kvl_widget::io_dmx), one for the run,
// made by the engine right after the OSC server and published only once its
// constructor returned. Input: the Art-Net receiver thread and the Enttec
// poller hand received frames to receive_dmxframe_and_queue, whose change
// detection queues one event per changed channel (a 16-bit pair as one on its
// coarse channel). Output: send_event writes levels into four universes, of
// which universe 0 goes to the Enttec interface at the frame end when a level
// changed; send_dmx_array_via_artnet queues byte arrays that leave as raw
// Art-Net at the frame end. The handler also owns the CITP media-server role
// (kvl_iodmx_citp.cpp), opened with it when `open_citp` is set, whose step
// runs last at the frame end. receive_dmxframe_and_queue, eventToString and
// get_name_of_handler run on any thread, everything else on the main thread.
#include "io/kvl_iobase.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <wx/gdicmn.h>
#include <wx/string.h>

#include "citp/CITP_Mediaserver.h"
#include "io/kvl_d2xx.h"

class kvl_artnet_node;
class artnet_dmxreceiverthread;
class kvl_iodmx_citp_mediaserver;

// One array queued for Art-Net output; the queue owns the copy.
struct t_artnet_chunk {
    int64_t universe = 0; // the universe number the caller gave
    int64_t offset = 0;   // position of the first byte within that universe
    std::vector<uint8_t> data;
};

class kvl_iodmx : public kvl_iobase {
public:
    static constexpr int universes = 4;
    static constexpr int channels = 512;
    // A row: 512 channels and spare bytes, of which byte 512 is the fine byte
    // of a 16-bit pair starting at channel 512.
    static constexpr int row_bytes = 516;
    static constexpr int enttec_in_bytes = 600;
    // The largest offset a queued array may start at (the grabber panel's top).
    static constexpr int64_t max_artnet_offset = 512;

    // The configuration and its defaults, as the IO settings write them.
    static constexpr const char* dmx_section = "/io/dmx/";
    static constexpr const char* artnet_section = "/io/dmx/artnet/";
    static constexpr bool default_log_dmx_input = false;
    static constexpr bool default_connectonstart = false;
    static constexpr int64_t default_params_reply_delay = 120;
    static constexpr bool default_open_artnet = false;
    static constexpr const char* default_networkinterface = "2.0.0.2";
    static constexpr bool default_receive_local = true;
    static constexpr const char* default_shortname = "Korvalith1";
    static constexpr const char* default_longname = "Korvalith Mediaserver Long Name";
    static constexpr int64_t default_subnet = 0;
    static constexpr int64_t default_firstuniverse = 1;
    static constexpr int64_t default_universe_count = 1;

    static constexpr const char* no_media_server_line =
        "IO009:No CITP Media Server open, check CITP/Art-Net configuration";
    static constexpr const char* send_prefix = "Send DMX: ";
    static constexpr const char* first_index_text = "first index out of range [ 1..4 ]";
    static constexpr const char* second_index_text = "second index out of range [ 1..512 ]";
    static constexpr const char* value_range_text = "value out of range [ 0..1 ]";
    static constexpr const char* artnet_open_failed_text = "Unable to open artnet interface:";
    static constexpr const char* artnet_port_taken_text = "IO002: Cannot open Art-Net. Port maybe taken?";
    static constexpr const char* artnet_started_text = "Started artnet on ";
    static constexpr const char* first_universe_unsent_text =
        "IO061: DMX levels of universe 1 are not sent: only an Enttec DMX USB Pro interface sends them "
        "(Art-Net does not), and none is open";

    // Reads /io/dmx/ and /io/dmx/artnet/ and opens the transports; the
    // handler exists even when none could be opened.
    kvl_iodmx();
    // Closes Art-Net and the Enttec interface: both receiving threads are
    // joined before anything they use goes.
    ~kvl_iodmx() override;

    // Stores the handler in kvl_widget::io_dmx, after its constructor
    // returned; unpublish clears it before the handler goes. Main thread.
    static void publish(kvl_iodmx* handler);
    static void unpublish();

    wxString get_name_of_handler() override { return "DMX"; }
    // "1/1" is universe index 0, channel 1; "-/-" when a key is unset.
    wxString eventToString(int keyA, int keyB) override;
    // Both keys -33 for a text that is not "<universe from 1>/<number>".
    void stringToEvent(const wxString& text, int* keyA, int* keyB) override;
    bool can_resync_to_lastval() override { return true; }
    // Apply the queued input, then the Enttec and Art-Net sends.
    void on_frame_end() override;
    void log_event(const t_event& e, const t_eventmap& line) override;
    bool can_reindex_and_serve_dialog_traits(wxString& nameA, wxString& nameB, wxRect& rangeA,
                                             wxRect& rangeB) override;

    // A level 0..1 (floor of 255 x value) on universe index 0..3, channel
    // index 0..511; false with its message otherwise.
    bool send_event(int universe, int channel, float value) override;
    // A byte on universe index 0..3, channel index 0..511. Marks the output
    // changed only when the level differs from the one stored. A level of
    // universe index 0 while no open output sends it is said once, until one
    // that sends it is open again.
    bool send_event(int universe, int channel, uint8_t level);
    // Whether an open output sends the levels of universe index 0: only the
    // Enttec interface does.
    bool first_universe_sent() const { return enttec_is_open(); }
    // Queues a copy for the Art-Net frame-end send. Refused (false): an
    // offset outside 0..512, a negative size or universe, no data.
    bool send_dmx_array_via_artnet(int universe, long offset, long size, const unsigned char* data);

    // One received frame of 516 bytes for universe index 0..3 (others are
    // ignored). Any thread.
    void receive_dmxframe_and_queue(int universe, const uint8_t* frame);
    // The change detection alone; false while starting up.
    bool InputChange();
    // Zeroes every row of universe indexes 0..n-1 (n up to 4).
    void init_universes(int n);

    // Art-Net: (re)opens the node from the configuration; a re-open drops the
    // queued arrays.
    bool artnet_init();
    bool artnet_network_interface_open();
    bool artnet_close();
    bool artnet_on_frame_end();
    bool artnet_is_open() const { return artnet_handle != nullptr; }
    // The open node (tests look at its port); null when closed.
    kvl_artnet_node* artnet_node() const { return artnet_handle.get(); }
    size_t artnet_queued();
    // The node's DMX callback, on the receiver thread inside the node's
    // read: the port's frame, zero past its length, to the published handler.
    static int dmx_handler(kvl_artnet_node& node, int port, void* user);

    // Enttec DMX USB Pro.
    bool enttec_init();
    void enttec_handle_input();
    void enttec_on_frame_end();
    bool enttec_close();
    bool enttec_is_open() const { return enttec_open.load(); }
    bool output_dirty() const { return dmx_out_dirty; }

    // The CITP media-server role (kvl_iodmx_citp.cpp). Its master node, peer
    // and media server are process-wide, made by citp_init_network and
    // deleted together; without them the role is closed.
    // citp_init: the role when `open_citp` is set, else true and nothing made.
    bool citp_init();
    // (Re)starts the role: announcer, console peer, media server, sources.
    bool citp_init_network();
    bool citp_close();
    // Layer status every quarter second, and the requested stream frames.
    bool citp_on_frame_end();
    // False without a media server; else the library is emptied for the next crawl.
    bool citp_rebuild_citp_medialib();
    static kvl_iodmx_citp_mediaserver* citp_mediaserver();
    // The video sources offered to consoles since the last network start.
    static std::vector<CITP_Mediaserver::t_citp_videosource> citp_videosources();

    static constexpr const char* frame_too_large_text = "IO060: CITP stream frame does not fit its message, skipped: ";

    // The media library's path of file and folder; without a media server
    // always empty, saying so once per run.
    wxString get_media_base_library_path(int file, int folder);

    // Read access for the transports' tests.
    uint8_t output_level(int universe, int channel_index) const { return dmx_out[universe][channel_index]; }
    uint8_t input_byte(int universe, int byte_index) const { return dmx_in[universe][byte_index]; }
    // The queued Art-Net arrays, copied (the grabbers' tests read what they queued).
    std::deque<t_artnet_chunk> artnet_queue_copy()
    {
        const std::lock_guard<std::recursive_mutex> lock(artnet_out_mutex);
        return artnet_out_queue;
    }

    void start_receving_thread();
    void stop_receving_thread();

private:
    bool queue_dmx_changes();
    void note_first_universe_unsent();
    // The Enttec poller.
    void Entry();

    uint8_t dmx_out[universes][row_bytes] = {};
    uint8_t dmx_in[universes][row_bytes] = {};
    uint8_t dmx_last[universes][row_bytes] = {};
    std::deque<t_artnet_chunk> artnet_out_queue;
    std::recursive_mutex artnet_out_mutex;
    std::mutex dmx_in_mutex;
    std::mutex artnet_node_mutex;
    uint8_t enttec_in[enttec_in_bytes] = {};
    std::atomic<bool> enttec_open{false};
    bool dmx_out_dirty = false;
    bool first_universe_unsent_said = false;
    kvl_d2xx::FT_HANDLE ftdi_handle = nullptr;
    std::unique_ptr<kvl_artnet_node> artnet_handle;
    std::unique_ptr<artnet_dmxreceiverthread> artnet_thread;
    std::thread poller;
    std::atomic<bool> poller_stop{false};
};
