#include "app/kvl_app.h"

#include "app/kvl_app_queries.h"
#include "app/kvl_audio_hooks.h"
#include "app/kvl_browser_hooks.h"
#include "app/kvl_canvas_hooks.h"
#include "app/kvl_droptarget.h"
#include "app/kvl_event_record.h"
#include "app/kvl_frame.h"
#include "app/kvl_io_hooks.h"
#include "app/kvl_layer_hooks.h"
#include "app/kvl_logwindow.h"
#include "app/kvl_media_hooks.h"
#include "app/kvl_menubar.h"
#include "app/kvl_modal_windows.h"
#include "app/kvl_ndi_hooks.h"
#include "app/kvl_osc_hooks.h"
#include "app/kvl_outcursor.h"
#include "app/kvl_playlist_hooks.h"
#include "app/kvl_preload_hooks.h"
#include "app/kvl_render_hooks.h"
#include "app/kvl_second_stage.h"
#include "app/kvl_set_hooks.h"
#include "app/kvl_show_frame_services.h"
#include "app/kvl_show_hooks.h"
#include "app/kvl_show_loading.h"
#include "app/kvl_toolkit_hooks.h"
#include "canvas/kvl_glcanvas.h"

#include "io/kvl_iobase.h"
#include "io/kvl_iotimer.h"
#include "media/kvl_globalmediacache.h"
#include "utils/kvl_config.h"
#include "utils/kvl_crashhandler.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_log.h"
#include "utils/kvl_rendersize.h"
#include "utils/kvl_window_defaults.h"
#include "widgets/kvl_widget.h"

#include <wx/dialog.h>
#include <wx/filesys.h>
#include <wx/fs_arc.h>
#include <wx/fs_inet.h>
#include <wx/image.h>
#include <wx/splash.h>

#include <csignal>
#include <stdexcept>

namespace {

constexpr int min_main_client_w = 1280, min_main_client_h = 800;
// Where the missing-extensions line sends the operator.
const wxString support_forum_address = "https://korvalith.org/forum";

bool g_protocol = false;

// With /stability/ show_message_during_startup each start-up step is named in a
// blocking box first, so a hang leaves its step's name as the last box shown.
void protocol(const char* step)
{
    if (g_protocol)
        wxSafeShowMessage("Init protocol", step);
}

// Whether the output window has been shown once in this run.
bool g_outwindow_shown_once = false;
// Set once the delayed initialisation has started.
bool g_delayed_init_started = false;

} // namespace

kvlApp::kvlApp() = default;
kvlApp::~kvlApp() = default;

void kvlApp::on_terminate_signal(int)
{
    // A modal window (a notice, a question, a file dialog, a wizard inside a
    // form) runs its own loop, which the shut-down would not end, and its
    // caller's form stands on the stack: they are closed innermost first, and
    // the shut-down runs from the event loop once the last has returned. A stop
    // from outside asks no password and no question.
    wxGetApp().m_modal_windows->stop_all([] {
        kvlApp& app = wxGetApp();
        // A box during the start (the log's, before the windows exist): the
        // start goes on to its end, and the shut-down follows from the main loop.
        if (!app.m_started)
            app.m_stop_when_started = true;
        else
            app.shut_down_now();
    });
}

void kvlApp::shut_down_now()
{
    if (m_mainframe)
        m_mainframe->shut_down();
    else
        ExitMainLoop();
}

bool kvlApp::output_window_size(int* width, int* height)
{
    return kvl_app_queries::shown_output_size(wxGetApp().m_outframe, width, height);
}

bool kvlApp::output_window_position(int* x, int* y)
{
    const wxTopLevelWindow* out = wxGetApp().m_outframe;
    if (!out)
        return false;
    out->GetPosition(x, y);
    return true;
}

