/*
 * Draws the main canvas and the output window, and passes keys and mouse events on to the widgets.
 * The constructor makes the context and binds the handlers, but until InitGL raises m_engine_up a
 * paint draws nothing and input goes no further than the toolkit. While the flag is down, a size
 * event on a visible canvas asks the application for its delayed start; it then requests a
 * repaint, which reaches render_frame through OnPaint. InitGL needs the context to be current
 * already, as it does not call go_context itself.
 */
#include "app/kvl_glcanvas.h"

#include "app/kvl_app.h"
#include "app/kvl_engine_services.h"
#include "app/kvl_frame.h"
#include "app/kvl_slaveframe.h"
#include "utils/kvl_config.h"
#include "utils/kvl_glstate.h"
#include "widgets/kvl_eventreceiver.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widget_transformset_member.h"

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
    Bind(wxEVT_CHAR, &kvlGLCanvas::OnChar, this);
    Bind(wxEVT_KEY_DOWN, &kvlGLCanvas::OnKeyDown, this);
    Bind(wxEVT_KEY_UP, &kvlGLCanvas::OnKeyUp, this);
    for (const auto type :
         {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP,
          wxEVT_MIDDLE_DCLICK, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_RIGHT_DCLICK, wxEVT_MOTION,
          wxEVT_MOUSEWHEEL, wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW})
        Bind(type, &kvlGLCanvas::OnMouse, this);
}

kvlGLCanvas::~kvlGLCanvas()
{
    // Withdrawn before the delete, so that the foundation never holds a pointer to a deleted
    // context.
    kvl_set_main_gl_canvas(nullptr, nullptr);
    delete m_context;
}

bool kvlGLCanvas::go_context()
{
    // The order matters: SetCurrent is tried only with a context and a window that is on screen,
    // and a hidden canvas simply answers false.
    return m_context && IsShownOnScreen() && m_context->SetCurrent(*this);
}

// glewIsSupported relies on what glewInit found, so the answer counts only after InitGL. Each
// missing name ends in a line break, the last one too.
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
    // glewInit can leave an error behind; the queue is emptied so that a later check does not
    // blame its own call for it.
    while (glGetError() != GL_NO_ERROR) {
    }
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    // Every widget draws through client vertex arrays: the state stays on.
    glEnableClientState(GL_VERTEX_ARRAY);
    m_services = std::make_unique<kvl_engine_services>();
    m_engine_up = true;
}

void kvlGLCanvas::ShutdownGL()
{
    if (!m_engine_up)
        return;
    // Lowered before the rest, so that paint and input events find the engine down from here on,
    // and a second call returns above without counting the run twice.
    m_engine_up = false;
    kvl_singleton_ref<kvl_config> conf;
    conf->setLong("/stability/", "runcount", conf->getLong("/stability/", "runcount", 0) + 1);
    conf->save();
    // Last, in the reverse of their creation: the singletons are released here.
    m_services.reset();
}

void kvlGLCanvas::render_frame()
{
    if (!go_context())
        return;
    const double s = GetContentScaleFactor();
    const wxSize sz = GetClientSize();
    // The viewport is in physical pixels: a client area of 800 x 600 at scale 1.5 gives 1200 x
    // 900.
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
    // Needed even when nothing is drawn: without a paint DC the system may keep the area invalid
    // and send paint events again and again.
    wxPaintDC dc(this);
    if (m_engine_up)
        render_frame();
}

void kvlGLCanvas::forward_key(wxKeyEvent& event, int32_t kind)
{
    event.Skip();
    if (!input_open())
        return;
    kvl_widget_transformset_member::global_do_forward = true;
    kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent>::forward_event(kvl_wxkeyevent(event, kind));
}

void kvlGLCanvas::OnChar(wxKeyEvent& event)
{
    forward_key(event, kvl_wxkeyevent::character);
}
void kvlGLCanvas::OnKeyDown(wxKeyEvent& event)
{
    forward_key(event, kvl_wxkeyevent::key_down);
}
void kvlGLCanvas::OnKeyUp(wxKeyEvent& event)
{
    forward_key(event, kvl_wxkeyevent::key_up);
}

void kvlGLCanvas::OnMouse(wxMouseEvent& event)
{
    event.Skip();
    if (!input_open())
        return;
    kvl_mutual_exclusive_eventreceiver<wxMouseEvent>::forward_event(event);

    const int state = pointer_state_of(event);
    if (state == no_state)
        return;
    // For press, release, double_click, release, the second release stops here, as do drags until
    // the next press. Hover still passes, and the exclusive receivers above have already had every
    // event.
    if (state == kvl_zs::double_click) {
        m_after_double_click = true;
    } else if (state == kvl_zs::press || state == kvl_zs::right_press) {
        m_after_double_click = false;
    } else if (m_after_double_click &&
               (state == kvl_zs::release || state == kvl_zs::right_release || state == kvl_zs::drag)) {
        return;
    }
    // Buttons count from 0 here: left 1 becomes 0, middle 1, right 2. A plain move has button 0
    // and so gives -1, the same as the "any" value.
    kvl_widget::mouse(event.GetButton() == wxMOUSE_BTN_ANY ? -1 : event.GetButton() - 1, state);
}
