// The output window and its canvas, which draws with a context of its own
// sharing the main rendering context's objects.
#include <algorithm>

#include <wx/dcclient.h>

#include "canvas/kvl_glcanvas.h"
#include "media/kvl_globalmediacache.h"
#include "render/kvl_render.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_gldraw.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_question.h"
#include "widgets/kvl_widget.h"

namespace {

// The frame counter's value before the first frame is drawn.
constexpr int64_t no_frame_drawn = 100;
// The result's texture-coordinate extent; the result always fills its texture.
const wxRealPoint result_extent(1.0, 1.0);

// Binds the renderer's corrected result (nothing without a renderer).
void bind_corrected_result()
{
    if (kvl_widget::rm)
        kvl_widget::rm->bindRenderResult(0);
    else
        glBindTexture(GL_TEXTURE_2D, 0);
}

// Asked at each entering and leaving of the pointer, not kept in a member.
bool use_output_cursor()
{
    kvl_singleton_ref<kvl_config> conf;
    return conf->getBool("/windows/out/", "hideorusetinyoutwincursor", true);
}

} // namespace

kvlSlaveframe::kvlSlaveframe(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                             const wxSize& size, long style)
    : wxFrame(parent, id, title, pos, size, style)
{
    // The close handler neither skips the event nor destroys the frame, so the default handling,
    // which would destroy it, is not reached.
    Bind(wxEVT_CLOSE_WINDOW, &kvlSlaveframe::OnCloseWindow, this);
    Bind(wxEVT_ERASE_BACKGROUND, &kvlSlaveframe::OnEraseBackground, this);
    Bind(wxEVT_KEY_DOWN, &kvlSlaveframe::OnKeyDown, this);
    Bind(wxEVT_KEY_UP, &kvlSlaveframe::OnKeyUp, this);
}

void kvlSlaveframe::SetFocus()
{
    if (m_canvas)
        m_canvas->SetFocus();
}

void kvlSlaveframe::OnCloseWindow(wxCloseEvent&)
{
    // The answer does not matter: the window stays open either way.
    kvl_ask_question_modal(wxGetTranslation(close_notice), wxString(), close_notice_style);
}

// Keys that reach the frame go to the canvas, which hands them on to the main canvas; without a
// canvas they are dropped.
void kvlSlaveframe::OnKeyDown(wxKeyEvent& event)
{
    if (m_canvas)
        m_canvas->OnKeyDown(event);
}

void kvlSlaveframe::OnKeyUp(wxKeyEvent& event)
{
    if (m_canvas)
        m_canvas->OnKeyUp(event);
}

// Takes the main canvas's pixel format, because the main context may be made current on this
// window too, and that needs matching formats.
kvlGLSlaveCanvas::kvlGLSlaveCanvas(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                   const wxString& name)
    : wxGLCanvas(parent, kvlGLCanvas::pixel_format(), id, pos, size, wxBORDER_NONE, name)
{
    Bind(wxEVT_SIZE, &kvlGLSlaveCanvas::OnSize, this);
    Bind(wxEVT_PAINT, &kvlGLSlaveCanvas::OnPaint, this);
    Bind(wxEVT_IDLE, &kvlGLSlaveCanvas::OnIdle, this);
    Bind(wxEVT_KEY_DOWN, &kvlGLSlaveCanvas::OnKeyDown, this);
    Bind(wxEVT_KEY_UP, &kvlGLSlaveCanvas::OnKeyUp, this);
    for (const auto& type : kvl_canvas_pointer_events())
        Bind(type, &kvlGLSlaveCanvas::OnMouse, this);
}

// A null context detaches the canvas: DrawAndFlip then returns at once. Any earlier own context
// goes first, and the state flag with it, since a new context starts from OpenGL's defaults.
void kvlGLSlaveCanvas::share_context(wxGLContext* context, kvlGLCanvas* maincanvas)
{
    m_own_context.reset();
    m_own_state_set = false;
    m_context = context;
    m_maincanvas = maincanvas;
    if (!context)
        return;
    // Textures are shared with the given context, but state such as matrices, blending and enables
    // is not. If creation fails, m_own_context stays empty and drawing falls back to the main
    // context.
    auto own = std::make_unique<wxGLContext>(this, context);
    if (own->IsOK())
        m_own_context = std::move(own);
}

// With on_output, makes a context current on this canvas, preferring its own; otherwise makes the
// main context current on the main canvas. Without a main canvas the second case changes nothing.
void kvlGLSlaveCanvas::go_context(bool on_output)
{
    if (!m_context)
        return;
    if (!on_output) {
        if (m_maincanvas)
            m_context->SetCurrent(*m_maincanvas);
    } else if (m_own_context) {
        m_own_context->SetCurrent(*this);
    } else {
        m_context->SetCurrent(*this);
    }
}

void kvlGLSlaveCanvas::DrawAndFlip()
{
    if (!m_context || !IsShownOnScreen())
        return;
    if (m_own_context)
        draw_with_own_context();
    else
        draw_with_main_context();
}

