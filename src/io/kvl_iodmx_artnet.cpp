// The DMX handler's Art-Net transport: opening our node from the
// configuration, its receiver thread, the node's DMX callback and the
// frame-end merge and send of the queued arrays.
#include "io/kvl_iodmx.h"

#include <cstring>
#include <map>
#include <new>

#include "io/kvl_artnet_node.h"
#include "io/kvl_artnet_receiver.h"
#include "utils/kvl_config.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"

int kvl_iodmx::dmx_handler(kvl_artnet_node& node, int port, void*)
{
    try {
        int length = 0;
        const uint8_t* data = node.read_dmx(port, &length);
        // Zeroed: channels past a short frame read 0, never stack bytes.
        uint8_t frame[kvl_iodmx::row_bytes] = {};
        if (data && length > 0)
            std::memcpy(frame, data, size_t(length > kvl_iodmx::channels ? kvl_iodmx::channels : length));
        // Dropped until the engine has published the handler.
        if (kvl_iodmx* dmx = kvl_widget::io_dmx.load())
            dmx->receive_dmxframe_and_queue(port, frame);
    } catch (...) {
    }
    return 0;
}

bool kvl_iodmx::artnet_init()
{
    try {
        return artnet_network_interface_open();
    } catch (...) {
        KVL_ERROR("IO005: Art-Net init exception");
        return true;
    }
}

bool kvl_iodmx::artnet_network_interface_open()
{
    artnet_close();
    kvl_singleton_ref<kvl_config> conf;
    const char* s = artnet_section;
    if (!conf->getBool(s, "open_artnet", default_open_artnet))
        return true;
    const wxString address = conf->getString(s, "networkinterface", default_networkinterface);
    const bool receive_local = conf->getBool(s, "receive_local", default_receive_local);
    const wxString shortname = conf->getString(s, "shortname", default_shortname);
    const wxString longname = conf->getString(s, "longname", default_longname);
    const int64_t subnet = conf->getLong(s, "subnet", default_subnet);
    const int64_t first = conf->getLong(s, "firstuniverse", default_firstuniverse);
    const int64_t count = conf->getLong(s, "universe_count", default_universe_count);

    auto node = std::make_unique<kvl_artnet_node>(address.utf8_string());
    if (!node->ok()) {
        KVL_ERROR((wxString(artnet_open_failed_text) + " (Art-Net) " + wxString::FromUTF8(node->error()))
                      .utf8_str());
        return false;
    }
    node->allow_receiving_from_localhost(receive_local);
    node->set_dmx_handler(&dmx_handler, nullptr);
    node->set_short_name(shortname.utf8_string());
    node->set_long_name(longname.utf8_string());
    node->set_subnet_addr(uint8_t(subnet & 0xFF));
    for (int64_t i = 0; i < count && i < kvl_artnet_node::max_ports; ++i)
        node->set_port_addr(int(i), int((first + i) & 0xFF)); // refusals are the operator's settings
    if (!node->start()) {
        KVL_ERROR(artnet_port_taken_text);
        return false;
    }
    artnet_handle = std::move(node);
    artnet_thread = std::make_unique<artnet_dmxreceiverthread>(*artnet_handle, artnet_node_mutex);
    artnet_thread->start();
    KVL_INFO(wxString(artnet_started_text) + address);
    return true;
}

bool kvl_iodmx::artnet_close()
{
    try {
        // The receiver is joined before the node it reads goes.
        if (artnet_thread) {
            artnet_thread->stop_and_join();
            artnet_thread.reset();
        }
        if (artnet_handle) {
            const std::lock_guard<std::mutex> lock(artnet_node_mutex);
            artnet_handle->stop();
            artnet_handle.reset();
        }
    } catch (...) {
        KVL_ERROR("IO0004: Art-Net shutdown exception");
        return true;
    }
    const std::lock_guard<std::recursive_mutex> lock(artnet_out_mutex);
    artnet_out_queue.clear();
    return true;
}

bool kvl_iodmx::send_dmx_array_via_artnet(int universe, long offset, long size, const unsigned char* data)
{
    // A bad offset from a keystone file would make the merge below run
    // without end: refused here.
    if (universe < 0 || offset < 0 || offset > max_artnet_offset || size < 0 || (size > 0 && !data))
        return false;
    try {
        t_artnet_chunk chunk;
        chunk.universe = universe;
        chunk.offset = offset;
        chunk.data.assign(data, data + size);
        const std::lock_guard<std::recursive_mutex> lock(artnet_out_mutex);
        artnet_out_queue.push_back(std::move(chunk));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

size_t kvl_iodmx::artnet_queued()
{
    const std::lock_guard<std::recursive_mutex> lock(artnet_out_mutex);
    return artnet_out_queue.size();
}

bool kvl_iodmx::artnet_on_frame_end()
{
    const std::lock_guard<std::recursive_mutex> lock(artnet_out_mutex);
    // Taken whole: whatever happens below, the queue is empty afterwards.
    std::deque<t_artnet_chunk> chunks;
    chunks.swap(artnet_out_queue);
    if (chunks.empty())
        return true;
    try {
        std::map<int64_t, std::vector<uint8_t>> out;
        for (const t_artnet_chunk& chunk : chunks) {
            int64_t u = chunk.universe;
            int64_t off = chunk.offset;
            int64_t n = int64_t(chunk.data.size());
            const uint8_t* src = chunk.data.data();
            while (n > 0) {
                std::vector<uint8_t>& buffer = out[u];
                if (buffer.empty())
                    buffer.assign(size_t(channels), 0);
                const int64_t k = n < channels - off ? n : channels - off;
                if (k > 0) {
                    std::memcpy(buffer.data() + off, src, size_t(k));
                    src += k;
                    n -= k;
                }
                ++u;
                off = 0;
            }
        }
        const std::lock_guard<std::mutex> node_lock(artnet_node_mutex);
        if (!artnet_handle)
            return true;
        for (const auto& [universe, buffer] : out)
            artnet_handle->raw_send_dmx(uint8_t(universe & 0xFF), channels, buffer.data());
    } catch (...) {
    }
    return true;
}
