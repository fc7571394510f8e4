// The one-millisecond tick: its pacing, the tick thread that drives it and
// the lock that keeps ticks from overlapping with each other and with the
// timer's going.
#include "canvas/kvl_glcanvas.h"

#include "canvas/kvl_tick_thread.h"

#include "audio/kvl_audiomanager.h"
#include "io/kvl_osc.h"
#include "utils/kvl_config.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace {

constexpr int tick_period_ms = 1;
// A frame falling due before the next tick is waited for on this
// tick: slept for up to this much before the moment, then watched for it, so
// that it is posted on time instead of up to a tick late.
constexpr double precise_wake_margin_ms = 0.15;
constexpr double precise_wake_reach_ms = tick_period_ms + 0.1;
constexpr int64_t default_framerate = 30;

std::atomic<bool> g_framerate_warned{false};

// Read by the tick thread under the tick lock only.
kvl_timer* g_running = nullptr;
// Made and stopped on the main thread only.
std::unique_ptr<kvl_tick_thread> g_tick_thread;

void report_tick_fault(int line)
{
    KVL_INFO_ONCE(wxString("S021: General severe fault in: ") << __FILE__ << " : " << line);
}

} // namespace

// ================================================================ pacing

void kvl_framepacer_detail::forget_framerate_warning()
{
    g_framerate_warned = false;
}

kvl_framepacer::kvl_framepacer(t_io io) : m_io(std::move(io)) {}

int64_t kvl_framepacer::clamp_framerate(int64_t configured)
{
    if (configured >= min_framerate && configured <= max_framerate)
        return configured;
    const int64_t used = std::clamp(configured, min_framerate, max_framerate);
    if (!g_framerate_warned.exchange(true))
        KVL_INFO(wxString::Format("P007: Frame rate %lld is outside %lld to %lld, using %lld",
                                  static_cast<long long>(configured), static_cast<long long>(min_framerate),
                                  static_cast<long long>(max_framerate), static_cast<long long>(used)));
    return used;
}

double kvl_framepacer::frame_period_ms() const
{
    return 1000.0 / double(clamp_framerate(m_io.framerate ? m_io.framerate() : default_framerate));
}

void kvl_framepacer::add_skew(double ms)
{
    m_skew.fetch_add(ms);
}

void kvl_framepacer::frame_entered(bool posted_by_tick)
{
    if (!posted_by_tick)
        return;
    int64_t n = m_pending.load();
    while (n > 0 && !m_pending.compare_exchange_weak(n, n - 1)) {
    }
}

void kvl_framepacer::tick()
{
    try {
        if (m_io.rendering && m_io.rendering->load())
            return;
        if (m_pending.load() > 0) {
            // A posted event that is not handled holds the tick back, but only
            // for so long: a modal loop must not stop the frames for good.
            if (m_wait_countdown-- > 0)
                return;
            m_pending.store(0);
        }
        m_wait_countdown = wait_limit_ticks;
        if (m_first_tick) {
            m_last_slot = m_io.clock();
            m_first_tick = false;
        }
        const double now = m_io.clock();
        m_last_slot += m_skew.exchange(0.0);
        const double period = frame_period_ms();
        m_period_ms = period;
        const double behind = now - m_last_slot;
        // Due early_window_ms before the slot; while the clock lies behind the
        // last slot only frame periods below the window are due.
        const double reach = behind < 0 ? early_window_ms : behind + early_window_ms;
        if (!(reach > period))
            return;
        const double next = m_last_slot + period;
        const double scheduled = std::max(now, next);
        m_scheduled.store(scheduled);
        // A schedule more than one period behind restarts one period before now.
        m_last_slot = std::max(next, scheduled - period);
        // Counted before it is posted: the main thread may handle the event
        // before this tick returns, and its count-back must find it.
        m_pending.fetch_add(1);
        if (m_io.post)
            m_io.post();
    } catch (...) {
        report_tick_fault(__LINE__);
    }
}