bool kvlApp::OnInit()
{
    // Before any window can come up.
    m_modal_windows = std::make_unique<kvl_modal_windows>();
    SetSignalHandler(SIGTERM, &kvlApp::on_terminate_signal);
    SetSignalHandler(SIGINT, &kvlApp::on_terminate_signal);
    // Before the first widget: the widget library reaches the dialogs, the
    // message box, routes, OSC replies and hover help through these; layers
    // reach the editor, the preload places and the media cache through theirs.
    kvl_install_toolkit_hooks();
    kvl_install_layer_hooks();
    // Before the first cue list: the kinds of playlist cells.
    kvl_install_playlist_hooks();
    // The input mapping asks the editor for kiosk mode and receivers' previews.
    kvl_install_io_hooks();
    // Tracks reach the editor and the OSC server through these.
    kvl_install_show_hooks();
    // The media browser's window slot, show opening and the CITP server's reads.
    kvl_install_browser_hooks();
    // The main window's menu commands reach the show documents through these.
    kvl_install_show_frame_services();
    // The set asks its questions and marks the show changed through these.
    kvl_install_set_hooks();
    // The preload bank's dialogs and load progress window.
    kvl_install_preload_hooks();
    // The OSC server reaches the log, the main window, the canvas and the tracks.
    kvl_install_osc_hooks();
    // The renderer makes its NDI senders when the engine starts.
    kvl_install_ndi_hooks();
    // Movie decoders reach the clips' clocks and the audio manager through these.
    kvl_install_media_hooks();
    // The bottom-left panel's info line names the time-sync master through this.
    kvl_install_audio_hooks();
    // The renderer runs the keystone pass through the editor.
    kvl_install_render_hooks();
    kvl_output_window_size_hook = &kvlApp::output_window_size;
    kvl_output_window_position_hook = &kvlApp::output_window_position;
    // Before the canvas: its first size event runs the second stage through these.
    kvl_install_canvas_hooks();

    // Held for the whole run: a store whose last reference goes is dropped
    // unsaved, and the resets below must reach the file at shut-down.
    m_conf_hold = Singleton<kvl_config>::request();
    kvl_singleton_ref<kvl_config> conf;
    g_protocol = conf->getBool("/stability/", "show_message_during_startup", false);

    protocol("remove error counts");
    conf->setLong("/stability/", "lasterrcount", 0);
    conf->setLong("/stability/", "allerrcount", 0);
    conf->setString("/stability/", "lasterror", "noerror");

    protocol("ensure single instance");
    protocol("set process priority");
    protocol("set screen saver");
    enable_screensaver(false);
    protocol("set exception handler");
    set_exception_handlers();
    protocol("set locale");
    set_locale();
    protocol("splash");
    m_splash = check_splash();
    protocol("add handlers to wxfs");
    wxInitAllImageHandlers();
    wxFileSystem::AddHandler(new wxArchiveFSHandler);
    wxFileSystem::AddHandler(new wxInternetFSHandler);
    protocol("set up keyboard");

    SetAppDisplayName(getAppTitle());
    protocol("create main frame");
    create_main_frame();
    protocol("set menu, accelerators, droptarget");
    create_menubar();
    protocol("create log window");
    create_logwindow();
    protocol("load icon");
    protocol("create main gl");
    protocol("create second frame");
    protocol("create second gl canvas");
    create_windows();
    protocol("set cursor");
    if (!set_window_cursors()) {
        // The toolkit ends without its event loop and without OnExit.
        m_conf_hold = nullptr;
        Singleton<kvl_config>::release();
        return false;
    }

    m_mainframe->Show(true);
    m_mainframe->check_window_position();
    m_mainframe->SetFocus();

    protocol("set up kiosk mode");
    check_kiosk_mode();
    protocol("check monitor framerate");
    check_monitor_framerate();
    protocol("set up out win size");
    setup_outputwindow_sizes();
    protocol("clear splash");
    m_splash = nullptr;
    set_exception_handlers();
    m_started = true;
    if (m_stop_when_started)
        CallAfter([this] { shut_down_now(); });
    protocol("return true");
    return true;
}

int kvlApp::OnExit()
{
    while (Pending()) {
        Dispatch();
        wxMilliSleep(1);
    }
    // Gives back the lock's setting from before the run; nothing when the
    // start did not change it.
    enable_screensaver(true);
    clear_locale();
    kvl_output_window_size_hook = nullptr;
    kvl_output_window_position_hook = nullptr;
    kvlFrame::shell = {};
    kvl_show_loading_documents().config_check = nullptr;
    kvl_clear_canvas_hooks();
    kvl_clear_render_hooks();
    kvl_clear_ndi_hooks();
    kvl_clear_audio_hooks();
    kvl_clear_media_hooks();
    kvl_clear_osc_hooks();
    kvl_clear_set_hooks();
    kvl_clear_preload_hooks();
    kvl_clear_show_frame_services();
    kvl_clear_browser_hooks();
    kvl_clear_show_hooks();
    kvl_clear_io_hooks();
    kvl_clear_playlist_hooks();
    kvl_clear_layer_hooks();
    kvl_clear_toolkit_hooks();
    if (m_conf_hold) {
        m_conf_hold = nullptr;
        Singleton<kvl_config>::release();
    }
    return 0;
}

int kvlApp::FilterEvent(wxEvent& event)
{
    kvl_record_event(m_eventrecord, event);
    return -1;
}

void kvlApp::HandleEvent(wxEvtHandler* handler, wxEventFunction func, wxEvent& event) const
{
    // An exception leaving a handler ends that handler's work, never the program.
    try {
        wxApp::HandleEvent(handler, func, event);
    } catch (...) {
    }
}

