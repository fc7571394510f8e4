// Fuzz target of the OSC server's drain and dispatch (kvl_osc::storepacket and
// on_frame_end_osc): the input is a run of datagrams, each a two-byte
// big-endian length and that many bytes (a last one cut short takes what is
// left). All are queued as one peer on 127.0.0.1 would send them and drained in
// one frame end, then again one by one. The server dispatches to a slider at
// /kvl/fuzz/slider, takes time signals (time sync on), and sends only to
// 127.0.0.1. The promises: nothing a peer sends crashes or hangs the server,
// the queue is empty after every frame end, and no frame rate outside 1..240
// is ever adopted.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <oscpack/ip/IpEndpointName.h>

#include "io/kvl_osc.h"
#include "kvl_fuzz_support.h"
#include "kvl_fuzz_widget_scope.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_slider.h"
#include "widgets/kvl_widget.h"

namespace {

constexpr uint32_t loopback = 0x7F000001;
constexpr int discard_port = 9;
constexpr size_t length_bytes = 2;

struct server_world {
    server_world()
    {
        kvl_fuzz::gui_environment();
        kvl_singleton_ref<kvl_config> conf;
        conf->setBool("/osc/", "receive", false); // no receive thread: the target queues itself
        conf->setBool("/osc/rs232/", "receive_osc_rs232", true);
        conf->setBool("/osc/", "sendingreply", false);
        conf->setBool("/osc/", "send", false);
        conf->setBool("/osc/broadcast/", "timesync", true);
        conf->setBool("/osc/broadcast/", "synchronize_clips", true);
        conf->setString("/osc/broadcast/", "address", "127.0.0.1");
        conf->setLong("/osc/receiving/", "port", discard_port);
        conf->setString("/osc/sending/", "address", "127.0.0.1");
        conf->setString("/osc/sendingreply/", "address", "127.0.0.1");
        conf->setLong("/stability/", "loglevel", 0);
        server = std::make_unique<kvl_osc>();
        // A lower local address than every sender: each becomes a master.
        server->local_address_for = [](const IpEndpointName&) { return loopback + 1; };
        kvl_osc::publish(server.get());
    }
    std::unique_ptr<kvl_osc> server;
};

server_world& world()
{
    static server_world w;
    return w;
}

std::vector<std::pair<const char*, size_t>> datagrams(const uint8_t* data, size_t size)
{
    std::vector<std::pair<const char*, size_t>> out;
    size_t at = 0;
    while (size - at >= length_bytes) {
        const size_t n = (size_t(data[at]) << 8) | data[at + 1];
        at += length_bytes;
        const size_t take = std::min(n, size - at);
        out.emplace_back(reinterpret_cast<const char*>(data + at), take);
        at += take;
    }
    return out;
}

void check_after_frame(kvl_osc& server)
{
    kvl_fuzz::expect(server.queued_packet_count() == 0, "the frame end left packets in the queue");
    const int64_t rate = kvl_osc::adopted_framerate();
    kvl_fuzz::expect(rate == 0 || (rate >= 1 && rate <= 240), "a frame rate outside 1..240 was adopted");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    server_world& w = world();
    kvl_fuzz::widget_scope scope;
    kvl_slider slider;
    slider.setStatic("/kvl/fuzz/slider");
    const IpEndpointName sender((unsigned long)loopback, 7000);
    const auto parts = datagrams(data, size);
    for (const auto& [bytes, n] : parts)
        w.server->storepacket(bytes, int32_t(n), sender);
    w.server->on_frame_end_osc();
    check_after_frame(*w.server);
    for (const auto& [bytes, n] : parts) {
        w.server->storepacket(bytes, int32_t(n), sender);
        w.server->on_frame_end_osc();
        check_after_frame(*w.server);
    }
    return 0;
}