std::optional<double> kvl_framepacer::next_due(double within_ms) const
{
    if (m_first_tick || m_pending.load() > 0 || (m_io.rendering && m_io.rendering->load()))
        return std::nullopt;
    // With periods at or below the early window a frame is due on every tick
    // anyway.
    if (!(m_period_ms > early_window_ms))
        return std::nullopt;
    // The tick's rule, solved for the clock: due once now - slot + window > P.
    const double due = m_last_slot + m_skew.load() + m_period_ms - early_window_ms;
    const double ahead = due - m_io.clock();
    if (!(ahead > 0.0) || ahead > within_ms)
        return std::nullopt;
    return due;
}

// ================================================================ timer

kvl_timer::kvl_timer(kvlGLCanvas* canvas) : wxTimer(this, -1), m_canvas(canvas) {}

kvl_timer::~kvl_timer()
{
    // Whoever deletes a running timer stops the thread first; this is the last guard.
    std::lock_guard<std::mutex> lock(tick_lock());
    if (g_running == this)
        g_running = nullptr;
}

std::mutex& kvl_timer::tick_lock()
{
    // Never destroyed: a tick thread that outlived everything else must still
    // find its lock at process exit.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

kvl_framepacer& kvl_timer::pacer()
{
    static kvl_framepacer* p = new kvl_framepacer(kvl_framepacer::t_io{
        &kvl_audiomanager::getStreamtime,
        [] {
            // A slave runs at its master's rate, kept in memory only.
            if (const int64_t adopted = kvl_osc::adopted_framerate())
                return adopted;
            kvl_singleton_ref<kvl_config> conf;
            return conf->getLong("/performance/", "framerate", default_framerate);
        },
        // Runs inside a tick, under the tick lock.
        [] {
            if (g_running && g_running->m_canvas) {
                wxCommandEvent event(wxEVT_KVL_UPDATEFRAME, -1);
                wxPostEvent(g_running->m_canvas, event);
            }
        },
    });
    return *p;
}

kvl_timer* kvl_timer::running()
{
    std::lock_guard<std::mutex> lock(tick_lock());
    return g_running;
}

void kvl_timer::Notify()
{
    std::lock_guard<std::mutex> lock(tick_lock());
    g_running = this;
    // The thread starts now but ticks only once this first tick has let go of the lock.
    if (!g_tick_thread)
        g_tick_thread =
            std::make_unique<kvl_tick_thread>(std::chrono::milliseconds(tick_period_ms), &tick_callback);
    tick_locked();
}

void kvl_timer::tick_locked()
{
    pacer().tick();
}

void kvl_timer::stop_ticking()
{
    {
        std::lock_guard<std::mutex> lock(tick_lock());
        g_running = nullptr;
    }
    // Not under the lock: the thread may be waiting for it in its last tick,
    // and stopping waits for the thread to end.
    g_tick_thread.reset();
}

bool kvl_timer::ticking()
{
    return g_tick_thread != nullptr;
}

namespace {

// Until the pacing's clock has passed `due`: a sleep short of it, then yields.
void wait_until_due(const kvl_framepacer& pacer, double due)
{
    const double left = due - pacer.clock();
    if (left > precise_wake_margin_ms)
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(left - precise_wake_margin_ms));
    while (!(pacer.clock() > due))
        std::this_thread::yield();
}

} // namespace

void tick_callback()
{
    if (kvl_widget::shuttingdown)
        return;
    std::optional<double> due;
    {
        std::lock_guard<std::mutex> lock(kvl_timer::tick_lock());
        if (kvl_widget::shuttingdown || !g_running)
            return;
        due = kvl_timer::pacer().next_due(precise_wake_reach_ms);
    }
    // Not under the lock: the main thread's first tick or the timer's going
    // must not wait for it.
    if (due)
        wait_until_due(kvl_timer::pacer(), *due);
    std::lock_guard<std::mutex> lock(kvl_timer::tick_lock());
    if (kvl_widget::shuttingdown || !g_running)
        return;
    g_running->tick_locked();
}