void kvlGLSlaveCanvas::draw_with_own_context()
{
    go_context(true);
    // This state stays in the context from frame to frame, so it is set once for each new context.
    if (!m_own_state_set) {
        // What the engine's defaults give the main context at this point of
        // the frame: blending as the widgets blend, no depth test, no program.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Maps the unit square onto the whole viewport: x = 0.5 lands on the middle column
        // whatever the window's size.
        glOrtho(0, 1, 0, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glColor4f(1, 1, 1, 1);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        m_own_state_set = true;
    }
    const float s = gcs();
    const wxSize sz = GetClientSize();
    // Client size times scale, cut to whole pixels: 1281 by 720 at a scale of 1.5 gives 1921 by
    // 1080.
    glViewport(0, 0, int(float(sz.x) * s), int(float(sz.y) * s));
    glClear(GL_COLOR_BUFFER_BIT);
    // The result fills its texture: the unit square in both.
    static const float square[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    glEnable(GL_TEXTURE_2D);
    bind_corrected_result();
    glVertexPointer(2, GL_FLOAT, 0, square);
    glTexCoordPointer(2, GL_FLOAT, 0, square);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    // A texture deleted in the main context would keep its storage for as long as it stayed bound
    // in this one.
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    SwapBuffers();
    // Code that runs after this expects its GL calls to reach the main context.
    go_context(false);
}

void kvlGLSlaveCanvas::draw_with_main_context()
{
    // Declared outside the inner block, so its destructor runs only after go_context(false) has
    // switched back to the main canvas.
    glviewportrestorer viewport;
    go_context(true);
    {
        glautorestorer depth(GL_DEPTH_TEST, 0);
        // The main context carries its matrices along to this window, so both stacks are pushed
        // here and popped below. Projection is selected last, which makes it the matrix
        // kvl_glOrtho changes.
        set_modelview_matrix();
        kvl_glPushMatrix();
        kvl_glLoadIdentity();
        set_projection_matrix();
        kvl_glPushMatrix();
        kvl_glLoadIdentity();

        const float s = gcs();
        const wxSize sz = GetClientSize();
        glViewport(0, 0, int(float(sz.x) * s), int(float(sz.y) * s));
        kvl_glOrtho(0, 1, 0, 1, -1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        bind_corrected_result();
        draw_textured_outlined_rect(BBOX(0, 0, 1, 1), result_extent, 0, 0, glcolor(1, 1, 1, 1),
                                    glcolor(1, 1, 1, 1));
        SwapBuffers();

        // Each pop acts on the selected stack, so the mode is chosen again before each one;
        // modelview is left selected at the end.
        set_projection_matrix();
        kvl_glPopMatrix();
        set_modelview_matrix();
        kvl_glPopMatrix();
    }
    go_context(false);
}

void kvlGLSlaveCanvas::OnSize(wxSizeEvent& event)
{
    event.Skip();
    wxWindow* frame = GetParent();
    if (!IsShown() || !frame || !frame->IsShown())
        return;
    wxSize sz = GetClientSize();
    // A side below min_side is raised to it before the frame is fitted around the canvas.
    sz.x = std::max(sz.x, min_side);
    sz.y = std::max(sz.y, min_side);
    frame->SetClientSize(sz);
    kvl_globalmediacache::onResize();
    // Once frames are being drawn, DrawAndFlip clears and fills the window itself.
    if (kvl_frameclock::framecounter == no_frame_drawn && m_context && IsShownOnScreen()) {
        // Clear this canvas, not the main one, before the main context is current again.
        go_context(true);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        SwapBuffers();
    }
    go_context(false);
}

void kvlGLSlaveCanvas::OnPaint(wxPaintEvent&)
{
    // The paint DC must be made even though nothing is drawn with it: on Windows the area would
    // otherwise stay invalid and paint events would keep coming.
    wxPaintDC dc(this);
}

void kvlGLSlaveCanvas::OnMouse(wxMouseEvent& event)
{
    // Only entering and leaving matter; the rest is swallowed, not skipped.
    if (!event.Entering() && !event.Leaving())
        return;
    if (!use_output_cursor())
        return;
    if (event.Entering()) {
        const auto& cursor = kvl_glcanvas_shell_hooks().out_cursor;
        // Without a hook, or when it gives null, the cursor stays as it is.
        if (const wxCursor* c = cursor ? cursor() : nullptr)
            SetCursor(*c);
    } else {
        // The null cursor brings back the default one.
        SetCursor(wxNullCursor);
    }
}

void kvlGLSlaveCanvas::OnKeyDown(wxKeyEvent& event)
{
    // The event is not skipped, so the main canvas alone decides what a key does.
    if (m_maincanvas)
        m_maincanvas->OnKeyDown(event);
}

void kvlGLSlaveCanvas::OnKeyUp(wxKeyEvent& event)
{
    if (m_maincanvas)
        m_maincanvas->OnKeyUp(event);
}