bool kvlApp::kvl_updateframes_events_recorded_only() const
{
    return kvl_record_has_frame_updates_only(m_eventrecord);
}

// ---- queries

bool kvlApp::renderinRealtime() const
{
    return kvl_app_queries::render_in_realtime(m_capturemenu);
}

bool kvlApp::renderBeforeKeystone() const
{
    return kvl_app_queries::render_before_keystone(m_capturemenu);
}

void kvlApp::getOutWinSize(int* width, int* height) const
{
    kvl_get_out_win_size(width, height);
}

void kvlApp::getRenderSize(int* width, int* height) const
{
    kvl_get_render_size(width, height);
}

void kvlApp::getResultSize(int* width, int* height) const
{
    kvl_get_result_size(width, height);
}

void kvlApp::getRenderSizeTexCoordinates(wxRealPoint& extent) const
{
    kvl_get_render_size_texcoordinates(extent);
}

wxRealPoint kvlApp::getResultSizeTexCoordinates() const
{
    wxRealPoint extent;
    kvl_get_render_size_texcoordinates(extent);
    return extent;
}

wxString kvlApp::getAppTitle() const
{
    return kvl_app_queries::app_title(m_lastopenedfilename);
}

void kvlApp::setSaved(unsigned char saved)
{
    kvl_app_queries::set_saved_title(m_mainframe, m_lastopenedfilename, saved != 0);
}

void kvlApp::setLastOpenedFilename(const wxString& path)
{
    m_lastopenedfilename = path;
    if (m_mainframe)
        m_mainframe->SetTitle(getAppTitle());
}

// ---- log window

void kvlApp::log(const wxString& text)
{
    if (m_logwindow)
        m_logwindow->log(text);
}

void kvlApp::log_flush()
{
    if (m_logwindow)
        m_logwindow->flush();
}

void kvlApp::log_window_open()
{
    if (m_logwindow)
        m_logwindow->Show(true);
}

void kvlApp::log_window_collect(const wxPoint& where)
{
    wxFrame* frame = m_logwindow ? m_logwindow->GetFrame() : nullptr;
    if (!frame || !frame->IsShown())
        return;
    frame->Move(where);
    frame->Raise();
}

// ---- first stage

void kvlApp::create_main_frame()
{
    wxPoint pos(0, 0);
    wxSize size(0, 0);
    kvlFrame::check_window_position(pos, size);
    size.SetWidth(size.GetWidth() - 1);
    kvlFrame::shell.close_output_window = [this] {
        kvlSlaveframe* out = m_outframe;
        if (!out)
            return;
        // Its canvas stops borrowing the context that goes with the main canvas.
        if (out->m_canvas)
            out->m_canvas->share_context(nullptr, nullptr);
        out->Enable(false);
        out->Hide();
        out->Destroy();
        m_outframe = nullptr;
    };
    kvlFrame::shell.before_shutdown_gl = [this] { before_shutdown_gl(); };
    kvlFrame::shell.open_log_window = [this] { log_window_open(); };
    // A terminate signal after this ends the event loop instead of reaching a gone window.
    kvlFrame::shell.frame_gone = [this](kvlFrame* frame) {
        if (m_mainframe != frame)
            return;
        m_mainframe = nullptr;
        // The menus went with the frame.
        m_capturemenu = nullptr;
    };
    m_mainframe = new kvlFrame(nullptr, getAppTitle(), pos, size);
    m_mainframe->SetMinClientSize(wxSize(min_main_client_w, min_main_client_h));
    kvl_show_loading_documents().config_check = [this] {
        if (m_mainframe)
            m_mainframe->check_current_vs_project_config();
    };
}

void kvlApp::create_menubar()
{
    m_capturemenu = kvl_build_menubar(*m_mainframe, m_mainframe->m_filehistory);
}

void kvlApp::create_logwindow()
{
    // The records the log window passes on go nowhere else: every system line
    // reaches standard error by itself, and the toolkit's stock target would
    // show errors in modal boxes that stop the show.
    delete wxLog::SetActiveTarget(nullptr);
    wxLog::DontCreateOnDemand();
    m_logwindow = new kvl_logwindow(m_mainframe, _("KVL Log Window").wc_str(), false, true);
    wxLog::SetLogLevel(wxLOG_Status);
}

