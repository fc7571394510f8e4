#include "app/kvl_glcanvas.h"

#include "app/kvl_app.h"
#include "app/kvl_frame.h"
#include "app/kvl_slaveframe.h"
#include "utils/kvl_config.h"
#include "utils/kvl_glstate.h"

#include <wx/dcclient.h>

wxGLAttributes kvlGLCanvas::pixel_format()
{
    wxGLAttributes attrs;
    attrs.PlatformDefaults().RGBA().MinRGBA(8, 8, 8, 8).DoubleBuffer().Depth(24).EndList();
    return attrs;
}

kvlGLCanvas::kvlGLCanvas(wxWindow* parent, wxWindowID id, const wxGLAttributes& attrs)
    : wxGLCanvas(parent, attrs, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE, wxEmptyString)
{
    m_context = new wxGLContext(this);
    // The foundation's context fence and scale factor reach the canvas through this.
    kvl_set_main_gl_canvas(this, m_context);
    Bind(wxEVT_SIZE, &kvlGLCanvas::OnSize, this);
    Bind(wxEVT_PAINT, &kvlGLCanvas::OnPaint, this);
    Bind(wxEVT_ERASE_BACKGROUND, &kvlGLCanvas::OnEraseBackground, this);
}

kvlGLCanvas::~kvlGLCanvas()
{
    kvl_set_main_gl_canvas(nullptr, nullptr);
    delete m_context;
}

bool kvlGLCanvas::go_context()
{
    return m_context && IsShownOnScreen() && m_context->SetCurrent(*this);
}

wxString kvlGLCanvas::CheckExtensions() const
{
    static const char* const needed[] = {"GL_ARB_framebuffer_object",  "GL_ARB_pixel_buffer_object",
                                         "GL_ARB_texture_compression", "GL_EXT_texture_compression_s3tc",
                                         "GL_ARB_shader_objects",      "GL_ARB_vertex_buffer_object"};
    wxString missing;
    for (const char* ext : needed)
        if (!glewIsSupported(ext))
            missing << ext << "\n";
    return missing;
}

void kvlGLCanvas::InitGL()
{
    glewExperimental = GL_TRUE;
    glewInit();
    while (glGetError() != GL_NO_ERROR) {
    }
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    m_engine_up = true;
}

void kvlGLCanvas::ShutdownGL()
{
    if (!m_engine_up)
        return;
    m_engine_up = false;
    kvl_singleton_ref<kvl_config> conf;
    conf->setLong("/stability/", "runcount", conf->getLong("/stability/", "runcount", 0) + 1);
    conf->save();
}

void kvlGLCanvas::render_frame()
{
    if (!go_context())
        return;
    const double s = GetContentScaleFactor();
    const wxSize sz = GetClientSize();
    glViewport(0, 0, int(sz.x * s), int(sz.y * s));
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SwapBuffers();
    kvlSlaveframe* out = wxGetApp().m_outframe;
    if (out && out->IsShown() && out->m_canvas)
        out->m_canvas->DrawAndFlip();
}

void kvlGLCanvas::OnSize(wxSizeEvent& event)
{
    event.Skip();
    if (!IsShownOnScreen())
        return;
    if (!m_engine_up)
        wxGetApp().delayed_linux_init();
    Refresh(false);
}

void kvlGLCanvas::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    if (m_engine_up)
        render_frame();
}
