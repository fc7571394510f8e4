// The GL property panel of the keystone tab: an ImGui window without title
// that sits in the Mapping View's lower left corner, just right of the
// view's menu column, and holds one panel drawn with ordinary GL through a
// draw-list callback, in ImGui's drawing order. Which panel: the pivot panel
// while pivots are selected, the grabber panel for one selected DMX grabber,
// else the element panel.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "mapping/kvl_keystone2.h"
#include "mapping/kvl_keystone2element.h"
#include "mapping/kvl_keystone2pivot.h"
#include "utils/kvl_glstate.h"
#include "widgets/kvl_imgui_impl.h"

namespace {

using element_selection = kvl_selectablepivot<kvl_keystone2element>;
using pivot_selection = kvl_selectablepivot<kvl_keystone2pivot>;

constexpr ImGuiWindowFlags panel_window_flags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing;

bool imgui_frame_running()
{
    const ImGuiContext* c = ImGui::GetCurrentContext();
    return c && c->WithinFrameScope;
}

// Whether the panel shows these handles, in this order.
template <class A, class B> bool same_handles(const A& shown, const B& current)
{
    return std::equal(shown.begin(), shown.end(), current.begin(), current.end(),
                      [](const auto& a, const auto& b) { return a.get() == b.get(); });
}

} // namespace

kvl_widget& kvl_keystone2::shown_side_panel()
{
    if (!pivot_selection::get_selected_set().empty())
        return pivot_control;
    const auto selected = element_selection::get_selected_vector();
    if (selected.size() == 1 && selected.front() &&
        int(selected.front()->element_type) == kvl_keystone2element::kind_grabber_dmx)
        return grabber_control;
    return element_control;
}

BBOX kvl_keystone2::side_panel_placement(BBOX panel_box, BBOX view, float menu_width, float ui_scale,
                                         wxRealPoint window_padding)
{
    const float pad_x = float(window_padding.x), pad_y = float(window_padding.y);
    const BBOX b = panel_box.ordered();
    const float pw = b.x2 - b.x1, ph = b.y2 - b.y1;
    const float margin = side_panel_margin_px * ui_scale;
    // What the view leaves for the panel itself, inside the window's padding.
    const float room_w = (view.x2 - view.x1) - menu_width - 2 * margin - 2 * pad_x;
    const float room_h = (view.y2 - view.y1) - 2 * margin - 2 * pad_y;
    float unit = side_panel_unit_px * ui_scale;
    if (pw > 0)
        unit = std::min(unit, room_w / pw);
    if (ph > 0)
        unit = std::min(unit, room_h / ph);
    if (!(unit >= side_panel_min_unit_px * ui_scale) || !std::isfinite(unit))
        return BBOX();
    const float x1 = view.x1 + menu_width + margin, y1 = view.y1 + margin;
    return BBOX(x1, y1, x1 + std::max(1.0f, pw * unit) + 2 * pad_x,
                y1 + std::max(1.0f, ph * unit) + 2 * pad_y);
}

void kvl_keystone2::render_side_panel_window()
{
    side_panel_drawn = nullptr;
    if (!mapping_view.should_render() || !imgui_frame_running())
        return;
    // The mask painter owns the view while the Bitmap section is open: the
    // properties of elements it does not show would lie over the mask.
    if (bitmap_mode)
        return;
    kvl_widget& panel = shown_side_panel();
    const ImVec2 padding = ImGui::GetStyle().WindowPadding;
    const BBOX place =
        side_panel_placement(panel.box, mapping_view.getExtents().ordered(),
                             mapping_view.get_menu_area_width(), gcs(), wxRealPoint(padding.x, padding.y));
    if (!(place.x2 > place.x1))
        return;
    // A panel shows what its last refresh saw: refresh it when the selection
    // moved on without telling it (a new pick, an undo), not every frame, so
    // a field being edited keeps its value.
    if (&panel == &pivot_control) {
        if (!same_handles(pivot_control.color_pivots, pivot_selection::get_selected_vector()))
            pivot_control.model_to_controls();
    } else {
        auto& elements_panel = static_cast<kvl_keystone2elementcontrol&>(panel);
        if (!same_handles(elements_panel.panel_elements, element_selection::get_selected_vector()))
            elements_panel.model_to_controls();
    }

    const ImVec2 size(place.x2 - place.x1 - 2 * padding.x, place.y2 - place.y1 - 2 * padding.y);
    // The view's extents are in GL pixels (y up); ImGui counts from the top.
    ImGui::SetNextWindowPos(ImVec2(place.x1, float(hoehe) - place.y1), ImGuiCond_Always, ImVec2(0, 1));
    if (ImGui::Begin(side_panel_window, nullptr, panel_window_flags)) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        side_panel_area = BBOX(at.x, at.y, at.x + size.x, at.y + size.y);
        side_panel_drawn = &panel;
        ImGui::GetWindowDrawList()->AddCallback(render_side_panel, this);
        ImGui::Dummy(size);
    }
    ImGui::End();
}

void render_side_panel(const ImDrawList*, const ImDrawCmd* cmd)
{
    auto* ks = static_cast<kvl_keystone2*>(cmd->UserCallbackData);
    if (!ks || !ks->side_panel_drawn)
        return;
    // A window pushed off the canvas has an empty clip rectangle.
    const ImVec4& clip = cmd->ClipRect;
    if (!(clip.z - clip.x > 0) || !(clip.w - clip.y > 0))
        return;
    t_kvl_imgui_callback_rendering_scope scope(cmd);
    kvl_widget& panel = *ks->side_panel_drawn;
    const BBOX& area = ks->side_panel_area;
    // The panels lay out from their top left corner downwards.
    glmodelmatrixpusher keep(t_matrixpushertype::keep);
    panel.translate_pixelsize(wxRealPoint(area.x1, double(kvl_widget::hoehe) - area.y1));
    panel.scale_to_pixelsize(wxRealPoint(area.x2 - area.x1, area.y2 - area.y1));
    kvl_keystone2elementcontrol::control_grey.set_color();
    panel.render();
}
