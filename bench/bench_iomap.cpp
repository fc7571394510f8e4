// Input events through the mapping core against setting the same receivers
// directly, in the same run: 400 sliders named by address, one mapping line
// each; a second thread queues 333 events a frame (10 000 events/s at 30
// frames/s) over the 400 key pairs, and the frame end drains them. The
// baseline resolves the same addresses and calls setValue directly. Counters:
// `ratio` (drain time / baseline time), `goal` 1.5 with `goal_is_min` 0 (the
// ratio must stay at or below it), and `bare_ns` (a setValue on a resolved
// slider) for scale.
#include <benchmark/benchmark.h>

#include <algorithm>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <tinyxml.h>

#include "bench_work.h"
#include "io/kvl_iobase.h"
#include "support/kvl_test_services.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_slider.h"
#include "widgets/kvl_valuegenerator.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"
#include "widgets/kvl_widgetresolver.h"

namespace {

constexpr int key_pairs = 400;
constexpr int events_per_frame = 333;
constexpr double goal_ratio = 1.5;

class bench_handler : public kvl_iobase {
public:
    bench_handler() : kvl_iobase("bench", t_event::source_midi) {}
    wxString get_name_of_handler() override { return "Bench"; }
    wxString eventToString(int, int) override { return wxString(); }
    void stringToEvent(const wxString&, int*, int*) override {}
};

wxString address_of(int n)
{
    return wxString::Format("/kvl/bench/fader/%d", n);
}

// Queues one frame's events when asked, as a MIDI poll thread would.
class input_thread {
public:
    explicit input_thread(bench_handler& h) : m_handler(h), m_thread([this] { run(); }) {}
    ~input_thread()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    void queue_frame()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_pending = true;
        m_cv.notify_all();
        m_cv.wait(lock, [&] { return !m_pending; });
    }

private:
    void run()
    {
        int n = 0;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_cv.wait(lock, [&] { return m_pending || m_stop; });
            if (m_stop)
                return;
            for (int i = 0; i < events_per_frame; ++i, ++n) {
                t_event e;
                e.value = float(n % 128) / 127.0f;
                e.raw = float(n % 128);
                e.kind = t_event::kind_set;
                e.source = t_event::source_midi;
                m_handler.batchevent(0, n % key_pairs, e);
            }
            m_pending = false;
            m_cv.notify_all();
        }
    }
    bench_handler& m_handler;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_pending = false;
    bool m_stop = false;
    std::thread m_thread;
};

void BM_MappedEventsAgainstDirectSetValue(benchmark::State& state)
{
    std::string home = (std::filesystem::temp_directory_path() / "kvl-bench-home-XXXXXX").string();
    if (mkdtemp(home.data()))
        setenv("HOME", home.c_str(), 1);
    kvl_singleton_ref<kvl_config> conf;
    kvl_singleton_ref<kvl_widgetresolver> resolver; // held for the run, as the engine does
    auto* reg = new kvl_widgetregistry();
    kvl_test::services services;
    services.set(kvl_widget::mr, reg);
    {
        std::vector<std::unique_ptr<kvl_slider>> sliders;
        for (int n = 0; n < key_pairs; ++n) {
            sliders.push_back(std::make_unique<kvl_slider>());
            sliders.back()->setStatic(address_of(n));
        }
        bench_handler handler;
        TiXmlElement table("config0");
        for (int n = 0; n < key_pairs; ++n) {
            TiXmlElement l("iomapline");
            l.SetAttribute("keyA", 0);
            l.SetAttribute("keyB", n);
            l.SetAttribute("receiver", address_of(n).utf8_str());
            l.SetAttribute("type", 1);
            table.InsertEndChild(l);
        }
        handler.reload(table);
        input_thread input(handler);
        // The lines hold their addresses as texts; so does the baseline.
        std::vector<wxString> addresses;
        for (int n = 0; n < key_pairs; ++n)
            addresses.push_back(address_of(n));

        using clock = std::chrono::steady_clock;
        double mapped = 0, direct = 0, bare = 0;
        int64_t resolved = 0;
        int frame = 0;
        for (auto _ : state) {
            input.queue_frame();
            const auto t0 = clock::now();
            kvl_iobase::process_events();
            const auto t1 = clock::now();
            // The same receivers, resolved by address and set directly.
            for (int i = 0; i < events_per_frame; ++i) {
                const int n = (frame * events_per_frame + i) % key_pairs;
                t_event e;
                e.value = float(i % 128) / 127.0f;
                e.kind = t_event::kind_set;
                const kvl_wptr<kvl_widget> w = resolver->lookup(addresses[size_t(n)]);
                if (kvl_widget* p = w.get()) {
                    ++resolved;
                    p->getValueGenerator()->stop_and_stay_at_currentvalue();
                    p->setValue(e);
                }
            }
            const auto t2 = clock::now();
            for (int i = 0; i < events_per_frame; ++i)
                sliders[size_t((frame * events_per_frame + i) % key_pairs)]->setValue(float(i % 128) / 127.0f);
            const auto t3 = clock::now();
            mapped += std::chrono::duration<double>(t1 - t0).count();
            direct += std::chrono::duration<double>(t2 - t1).count();
            bare += std::chrono::duration<double>(t3 - t2).count();
            ++frame;
        }
        const double events = double(frame) * events_per_frame;
        // One frame more, outside the clock, over sliders set to a level no
        // event carries: the drain moves the receivers of its events.
        constexpr float untouched = 0.123f;
        for (auto& s : sliders)
            s->setValue(untouched);
        input.queue_frame();
        kvl_iobase::process_events();
        const auto moved = std::count_if(sliders.begin(), sliders.end(),
                                         [&](const std::unique_ptr<kvl_slider>& s) { return s->getValue() != untouched; });
        if (!kvl_bench::work_done(state, moved > 0, "the drained events moved no slider") ||
            !kvl_bench::work_done(state, resolved == int64_t(events), "an address did not resolve")) {
            reg->clear_widgets_marked_for_deletion();
            services.restore();
            delete reg;
            std::filesystem::remove_all(home);
            return;
        }
        state.counters["ratio"] = direct > 0 ? mapped / direct : 0;
        state.counters["goal"] = goal_ratio;
        state.counters["goal_is_min"] = 0;
        state.counters["mapped_ns"] = events > 0 ? mapped / events * 1e9 : 0;
        state.counters["direct_ns"] = events > 0 ? direct / events * 1e9 : 0;
        state.counters["bare_ns"] = events > 0 ? bare / events * 1e9 : 0;
        state.SetItemsProcessed(int64_t(events));
    }
    reg->clear_widgets_marked_for_deletion();
    services.restore();
    delete reg;
    std::filesystem::remove_all(home);
}
BENCHMARK(BM_MappedEventsAgainstDirectSetValue)->Unit(benchmark::kMicrosecond);

} // namespace
