// MIDI input and the IO map, each against a baseline of the same run.
//
// BM_MidiControllersThroughThePollThread: a second of 10 000 controller
// messages (16 channels x 128 controllers, every pair reached about five
// times) handed to the scripted port, read by the handler's poll thread and
// queued for the mapping core. Timed from the poll thread's first read of the
// burst until the port sees the poll that follows the last event (the handler
// polls again only after queuing it). The wait for the pass to begin is left
// out: the thread sleeps 1 ms between passes, a latency per burst, not a cost
// per message; `pass_wait_ms` reports its mean. The baseline queues the same
// events with batchevent on the benchmark's thread. The frame drain is outside
// every timing. Counters: `ratio` (poll path / baseline), `goal` 1.5 with
// `goal_is_min` 0, and `floor_ratio`: the same batchevent calls made by a
// thread of their own that wakes every millisecond like the poll thread, with
// no port at all. That floor alone is about twice the baseline (the queues
// come cold from the main thread's drain, the thread's core from its sleep),
// so the goal cannot be met by any port or handler; the poll path adds its
// own cost above the floor.
//
// BM_KeyboardFaceAgainstPlainBoxes: the shipped keyboard face's facets drawn
// into an off-screen target, against as many plain boxes filled in the same
// run. Counters: `ratio`, `goal` 3 with `goal_is_min` 0, `facets`.
#include <benchmark/benchmark.h>

#include <cstdint>

#include <algorithm>

#include <GL/glew.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bench_gl_count.h"
#include "bench_goal.h"
#include "bench_shader_quad.h"
#include "bench_work.h"
#include "io/kvl_iokeyboard.h"
#include "io/kvl_iomidi.h"
#include "io/kvl_programmablemapface.h"
#include "support/kvl_test_midiport.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_fbo.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

constexpr int messages = 10000;
constexpr double midi_goal = 1.5;
constexpr double face_goal = 3.0;

