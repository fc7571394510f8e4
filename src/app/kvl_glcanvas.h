#pragma once
// The main OpenGL canvas: owns the one rendering context of the program and
// starts the engine on its first shown size event.
#include <GL/glew.h>
#include <wx/glcanvas.h>

#include <memory>

class kvl_engine_services;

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
    // Reloads the effects with the rendering context current (menu "Reload Effects").
    void ReloadFx(wxCommandEvent& event);
    // Empties the three cache folders of the user's data folder (menu "Clear all caches").
    void ClearAllCaches(wxCommandEvent& event);

    // The pixel format of both canvases: RGBA8, double buffer, 24-bit depth.
    static wxGLAttributes pixel_format();

private:
    void OnSize(wxSizeEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent&) {}

public:
    // Keys and the pointer go to the exclusive event receivers first; the
    // pointer then becomes the widget framework's pointer state.
    void OnChar(wxKeyEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnKeyUp(wxKeyEvent& event);
    void OnMouse(wxMouseEvent& event);
    // The pointer state a canvas mouse event stands for, or no_state when it
    // stands for none (wheel turns, enter and leave).
    static constexpr int no_state = -100;
    static int pointer_state_of(const wxMouseEvent& event);

private:
    // Input is ignored before the engine is up and while it shuts down.
    bool input_open() const { return m_engine_up; }
    void forward_key(wxKeyEvent& event, int32_t kind);
    // After a double click the release that follows and drags with a button
    // held wait for the next press.
    bool m_after_double_click = false;

    wxGLContext* m_context = nullptr;
    // The engine's service pointers, from InitGL to ShutdownGL.
    std::unique_ptr<kvl_engine_services> m_services;
    bool m_engine_up = false;
};
