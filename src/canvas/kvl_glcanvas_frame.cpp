// The frame loop on the main thread: one whole frame per frame event (the
// tick's or a live medium's), the frame clock with the external time inputs,
// the swap and the end-of-frame work of every subsystem.
#include "canvas/kvl_glcanvas.h"

#include "audio/kvl_audiomanager.h"
#include "documents/kvl_editor.h"
#include "io/kvl_iobase.h"
#include "io/kvl_osc.h"
#include "media/kvl_globalmediacache.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameshown.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_imgui_impl.h"
#include "widgets/kvl_widget.h"

#include <chrono>
#include <thread>

namespace {

// Marks the frame event of a live medium, which passes the live hold-off.
const wxString live_mark = "kvl_update_live";
// The wait before the swap is taken only below this.
constexpr double max_swap_wait_ms = 10.0;
constexpr int64_t default_framerate = 30;

int64_t configured_framerate(kvl_config& conf)
{
    // A slave runs at its master's rate, kept in memory only.
    if (const int64_t adopted = kvl_osc::adopted_framerate())
        return kvl_framepacer::clamp_framerate(adopted);
    return kvl_framepacer::clamp_framerate(conf.getLong("/performance/", "framerate", default_framerate));
}

} // namespace

void kvlGLCanvas::PrePaint(wxCommandEvent& event)
{
    run_frame(event);
}

void kvlGLCanvas::TriggerPrePaintEventByLiveMedia(wxCommandEvent& event)
{
    event.SetString(live_mark);
    run_frame(event);
    kvl_singleton_ref<kvl_config> conf;
    m_live_holdoff = kvl_widget::millis_double + 1000.0 / double(configured_framerate(*conf));
}

bool kvlGLCanvas::should_do_update_cycle() const
{
    return !kvl_widget::runlock && !kvl_widget::shuttingdown && kvl_widget::breite != 0 && engine_up();
}

bool kvlGLCanvas::choose_runtime_or_remotesynced_time()
{
    std::lock_guard<std::mutex> lock(m_time_lock);
    if (m_time_override_frames == 0) {
        m_chosen_frame_time = kvl_timer::pacer().scheduled_frame_time();
        return false;
    }
    if (m_time_override_frames > 0) {
        --m_time_override_frames;
        return m_time_override_frames > 0;
    }
    return false;
}

void kvlGLCanvas::suggest_time_override(long t)
{
    std::lock_guard<std::mutex> lock(m_time_lock);
    m_time_override_frames = external_time_frames;
    m_chosen_frame_time = double(t);
}

void kvlGLCanvas::suggest_time_increase(long dt)
{
    std::lock_guard<std::mutex> lock(m_time_lock);
    m_time_override_frames = external_time_frames;
    m_chosen_frame_time = double(int64_t(m_chosen_frame_time + double(dt)));
}

void kvlGLCanvas::suggest_timeskew_to_match_master_swaptime(double skew)
{
    kvl_timer::pacer().add_skew(skew);
}

double kvlGLCanvas::chosen_frame_time() const
{
    std::lock_guard<std::mutex> lock(m_time_lock);
    return m_chosen_frame_time;
}

int64_t kvlGLCanvas::time_override_frames() const
{
    std::lock_guard<std::mutex> lock(m_time_lock);
    return m_time_override_frames;
}

void kvlGLCanvas::run_frame(const wxCommandEvent& event)
{
    const bool live = event.GetString() == live_mark;
    // Only the tick's own events are counted back: a live frame was never posted.
    kvl_timer::pacer().frame_entered(!live);
    if (m_in_frame)
        return;
    const kvl_glcanvas_shell& shell = kvl_glcanvas_shell_hooks();
    // Frame events queued behind each other are dropped until other events had their turn.
    if (shell.events_pending && shell.events_pending() && shell.frame_events_recorded_only &&
        shell.frame_events_recorded_only())
        return;

    struct t_frame_scope {
        bool& in_frame;
        explicit t_frame_scope(bool& f) : in_frame(f)
        {
            in_frame = true;
            kvl_inside_rendering::inside_rendering.store(true);
        }
        ~t_frame_scope()
        {
            kvl_inside_rendering::inside_rendering.store(false);
            in_frame = false;
        }
        t_frame_scope(const t_frame_scope&) = delete;
        t_frame_scope& operator=(const t_frame_scope&) = delete;
    } scope(m_in_frame);

    collect_open_wxdialogs();
    if (!should_do_update_cycle())
        return;

    kvl_singleton_ref<kvl_config> conf;
    choose_runtime_or_remotesynced_time();
    const bool realtime = shell.render_in_realtime ? shell.render_in_realtime() : true;
    if (realtime)
        kvl_widget::millis_double = chosen_frame_time();
    else
        kvl_widget::millis_double += 1000.0 / double(configured_framerate(*conf));
    kvl_widget::millis = int64_t(kvl_widget::millis_double);
    // A live frame ran within this period already.
    if (!live && m_live_holdoff > kvl_widget::millis_double)
        return;
    ++kvl_widget::framecounter;

    glcontextfence fence;
    try {
        frame_steps();
    } catch (...) {
        // The rest of this frame is skipped; the next one starts clean.
    }
}

void kvlGLCanvas::frame_steps()
{
    const kvl_glcanvas_shell& shell = kvl_glcanvas_shell_hooks();
    if (m_imgui_up)
        ImGui_ImplKVL_NewFrame(check_imgui_mousehandling());
    kvl_widget::invalidate_widget_glu_pickList();
    setupViewport();
    kvl_widget::render_scene();
    // In kiosk mode the editor's overlay covers what was drawn, the ImGui
    // panels included: it is drawn again over them.
    if (kvl_widget::ed)
        kvl_widget::ed->render_kiosk();
    if (m_imgui_up)
        ImGui_ImplKVL_Render();
    if (kvl_widget::ed)
        kvl_widget::ed->render_kiosk();

    // The tick posts up to the early window ahead: the swap waits for the slot.
    const double wait_ms = double(kvl_widget::millis.load()) - kvl_audiomanager::getStreamtime();
    if (wait_ms > 0 && wait_ms < max_swap_wait_ms)
        std::this_thread::sleep_for(std::chrono::microseconds(int64_t(wait_ms * 1000.0)));
    Flip();

    if (shell.check_out_window) {
        bool show = true;
        {
            kvl_singleton_ref<kvl_config> conf;
            show = conf->getBool("/windows/out/", "showoutwin", true);
        }
        shell.check_out_window(show);
    }
    kvlSlaveframe* out = shell.out_frame ? shell.out_frame() : nullptr;
    if (out && out->IsShown() && out->m_canvas)
        out->m_canvas->DrawAndFlip();
    // The show's pictures are out now, on the output window or, without one,
    // on this canvas.
    kvl_frameshown::note(kvl_widget::framecounter, kvl_widget::millis_double);

    if (kvl_widget::mc) {
        kvl_globalmediacache::on_frame_end_globalmediacache();
        kvl_globalmediacache::checkMem();
    }
    // Input received over OSC is dispatched here and seen in the next frame.
    if (kvl_osc* server = kvl_widget::osc.load())
        server->on_frame_end_osc();
    kvl_iobase::process_events();
    // A sound device lost under the show is said once; the frames go on.
    if (kvl_widget::aud)
        kvl_widget::aud->check_stream();
    if (shell.log_flush)
        shell.log_flush();
    if (shell.frame_end)
        shell.frame_end();
}
