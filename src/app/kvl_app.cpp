#include "app/kvl_app.h"

#include "app/kvl_canvas_hooks.h"
#include "app/kvl_frame.h"
#include "app/kvl_layer_hooks.h"
#include "app/kvl_show_hooks.h"
#include "app/kvl_toolkit_hooks.h"
#include "ui/wx/kvl_glcanvas/kvl_glcanvas.h"

#include "utils/kvl_config.h"
#include "utils/kvl_crashhandler.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_log.h"

#include <wx/filesys.h>
#include <wx/fs_arc.h>
#include <wx/fs_inet.h>
#include <wx/image.h>

#include <csignal>

namespace {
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
    // Runs from the event loop (the toolkit defers it there), so closing is safe.
    if (wxGetApp().m_mainframe)
        wxGetApp().m_mainframe->DoExit();
    else
        wxGetApp().ExitMainLoop();
}

bool kvlApp::OnInit()
{
    SetSignalHandler(SIGTERM, &kvlApp::on_terminate_signal);
    SetSignalHandler(SIGINT, &kvlApp::on_terminate_signal);
    // Before the first widget: the widget library reaches the dialogs, the
    // message box, routes, OSC replies and hover help through these; layers
    // reach the editor, the preload places and the media cache through theirs.
    kvl_install_toolkit_hooks();
    kvl_install_layer_hooks();
    // Tracks reach the editor and the OSC server through these.
    kvl_install_show_hooks();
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
    protocol("set exception handler");
    set_exception_handlers();
    protocol("set locale");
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
    protocol("create log window");
    protocol("load icon");
    protocol("create main gl");
    protocol("create second frame");
    protocol("create second gl canvas");
    create_windows();
    protocol("set cursor");
    if (!set_window_cursors())
        return false;

    m_mainframe->Show(true);
    m_mainframe->check_window_position();
    m_mainframe->SetFocus();

    protocol("set up kiosk mode");
    check_kiosk_mode();
    protocol("check monitor framerate");
    protocol("set up out win size");
    setup_outputwindow_sizes();
    protocol("clear splash");
    m_splash = nullptr;
    set_exception_handlers();
    protocol("return true");
    return true;
}

int kvlApp::OnExit()
{
    while (Pending()) {
        Dispatch();
        wxMilliSleep(1);
    }
    kvl_clear_canvas_hooks();
    kvl_clear_show_hooks();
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
    (void)event;
    m_eventrecord.push_back(false);
    if (m_eventrecord.size() > 2)
        m_eventrecord.pop_front();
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
    for (bool b : m_eventrecord)
        if (!b)
            return false;
    return true;
}

wxString kvlApp::getAppTitle() const
{
    wxString title = "Korvalith Arbelline 6.0.10 ";
    title << " " << m_lastopenedfilename;
    return title;
}

void kvlApp::create_main_frame()
{
    wxPoint pos(0, 0);
    wxSize size(0, 0);
    kvlFrame::check_window_position(pos, size);
    size.SetWidth(size.GetWidth() - 1);
    m_mainframe = new kvlFrame(nullptr, getAppTitle(), pos, size);
    m_mainframe->SetMinClientSize(wxSize(1280, 800));
}

void kvlApp::create_windows()
{
    m_mainframe->m_canvas = new kvlGLCanvas(m_mainframe, wxID_ANY, kvlGLCanvas::pixel_format());
    kvl_desktop_set_main_window(m_mainframe, m_mainframe->m_canvas);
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
    auto* buf = static_cast<unsigned char*>(calloc(32 * 32 * 3, 1));
    if (!buf)
        return false;
    wxImage img(32, 32, buf); // takes the buffer over
    if (tiny_cursor) {
        img.SetRGB(0, 0, 255, 255, 255);
        img.SetRGB(0, 1, 10, 10, 10);
    }
    img.SetMaskColour(0, 0, 0);
    img.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, 0);
    img.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, 0);
    m_outcursor = wxCursor(img);
    m_outframe->SetCursor(m_outcursor);
    return true;
}

void kvlApp::check_kiosk_mode() {}

void kvlApp::setup_outputwindow_sizes()
{
    kvl_singleton_ref<kvl_config> conf;
    m_outframe->Move(int(conf->getLong("/windows/out/", "posX", 50)),
                     int(conf->getLong("/windows/out/", "posY", 50)));
    m_outframe->SetClientSize(int(conf->getLong("/windows/out/", "sizeX", 640)),
                              int(conf->getLong("/windows/out/", "sizeY", 360)));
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
    g_outwindow_shown_once = true;
}

void kvlApp::delayed_linux_init()
{
    if (g_delayed_init_started)
        return;
    g_delayed_init_started = true;
    setup_opengl_and_widgets();
}

bool kvlApp::setup_opengl_and_widgets()
{
    kvlGLCanvas* canvas = m_mainframe->m_canvas;
    m_mainframe->SetEvtHandlerEnabled(false);
    canvas->SetEvtHandlerEnabled(false);
    m_mainframe->Show(true);
    try {
        if (!canvas->go_context())
            return false;
        canvas->InitGL();
    } catch (...) {
        return false;
    }
    m_mainframe->SetEvtHandlerEnabled(true);
    canvas->SetEvtHandlerEnabled(true);
    return true;
}
