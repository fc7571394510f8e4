// The frame's scene pass and the drawing members of the widget base that depend
// on the current GL matrices: projection into the pick list, the route tint,
// edge strips, scissoring to the widget, sizing in screen pixels, the drag
// feedback and the frame-time history.
#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <imgui.h>
#include <imgui_internal.h>
#include <wx/utils.h>

#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

const glcolor kTransparentBlack(0, 0, 0, 0);
const glcolor kShiftLineYellow(1, 1, 0, 1);

// ImGui calls are only valid between NewFrame and Render of a live context;
// without one (start-up, tools that draw no panels) the ImGui parts are left out.
bool imgui_frame_open()
{
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    return ctx && ctx->WithinFrameScope;
}

// Read once, at the first scene pass, and kept for the run.
int64_t scene_framerate()
{
    static const int64_t rate = [] {
        kvl_singleton_ref<kvl_config> conf;
        return conf->getLong("/performance/", "framerate", 30);
    }();
    return rate;
}

bool drag_restores_value(kvl_wtype t)
{
    switch (t) {
    case kvl_wt::button:
    case kvl_wt::layer:
    case kvl_wt::patch:
    case kvl_wt::preloadclip:
    case kvl_wt::layerpreviewbutton:
    case kvl_wt::playlistitem:
        return true;
    default:
        return false;
    }
}

bool drag_draws_link_line(kvl_wtype t)
{
    return t == kvl_wt::slider || t == kvl_wt::mapfacet || t == kvl_wt::beatcircle;
}

// Drops the entries of the active-widget set that are old and no longer under
// or near the pointer.
void prune_active_widgets()
{
    auto& set = kvl_widget::pushedwidgets;
    const int64_t now = kvl_widget::millis.load(std::memory_order_relaxed);
    auto it = set.begin();
    while (it != set.end()) {
        const uint32_t id = it->first;
        const int64_t since = it->second;
        kvl_wptr<kvl_widget> w;
        if (kvl_widget::mr)
            w = kvl_widget::mr->getWidget(int(id));
        if (!w) {
            it = set.erase(it);
            continue;
        }
        if (since + 4000 < now && w->pointer_inside() == 0 && !w->pointer_near()) {
            w->leave_active_bbox();
            // The call may have changed the set: find the entry again, and
            // walk from the start as the order may have changed under us.
            set.erase(id);
            it = set.begin();
            continue;
        }
        ++it;
    }
}

void drag_feedback()
{
    if (!kvl_widget::mr)
        return;
    kvl_wptr<kvl_widget> a = kvl_widget::mr->active_widget;
    if (!a)
        return;
    const kvl_wtype t = a->getType();
    if (drag_restores_value(t)) {
        if (a->do_render_during_drag && kvl_widget::mouse_dragging_distance_in_pixels() > 5.0f) {
            a->render_during_drag();
            // A drag never changes the value of the widget it started on.
            if (a)
                a->value = a->value_at_press;
        }
    } else if (drag_draws_link_line(t)) {
        if (!kvl_key_held(WXK_SHIFT) || !imgui_frame_open())
            return;
        const wxRealPoint c = a->extents.get_center();
        const wxPoint p = getMousePositionInWindowsPixels();
        const ImVec4 y(kShiftLineYellow.r, kShiftLineYellow.g, kShiftLineYellow.b, kShiftLineYellow.a);
        ImGui::GetForegroundDrawList()->AddLine(ImVec2(float(c.x), float(double(kvl_widget::hoehe) - c.y)),
                                                ImVec2(float(p.x), float(p.y)), ImGui::GetColorU32(y), 1.0f);
    }
}

} // namespace

// ---- the scene pass ----

