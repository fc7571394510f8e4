// The Mapping View's ImGui strip (element creation, pivot animation, mask
// tools, then the element or pivot section) and the pivot animation panel with
// its "Animation Curve" window.
#include <imgui.h>

#include <cstring>
#include <string>

#include <wx/intl.h>

#include "mapping/kvl_keystone2.h"
#include "mapping/kvl_keystone2pivot.h"
#include "utils/kvl_glstate.h"
#include "widgets/kvl_imgui_helpers.h"
#include "widgets/kvl_imgui_impl.h"

namespace {

// Draws the strip anew each frame and lets the widgets act directly on the manager's members, the
// bitmask and the animation controller. The lower part depends on the pivot selection: without one
// the elements are listed, otherwise the pivots can be edited. The curve is not drawn while the
// strip is built; pivot_animator_menu_fn() only queues render_animator(), which runs later, when
// ImGui's draw list is rendered, and gets the manager through the callback's user data.
constexpr float state_slider_width = 100;
const ImVec2 curve_window_min(100, 100);
const ImVec2 curve_window_max(800, 400);
const ImVec2 curve_window_first_size(300, 300);
// Room the curve leaves at the window's right edge, in pixels.
constexpr float curve_right_margin = 20;
const glcolor curve_grey{0.45f, 0.45f, 0.45f, 1};

} // namespace

// At most animation_title_size - 1 bytes are copied, which leaves room for the closing zero. A
// longer title is cut by the prefix helper.
void kvl_keystone2::copy_title_utf8(const wxString& title, char (&buf)[animation_title_size])
{
    const wxScopedCharBuffer utf8 = title.utf8_str();
    const size_t n =
        kvl_imgui_helpers_detail::utf8_prefix_length(utf8.data(), utf8.length(), animation_title_size - 1);
    std::memcpy(buf, utf8.data(), n);
    buf[n] = '\0';
}

void kvl_keystone2::drag_area_pos_menu_fn()
{
    if (ImGui::CollapsingHeader(translated_utf8("Create").c_str()))
        factory_menu_fn();
    if (ImGui::CollapsingHeader(translated_utf8("Pivot Animation").c_str()))
        pivot_animator_menu_fn();
    // Also tells the rest of the manager whether the section is open, so it is set in each frame,
    // not only on a click.
    bitmap_mode = ImGui::CollapsingHeader(translated_utf8("Bitmap").c_str());
    if (bitmap_mode)
        bitmask.bitmask_menu_fn();
    if (kvl_selectablepivot<kvl_keystone2pivot>::get_selected_set().empty())
        element_menu_fn();
    else
        pivot_menu_fn();
}

void kvl_keystone2::pivot_animator_menu_fn()
{
    kvl_animationcontroller& ac = animation_controller;
    // The buffer is refilled from the title every frame. ImGui keeps the text being typed in its
    // own state, and only Enter writes it back to the title.
    copy_title_utf8(ac.title.getText(), animation_title);
    if (ImGui::InputText(" ", animation_title, animation_title_size, ImGuiInputTextFlags_EnterReturnsTrue))
        ac.title.setText(wxString::FromUTF8(animation_title));

    ImGui::PushItemWidth(state_slider_width * gcs());
    float state = ac.position_slider.getValue();
    if (ImGui::SliderFloat(translated_utf8("State").c_str(), &state, 0, 1, "%.3f"))
        ac.position_slider.setValue(state);
    ImGui::PopItemWidth();

    if (ImGui::Button(translated_utf8("State 1").c_str()))
        ac.store_state(0);
    ImGui::SameLine();
    if (ImGui::Button(translated_utf8("State 2").c_str()))
        ac.store_state(1);
    if (ImGui::Button(translated_utf8("Set Selection").c_str()))
        ac.set_selection();
    ImGui::SameLine();
    if (ImGui::Button(translated_utf8("Show Selection").c_str()))
        ac.show_selection();
    ImGui::Checkbox(translated_utf8("Show Animation Curve").c_str(), &show_animation_curve);

    if (show_animation_curve) {
        ImGui::SetNextWindowSizeConstraints(curve_window_min, curve_window_max);
        ImGui::SetNextWindowSize(curve_window_first_size, ImGuiCond_FirstUseEver);
        // The window's close button clears show_animation_curve. The manager must still exist when
        // the draw list is rendered, since the callback receives this as a bare pointer.
        if (ImGui::Begin(translated_utf8("Animation Curve").c_str(), &show_animation_curve))
            ImGui::GetWindowDrawList()->AddCallback(render_animator, this);
        // ImGui requires End() even when Begin() returns false for a collapsed window.
        ImGui::End();
    }
}

void render_animator(const ImDrawList*, const ImDrawCmd* cmd)
{
    auto* ks = static_cast<kvl_keystone2*>(cmd->UserCallbackData);
    if (!ks)
        return;
    // A window moved off-screen has an empty clip rectangle: nothing to draw.
    const ImVec4& clip = cmd->ClipRect;
    // Written as a negated comparison so that NaN sizes are rejected too.
    if (!(clip.z - clip.x > 0) || !(clip.w - clip.y > 0))
        return;
    t_kvl_imgui_callback_rendering_scope scope(cmd);
    const float w = scope.box.x2 - scope.box.x1 - curve_right_margin;
    const float h = scope.box.y2 - scope.box.y1;
    // A window no wider than the right margin leaves no room for the curve.
    if (!(w > 0) || !(h > 0))
        return;
    curve_grey.set_color();
    kvl_splinecontrol& curve = ks->animation_controller.curve;
    // Must come before the translation and scaling, so that they do not leak into what is drawn
    // next. Moving to the box corner precedes scaling, as the offset is in pixels and must not be
    // scaled itself.
    glmodelmatrixpusher keep(t_matrixpushertype::keep);
    curve.translate_pixelsize(wxRealPoint(scope.box.x1, scope.box.y1));
    curve.scale_to_pixelsize(wxRealPoint(w, h));
    curve.render_full(1, {});
}
