// Fuzz target of the TUIO handler (kvl_iotuio::handle_tuio): the input is a
// run of datagrams, each a two-byte big-endian length and that many bytes (a
// last one cut short takes what is left). Each that the OSC server would take
// as one message whose address holds "/tuio" is handed to one handler in
// order, so "alive" lists and "set" messages meet, and the events are drained
// through a line on every named pair and on the "no key" pair to a slider.
// The promises: nothing crashes or hangs, every event applied is on a pair of
// the event list with a finite value, set, from TUIO, no queue grows beyond
// its bound, the event list never grows, and the slider stays within 0..1.
// The handler with its table and the slider are the run's, made once (the
// table is a line per event name, most of an input's time when made anew);
// each input starts from an empty "alive" list, empty queues and the slider
// at 0.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <oscpack/ip/IpEndpointName.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <tinyxml.h>

#include "io/kvl_iotuio.h"
#include "io/kvl_osc.h"
#include "kvl_fuzz_support.h"
#include "kvl_fuzz_widget_scope.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_slider.h"

namespace {

constexpr size_t length_bytes = 2;
constexpr int frames = 4;
constexpr const char* slider_address = "/kvl/fuzz/slider";

class checked_tuio : public kvl_iotuio {
public:
    checked_tuio()
    {
        TiXmlElement table("config0");
        names = giveEventSuggestions().size();
        for (const wxString& n : giveEventSuggestions()) {
            int a = no_key, b = no_key;
            stringToEvent(n, &a, &b);
            kvl_fuzz::add_map_line(table, a, b, slider_address);
            pairs.push_back({a, b});
        }
        kvl_fuzz::add_map_line(table, no_key, no_key, slider_address);
        reload(table);
    }
    void log_event(const t_event& e, const t_eventmap& l) override
    {
        kvl_fuzz::expect(!eventToString(l.keyA, l.keyB).empty(), "an event on a pair the list does not name");
        kvl_fuzz::expect(std::isfinite(e.value) && e.value == e.raw, "an event value that is not finite");
        kvl_fuzz::expect(e.kind == t_event::kind_set && e.source == t_event::source_tuio,
                         "an event that is no TUIO set");
    }
    size_t names = 0;
    std::vector<std::pair<int, int>> pairs;
};

struct rig {
    kvl_slider slider;
    checked_tuio tuio;
};

rig& the_rig()
{
    static rig* const made = [] {
        kvl_fuzz::widget_scope::for_process();
        {
            kvl_singleton_ref<kvl_config> conf;
            conf->setLong("/stability/", "loglevel", 0);
        }
        auto* r = new rig;
        r->slider.setStatic(slider_address);
        return r;
    }();
    return *made;
}

bool any_queued(checked_tuio& tuio)
{
    for (const auto& [a, b] : tuio.pairs)
        if (tuio.queued(a, b) > 0)
            return true;
    return false;
}

// What the last input left: its touches, its queued events, its level.
void reset(rig& r)
{
    char buffer[64];
    osc::OutboundPacketStream out(buffer, sizeof(buffer));
    out << osc::BeginMessage("/tuio/2Dcur") << "alive" << osc::EndMessage;
    r.tuio.handle_tuio(osc::ReceivedMessage(osc::ReceivedPacket(out.Data(), osc::osc_bundle_element_size_t(out.Size()))),
                       IpEndpointName());
    // The queues empty as frames apply them, one at most per pair a frame.
    for (int64_t i = 0; i <= r.tuio.max_queue() && any_queued(r.tuio); ++i)
        kvl_iobase::process_events();
    kvl_fuzz::expect(!any_queued(r.tuio), "the queues did not empty");
    r.slider.setValue(0.0f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvl_fuzz::gui_environment();
    rig& r = the_rig();
    checked_tuio& tuio = r.tuio;
    reset(r);
    size_t at = 0;
    while (size - at >= length_bytes) {
        const size_t n = (size_t(data[at]) << 8) | data[at + 1];
        at += length_bytes;
        const size_t take = std::min(n, size - at);
        // Aligned, as the server's own copy of a datagram is.
        std::vector<uint32_t> copy((take + 3) / 4 + 1, 0);
        std::memcpy(copy.data(), data + at, take);
        at += take;
        const char* bytes = reinterpret_cast<const char*>(copy.data());
        if (!kvl_osc::is_well_formed_packet(bytes, take))
            continue;
        try {
            const osc::ReceivedPacket p(bytes, osc::osc_bundle_element_size_t(take));
            if (p.IsBundle())
                continue;
            const osc::ReceivedMessage m(p);
            if (std::strstr(m.AddressPattern(), "/tuio"))
                tuio.handle_tuio(m, IpEndpointName());
        } catch (const osc::Exception&) {
            // The server drops what it cannot read as a message.
        }
        for (const auto& [a, b] : tuio.pairs)
            kvl_fuzz::expect(tuio.queued(a, b) <= size_t(tuio.max_queue()), "a queue grew past its bound");
        kvl_fuzz::expect(tuio.queued(kvl_iobase::no_key, kvl_iobase::no_key) == 0,
                         "an event was queued on no key");
    }
    for (int i = 0; i < frames; ++i)
        kvl_iobase::process_events();
    kvl_fuzz::expect(tuio.giveEventSuggestions().size() == tuio.names, "the event list grew");
    const float v = r.slider.getValue();
    kvl_fuzz::expect(std::isfinite(v) && v >= 0 && v <= 1, "the slider left 0..1");
    kvl_fuzz::widget_scope::for_process().end_input();
    return 0;
}
