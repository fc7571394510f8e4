#include "app/kvl_frame.h"

#include "app/kvl_app.h"
#include "app/kvl_glcanvas.h"
#include "app/kvl_slaveframe.h"

kvlFrame::kvlFrame(wxWindow* parent, const wxString& title, const wxPoint& pos, const wxSize& size,
                   long style)
    : wxFrame(parent, wxID_ANY, title, pos, size, style)
{
    Bind(wxEVT_CLOSE_WINDOW, &kvlFrame::OnCloseWindow, this);
}

kvlFrame::~kvlFrame() = default;

void kvlFrame::SetFocus()
{
    if (m_canvas)
        m_canvas->SetFocus();
}

void kvlFrame::check_window_position(wxPoint& pos, wxSize& size)
{
    pos = wxPoint(100, 100);
    size = wxSize(1024, 650);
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
    if (kvlSlaveframe* out = app.m_outframe) {
        out->Enable(false);
        out->Hide();
        out->Destroy();
        app.m_outframe = nullptr;
    }
    app.before_shutdown_gl();
    if (m_canvas)
        m_canvas->ShutdownGL();
    Destroy();
}
