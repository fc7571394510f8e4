#pragma once
// The main GL canvas (kvlGLCanvas), which owns the one rendering context of the
// program and the engine's objects from InitGL to ShutdownGL and runs the frame
// loop; its frame timer (kvl_timer) with the pacing of the one-millisecond tick
// (kvl_framepacer); and the output window (kvlSlaveframe, kvlGLSlaveCanvas),
// which borrows the rendering context while it draws.
//
// What the canvas needs of the application above it (the second start-up
// stage, the event record, the output window, the end-of-frame work and the
// clipboard commands of the main window, the log window) reaches it through
// kvl_glcanvas_shell, which the application installs before it makes the canvas.
//
// Threads: everything here runs on the main thread, except the wheel-end
// worker (kvl_wheel_end_watch, which only queues an event), the tick
// (tick_callback, on the tick thread of kvl_tick_thread; the first tick,
// kvl_timer::Notify, on the main thread) and the time inputs suggest_* (MIDI and OSC
// threads), which touch only the pacing state and the locked external time.
#include <GL/glew.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>
#include <wx/timer.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "canvas/kvl_engine_services.h"
#include "canvas/kvl_wheel_end_watch.h"
#include "utils/kvl_frame_events.h"

class kvl_widgetresolver;
class kvlGLCanvas;
class kvlSlaveframe;
class wxDialog;

// The application's side of the canvas. Every entry may be empty: the canvas
// then does what it does when the application has nothing to say (no second
// stage, no events pending, no output window, nothing at the end of a frame).
// Installed on the main thread before the canvas is made; read by the canvas
// on the main thread only.
struct kvl_glcanvas_shell {
    // The application's second start-up stage (it calls CheckExtensions and
    // InitGL); run once, by the first size event while the canvas is shown.
    std::function<void()> delayed_init;
    // Whether the toolkit has events waiting.
    std::function<bool()> events_pending;
    // Whether the two events dispatched last, the running one included, were
    // both frame events.
    std::function<bool()> frame_events_recorded_only;
    // The dialogs the editor has registered as open.
    std::function<std::vector<wxDialog*>()> registered_dialogs;
    // Brings the shown log window to the screen point and raises it.
    std::function<void(const wxPoint& where)> log_window_collect;
    // The main window's clipboard commands (Ctrl+V, Ctrl+X, Ctrl+C).
    std::function<void()> paste;
    std::function<void()> cut;
    std::function<void()> copy;
    // False while "Record in fixed frame times" is ticked.
    std::function<bool()> render_in_realtime;
    // Shows or hides the output window.
    std::function<void(bool show)> check_out_window;
    // The output window, or null.
    std::function<kvlSlaveframe*()> out_frame;
    // The log window's queued lines.
    std::function<void()> log_flush;
    // The main window's end-of-frame work (a scheduled show load).
    std::function<void()> frame_end;
    // The output window's pointer; null keeps the toolkit's.
    std::function<const wxCursor*()> out_cursor;
    // Registers the roots of the remote-control address space, right after
    // the resolver exists.
    std::function<void(kvl_widgetresolver&)> register_address_roots;
};
void kvl_glcanvas_install_shell(kvl_glcanvas_shell shell);
// The pointer event types both canvases take.
std::span<const wxEventTypeTag<wxMouseEvent>> kvl_canvas_pointer_events();
// Puts the empty shell back.
void kvl_glcanvas_clear_shell();
const kvl_glcanvas_shell& kvl_glcanvas_shell_hooks();

// The rendering flag that holds the tick back while a frame runs.
struct kvl_inside_rendering {
    static inline std::atomic<bool> inside_rendering{false};
};

// The pacing of the one-millisecond tick: when a frame is due, which frame time
// it gets, how an unhandled frame event holds the tick back and how an outside
// skew moves the schedule. The clock, the frame rate and the posting are
// given, so that the same pacing runs on the real clock in the frame timer and
// on a fake one in a test. tick() runs under the caller's tick lock; the frame
// side (frame_entered, scheduled_frame_time) and add_skew run on other threads
// and use atomics only.
class kvl_framepacer {
public:
    struct t_io {
        std::function<double()> clock;      // milliseconds
        std::function<int64_t()> framerate; // the configured frames per second
        std::function<void()> post;         // posts one frame event
        std::atomic<bool>* rendering = &kvl_inside_rendering::inside_rendering;
    };

    // Frames per second the pacing accepts; anything else is clamped into
    // this range with one warning per run.
    static constexpr int64_t min_framerate = 1;
    static constexpr int64_t max_framerate = 300;
    // A frame becomes due this long before its slot.
    static constexpr double early_window_ms = 10.0;
    // Ticks a posted frame event that is not handled holds the tick back.
    static constexpr int64_t wait_limit_ticks = 100;

