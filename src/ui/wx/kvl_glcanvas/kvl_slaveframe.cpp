// The output window and its canvas, which draws with the main rendering context.
#include "ui/wx/kvl_glcanvas/kvl_glcanvas.h"

#include <algorithm>

#include <wx/dcclient.h>

kvlSlaveframe::kvlSlaveframe(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                             const wxSize& size, long style)
    : wxFrame(parent, id, title, pos, size, style)
{
    Bind(wxEVT_CLOSE_WINDOW, &kvlSlaveframe::OnCloseWindow, this);
    Bind(wxEVT_ERASE_BACKGROUND, &kvlSlaveframe::OnEraseBackground, this);
}

void kvlSlaveframe::SetFocus()
{
    // The canvas takes the keyboard focus in place of the frame; until there is a canvas the call
    // does nothing.
    if (m_canvas)
        m_canvas->SetFocus();
}

// The event is not skipped, so the framework's default close handler, which would destroy the
// frame, does not run.
void kvlSlaveframe::OnCloseWindow(wxCloseEvent&)
{
    // The operator cannot close the output window; the exit command removes it.
}

// Uses the main canvas's pixel format, because a context can only be made current on a window
// whose format is compatible with it.
kvlGLSlaveCanvas::kvlGLSlaveCanvas(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                   const wxString& name)
    : wxGLCanvas(parent, kvlGLCanvas::pixel_format(), id, pos, size, wxBORDER_NONE, name)
{
    Bind(wxEVT_SIZE, &kvlGLSlaveCanvas::OnSize, this);
    Bind(wxEVT_PAINT, &kvlGLSlaveCanvas::OnPaint, this);
    Bind(wxEVT_IDLE, &kvlGLSlaveCanvas::OnIdle, this);
    Bind(wxEVT_KEY_DOWN, &kvlGLSlaveCanvas::OnKeyDown, this);
    Bind(wxEVT_ENTER_WINDOW, &kvlGLSlaveCanvas::OnMouse, this);
    Bind(wxEVT_LEAVE_WINDOW, &kvlGLSlaveCanvas::OnMouse, this);
}

// Only the pointers are kept, so both objects must stay alive while this canvas can still draw. A
// null context turns go_context and the drawing off.
void kvlGLSlaveCanvas::share_context(wxGLContext* context, kvlGLCanvas* maincanvas)
{
    m_context = context;
    m_maincanvas = maincanvas;
}

// Moves the one shared context between the two windows. Each switch to the output needs a switch
// back, or later drawing meant for the main canvas would land in the output window.
void kvlGLSlaveCanvas::go_context(bool on_output)
{
    if (!m_context)
        return;
    if (on_output)
        m_context->SetCurrent(*this);
    else if (m_maincanvas)
        m_context->SetCurrent(*m_maincanvas);
}

void kvlGLSlaveCanvas::DrawAndFlip()
{
    // A context may only be made current on a window that is visible on screen.
    if (!m_context || !IsShownOnScreen())
        return;
    go_context(true);
    const double s = GetParent()->GetContentScaleFactor();
    const wxSize sz = GetClientSize();
    // The viewport is set in pixels: a client area of 800 by 600 with a scale factor of 2 gives
    // 1600 by 1200.
    glViewport(0, 0, int(sz.x * s), int(sz.y * s));
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    SwapBuffers();
    go_context(false);
}

void kvlGLSlaveCanvas::OnSize(wxSizeEvent& event)
{
    event.Skip();
    wxWindow* frame = GetParent();
    if (!IsShown() || !frame || !frame->IsShown())
        return;
    wxSize sz = GetClientSize();
    // Keeps the output at least 2 by 2, so a collapsed size of 0 by 0 never reaches the frame.
    sz.x = std::max(sz.x, 2);
    sz.y = std::max(sz.y, 2);
    frame->SetClientSize(sz);
    // Clears the resized surface to black at once, so no undefined or stale picture shows until
    // the next DrawAndFlip.
    if (m_context && IsShownOnScreen()) {
        go_context(true);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        SwapBuffers();
        go_context(false);
    }
}

void kvlGLSlaveCanvas::OnPaint(wxPaintEvent&)
{
    // The paint DC must be created even though nothing is drawn with it: on Windows the area would
    // otherwise stay invalid and paint events would keep coming.
    wxPaintDC dc(this);
}

void kvlGLSlaveCanvas::OnMouse(wxMouseEvent& event)
{
    // The hook may be unset or return null; the cursor then stays as it is on entering. Leaving
    // resets it to the default in any case.
    const auto& cursor = kvl_glcanvas_shell_hooks().out_cursor;
    const wxCursor* c = cursor ? cursor() : nullptr;
    if (event.Entering() && c)
        SetCursor(*c);
    else if (event.Leaving())
        SetCursor(wxNullCursor);
}

void kvlGLSlaveCanvas::OnKeyDown(wxKeyEvent& event)
{
    event.Skip();
}