void kvl_widget::render_scene()
{
    prune_active_widgets();

    if (mr)
        w_extents.reserve(mr->widget_count());

    struct gui_scope {
        gui_scope() { renderering_kvl_gui_scope = 1; }
        ~gui_scope() { renderering_kvl_gui_scope = 0; }
    };
    {
        gui_scope scope;
        if (mr)
            mr->render();
    }

    try {
        drag_feedback();
    } catch (const std::exception&) {
        // An active widget that went away meanwhile: no feedback this frame.
    }

    const size_t keep = size_t(std::max<int64_t>(scene_framerate(), 0)) * 2;
    std::lock_guard<std::recursive_mutex> lock(frameperformance_lock);
    frameperformance.push_back(millis_double);
    if (frameperformance.size() > keep)
        frameperformance.pop_front();
}

void kvl_widget::invalidate_widget_glu_pickList()
{
    w_extents.clear();
}

void kvl_widget::update_matrices()
{
    float v[4] = {0, 0, 0, 0};
    kvl_getCurrentViewport(v);
    for (int i = 0; i < 4; ++i)
        view_i[i] = int32_t(v[i]);
    const glm::mat4* p = kvl_getCurrentMatrix(GL_PROJECTION_MATRIX);
    if (p)
        std::memcpy(proj_f, glm::value_ptr(*p), sizeof proj_f);
}

float kvl_widget::getFPS()
{
    std::lock_guard<std::recursive_mutex> lock(frameperformance_lock);
    const size_t n = frameperformance.size();
    if (n < 2)
        return 0;
    const float span = float(frameperformance.back() - frameperformance.front());
    if (fp_eq(span, 0.0f))
        return 0;
    return float(n - 1) * 1000.0f / span;
}

float kvl_widget::getLastFrameMillis()
{
    std::lock_guard<std::recursive_mutex> lock(frameperformance_lock);
    const size_t n = frameperformance.size();
    if (n < 2)
        return 0;
    return float(frameperformance[n - 1] - frameperformance[n - 2]);
}

// ---- base drawing ----

void kvl_widget::render()
{
    update_matrices();
    const glm::mat4* mv = kvl_getCurrentMatrix(GL_MODELVIEW_MATRIX);
    const glm::mat4 pm = glm::make_mat4(proj_f) * (mv ? *mv : glm::mat4(1.0f));
    const float vx = float(view_i[0]), vy = float(view_i[1]);
    const float vw = float(view_i[2]), vh = float(view_i[3]);

    auto project = [&](float x, float y, float& wx, float& wy) {
        const glm::vec4 c = pm * glm::vec4(x, y, 0.0f, 1.0f);
        const glm::vec3 n = glm::vec3(c) / c.w;
        wx = (n.x * 0.5f + 0.5f) * vw + vx;
        wy = (n.y * 0.5f + 0.5f) * vh + vy;
        return double(n.z) * 0.5 + 0.5;
    };
    BBOX e;
    double depth = project(box.x1, box.y1, e.x1, e.y1);
    project(box.x2, box.y2, e.x2, e.y2);
    extents = e;
    // A degenerate projection (w = 0) must not put a NaN into the depth order.
    if (std::isnan(depth))
        depth = 1.0;

    BBOX pick = extents;
    if (is_scissor_enabled())
        pick = pick.ordered() & get_scissor_box_x1y1x2y2();
    w_extents.push_back({pick, depth, runtime_id});

    rendered_in_base_ui = renderering_kvl_gui_scope;

    glcolor c;
    c.read_current();
    if (fp_eq(c.r, kTransparentBlack.r) && fp_eq(c.g, kTransparentBlack.g) &&
        fp_eq(c.b, kTransparentBlack.b) && fp_eq(c.a, kTransparentBlack.a))
        return;
    do_route_colorchange();
    box.do_gl_rect();
}

void kvl_widget::do_route_colorchange()
{
    const bool routed = (routes_out && !routes_out->empty()) || (routes_in && !routes_in->empty());
    if (!routed)
        return;
    // Widgets with routes are tinted towards red; the colour stays changed.
    glcolor c;
    c.read_current();
    c.g -= 0.2f;
    c.b -= 0.2f;
    c.set_color();
}

void kvl_widget::render_outline()
{
    box.do_gl_outline();
}

