#include "render/kvl_render_panel.h"

#include <imgui_internal.h>

#include <algorithm>

#include <wx/datetime.h>
#include <wx/intl.h>

#include "render/kvl_effectmanager.h"
#include "render/kvl_render.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_gldraw.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_rendersize.h"
#include "widgets/kvl_imgui_impl.h"

namespace {

constexpr float panel_aspect = 0.4f;
constexpr float section_row = 0.25f;
// Rows a transforms panel adds to its sliders ("Reset" and the margins).
constexpr int transforms_extra_rows = 3;
// The effects panel's label, choice and chooser, in rows.
constexpr float effects_fixed_rows = 3.3f;

// Controls inside the panel are drawn at a quarter of the box units.
constexpr float quarter = 0.25f;
// Vertical pitch of the section rows, in quarter units.
constexpr float row_pitch = 1.1f;
// Room between the effect's parameter widgets, in quarter units.
constexpr float param_gap = 0.1f;
constexpr float param_width = 20.0f;
// Each drawn layer lies this much above the one before.
constexpr float z_step = 0.0001f;
constexpr float preview_z = 0.0002f;
// Quarter units the toggles, the zoom/pan control and the gaps leave of the top row.
constexpr float top_row_fixed = 6.5f;
constexpr float section_label_margin = 0.5f;
// The preview keeps this much room (times the UI scale, quarter scaled) to the panel's edges.
constexpr float preview_margin_px = 17.0f;
constexpr float preview_inset_px = 2.0f;
constexpr float bottom_line_px = 5.0f;
constexpr int64_t text_update_frames = 25;

const glcolor panel_colour(0.15f, 0.15f, 0.15f, 1.0f);
const glcolor control_colour(0.45f, 0.45f, 0.45f, 1.0f);
const glcolor line_colour(0.25f, 0.25f, 0.25f, 1.0f);

kvl_render_panel_record record;

// Draws at (x, y, z) of the current units with the model-view matrix kept.
template <class F> void at(float x, float y, float z, F draw)
{
    glmodelmatrixpusher keep(t_matrixpushertype::keep);
    kvl_glTranslated(x, y, z);
    draw();
}

// The open section's panel widget, or null.
kvl_panel* open_panel(kvl_render& r)
{
    switch (
        kvl_render_open_section(r.transforms_toggle.getValue() > 0.5f, r.effects_toggle.getValue() > 0.5f)) {
    case kvl_render_section::transforms:
        return &r.transforms_panel;
    case kvl_render_section::effects:
        return &r.effects_panel;
    case kvl_render_section::none:
        break;
    }
    return nullptr;
}

void update_texts(kvl_render& r)
{
    if (!kvl_render_panel_updates_texts(kvl_frameclock::framecounter))
        return;
    r.clock_text.setText(wxDateTime::Now().Format("%H:%M:%S"));
    const int64_t ms = std::max<int64_t>(kvl_frameclock::millis.load() - r.runtime_start, 0);
    // wx's default span format: hours are not wrapped at 24.
    r.runtime_text.setText(wxTimeSpan::Milliseconds(wxLongLong(ms)).Format());
}

void draw_top_row(kvl_render& r)
{
    const float row_w = kvl_render_panel_box::width / quarter;
    const float row_y = kvl_render_panel_box::height / quarter - r.transforms_toggle.get_h();
    glmodelmatrixpusher row(t_matrixpushertype::keep);
    kvl_glScaled(quarter, quarter, 1);
    kvl_glTranslated(0, row_y, z_step);
    panel_colour.set_color();
    float x = 0;
    at(x, 0, 0, [&] { r.transforms_toggle.render(); });
    x += r.transforms_toggle.get_w();
    at(x, 0, 0, [&] { r.effects_toggle.render(); });
    x += r.effects_toggle.get_w();

    const bool over_transforms = r.transforms_toggle.pointer_inside() != 0;
    const bool over_effects = !over_transforms && r.effects_toggle.pointer_inside() != 0;
    if (over_transforms || over_effects) {
        r.section_label.setText(wxGetTranslation(over_transforms ? "Final Transforms" : "Final Effects"));
        r.section_label.set_w(4.0f * (kvl_render_panel_box::width - section_label_margin));
        at(x, 0, z_step, [&] { r.section_label.render(); });
    } else {
        update_texts(r);
        const float cell = (row_w - top_row_fixed) / 3.0f;
        for (kvl_widget* w :
             {static_cast<kvl_widget*>(&r.clock_text), static_cast<kvl_widget*>(&r.runtime_text),
              static_cast<kvl_widget*>(&r.view_toggle)}) {
            w->set_w(cell);
            at(x, 0, 0, [&] { w->render(); });
            x += cell;
        }
    }
    at(std::max(row_w - r.zoompan.get_w(), x), 0, 0, [&] { r.zoompan.render(); });
}

// An open section: its panel `h` box units high directly below the renderer's
// box, its rows drawn by `rows` at quarter scale from the top down, then the
// line under it.
template <class F> void draw_section(kvl_panel& panel, float h, F rows)
{
    const BBOX b(0, -h, kvl_render_panel_box::width, 0);
    panel_colour.set_color();
    panel.set_box(b);
    panel.render();
    {
        glmodelmatrixpusher keep(t_matrixpushertype::keep);
        kvl_glScaled(quarter, quarter, 1);
        kvl_glTranslated(0, -row_pitch, z_step);
        control_colour.set_color();
        rows();
    }
    kvl_render_panel_bottom_line(b);
}

void draw_transforms_section(kvl_render& r)
{
    draw_section(r.transforms_panel, kvl_render_transforms_panel_height(int(r.slider_list.size())), [&] {
        for (kvl_wptr<kvl_slider_ext>& s : r.slider_list) {
            if (s)
                at(0, 0, 0, [&] { s->render(); });
            kvl_glTranslated(0, -row_pitch, 0);
        }
        r.reset_button.render();
    });
}

void draw_effects_section(kvl_render& r)
{
    kvl_effectmanager* fx = kvl_widget::fx;
    const bool unfolded = r.effect_chooser.is_unfolded();
    const float p = unfolded ? float(r.effect_chooser.getPositions())
                    : fx     ? fx->get_parameter_h(r.final_effect_name, kvl_wptr<kvl_widget>(&r), param_gap)
                             : 0.0f;
    draw_section(r.effects_panel, kvl_render_effects_panel_height(p), [&] {
        at(0, 0, 0, [&] { r.preview_final_effect_label.render(); });
        at(r.preview_final_effect_label.get_w(), 0, 0, [&] { r.preview_final_effect.render(); });
        kvl_glTranslated(0, -row_pitch, 0);
        r.effect_chooser.render();
        if (unfolded || !fx)
            return;
        const int n = fx->get_parameter_count(r.final_effect_name);
        for (int i = 0; i < n; ++i) {
            const kvl_wptr<kvl_widget> param =
                fx->getFxParam(r.final_effect_name, kvl_wptr<kvl_widget>(&r), i);
            if (!param)
                continue;
            param->set_w(param_width);
            kvl_glTranslated(0, -(param->get_h() + param_gap), 0);
            param->render();
        }
    });
}

} // namespace

