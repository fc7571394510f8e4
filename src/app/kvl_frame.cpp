#include "app/kvl_frame.h"

#include "app/kvl_app.h"
#include "ui/wx/kvl_glcanvas/kvl_glcanvas.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_frameclock.h"

kvlFrame::kvlFrame(wxWindow* parent, const wxString& title, const wxPoint& pos, const wxSize& size,
                   long style)
    : wxFrame(parent, wxID_ANY, title, pos, size, style)
{
    Bind(wxEVT_CLOSE_WINDOW, &kvlFrame::OnCloseWindow, this);
}

kvlFrame::~kvlFrame()
{
    // A terminate signal after this ends the event loop instead of reaching a gone window.
    if (wxTheApp && wxGetApp().m_mainframe == this)
        wxGetApp().m_mainframe = nullptr;
}

void kvlFrame::SetFocus()
{
    if (m_canvas)
        m_canvas->SetFocus();
}

void kvlFrame::check_window_position(wxPoint& pos, wxSize& size)
{
    kvl_singleton_ref<kvl_config> conf;
    if (conf->getBool("/windows/main/", "rememberorspecify", true)) {
        pos = wxPoint(int(conf->getLong("/windows/main/", "posX", 100)),
                      int(conf->getLong("/windows/main/", "posY", 100)));
        size = wxSize(int(conf->getLong("/windows/main/", "sizeX", 1024)),
                      int(conf->getLong("/windows/main/", "sizeY", 650)));
    } else {
        pos = wxPoint(int(conf->getLong("/windows/main/", "lastposX", 100)),
                      int(conf->getLong("/windows/main/", "lastposY", 100)));
        size = wxSize(int(conf->getLong("/windows/main/", "lastsizeX", 1024)),
                      int(conf->getLong("/windows/main/", "lastsizeY", 650)));
    }
}

void kvlFrame::check_window_position()
{
    wxPoint pos;
    wxSize size;
    check_window_position(pos, size);
    SetSize(pos.x, pos.y, size.x, size.y);
}

void kvlFrame::OnCloseWindow(wxCloseEvent&)
{
    DoExit();
}

void kvlFrame::DoExit()
{
    if (m_exiting)
        return;
    m_exiting = true;
    kvlApp& app = wxGetApp();
    if (!IsIconized()) {
        // The window's place for the next start.
        kvl_singleton_ref<kvl_config> conf;
        const wxPoint pos = GetPosition();
        const wxSize size = GetSize();
        conf->setLong("/windows/main/", "lastposX", pos.x);
        conf->setLong("/windows/main/", "lastposY", pos.y);
        conf->setLong("/windows/main/", "lastsizeX", size.x);
        conf->setLong("/windows/main/", "lastsizeY", size.y);
    }
    if (!m_canvas)
        return;
    // From here the frame tick does nothing.
    kvl_frameclock::shuttingdown = 1;
    SetDropTarget(nullptr);
    m_canvas->SetDropTarget(nullptr);
    if (kvlSlaveframe* out = app.m_outframe) {
        // Its canvas stops borrowing the context that goes with the main canvas.
        if (out->m_canvas)
            out->m_canvas->share_context(nullptr, nullptr);
        out->Enable(false);
        out->Hide();
        out->Destroy();
        app.m_outframe = nullptr;
    }
    Iconize(true);
    app.before_shutdown_gl();
    m_canvas->ShutdownGL();
    kvl_desktop_set_main_window(nullptr, nullptr);
    kvlGLCanvas* canvas = m_canvas;
    m_canvas = nullptr;
    delete canvas;
    Destroy();
}