void kvl_widget::render_edge(float w)
{
    const float ew = extents.x2 - extents.x1;
    const float eh = extents.y2 - extents.y1;
    // Not drawn yet (or drawn to nothing): there is no pixel size to measure.
    if (fp_eq(ew, 0.0f) || fp_eq(eh, 0.0f))
        return;
    const float hx = (box.x2 - box.x1) / ew;
    const float hy = (box.y2 - box.y1) / eh;
    if (edge_flags & 1)
        BBOX(box.x2 - w * hx, box.y1 + hy, box.x2, box.y2 - hy).do_gl_rect();
    if (edge_flags & 2)
        BBOX(box.x1 + hx, box.y1, box.x2 - hx, box.y1 + w * hy).do_gl_rect();
    if (edge_flags & 4)
        BBOX(box.x1, box.y1 + hy, box.x1 + w * hx, box.y2 - hy).do_gl_rect();
    if (edge_flags & 8)
        BBOX(box.x1 + hx, box.y2 - w * hy, box.x2 - hx, box.y2).do_gl_rect();
}

void kvl_widget::render_during_drag()
{
    if (!imgui_frame_open())
        return;
    if (ImGui::GetDragDropPayload() || (resize_flags & 0xF0))
        return;
    const wxPoint p = getMousePositionInWindowsPixels();
    ImGui::SetNextWindowPos(ImVec2(float(p.x), float(p.y) + 10.0f), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
    char name[32];
    std::snprintf(name, sizeof name, "##WidgetDuringDrag%d", 503);
    if (ImGui::Begin(name, nullptr, flags))
        ImGui::TextUnformatted("Drag");
    ImGui::End();
}

void kvl_widget::render_trav_last()
{
    if (mr)
        mr->render_trav_last(kvl_wptr<kvl_widget>(this));
}

// ---- scissoring ----

void kvl_widget::scissor_to_extents()
{
    set_scissor_box_xywh(extents.ordered().as_xywh());
    enable_scissor();
}

void kvl_widget::scissor_stack_extents()
{
    // No overlap gives the zero box: the widget then draws nothing. While
    // scissoring is off the remembered box is stale: nothing clips yet.
    const BBOX b = is_scissor_enabled() ? get_scissor_box_x1y1x2y2() & extents.ordered() : extents.ordered();
    set_scissor_box_xywh(b.as_xywh());
    enable_scissor();
}

// ---- sizing in screen pixels ----

void kvl_widget::translate_pixelsize(wxRealPoint t) const
{
    const wxRealPoint px = get_current_pixel_per_openglunit();
    kvl_glTranslated(float(t.x / px.x), float(t.y / px.y), 0.0f);
}

void kvl_widget::scale_bbox_to_pixelsize(wxRealPoint s)
{
    const wxRealPoint px = get_current_pixel_per_openglunit();
    box.x2 = float(box.x1 + s.x / px.x);
    box.y2 = float(box.y1 + s.y / px.y);
}

namespace {
// Scale that shows an extent of `units` GL units as `pixels` pixels; 1 for a
// negative request and for an empty box (nothing to scale from).
float pixel_scale(double pixels, double units, double px_per_unit)
{
    if (pixels < 0)
        return 1.0f;
    const double shown = units * px_per_unit;
    if (fp_eq(shown, 0.0))
        return 1.0f;
    return float(pixels / shown);
}
} // namespace

void kvl_widget::scale_to_pixelsize(wxRealPoint s) const
{
    const wxRealPoint px = get_current_pixel_per_openglunit();
    kvl_glScaled(pixel_scale(s.x, box.x2 - box.x1, px.x), pixel_scale(s.y, box.y2 - box.y1, px.y), 1.0f);
}

void kvl_widget::translate_scale_pixelsize(wxRealPoint t, wxRealPoint s, BBOX b)
{
    translate_pixelsize(t);
    const wxRealPoint px = get_current_pixel_per_openglunit();
    kvl_glScaled(pixel_scale(s.x, b.x2 - b.x1, px.x), pixel_scale(s.y, b.y2 - b.y1, px.y), 1.0f);
}