float kvl_render_panel_height(float rect_w, float rect_h)
{
    return std::min(panel_aspect * rect_w, rect_h);
}

float kvl_render_panel_bottom(float rect_bottom, float rect_h, float scroll_y, float panel_h)
{
    return rect_bottom + scroll_y + (rect_h - panel_h);
}

kvl_render_section kvl_render_open_section(bool transforms_toggle, bool effects_toggle)
{
    if (transforms_toggle)
        return kvl_render_section::transforms;
    if (effects_toggle)
        return kvl_render_section::effects;
    return kvl_render_section::none;
}

float kvl_render_transforms_panel_height(int sliders)
{
    return section_row * float(std::max(sliders, 0) + transforms_extra_rows);
}

float kvl_render_effects_panel_height(float param_h)
{
    return section_row * (effects_fixed_rows + std::max(param_h, 0.0f));
}

bool kvl_render_panel_updates_texts(int64_t frame)
{
    return frame % text_update_frames == 0;
}

void kvl_render_panel_draw(kvl_render& r)
{
    const ImGuiContext* g = ImGui::GetCurrentContext();
    if (!g || !g->WithinFrameScope)
        return;
    // Without the editor's layout there is no place to dock at.
    if (!kvl_render_panel_area_hook)
        r.floating = true;
    const BBOX area = kvl_render_panel_area_hook ? kvl_render_panel_area_hook(r) : BBOX();
    float content_w = area.x2 - area.x1;
    if (r.floating) {
        ImGui::SetNextWindowSizeConstraints(
            ImVec2(kvl_render_window::floating_min_w, kvl_render_window::floating_min_h),
            ImVec2(kvl_render_window::floating_max_w, kvl_render_window::floating_max_h));
        // Looked up in this context: last frame's record may name a window of
        // an ImGui context that is gone.
        if (const ImGuiWindow* last = ImGui::FindWindowByName(kvl_render_window::title))
            content_w = last->ContentSize.x;
    } else {
        ImGui::SetNextWindowSize(
            ImVec2(area.x2 - area.x1, (area.y2 - area.y1) * kvl_render_window::docked_height_share),
            ImGuiCond_Always);
        // GL's y grows upwards, ImGui's downwards.
        ImGui::SetNextWindowPos(ImVec2(area.x1, float(kvl_frameclock::hoehe) - area.y2), ImGuiCond_Always);
    }
    ImGui::SetNextWindowCollapsed(false, ImGuiCond_Always);
    if (kvl_panel* section = open_panel(r)) {
        // The open section lies below the renderer's box: the content grows by it.
        const BBOX both = r.getExtents().ordered() + section->getExtents().ordered();
        ImGui::SetNextWindowContentSize(ImVec2(content_w, both.y2 - both.y1));
    }
    r.window_open =
        ImGui::Begin(kvl_render_window::title, nullptr, r.sizer_member_get_imgui_standard_window_flags());
    if (r.window_open) {
        // Taken again each frame: a renderer or an ImGui context made anew
        // must not find the old one's window here.
        record.renderer = &r;
        record.window = ImGui::GetCurrentWindow();
        ImGui::GetWindowDrawList()->AddCallback(render_render_cb, &record);
    } else {
        r.floating = false; // a hidden floating window docks again
    }
    r.sizer_member_check_floating_status();
    ImGui::End();
}