    explicit kvl_framepacer(t_io io);
    kvl_framepacer(const kvl_framepacer&) = delete;
    kvl_framepacer& operator=(const kvl_framepacer&) = delete;

    // One tick: posts a frame event when one is due. Lets no exception out:
    // a fault is reported once per run ("S021: General severe fault in: ").
    void tick();

    // The frame side: the frame handler was entered for an event the tick
    // posted (true) or for live media (false). Only the tick's own events
    // count down, and never below 0.
    void frame_entered(bool posted_by_tick);
    int64_t pending_frame_events() const { return m_pending.load(); }
    // The frame time the last posted frame takes in real-time mode.
    double scheduled_frame_time() const { return m_scheduled.load(); }
    double last_slot() const { return m_last_slot; }
    // Moves every later slot by the skew (milliseconds); taken by the next tick.
    void add_skew(double ms);

    // Under the tick lock: the clock reading after which the next tick posts a
    // frame, when that lies no more than `within_ms` ahead and nothing else
    // holds the tick back; else nothing. A tick driver that waits until the
    // clock has passed it posts the frame on time instead of on its next tick;
    // what the tick decides stays the same.
    std::optional<double> next_due(double within_ms) const;
    // The pacing's clock (milliseconds); any thread.
    double clock() const { return m_io.clock(); }

    // The frame rate clamped into [min_framerate, max_framerate], with the
    // one warning per run for a value outside; P = 1000 / this.
    static int64_t clamp_framerate(int64_t configured);
    double frame_period_ms() const;

private:
    t_io m_io;
    std::atomic<int64_t> m_pending{0};
    int64_t m_wait_countdown = 0;
    bool m_first_tick = true;
    double m_last_slot = 0;
    double m_period_ms = 0; // as the last tick that got past the hold-back saw it
    std::atomic<double> m_scheduled{0};
    std::atomic<double> m_skew{0};
};

namespace kvl_framepacer_detail {
// Lets the next out-of-range frame rate warn again, as at the start of a run.
void forget_framerate_warning();
} // namespace kvl_framepacer_detail

// The frame timer: a toolkit timer that is never started as one; its Notify is
// the first tick, called by InitGL, and starts the tick thread, which then
// ticks every millisecond of the monotonic clock (tick_callback). The pacing
// state is the process's (one pacer per process); the timer adds the tick
// thread and the tick lock around it.
class kvl_timer : public wxTimer {
public:
    explicit kvl_timer(kvlGLCanvas* canvas);
    ~kvl_timer() override;
    kvl_timer(const kvl_timer&) = delete;
    kvl_timer& operator=(const kvl_timer&) = delete;

    // The tick: starts the tick thread when it is not running, then one
    // pacing step, all under the tick lock.
    void Notify() override;

    // The process's pacer, on the stream clock, posting to the canvas of the
    // running timer.
    static kvl_framepacer& pacer();
    // Ticks never overlap: the tick body, the tick thread's callback and the
    // timer's going all take this lock.
    static std::mutex& tick_lock();
    // The timer that the tick thread ticks, or null.
    static kvl_timer* running();
    // Detaches the running timer under the tick lock, then stops the tick
    // thread and waits for it, at once whatever the clocks do; afterwards no
    // tick runs until the next Notify.
    static void stop_ticking();
    // Whether the tick thread runs.
    static bool ticking();

private:
    friend void tick_callback();
    void tick_locked();
    kvlGLCanvas* m_canvas;
};

// The tick thread's step: returns at once while shutting down, else ticks the
// running frame timer under the tick lock.
void tick_callback();

class kvlGLCanvas : public wxGLCanvas {
public:
    kvlGLCanvas(wxWindow* parent, wxWindowID id, const wxGLAttributes& attrs);
    // Deletes none of the engine objects unless ShutdownGL has not run: then
    // it runs it first.
    ~kvlGLCanvas() override;
    kvlGLCanvas(const kvlGLCanvas&) = delete;
    kvlGLCanvas& operator=(const kvlGLCanvas&) = delete;

    // The pixel format of both canvases: RGBA8, double buffer, 24-bit depth.
    static wxGLAttributes pixel_format();

    wxGLContext* rendering_context() const { return m_context; }
    // Makes the rendering context current on this canvas.
    bool go_context();

