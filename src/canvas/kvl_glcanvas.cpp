// The canvas as an object: its rendering context, the shell the application
// installs, size events with the layout of the fixed widgets, the viewport,
// the extension check and the swap interval.
#include "canvas/kvl_glcanvas.h"

#include "audio/kvl_linksunten.h"
#include "browser/kvl_filebrowser.h"
#include "documents/kvl_editor.h"
#include "media/kvl_globalmediacache.h"
#include "render/kvl_render.h"
#include "show/kvl_layermanager.h"
#include "show/kvl_trackmanager.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_glstate.h"
#include "widgets/kvl_imgui_impl.h"
#include "widgets/kvl_widget.h"

#include <wx/dcclient.h>

#include <cstring>

namespace {

kvl_glcanvas_shell& shell()
{
    static kvl_glcanvas_shell s;
    return s;
}

// One per process: the second start-up stage runs once, whichever canvas asks.
bool g_delayed_init_started = false;

// The interface spans this many canvas units across the canvas width.
constexpr float canvas_units = 17.0f;
// Height of the bottom strip in scaled pixels.
constexpr float strip_pixels = 30.0f;

// Whether the driver's own extension list names the extension. GLEW's answer
// is not used: it takes an extension whose entry points resolve for present,
// and the driver's stubs always resolve.
bool driver_lists_extension(const char* name)
{
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    if (glGetStringi && count > 0) {
        for (GLint i = 0; i < count; ++i) {
            const auto* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
            if (e && std::strcmp(e, name) == 0)
                return true;
        }
        return false;
    }
    const auto* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!all)
        return false;
    const size_t len = std::strlen(name);
    for (const char* p = std::strstr(all, name); p; p = std::strstr(p + 1, name))
        if ((p == all || p[-1] == ' ') && (p[len] == ' ' || p[len] == '\0'))
            return true;
    return false;
}

} // namespace

void kvl_glcanvas_install_shell(kvl_glcanvas_shell s)
{
    shell() = std::move(s);
}

void kvl_glcanvas_clear_shell()
{
    shell() = kvl_glcanvas_shell{};
}

const kvl_glcanvas_shell& kvl_glcanvas_shell_hooks()
{
    return shell();
}

wxGLAttributes kvlGLCanvas::pixel_format()
{
    wxGLAttributes attrs;
    attrs.PlatformDefaults().RGBA().MinRGBA(8, 8, 8, 8).DoubleBuffer().Depth(24).EndList();
    return attrs;
}

std::span<const wxEventTypeTag<wxMouseEvent>> kvl_canvas_pointer_events()
{
    static const wxEventTypeTag<wxMouseEvent> types[] = {
        wxEVT_LEFT_DOWN,     wxEVT_LEFT_UP,      wxEVT_LEFT_DCLICK,  wxEVT_MIDDLE_DOWN,  wxEVT_MIDDLE_UP,
        wxEVT_MIDDLE_DCLICK, wxEVT_RIGHT_DOWN,   wxEVT_RIGHT_UP,     wxEVT_RIGHT_DCLICK, wxEVT_AUX1_DOWN,
        wxEVT_AUX1_UP,       wxEVT_AUX1_DCLICK,  wxEVT_AUX2_DOWN,    wxEVT_AUX2_UP,      wxEVT_AUX2_DCLICK,
        wxEVT_MOTION,        wxEVT_LEAVE_WINDOW, wxEVT_ENTER_WINDOW, wxEVT_MOUSEWHEEL};
    return types;
}

kvlGLCanvas::kvlGLCanvas(wxWindow* parent, wxWindowID id, const wxGLAttributes& attrs)
    : wxGLCanvas(parent, attrs, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE, wxEmptyString)
{
    // wx 3.2 gives a canvas no context of its own: this one is the program's.
    m_context = new wxGLContext(this);
    // The foundation's context fence and scale factor reach the canvas through this.
    kvl_set_main_gl_canvas(this, m_context);
    // A new context starts with GL's own state, not what the caches remember.
    kvl_glstate_forget_all();
    m_imgui_up = ImGui_ImplKVL_Init();

    Bind(wxEVT_KEY_DOWN, &kvlGLCanvas::OnKeyDown, this);
    Bind(wxEVT_KEY_UP, &kvlGLCanvas::OnKeyUp, this);
    Bind(wxEVT_CHAR, &kvlGLCanvas::OnChar, this);
    Bind(wxEVT_PAINT, &kvlGLCanvas::OnPaint, this);
    Bind(wxEVT_SIZE, &kvlGLCanvas::OnSize, this);
    for (const auto& type : kvl_canvas_pointer_events())
        Bind(type, &kvlGLCanvas::OnMouse, this);
    Bind(wxEVT_ERASE_BACKGROUND, &kvlGLCanvas::OnEraseBackground, this);
    Bind(wxEVT_KVL_UPDATEFRAME, &kvlGLCanvas::PrePaint, this);
    Bind(wxEVT_KVL_MOUSEWHEEL_END, &kvlGLCanvas::OnEndMousewheelScroll, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &kvlGLCanvas::OnMouseCaptureLost, this);
    Bind(kvl_wxevent_mediaupdate, &kvlGLCanvas::TriggerPrePaintEventByLiveMedia, this);
}

kvlGLCanvas::~kvlGLCanvas()
{
    // The wheel-end worker posts to this canvas: it stops before anything goes.
    m_wheel_watch.reset();
    // The exit command takes the engine down before the canvas goes; a canvas
    // that goes with its engine up (an aborted start) does it here, while its
    // context still exists, and never leaves the tick thread a deleted canvas.
    ShutdownGL();
    stop_timer();
    if (m_imgui_up) {
        glcontextfence fence;
        ImGui_ImplKVL_Shutdown();
        m_imgui_up = false;
    }
    kvl_set_main_gl_canvas(nullptr, nullptr);
    delete m_context;
}

