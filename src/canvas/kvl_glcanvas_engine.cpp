// The engine's lifetime on the main canvas: InitGL makes the engine's objects
// in their order and starts the frame timer, ShutdownGL takes them down again.
#include "canvas/kvl_glcanvas.h"

#include "canvas/kvl_engine_services.h"
#include "media/kvl_globalmediacache.h"
#include "utils/kvl_config.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_imgui_impl.h"
#include "widgets/kvl_undo.h"
#include "widgets/kvl_widget.h"

#include <wx/stopwatch.h>
#include <wx/utils.h>

namespace {

// Lets a tick that is under way return before the engine goes.
constexpr unsigned long shutdown_settle_ms = 200;

} // namespace

void kvlGLCanvas::InitGL()
{
    if (m_services)
        return;
    glcontextfence fence;
    kvl_singleton_ref<kvl_config> conf;
    wxStopWatch watch;
    // Nothing made during start-up stores undo checkpoints; lowered also on a throw.
    kvl_undo_store_lock undo;
    init_gl_entry_points();
    kvl_widget::millis = 0;

    // A maker that throws leaves nothing made behind (the table unwinds).
    auto services = std::make_unique<kvl_engine_services>();
    try {
        kvl_globalmediacache::livemedia_update_target.store(this);
        m_services = std::move(services);
        m_timer = new kvl_timer(this);
        // Starts the tick thread; from here the tick runs every millisecond.
        m_timer->Notify();
        set_engine_gl_defaults();
    } catch (...) {
        // No frame may run on a half-started engine.
        stop_timer();
        kvl_globalmediacache::livemedia_update_target.store(nullptr);
        m_services.reset();
        throw;
    }
    KVL_DEBUG("kvlGLCanvas", "kvlGLCanvas::InitGL startup time %ld", long(watch.Time()));
}

void kvlGLCanvas::stop_timer()
{
    if (!m_timer)
        return;
    // After this no tick is inside the timer and none starts.
    kvl_timer::stop_ticking();
    delete m_timer;
    m_timer = nullptr;
}

void kvlGLCanvas::ShutdownGL()
{
    if (!m_services)
        return;
    // The engine's GL objects belong to the rendering context: it is current
    // for every deletion below.
    glcontextfence fence;
    stop_timer();
    wxMilliSleep(shutdown_settle_ms);
    kvl_undo_store_lock undo;
    kvl_singleton_ref<kvl_config> run_conf;
    run_conf->setLong("/stability/", "runcount", run_conf->getLong("/stability/", "runcount", 0) + 1);
    try {
        if (m_imgui_up) {
            m_imgui_up = false;
            ImGui_ImplKVL_Shutdown();
        }
    } catch (...) {
        KVL_DEBUG("kvlGLCanvas", "severe exception at %s (%i)", __FILE__, __LINE__);
    }
    kvl_globalmediacache::livemedia_update_target.store(nullptr);
    // In the engine's teardown order, the configuration saved before its
    // reference goes; each release guarded on its own.
    m_services.reset();
}
