#include "app/kvl_app.h"

#include "app/kvl_frame.h"
#include "app/kvl_glcanvas.h"
#include "app/kvl_slaveframe.h"

#include <wx/fs_arc.h>
#include <wx/fs_inet.h>
#include <wx/filesys.h>
#include <wx/image.h>

#include <csignal>

namespace {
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

    wxInitAllImageHandlers();
    wxFileSystem::AddHandler(new wxArchiveFSHandler);
    wxFileSystem::AddHandler(new wxInternetFSHandler);

    SetAppDisplayName(getAppTitle());
    create_main_frame();
    create_windows();
    if (!set_window_cursors())
        return false;

    m_mainframe->Show(true);
    m_mainframe->check_window_position();
    m_mainframe->SetFocus();

    check_kiosk_mode();
    setup_outputwindow_sizes();
    m_splash = nullptr;
    return true;
}

int kvlApp::OnExit()
{
    while (Pending()) {
        Dispatch();
        wxMilliSleep(1);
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
    const bool removedecoration = false;
    m_outframe = new kvlSlaveframe(nullptr, wxID_ANY, _("Korvalith Output Window"), wxPoint(0, 0),
                                   wxSize(10, 10), removedecoration ? wxBORDER_NONE : wxDEFAULT_FRAME_STYLE);
    m_outframe->m_canvas =
        new kvlGLSlaveCanvas(m_outframe, wxID_ANY, wxPoint(0, 0), wxSize(10, 10), "slaveCanvas");
    m_outframe->m_canvas->share_context(m_mainframe->m_canvas->rendering_context(), m_mainframe->m_canvas);
}

bool kvlApp::set_window_cursors()
{
    const bool tiny_cursor = true;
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
    m_outframe->Move(50, 50);
    m_outframe->SetClientSize(640, 360);
    checkOutWindow(true);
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