    // ---- engine lifetime
    // What the GL driver lacks of the nine extensions the system uses, one
    // "Driver does not support OpenGL Extension <name>" line each; empty when
    // nothing is missing. The caller reports it and goes on.
    wxString CheckExtensions();
    // Makes the engine's objects in their order, starts the frame timer and
    // sets the GL defaults. Once per canvas. A throw passes to the caller with
    // everything that was made freed again, no frame timer and no frames.
    void InitGL();
    // Takes the engine down in its order, the rendering context current; the
    // tick thread is stopped first. Does nothing when InitGL did not
    // complete or ShutdownGL ran already.
    void ShutdownGL();
    // Reloads the effects with the rendering context current (menu "Reload Effects").
    void ReloadFx(wxCommandEvent& event);
    // Empties the three cache folders of the user's data folder (menu "Clear all caches").
    void ClearAllCaches(wxCommandEvent& event);
    // Whether InitGL completed and ShutdownGL has not run.
    bool engine_up() const { return m_services != nullptr; }
    kvl_timer* frame_timer() const { return m_timer; }

    // Viewport, projection (17 units wide, origin lower left) and scissor for
    // the canvas size in breite x hoehe; a hoehe of 0 becomes 1.
    void setupViewport();

    // The canvas size and the layout of the fixed top-level widgets for a
    // client area of w x h logical pixels at content scale s.
    struct t_layout {
        int64_t breite = 0;
        int64_t hoehe = 0;
        float height_units = 0; // H = 17 * hoehe / breite
        float strip_units = 0;  // b: 30 scaled pixels in canvas units
    };
    static t_layout layout_for(float scale, int w, int h);
    // The editor's vertical panel layout in the right half: the media
    // browser's place, the output renderer, the track manager and the layer
    // manager, top to bottom, over the editor's panel area. Each size event
    // hands it over again; nothing without an editor.
    static void hand_editor_its_panel_layout();

    // ---- frame loop
    // Runs one frame for a frame event (bound to wxEVT_KVL_UPDATEFRAME).
    void PrePaint(wxCommandEvent& event);
    // Runs one frame at once for a new live-media frame.
    void TriggerPrePaintEventByLiveMedia(wxCommandEvent& event);
    // False while runlock or shuttingdown is set, while breite is 0 and while
    // the engine is not up.
    bool should_do_update_cycle() const;
    // Takes the scheduled or the suggested frame time (see the time inputs).
    bool choose_runtime_or_remotesynced_time();
    void Flip();
    void update_vsync_for_all_contexts();

    // ---- time inputs (MIDI time code, master swap-time sync); any thread
    static constexpr int64_t external_time_frames = 250;
    void suggest_time_override(long t);
    void suggest_time_increase(long dt);
    void suggest_timeskew_to_match_master_swaptime(double skew);
    // The chosen frame time and the frames the external time still holds.
    double chosen_frame_time() const;
    int64_t time_override_frames() const;

    // ---- input: the ImGui panels, the widget tree and the exclusive receivers
    // Every pointer event of the canvas (also called with a made-up motion
    // after a popup menu closed).
    void OnMouse(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    // Uses nothing of the canvas: the output window passes its key releases here.
    void OnKeyUp(wxKeyEvent& event);
    void OnChar(wxKeyEvent& event);
    // A wheel burst ended (wxEVT_KVL_MOUSEWHEEL_END).
    void OnEndMousewheelScroll(wxCommandEvent& event);
    // Empties the registry's pointer, focus, copy-source and under-pointer handles.
    void OnMouseCaptureLost(wxMouseCaptureLostEvent& event);
    // One ImGui wheel step per turned event; arms the burst's end.
    void handle_mousewheel(wxMouseEvent& event);
    // False while starting up or shutting down and while ImGui wants the keyboard.
    static bool should_forward_keyboard_input();
    // Alt with the underlined letter of a menu title of the window the event
    // came from, or F10 alone, while that window shows its menu bar: keys the
    // toolkit opens a menu with, left to it and not forwarded.
    static bool key_opens_menu(const wxKeyEvent& event);
    // Whether ImGui gets the pointer in the coming frame.
    bool check_imgui_mousehandling();
    // The dialogs the editor registered, then the modal dialog holding the focus.
    static std::vector<wxDialog*> get_open_wxdialogs();
    // While Ctrl and Shift are held: the open dialogs (or else the log window)
    // go to the pointer, each further one 10 pixels lower right.
    void collect_open_wxdialogs();
    static constexpr int dialog_cascade_px = 10;
    // The wheel burst's watch (null until the first wheel step).
    const kvl_wheel_end_watch* wheel_end_watch() const { return m_wheel_watch.get(); }

private:
    // Loads the GL entry points once a context is current (GLEW).
    static void init_gl_entry_points();
    void OnSize(wxSizeEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent&) {}
    void run_frame(const wxCommandEvent& event);
    void frame_steps(); // the guarded drawing and end-of-frame steps
    void stop_timer();
    static void forward_key(const wxKeyEvent& event, int32_t kind);
    void release_capture();

    wxGLContext* m_context = nullptr;
    bool m_imgui_up = false;
    // External time: frames it still holds and the frame time it gives,
    // changed together under the lock.
    mutable std::mutex m_time_lock;
    int64_t m_time_override_frames = 0;
    double m_chosen_frame_time = 0;
    kvl_timer* m_timer = nullptr;
    std::unique_ptr<kvl_engine_services> m_services;
    // Set while a frame runs on the main thread: a frame handler entered from
    // an event loop inside it returns at once.
    bool m_in_frame = false;
    // Timer frames whose clock falls before this are dropped after a live frame.
    double m_live_holdoff = 0;
    // After a double click the release that follows and drags with a button
    // held wait for the next press.
    bool m_after_double_click = false;
    // The last wheel event, handed to the end-of-burst handler.
    wxMouseEvent m_last_wheel_event;
    std::unique_ptr<kvl_wheel_end_watch> m_wheel_watch;
};

// The output window the audience sees: a frame holding one canvas that shows
// the output renderer's corrected result stretched over the whole window. The
// application makes, places, shows and hides it; the operator cannot close it
// (a close request only brings up a notice); the exit command destroys it
// directly. Main thread only.
class kvlGLSlaveCanvas;
class kvlSlaveframe : public wxFrame {
public:
    // The notice a close request shows, and its style (a notice with the
    // information icon, kept on top).
    static constexpr const char* close_notice =
        "Error: Close this window via Settings->Windows - Misc->Open Output Window";
    static constexpr long close_notice_style = wxOK | wxICON_INFORMATION | wxSTAY_ON_TOP;