void kvlApp::create_windows()
{
    m_mainframe->m_canvas = new kvlGLCanvas(m_mainframe, wxID_ANY, kvlGLCanvas::pixel_format());
    kvl_desktop_set_main_window(m_mainframe, m_mainframe->m_canvas);

    kvl_droptarget::destinations drops;
    drops.open_show = [](const wxString& path) {
        if (kvlFrame* frame = wxGetApp().m_mainframe)
            frame->load_file_internal(path);
    };
    drops.open_media = [](const wxArrayString& paths, const wxPoint& point) {
        if (kvl_widget::mc)
            kvl_widget::mc->openMediafiles(paths, point);
    };
    m_mainframe->SetDropTarget(new kvl_droptarget(drops));
    m_mainframe->m_canvas->SetDropTarget(new kvl_droptarget(drops));

    const bool removedecoration =
        kvl_singleton_ref<kvl_config>()->getBool("/windows/out/", "removedecoration", false);
    m_outframe = new kvlSlaveframe(nullptr, wxID_ANY, _("Korvalith Output Window"), wxPoint(0, 0),
                                   wxSize(10, 10), removedecoration ? wxBORDER_NONE : wxDEFAULT_FRAME_STYLE);
    m_outframe->m_canvas =
        new kvlGLSlaveCanvas(m_outframe, wxID_ANY, wxPoint(0, 0), wxSize(10, 10), "slaveCanvas");
    m_outframe->m_canvas->share_context(m_mainframe->m_canvas->rendering_context(), m_mainframe->m_canvas);
}

bool kvlApp::set_window_cursors()
{
    const bool tiny_cursor =
        kvl_singleton_ref<kvl_config>()->getBool("/windows/out/", "hideorusetinyoutwincursor", true);
    wxImage img;
    if (!kvl_output_cursor_image(tiny_cursor, img))
        return false;
    m_outcursor = wxCursor(img);
    m_outframe->SetCursor(m_outcursor);
    return true;
}

void kvlApp::check_kiosk_mode()
{
    kvl_singleton_ref<kvl_config> conf;
    if (!conf->getBool("/windows/misc/", "kiosk_mode", false))
        return;
    move_mouse(wxPoint(int(conf->getLong("/windows/main/", "posX", kvl_window_defaults::main_pos_x)),
                       int(conf->getLong("/windows/main/", "posY", kvl_window_defaults::main_pos_y))));
    enable_screensaver(false);
    m_outframe->SetFocus();
}

void kvlApp::setup_outputwindow_sizes()
{
    kvl_singleton_ref<kvl_config> conf;
    m_outframe->Move(int(conf->getLong("/windows/out/", "posX", kvl_window_defaults::out_pos_x)),
                     int(conf->getLong("/windows/out/", "posY", kvl_window_defaults::out_pos_y)));
    m_outframe->SetClientSize(int(conf->getLong("/windows/out/", "sizeX", kvl_window_defaults::out_width)),
                              int(conf->getLong("/windows/out/", "sizeY", kvl_window_defaults::out_height)));
    // Until the frame loop shows and hides it every frame, the window is
    // shown as configured here once.
    checkOutWindow(conf->getBool("/windows/out/", "showoutwin", true));
}

void kvlApp::checkOutWindow(bool show)
{
    if (!m_outframe)
        return;
    if (!show) {
        m_outframe->Hide();
        return;
    }
    if (!m_outframe->IsShown())
        m_outframe->Show(true);
    // A context made current on a window not yet shown keeps the driver's
    // swap interval: renew them all once the output is up.
    if (!g_outwindow_shown_once && m_mainframe && m_mainframe->m_canvas)
        m_mainframe->m_canvas->update_vsync_for_all_contexts();
    g_outwindow_shown_once = true;
}

// ---- second stage

void kvlApp::delayed_linux_init()
{
    if (g_delayed_init_started)
        return;
    g_delayed_init_started = true;

    kvl_second_stage_steps steps;
    steps.enable_events = [this](bool on) {
        m_mainframe->SetEvtHandlerEnabled(on);
        m_mainframe->m_canvas->SetEvtHandlerEnabled(on);
    };
    steps.start_engine = [this] { setup_opengl_and_widgets(); };
    steps.open_start_show = [this] { m_mainframe->load_file_internal(m_startfile); };
    steps.run_start_command = [] {
        // Read (and so stored with its default) every start.
        kvl_iobase::simulate_event(
            kvl_singleton_ref<kvl_config>()->getString("/windows/misc/", "default_start_io_command", ""));
    };
    steps.fire_system_start = [] { kvl_iotimer::trigger_system_start(); };
    // The canvas clears startingup once this returns.
    kvl_run_second_stage(steps);
}

void kvlApp::setup_opengl_and_widgets()
{
    kvlGLCanvas* canvas = m_mainframe->m_canvas;
    m_mainframe->Show(true);
    if (m_splash)
        m_splash->SetFocus();
    if (!canvas->go_context())
        throw std::runtime_error("the main canvas has no GL context");
    const wxString missing = canvas->CheckExtensions();
    if (!missing.empty())
        KVL_INFO("\n\nThere are OpenGL extensions missing on your system\n" + missing + "Get support at " +
                 support_forum_address + "\n");
    canvas->InitGL();
}
