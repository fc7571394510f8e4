// The track manager's panel: an ImGui window that reserves the room and a draw
// callback in which the tracks draw themselves side by side, one unit cell each.
#include <imgui.h>
#include <imgui_internal.h>

#include <stdexcept>

#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "utils/kvl_glstate.h"
#include "widgets/kvl_imgui_impl.h"

void kvl_trackmanager::render()
{
    const ImGuiContext* g = ImGui::GetCurrentContext();
    if (!g || !g->WithinFrameScope)
        return;
    if (floating) {
        ImGui::SetNextWindowSizeConstraints(ImVec2(floating_min_w, floating_min_h),
                                            ImVec2(floating_max_w, floating_max_h));
        ImGui::SetNextWindowCollapsed(false, ImGuiCond_Always);
    } else {
        const BBOX area = area_box_hook ? area_box_hook(kvl_wptr<kvl_widget>(this)) : BBOX();
        ImGui::SetNextWindowSize(ImVec2(area.x2 - area.x1, (area.y2 - area.y1) * docked_height_share),
                                 ImGuiCond_Always);
        ImGui::SetNextWindowPos(ImVec2(area.x1, float(hoehe) - area.y2), ImGuiCond_Always, ImVec2(0, 0));
    }
    window_open = ImGui::Begin(panel_window, nullptr, sizer_member_get_imgui_standard_window_flags());
    if (window_open)
        ImGui::GetWindowDrawList()->AddCallback(render_trackmanager_cb, this);
    else
        floating = false; // a collapsed or hidden floating window docks again
    sizer_member_check_floating_status();
    ImGui::End();
}

void render_trackmanager_cb(const ImDrawList*, const ImDrawCmd* cmd)
{
    auto* manager = static_cast<kvl_trackmanager*>(cmd->UserCallbackData);
    t_kvl_imgui_callback_rendering_scope scope(cmd);
    BBOX px = scope.box;
    manager->sizer_member_adapt_windowsize_to_floating_state(px);
    // The box render_ui draws, so that the first frame maps it too.
    manager->set_box(BBOX(0.0f, 0.0f, kvl_trackmanager::panel_w, kvl_trackmanager::panel_h));
    manager->translate_pixelsize(wxRealPoint(px.x1, px.y1));
    manager->scale_to_pixelsize(wxRealPoint(px.x2 - px.x1, px.y2 - px.y1));
    manager->render_ui();
}

void kvl_trackmanager::render_ui()
{
    panel_colour.set_color();
    set_box(BBOX(0.0f, 0.0f, panel_w, panel_h));
    kvl_widget::render();
    if (tracks.empty())
        return;
    kvl_glTranslated(0.0f, 0.0f, track_depth);
    kvl_glPushMatrix();
    kvl_glTranslated(box.x1, box.y1, 0.0f);
    kvl_glScaled((box.x2 - box.x1) / float(tracks.size()), box.y2 - box.y1, 1.0f);
    for (kvl_wptr<kvl_track>& t : tracks) {
        if (!t)
            throw std::runtime_error("Null pointer");
        t->render();
        kvl_glTranslated(t->get_w(), 0.0f, 0.0f);
    }
    kvl_glPopMatrix();
    kvl_glTranslated(0.0f, 0.0f, -track_depth);
}