    kvlSlaveframe(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                  const wxSize& size, long style);
    kvlSlaveframe(const kvlSlaveframe&) = delete;
    kvlSlaveframe& operator=(const kvlSlaveframe&) = delete;
    // Gives the focus to the canvas when there is one.
    void SetFocus() override;

    kvlGLSlaveCanvas* m_canvas = nullptr;

    // Shows the close notice and leaves the window open (neither vetoed nor
    // passed on).
    void OnCloseWindow(wxCloseEvent& event);

private:
    void OnEraseBackground(wxEraseEvent&) {}
    void OnKeyDown(wxKeyEvent& event);
    void OnKeyUp(wxKeyEvent& event);
};

// The output window's canvas. It draws with a context of its own that shares
// the main rendering context's objects (the result texture among them): a
// context moved between two windows has the driver make both windows'
// buffers anew at every move, megabytes a frame that the heap keeps once
// other allocations settle between them. Where that context cannot be made
// it borrows the main one. After each draw and size change the main context
// is current on the main canvas again, so the next GL call of the main thread
// draws there. Key presses and releases go to the main canvas's key handling;
// characters go nowhere. Main thread only.
class kvlGLSlaveCanvas : public wxGLCanvas {
public:
    // The smallest client side the window is set back to.
    static constexpr int min_side = 2;

    kvlGLSlaveCanvas(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                     const wxString& name);
    kvlGLSlaveCanvas(const kvlGLSlaveCanvas&) = delete;
    kvlGLSlaveCanvas& operator=(const kvlGLSlaveCanvas&) = delete;

    // Makes this canvas's own context, sharing the objects of the main
    // canvas's rendering context; null for both lets go of them (and deletes
    // the own context).
    void share_context(wxGLContext* context, kvlGLCanvas* maincanvas);
    // Draws the corrected result over the whole canvas (the window's shape
    // decides the aspect) and swaps this canvas's buffers; the main context's
    // viewport, matrices and depth test are as before afterwards.
    void DrawAndFlip();
    // Makes this canvas's context current on it (true), or the main rendering
    // context on the main canvas.
    void go_context(bool on_output);

    // Passes a key press to the main canvas's key-down handling.
    void OnKeyDown(wxKeyEvent& event);
    void OnKeyUp(wxKeyEvent& event);
    // Entering sets the output-window cursor and leaving the default one,
    // while /windows/out/ hideorusetinyoutwincursor is on; every other pointer
    // event is swallowed.
    void OnMouse(wxMouseEvent& event);
    // Keeps the client area at least min_side square and, until the first
    // frame has been drawn, shows a cleared window.
    void OnSize(wxSizeEvent& event);

private:
    void OnPaint(wxPaintEvent& event);
    void OnIdle(wxIdleEvent&) {}
    // The draw with the own context: plain GL on a state set once, for the
    // state shadows describe the main context only.
    void draw_with_own_context();
    // The draw with the borrowed main context, through the shadows.
    void draw_with_main_context();

    wxGLContext* m_context = nullptr;
    kvlGLCanvas* m_maincanvas = nullptr;
    std::unique_ptr<wxGLContext> m_own_context;
    bool m_own_state_set = false;
};