void BM_MidiControllersThroughThePollThread(benchmark::State& state)
{
    kvl_singleton_ref<kvl_config> conf;
    wxArrayString devices;
    devices.Add("Bench");
    conf->setStringArray(kvl_iomidi::devices_section, "active_midi_devices", devices);
    conf->setLong("/io/base/", "maxqueue", 100);
    auto port = std::make_shared<kvl_test::fake_midiport::state>();
    port->devices = {kvl_midiport::t_device{"Bench", true, false}};
    kvl_iomidi midi(std::make_unique<kvl_test::fake_midiport>(port));
    if (!midi.polling()) {
        state.SkipWithError("the poll thread did not start");
        return;
    }
    std::vector<kvl_midiport::t_event> burst;
    std::vector<kvl_iomidi::t_keyed_event> same;
    for (int i = 0; i < messages; ++i) {
        const uint32_t m = kvl_test::midi_word(uint8_t(0xB0 | (i % 16)), uint8_t((i / 16) % 128), uint8_t(i % 128));
        burst.push_back({m, i});
        same.push_back(kvl_iomidi::channel_event(m, false));
    }
    auto drain = [&] {
        for (int f = 0; f < 100; ++f)
            kvl_iobase::process_events();
    };
    auto queued_total = [&] {
        size_t n = 0;
        for (int a = 0; a < 16; ++a)
            for (int b = 0; b < 128; ++b)
                n += midi.queued(a, b);
        return n;
    };
    using clock = std::chrono::steady_clock;
    auto seconds = [](clock::duration d) { return std::chrono::duration<double>(d).count(); };
    // The floor: the same batchevent calls made on a thread of their own
    // that, like the poll thread, looks for work every millisecond and
    // sleeps in between; no port.
    std::atomic<int> floor_round{0};
    std::atomic<int> floor_done{0};
    std::atomic<bool> floor_stop{false};
    double floor_seconds = 0; // written by the floor thread before floor_done moves
    std::thread floor_thread([&] {
        for (int round = 1;; ++round) {
            while (floor_round.load() < round && !floor_stop.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (floor_stop.load())
                return;
            const clock::time_point t0 = clock::now();
            for (const kvl_iomidi::t_keyed_event& k : same)
                midi.batchevent(k.keyA, k.keyB, k.event);
            floor_seconds += seconds(clock::now() - t0);
            floor_done.store(round);
        }
    });
    kvl_bench::paired_timer timer(state);
    double pass_wait = 0;
    int round = 0;
    // The fewest events either way queued in a round.
    size_t polled = SIZE_MAX, batched = SIZE_MAX;
    for (auto _ : state) {
        const uint64_t reads = port->reads.load();
        const clock::time_point pushed = clock::now();
        kvl_test::fake_midiport::push(*port, 0, burst);
        // No poll finds nothing from here until the burst is read.
        const uint64_t idle = port->idle_polls.load();
        while (port->reads.load() == reads)
            std::this_thread::yield();
        const clock::time_point first_read = clock::now();
        while (port->idle_polls.load() == idle)
            std::this_thread::yield();
        timer.measured_seconds(seconds(clock::now() - first_read));
        pass_wait += seconds(first_read - pushed);
        polled = std::min(polled, queued_total());
        drain();
        timer.baseline([&] {
            for (const kvl_iomidi::t_keyed_event& k : same)
                midi.batchevent(k.keyA, k.keyB, k.event);
        });
        batched = std::min(batched, queued_total());
        drain();
        floor_round.store(++round);
        while (floor_done.load() < round)
            std::this_thread::yield();
        drain();
    }
    floor_stop.store(true);
    floor_thread.join();
    // Every round, the poll thread and the baseline queued events.
    if (!kvl_bench::work_done(state, polled > 0 && polled != SIZE_MAX, "the poll thread queued no event") ||
        !kvl_bench::work_done(state, batched > 0 && batched != SIZE_MAX, "batchevent queued no event"))
        return;
    state.counters["pass_wait_ms"] = state.iterations() > 0 ? 1000 * pass_wait / double(state.iterations()) : 0;
    const double floor_ratio = timer.baseline_seconds() > 0 ? floor_seconds / timer.baseline_seconds() : 0;
    kvl_bench::report_goal(state, timer.ratio(), midi_goal, kvl_bench::goal_kind::at_most, floor_ratio);
}
BENCHMARK(BM_MidiControllersThroughThePollThread)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_KeyboardFaceAgainstPlainBoxes(benchmark::State& state)
{
    constexpr int side = 512;
    if (!kvl_test::start_gui_toolkit()) {
        state.SkipWithError("no display: run under xvfb-run");
        return;
    }
    kvl_test::gl_context gl(side, side);
    if (!gl.ok()) {
        state.SkipWithError("no GL context");
        return;
    }
    kvl_singleton_ref<kvl_config> conf;
    kvl_widgetregistry registry;
    kvl_test::services services;
    services.set(kvl_widget::mr, &registry);
    glEnableClientState(GL_VERTEX_ARRAY);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    {
        FramebufferObject fbo;
        fbo.AttachTexture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture);
        fbo.Bind();
        glViewport(0, 0, side, side);
        kvl_bench::unit_square_matrices();
        {
            kvl_iokeyboard keys;
            kvl_programmablemapface face("Keyboardmap_DE", &keys);
            if (face.facets.empty()) {
                state.SkipWithError("no keyboard face: run from the build folder");
            } else {
                std::vector<BBOX> boxes;
                for (const auto& f : face.facets)
                    boxes.push_back(f->box);
                kvl_bench::gl_count_scope face_count(side, side);
                face.render_facets();
                const uint64_t face_draws = face_count.finish().draws;
                kvl_bench::gl_count_scope box_count(side, side);
                for (const BBOX& b : boxes)
                    b.do_gl_rect();
                const uint64_t box_draws = box_count.finish().draws;
                if (kvl_bench::work_done(state, face_draws > 0, "the face drew no facet") &&
                    kvl_bench::work_done(state, box_draws >= boxes.size(), "the plain boxes were not drawn")) {
                kvl_bench::paired_timer timer(state);
                for (auto _ : state) {
                    ++kvl_widget::framecounter;
                    timer.measured([&] {
                        face.render_facets();
                        glFinish();
                    });
                    timer.baseline([&] {
                        for (const BBOX& b : boxes) {
                            glcolor(0, 0, 0, 0).set_color();
                            b.do_gl_rect();
                        }
                        glFinish();
                    });
                }
                state.counters["facets"] = double(boxes.size());
                kvl_bench::report_goal(state, timer.ratio(), face_goal, kvl_bench::goal_kind::at_most);
                }
            }
        }
        fbo.Unbind();
    }
    glDeleteTextures(1, &texture);
    registry.clear_widgets_marked_for_deletion();
}
BENCHMARK(BM_KeyboardFaceAgainstPlainBoxes)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
