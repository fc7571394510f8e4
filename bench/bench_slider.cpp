// Remote slider messages handled per second: one OSC float parsed, set on a
// slider and reported to its owner, against the floor measured in the same
// run, parsing the same message and reading its number alone. A third case
// adds a second slider linked to the first, as layers selected together are.
// Needs no display: nothing here reaches GL.
#include <benchmark/benchmark.h>

#include <cmath>

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <array>
#include <cstdint>
#include <vector>

#include <wx/string.h>

#include "bench_work.h"
#include "bench_osc_parse.h"
#include "io/kvl_osc.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "widgets/kvl_slider.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

// The owner: keeps the last record so the work cannot be left out.
class owner : public kvl_widget {
public:
    kvl_wtype getType() override { return kvl_wt::panel; }
    void callback(KVL_CALLBACK cb) override
    {
        last = cb;
        ++count;
    }
    KVL_CALLBACK last;
    int64_t count = 0;
};

// 256 ready packets of the busiest remote address, each with its own value,
// so that no two neighbouring messages set the same number.
class packets {
public:
    static constexpr size_t count = 256;

    packets()
    {
        for (size_t i = 0; i < count; ++i) {
            std::array<char, 128> buf{};
            osc::OutboundPacketStream p(buf.data(), buf.size());
            p << osc::BeginMessage("/kvl/track/active/layer/active/opacity") << float(i) / float(count - 1)
              << osc::EndMessage;
            data[i].assign(p.Data(), p.Data() + p.Size());
        }
    }

    const std::vector<char>& operator[](size_t i) const { return data[i % count]; }

private:
    std::array<std::vector<char>, count> data;
};

// A registry of its own under a private home for each benchmark; the engine
// pointer is put back afterwards, as other benchmarks of this program use it.
class registry_scope {
public:
    registry_scope() { services.set(kvl_widget::mr, &reg); }
    registry_scope(const registry_scope&) = delete;
    registry_scope& operator=(const registry_scope&) = delete;

private:
    kvl_test::temp_home home;
    kvl_widgetregistry reg;
    kvl_test::services services;
};

// The timed loop of the slider cases: each message parsed and handed to the
// slider as the OSC server does.
void feed(benchmark::State& state, const packets& msgs, kvl_slider& s, owner& o)
{
    const wxString no_id;
    size_t i = 0;
    for (auto _ : state) {
        const std::vector<char>& d = msgs[i++];
        osc::ReceivedPacket packet(d.data(), osc::osc_bundle_element_size_t(d.size()));
        osc::ReceivedMessage m(packet);
        bool handled = s.osc_handler(m, no_id);
        benchmark::DoNotOptimize(handled);
        benchmark::DoNotOptimize(o.last);
    }
}

void BM_OscParseOnly(benchmark::State& state)
{
    const packets msgs;
    size_t i = 0;
    double v = -1;
    for (auto _ : state) {
        v = kvl_bench::parse_first_number(msgs[i++]);
        benchmark::DoNotOptimize(v);
    }
    // Message i carries i / 255.
    if (!kvl_bench::work_done(state, std::abs(v - double((i - 1) % packets::count) / double(packets::count - 1)) < 1e-6,
                              "the parse read the wrong number"))
        return;
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_OscParseOnly);

void BM_OscToSliderCallback(benchmark::State& state)
{
    registry_scope scope;
    const packets msgs;
    {
        owner o;
        kvl_slider s;
        s.set_callback(kvl_wptr<kvl_widget>(&o), 1);
        feed(state, msgs, s, o);
        kvl_bench::work_done(state, o.count == int64_t(state.iterations()), "a message was not reported to the owner");
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_OscToSliderCallback);

void BM_OscToLinkedSliders(benchmark::State& state)
{
    registry_scope scope;
    const packets msgs;
    {
        owner o;
        kvl_slider s, follower;
        s.set_callback(kvl_wptr<kvl_widget>(&o), 1);
        follower.set_callback(kvl_wptr<kvl_widget>(&o), 2);
        s.transformwidgets_add(kvl_wptr<kvl_widget_transformset_member>(&follower));
        feed(state, msgs, s, o);
        // The follower moved with the slider.
        kvl_bench::work_done(state, o.count >= int64_t(state.iterations()) && follower.getValue() == s.getValue(),
                             "the linked slider did not follow");
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_OscToLinkedSliders);

} // namespace
