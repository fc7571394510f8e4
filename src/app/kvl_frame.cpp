#include "app/kvl_frame.h"

#include <wx/dirdlg.h>
#include <wx/filename.h>
#include <wx/intl.h>

#include "app/kvl_app.h"
#include "render/kvl_render.h"
#include "ui/wx/kvl_glcanvas/kvl_glcanvas.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_log.h"
#include "widgets/kvl_widget.h"

kvlFrame::kvlFrame(wxWindow* parent, const wxString& title, const wxPoint& pos, const wxSize& size,
                   long style)
    : wxFrame(parent, wxID_ANY, title, pos, size, style)
{
    Bind(wxEVT_CLOSE_WINDOW, &kvlFrame::OnCloseWindow, this);
}

kvlFrame::~kvlFrame()
{
    // A terminate signal after this ends the event loop instead of reaching a gone window.
    // Asked of the application only when it is ours: a frame can live in
    // another program's application (the end-to-end tests).
    if (auto* app = dynamic_cast<kvlApp*>(wxTheApp); app && app->m_mainframe == this)
        app->m_mainframe = nullptr;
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

void kvlFrame::OnMakeScreenShot(wxCommandEvent&)
{
    kvl_render* render = kvl_widget::rm;
    if (!render)
        return;
    if (render->screenshot_dir.empty()) {
        wxString start;
        {
            kvl_singleton_ref<kvl_config> conf;
            start = conf->getString("/render/", "screenshot_directory", "");
        }
        wxString chosen;
        if (choose_screenshot_folder) {
            chosen = choose_screenshot_folder(this, start);
        } else {
            wxDirDialog dialog(this, _("Select directory for screenshot"), start);
            if (dialog.ShowModal() == wxID_OK)
                chosen = dialog.GetPath();
        }
        if (!chosen.empty()) {
            render->screenshot_dir = chosen + wxFileName::GetPathSeparator();
            kvl_singleton_ref<kvl_config> conf;
            conf->setString("/render/", "screenshot_directory", render->screenshot_dir);
        }
        // Cancelled: nothing armed, and the next command asks again.
        if (render->screenshot_dir.empty())
            return;
    }
    bool virtual_open = true;
    {
        kvl_singleton_ref<kvl_config> conf;
        virtual_open = conf->getBool("/media/virtual/", "open", true);
    }
    if (virtual_open)
        render->make_screenshot_pngfile_set_flags(wxString(), wxRect(0, 0, 0, 0));
    else
        KVL_ERROR("C002: Virtual camera disabled (Settings->Media->Virtual), cannot create screenshots.");
}
