// Received OSC messages per second through the whole server: sent from another
// socket on 127.0.0.1, copied by the receive thread into the queue, drained and
// dispatched at the frame end to a slider's callback. The floor, measured in
// the same run: oscpack parsing the same packets and reading their number
// alone. A third case sends at 10 000 messages a second, one 30 fps frame's
// worth between two frame ends, and fails when a frame end leaves any of them
// undispatched. Needs no display.
#include <benchmark/benchmark.h>

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <array>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "bench_work.h"
#include "bench_osc_parse.h"
#include "io/kvl_osc.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_slider.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

constexpr uint32_t loopback = 0x7F000001;
const char* const slider_address = "/kvl/bench/osc/slider";
// One frame end's worth of messages in the throughput case.
constexpr size_t batch = 512;
constexpr size_t send_step = 64;
// 10 000 messages a second at 30 frames a second.
constexpr size_t per_frame_at_10k = 334;
constexpr auto frame_period = std::chrono::microseconds(33333);

class owner : public kvl_widget {
public:
    kvl_wtype getType() override { return kvl_wt::panel; }
    void callback(KVL_CALLBACK) override { ++count; }
    int64_t count = 0;
};

// 256 packets to the slider, each with its own value.
std::vector<std::vector<char>> make_packets()
{
    std::vector<std::vector<char>> out;
    for (size_t i = 0; i < 256; ++i) {
        std::array<char, 128> buf{};
        osc::OutboundPacketStream p(buf.data(), buf.size());
        p << osc::BeginMessage(slider_address) << float(i) / 255.0f << osc::EndMessage;
        out.emplace_back(p.Data(), p.Data() + p.Size());
    }
    return out;
}

// A receiving server under a private home, a slider at the address and its owner.
class server_scope {
public:
    server_scope()
    {
        services.set(kvl_widget::mr, &reg);
        conf->setBool("/osc/", "receive", true);
        conf->setLong("/osc/receiving/", "address", loopback);
        conf->setLong("/osc/receiving/", "port", 0);
        conf->setBool("/osc/", "sendingreply", false);
        // Widgets need the registry in place.
        o = std::make_unique<owner>();
        slider = std::make_unique<kvl_slider>();
        slider->setStatic(slider_address);
        slider->set_callback(kvl_wptr<kvl_widget>(o.get()), 1);
        server = std::make_unique<kvl_osc>();
        kvl_osc::publish(server.get());
        kvl_test::wait_until([this] { return server->is_receiving(); }, std::chrono::seconds(10));
    }
    ~server_scope()
    {
        kvl_osc::unpublish();
        server.reset();
        slider.reset();
        o.reset();
    }
    server_scope(const server_scope&) = delete;
    server_scope& operator=(const server_scope&) = delete;

    void send(const std::vector<char>& d)
    {
        tx.send_to(uint16_t(server->receive_port()), d.data(), d.size());
    }
    bool wait_queued(size_t n)
    {
        return kvl_test::wait_until([&] { return server->queued_packet_count() >= n; },
                                    std::chrono::seconds(10));
    }

    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> conf;
    kvl_widgetregistry reg;
    kvl_test::services services;
    std::unique_ptr<owner> o;
    std::unique_ptr<kvl_slider> slider;
    kvl_test::udp_peer tx;
    std::unique_ptr<kvl_osc> server;
};

void BM_OscParseSamePacketsOnly(benchmark::State& state)
{
    const auto packets = make_packets();
    size_t i = 0;
    double v = -1;
    for (auto _ : state) {
        v = kvl_bench::parse_first_number(packets[i++ % packets.size()]);
        benchmark::DoNotOptimize(v);
    }
    // Packet i carries i / 255.
    if (!kvl_bench::work_done(state, std::abs(v - double((i - 1) % packets.size()) / 255.0) < 1e-6,
                              "the parse read the wrong number"))
        return;
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_OscParseSamePacketsOnly);

void BM_OscSocketQueueDrainToSliderCallback(benchmark::State& state)
{
    server_scope s;
    if (!s.server->is_receiving()) {
        state.SkipWithError("the server does not receive");
        return;
    }
    const auto packets = make_packets();
    int64_t messages = 0;
    for (auto _ : state) {
        const int64_t before = s.o->count;
        // In steps the socket's receive buffer holds: loopback drops what
        // does not fit, and a lost datagram would not be a dispatch cost.
        bool all = true;
        for (size_t i = 0; i < batch && all; ++i) {
            s.send(packets[i % packets.size()]);
            if ((i + 1) % send_step == 0)
                all = s.wait_queued(i + 1);
        }
        if (!all || !s.wait_queued(batch)) {
            state.SkipWithError("datagrams were lost on loopback");
            break;
        }
        s.server->on_frame_end_osc();
        if (s.o->count - before != int64_t(batch)) {
            state.SkipWithError("a queued message did not reach the slider's owner");
            break;
        }
        messages += int64_t(batch);
    }
    state.SetItemsProcessed(messages);
}
BENCHMARK(BM_OscSocketQueueDrainToSliderCallback)->UseRealTime();

void BM_OscAt10000PerSecondEachFrameDispatchesAll(benchmark::State& state)
{
    server_scope s;
    if (!s.server->is_receiving()) {
        state.SkipWithError("the server does not receive");
        return;
    }
    const auto packets = make_packets();
    int64_t messages = 0;
    for (auto _ : state) {
        const int64_t before = s.o->count;
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < per_frame_at_10k; ++i) {
            s.send(packets[i % packets.size()]);
            std::this_thread::sleep_until(start + frame_period * int64_t(i + 1) / int64_t(per_frame_at_10k));
        }
        // A datagram the loopback dropped (a starved receive thread on a busy
        // machine) never reached the server: that is no dispatch left undone.
        if (!s.wait_queued(per_frame_at_10k)) {
            state.SkipWithError("datagrams were lost on loopback");
            break;
        }
        s.server->on_frame_end_osc();
        if (s.server->queued_packet_count() != 0 || s.o->count - before != int64_t(per_frame_at_10k)) {
            state.SkipWithError("a frame end left a message of the last frame undispatched");
            break;
        }
        messages += int64_t(per_frame_at_10k);
    }
    state.SetItemsProcessed(messages);
}
BENCHMARK(BM_OscAt10000PerSecondEachFrameDispatchesAll)->UseRealTime()->Iterations(30);

} // namespace