void render_render_cb(const ImDrawList*, const ImDrawCmd* cmd)
{
    const auto* rec = static_cast<const kvl_render_panel_record*>(cmd->UserCallbackData);
    if (!rec || !rec->renderer)
        return;
    kvl_render& r = *rec->renderer;
    t_kvl_imgui_callback_rendering_scope scope(cmd);
    BBOX px = scope.box;
    r.sizer_member_adapt_windowsize_to_floating_state(px);
    const float w = px.x2 - px.x1;
    const float rect_h = px.y2 - px.y1;
    const float h = kvl_render_panel_height(w, rect_h);
    const float scroll = rec->window ? rec->window->Scroll.y : 0.0f;
    r.set_box(BBOX(0, 0, kvl_render_panel_box::width, kvl_render_panel_box::height));
    r.translate_pixelsize(wxRealPoint(px.x1, kvl_render_panel_bottom(px.y1, rect_h, scroll, h)));
    r.scale_to_pixelsize(wxRealPoint(w, h));
    kvl_render_widgets(r);
    kvl_render_result_to_user(r);
}

void kvl_render_ui(kvl_render& r)
{
    r.set_box(BBOX(0, 0, kvl_render_panel_box::width, kvl_render_panel_box::height));
    kvl_render_widgets(r);
    kvl_render_result_to_user(r);
}

void kvl_render_widgets(kvl_render& r)
{
    glmodelmatrixpusher keep(t_matrixpushertype::keep);
    panel_colour.set_color();
    // The base render: the panel's face and its extents for pointer picking.
    r.kvl_widget::render();
    draw_top_row(r);
    switch (
        kvl_render_open_section(r.transforms_toggle.getValue() > 0.5f, r.effects_toggle.getValue() > 0.5f)) {
    case kvl_render_section::transforms:
        draw_transforms_section(r);
        break;
    case kvl_render_section::effects:
        draw_effects_section(r);
        break;
    case kvl_render_section::none:
        break;
    }
}

void kvl_render_result_to_user(kvl_render& r)
{
    glmodelmatrixpusher keep(t_matrixpushertype::keep);
    const BBOX b = r.box;
    kvl_glTranslated(b.x1, b.y1, preview_z);
    kvl_glTranslated((b.x2 - b.x1) / 2, (b.y2 - b.y1) / 2, 0);
    BBOX area = r.getExtents().ordered();
    area.shrink(r.zoompan.getExtents().ordered().y2 - r.zoompan.getExtents().ordered().y1 +
                preview_margin_px * quarter * gcs());
    area.sanitize_for_drawing();
    {
        glscissorrestorer clip(area);
        const GLuint t = r.view_toggle.getValue() > 0.5f ? r.corrected_result : r.preview_texture;
        int rw = 1, rh = 1;
        kvl_get_result_size(&rw, &rh);
        BBOX inner = area;
        inner.shrink(preview_inset_px);
        inner.sanitize_for_drawing();
        if (t)
            draw_aspect_corrected_result_inside_extents(t, wxSize(rw, rh), inner, 0,
                                                        [&r] { r.zoompan.do_translations(1); });
    }
    kvl_glTranslated(0, 0, z_step);
    // Back to the box's corner for the audio channel controls.
    kvl_glTranslated(-(b.x2 - b.x1) / 2, -(b.y2 - b.y1) / 2, 0);
    r.render_audiocontrols();
}

void kvl_render_panel_bottom_line(const BBOX& box)
{
    glautorestorer depth(GL_DEPTH_TEST, 0);
    line_colour.set_color();
    glLineWidth(bottom_line_px);
    const float line[4] = {box.x1, box.y1, box.x2, box.y1};
    glVertexPointer(2, GL_FLOAT, 0, line);
    glDrawArrays(GL_LINES, 0, 2);
    glLineWidth(1);
}
