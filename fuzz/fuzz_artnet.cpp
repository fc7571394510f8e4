// Fuzz target of our Art-Net node's datagram path and the DMX handler's
// Art-Net queue. The input is a run of pieces, each a two-byte big-endian
// length and that many bytes (a last one cut short takes what is left). A
// piece whose first byte is 0xFF is an array for send_dmx_array_via_artnet:
// universe and offset as signed 16-bit numbers, then the data; every other
// piece is a datagram handed to a node on 127.0.0.1 (never started, so
// nothing is sent) from 127.0.0.5, whose four ports feed the handler's change
// detection; the frame end merges the arrays. The promises: nothing crashes
// or hangs, a port holds 0 past the length it stored, only checked ArtDmx
// reaches a port, every event is on a universe index 0..3 and channel
// 1..512 with a value in 0..65280/65025, and arrays outside their ranges
// are refused.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <tinyxml.h>

#include "io/kvl_artnet_node.h"
#include "io/kvl_iodmx.h"
#include "kvl_fuzz_heap_keeper.h"
#include "kvl_fuzz_support.h"
#include "kvl_fuzz_widget_scope.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"

namespace {

constexpr size_t length_bytes = 2;
constexpr uint8_t array_marker = 0xFF;
constexpr uint32_t sender = 0x7F000005;

class checked_dmx : public kvl_iodmx {
public:
    checked_dmx()
    {
        // The table is stored once in the configuration, where the handler
        // of every later input reads it as it is made: storing it is the
        // larger part of a handler's making.
        static bool stored = false;
        if (stored)
            return;
        stored = true;
        TiXmlElement table("config0");
        // A 16-bit pair on 5/6 and at 512, plain lines elsewhere.
        for (int u = 0; u < universes; ++u) {
            kvl_fuzz::add_map_line(table, u, 1, "/kvl/fuzz/none");
            kvl_fuzz::add_map_line(table, u, 5, "/kvl/fuzz/none");
            kvl_fuzz::add_map_line(table, u, 512, "/kvl/fuzz/none");
        }
        reload(table);
        TiXmlElement t = getMap();
        for (TiXmlElement* l = t.FirstChildElement("iomapline"); l; l = l->NextSiblingElement("iomapline")) {
            int b = 0;
            l->QueryIntAttribute("keyB", &b);
            l->SetAttribute("type", b == 1 ? 1 : 11);
        }
        reload(t);
    }
    void log_event(const t_event& e, const t_eventmap& l) override
    {
        kvl_fuzz::expect(l.keyA >= 0 && l.keyA < universes && l.keyB >= 1 && l.keyB <= channels,
                         "an event outside the universes");
        kvl_fuzz::expect(std::isfinite(e.value) && e.value >= 0 && e.value <= 65280.0f / 65025.0f + 1e-6f,
                         "an event value out of range");
        kvl_fuzz::expect(e.kind == t_event::kind_set && e.source == t_event::source_dmx,
                         "an event that is no DMX set");
    }
};

using port_lengths = std::array<int, kvl_artnet_node::max_ports>;

// The target's own checks run over every channel of every port for each
// datagram: kept out of the coverage the fuzzer counts and compares, where
// they would cost more than the node's reading and add nothing to find.
KVL_FUZZ_NOT_COVERED port_lengths lengths_of(kvl_artnet_node& node)
{
    port_lengths out{};
    for (int p = 0; p < kvl_artnet_node::max_ports; ++p)
        node.read_dmx(p, &out[size_t(p)]);
    return out;
}

KVL_FUZZ_NOT_COVERED void check_ports(kvl_artnet_node& node, uint16_t op, const port_lengths& before)
{
    for (int p = 0; p < kvl_artnet_node::max_ports; ++p) {
        int length = 0;
        const uint8_t* d = node.read_dmx(p, &length);
        kvl_fuzz::expect(length >= 0 && length <= kvl_artnet_node::dmx_channels, "a port length out of range");
        kvl_fuzz::expect(op == kvl_artnet_node::op_dmx || length == before[size_t(p)],
                         "a datagram that is no ArtDmx reached a port");
        for (int i = length; i < kvl_artnet_node::dmx_channels; ++i)
            kvl_fuzz::expect(d[i] == 0, "a port kept bytes past its length");
    }
}

int16_t s16(const uint8_t* p)
{
    return int16_t(uint16_t(p[0] << 8 | p[1]));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvl_fuzz::gui_environment();
    kvl_fuzz::keep_script_heap();
    kvl_frameclock::startingup = 0;
    kvl_fuzz::widget_scope scope;
    {
        checked_dmx dmx;
        kvl_widget::io_dmx = &dmx;
        kvl_artnet_node node("127.0.0.1");
        node.set_dmx_handler(&kvl_iodmx::dmx_handler, nullptr);
        node.set_subnet_addr(0);
        for (int p = 0; p < kvl_artnet_node::max_ports; ++p)
            node.set_port_addr(p, p);
        size_t at = 0;
        while (size - at >= length_bytes) {
            const size_t n = (size_t(data[at]) << 8) | data[at + 1];
            at += length_bytes;
            const size_t take = std::min(n, size - at);
            const std::vector<uint8_t> piece(data + at, data + at + take);
            at += take;
            if (!piece.empty() && piece[0] == array_marker) {
                if (piece.size() < 5)
                    continue;
                const int universe = s16(&piece[1]);
                const long offset = s16(&piece[3]);
                const long count = long(piece.size() - 5);
                const bool ok = dmx.send_dmx_array_via_artnet(universe, offset, count, piece.data() + 5);
                kvl_fuzz::expect(ok == (universe >= 0 && offset >= 0 && offset <= 512),
                                 "an array refused or taken against its ranges");
                continue;
            }
            const uint16_t op = kvl_artnet_node::check(piece.data(), piece.size());
            const port_lengths before = lengths_of(node);
            node.take_datagram(piece.data(), piece.size(), sender);
            check_ports(node, op, before);
            dmx.on_frame_end();
        }
        dmx.on_frame_end();
        kvl_fuzz::expect(dmx.artnet_queued() == 0, "the frame end left arrays queued");
        kvl_widget::io_dmx = nullptr;
    }
    return 0;
}
