#pragma once
// The main OpenGL canvas: owns the one rendering context of the program and
// starts the engine on its first shown size event.
#include <GL/glew.h>
#include <wx/glcanvas.h>

class kvlGLCanvas : public wxGLCanvas {
public:
    kvlGLCanvas(wxWindow* parent, wxWindowID id, const wxGLAttributes& attrs);
    ~kvlGLCanvas() override;

    wxGLContext* rendering_context() const { return m_context; }
    // Makes the rendering context current on this canvas.
    bool go_context();
    // Extensions the system needs that the driver lacks, one per line; empty when none.
    wxString CheckExtensions() const;
    void InitGL();
    void ShutdownGL();
    // Draws one frame of the main canvas and then the output window.
    void render_frame();

    // The pixel format of both canvases: RGBA8, double buffer, 24-bit depth.
    static wxGLAttributes pixel_format();

private:
    void OnSize(wxSizeEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent&) {}

    wxGLContext* m_context = nullptr;
    bool m_engine_up = false;
};
