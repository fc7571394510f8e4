// A patch drawn as a cell of the set's grid: the preview with its button row,
// the position number and the name; open, the settings rows as well. The cell
// opens and closes in two steps of its expansion factor. While dragged, a small
// window with the picture and the name follows the pointer. Main thread only,
// during the render pass.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "documents/kvl_patch.h"
#include "documents/kvl_preloadclip.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_gldraw.h"
#include "utils/kvl_glstate.h"
#include "widgets/kvl_textcache.h"

namespace {
// Whether a box in window pixels, as its widget was last drawn, meets the
// viewport and the clip in force.
bool in_sight(const BBOX& extents)
{
    const BBOX e = extents.ordered();
    GLint v[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, v);
    if (!e.intersect(BBOX(float(v[0]), float(v[1]), float(v[0] + v[2]), float(v[1] + v[3]))))
        return false;
    return !is_scissor_enabled() || e.intersect(get_scissor_box_x1y1x2y2());
}

const glcolor cell_grey(0.25f, 0.25f, 0.25f, 1);
const glcolor control_grey(0.45f, 0.45f, 0.45f, 1);
const glcolor active_red(0.6f, 0, 0, 1);
const glcolor white(1, 1, 1, 1);
// Button side per unit of cell height: closed and open.
constexpr float button_per_height_closed = 0.02f * 12;
constexpr float button_per_height_open = 0.02f * 6;
// The drag window's picture, in window pixels, and its distance below the pointer.
constexpr float drag_picture_w = 256.0f / 3;
constexpr float drag_picture_h = 64;
constexpr float drag_below_pointer_px = 3;

void step_forward(float& depth)
{
    kvl_glTranslated(0, 0, kvl_patch::depth_step);
    depth += kvl_patch::depth_step;
}

bool imgui_frame_open()
{
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    return ctx && ctx->WithinFrameScope;
}
} // namespace

BBOX kvl_patch::frame_box() const
{
    const float f = expansion_factor;
    return BBOX(
        collapsed_box.x1 * (1 - f) + expanded_box.x1 * f, collapsed_box.y1 * (1 - f) + expanded_box.y1 * f,
        collapsed_box.x2 * (1 - f) + expanded_box.x2 * f, collapsed_box.y2 * (1 - f) + expanded_box.y2 * f);
}

void kvl_patch::render_active(bool active)
{
    // This frame shows the factor it starts with; the step is for the next.
    set_box(frame_box());
    const float next = expansion_factor + expansion_speed * expansion_direction;
    if (next < 0 || next > 1 || !std::isfinite(next)) {
        expansion_factor = std::clamp(std::isfinite(next) ? next : 0.0f, 0.0f, 1.0f);
        expansion_direction = 0;
    } else {
        expansion_factor = next;
    }
    name_button.set_w(box.x2 - box.x1);

    glmodelmatrixpusher keep(t_matrixpushertype::keep);
    float depth = 0;
    cell_grey.set_color();
    kvl_widget::render();

    step_forward(depth);
    // A stored picture is decoded when its cell first comes into sight, so a
    // long set scrolled out of view costs nothing until it is scrolled to.
    if (const GLuint picture = preview_pending && !in_sight(extents) ? 0 : shown_preview_texture()) {
        glautorestorer no_depth(GL_DEPTH_TEST, 0);
        draw_textured_rect(box, BBOX(0, 0, 1, 1), picture);
    }
    step_forward(depth);
    render_controls();
    step_forward(depth);
    render_positioninset_textoverlay();
    render_patchname(active);
    kvl_glTranslated(0, 0, -depth);
}

void kvl_patch::render_controls()
{
    const float s =
        (box.y2 - box.y1) * (expansion_factor == 0 ? button_per_height_closed : button_per_height_open);
    kvl_button* const open_row[] = {&delete_button, &minimize_button, &pause_button, &stop_button,
                                    &play_button};
    kvl_button* const closed_row[] = {&pause_button, &stop_button, &play_button};
    for (kvl_button* b : open_row)
        b->set_box(BBOX(0, 0, s, s));

    glmodelmatrixpusher keep;
    // From the top right corner leftwards, one button at a time.
    kvl_glTranslated(box.x2, box.y2 - s, 0);
    auto draw = [&](kvl_button* b) {
        kvl_glTranslated(-s, 0, 0);
        control_grey.set_color();
        b->render();
    };
    if (expansion_factor != 0)
        for (kvl_button* b : open_row)
            draw(b);
    else
        for (kvl_button* b : closed_row)
            draw(b);
}

void kvl_patch::render_positioninset_textoverlay()
{
    if (!tc)
        return;
    BBOX area = extents.ordered();
    const float w = area.x2 - area.x1;
    glmodelmatrixpusher keep;
    kvl_glTranslated(box.x1, box.y1, 0);
    if (expansion_factor >= 1) {
        // Open, the settings take the lower half.
        kvl_glTranslated(0, (box.y2 - box.y1) / 2, 0);
        area.y1 += (area.y2 - area.y1) / 2;
    }
    const float size = kvl_preloadclip::place_number_font_size(w, kvl_textcache::get_ui_large_font_size(),
                                                               kvl_textcache::get_ui_medium_font_size(),
                                                               kvl_textcache::get_ui_small_font_size());
    white.set_color();
    tc->render(wxString::Format("%d", set_position + 1), unsigned(size), area, kvl_textalign_center);
}

void kvl_patch::render_patchname(bool active)
{
    glmodelmatrixpusher keep;
    kvl_glTranslated(box.x1, box.y1, 0);
    (active ? active_red : control_grey).set_color();
    name_button.render();
    if (expansion_factor >= 1) {
        const float row = name_button.get_h() - name_button.box.y1;
        auto beside = [](kvl_widget& left, kvl_widget& right) {
            control_grey.set_color();
            left.render();
            glmodelmatrixpusher right_of;
            kvl_glTranslated(left.box.x2, 0, 0);
            control_grey.set_color();
            right.render();
        };
        kvl_glTranslated(0, row, 0);
        beside(keep_running_label, keep_running);
        kvl_glTranslated(0, row, 0);
        beside(fade_in_time, fade_mode_combo);
        kvl_glTranslated(0, row, 0);
        control_grey.set_color();
        io_load_index.render();
    }
    // The fade settings act only while the clips do not keep running.
    fade_mode_combo.set_enabled(keep_running.getValue() > 0.5f ? 0 : 1);
}

void kvl_patch::render_during_drag()
{
    if (!imgui_frame_open())
        return;
    const wxPoint p = getMousePositionInWindowsPixels();
    ImGui::SetNextWindowPos(ImVec2(float(p.x), float(p.y) + drag_below_pointer_px), ImGuiCond_Always,
                            ImVec2(0.5f, 0.0f));
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                       ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                       ImGuiWindowFlags_AlwaysAutoResize;
    if (ImGui::Begin("##PatchDuringDrag", nullptr, flags)) {
        if (const GLuint picture = shown_preview_texture())
            ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(picture)),
                         ImVec2(drag_picture_w, drag_picture_h), ImVec2(0, 1), ImVec2(1, 0));
        ImGui::TextUnformatted(getName().utf8_str().data());
    }
    ImGui::End();
}