bool kvlGLCanvas::go_context()
{
    return m_context && IsShownOnScreen() && m_context->SetCurrent(*this);
}

wxString kvlGLCanvas::CheckExtensions()
{
    wxString text;
    glewExperimental = GL_TRUE;
    const GLenum err = glewInit();
    // GLEW's own probe leaves an error behind on core-less contexts.
    while (glGetError() != GL_NO_ERROR) {
    }
    if (err != GLEW_OK)
        text << wxString::Format("OpenGL Extensions Init Error: %s\n\n",
                                 reinterpret_cast<const char*>(glewGetErrorString(err)));
    static const char* const needed[] = {
        "GL_ARB_fragment_shader",     "GL_ARB_vertex_shader",       "GL_ARB_geometry_shader4",
        "GL_ARB_tessellation_shader", "GL_ARB_shader_objects",      "GL_ARB_shading_language_100",
        "GL_ARB_pixel_buffer_object", "GL_ARB_texture_compression", "GL_ARB_texture_non_power_of_two"};
    for (const char* ext : needed)
        if (err != GLEW_OK || !driver_lists_extension(ext))
            text << "Driver does not support OpenGL Extension " << ext << "\n";
    return text;
}

void kvlGLCanvas::init_gl_entry_points()
{
    if (glCreateShader)
        return;
    glewExperimental = GL_TRUE;
    glewInit();
    // GLEW's own probe leaves an error behind on core-less contexts.
    while (glGetError() != GL_NO_ERROR) {
    }
}

kvlGLCanvas::t_layout kvlGLCanvas::layout_for(float scale, int w, int h)
{
    t_layout l;
    l.hoehe = int64_t(scale * float(h));
    l.breite = int64_t(scale * float(w));
    if (l.breite > 0) {
        l.height_units = canvas_units * float(l.hoehe) / float(l.breite);
        l.strip_units = scale * strip_pixels * canvas_units / float(l.breite);
    }
    return l;
}

void kvlGLCanvas::OnSize(wxSizeEvent& event)
{
    if (!IsShownOnScreen())
        return;
    if (!g_delayed_init_started) {
        // Marked first: a size event while the second stage runs must not start it again.
        g_delayed_init_started = true;
        if (shell().delayed_init)
            shell().delayed_init();
    }
    kvl_widget::startingup = 0;
    const wxSize client = GetClientSize();
    event.Skip();
    if (!m_context)
        return;
    glcontextfence fence;
    // A size event may come before the second stage has loaded GL.
    init_gl_entry_points();
    // The canvas is not realised yet: the next size event does the GL work.
    if (!kvl_gl_context_current())
        return;

    const t_layout l = layout_for(gcs(), client.x, client.y);
    kvl_widget::hoehe = l.hoehe;
    kvl_widget::breite = l.breite;
    if (l.breite > 0) {
        const float H = l.height_units;
        const float b = l.strip_units;
        if (kvl_widget::lu) {
            kvl_widget::lu->box.x2 = canvas_units / 2;
            kvl_widget::lu->box.y2 = b;
        }
        if (kvl_widget::lm) {
            kvl_widget::lm->box.x1 = canvas_units / 2;
            kvl_widget::lm->box.x2 = canvas_units;
            kvl_widget::lm->box.y2 = H / 2;
        }
        if (kvl_widget::ed)
            kvl_widget::ed->box = BBOX(0, b, canvas_units / 2, H);
    }
    hand_editor_its_panel_layout();
    setupViewport();
    glDrawBuffer(GL_FRONT);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDrawBuffer(GL_BACK);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    bool mc_resize = false;
    {
        kvl_singleton_ref<kvl_config> conf;
        mc_resize = conf->getBool("/performance/", "do_mc_onresize_during_glcanvas_onsize", false);
    }
    if (mc_resize && kvl_widget::mc)
        kvl_globalmediacache::onResize();
}

void kvlGLCanvas::hand_editor_its_panel_layout()
{
    kvl_editor* editor = kvl_widget::ed;
    if (!editor)
        return;
    // Top to bottom; an empty place (no browser) is passed over.
    std::vector<t_kvl_imgui_sizer_member*> members = {
        kvl_widget::fb,
        kvl_widget::rm,
        kvl_widget::tr,
        kvl_widget::lm,
    };
    editor->render_track_layermanager_base_init(
        std::move(members), [editor] { return editor->get_render_track_layermanager_area_px(); });
}

void kvlGLCanvas::setupViewport()
{
    if (kvl_widget::hoehe == 0)
        kvl_widget::hoehe = 1;
    const int w = int(kvl_widget::breite);
    const int h = int(kvl_widget::hoehe);
    kvl_glViewport(0, 0, w, h);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    set_modelview_matrix();
    kvl_glLoadIdentity();
    set_projection_matrix();
    kvl_glLoadIdentity();
    kvl_glOrtho(0.0f, canvas_units, 0.0f, canvas_units / (float(w) / float(h)), -1.0f, 1.0f);
    set_modelview_matrix();
    set_scissor_box_xywh(BBOX(0, 0, float(w), float(h)));
}

void kvlGLCanvas::OnPaint(wxPaintEvent&)
{
    // The frame loop draws; painting only tells the toolkit the area is valid.
    wxPaintDC dc(this);
}

void kvlGLCanvas::Flip()
{
    SwapBuffers();
}

void kvlGLCanvas::update_vsync_for_all_contexts()
{
    kvlSlaveframe* out = shell().out_frame ? shell().out_frame() : nullptr;
    if (out && out->IsShown() && out->m_canvas) {
        out->m_canvas->go_context(true);
        set_vsync();
    }
    go_context();
}
