#pragma once
// The output window the audience sees; its canvas draws with the main canvas's context.
#include <GL/glew.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>

class kvlGLCanvas;
class kvlGLSlaveCanvas;

class kvlSlaveframe : public wxFrame {
public:
    kvlSlaveframe(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                  const wxSize& size, long style);
    void SetFocus() override;

    kvlGLSlaveCanvas* m_canvas = nullptr;

private:
    void OnCloseWindow(wxCloseEvent& event);
    void OnEraseBackground(wxEraseEvent&) {}
};

class kvlGLSlaveCanvas : public wxGLCanvas {
public:
    kvlGLSlaveCanvas(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                     const wxString& name);

    // Borrows the main canvas's rendering context for drawing.
    void share_context(wxGLContext* context, kvlGLCanvas* maincanvas);
    // Draws the output image and swaps this canvas's buffers.
    void DrawAndFlip();
    // Makes the main rendering context current on this canvas (true) or on the main canvas.
    void go_context(bool on_output);

private:
    void OnSize(wxSizeEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnMouse(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnIdle(wxIdleEvent&) {}

    wxGLContext* m_context = nullptr;
    kvlGLCanvas* m_maincanvas = nullptr;
};
