/*
 * Turns button releases, wheel turns and pointer drags into changes of one rectangle, the section,
 * and derives the clamped box, pixel box, scale and translation from it. Input code that edits
 * section must call calculate_transformations() afterwards, or the scale and translation stay
 * those of the old section. Presses are tested against section_px, which each drawing recomputes
 * for the map's current place. Button actions store an undo checkpoint directly, map actions go
 * through store_if_changed(), and the wheel stores none. The drag start and last_stored_view are
 * static, so all navigators share them.
 */
#include "widgets/kvl_navigator.h"

#include <algorithm>
#include <cmath>

#include "utils/kvl_desktop.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_zorderhelper.h"
#include "widgets/kvl_textcache.h"

t_kvl_navigator_undo_struct kvl_navigator::last_stored_view;

namespace {

const BBOX unit_box(0, 0, 1, 1);

float clamp01(float v)
{
    return std::clamp(v, 0.0f, 1.0f);
}

} // namespace

kvl_navigator::kvl_navigator()
{
    view_scale = 1;
    const kvl_wptr<kvl_widget> self(this);
    zoom_in_button.set_callback(self, id_zoom_in);
    zoom_out_button.set_callback(self, id_zoom_out);
    right_button.set_callback(self, id_right);
    left_button.set_callback(self, id_left);
    up_button.set_callback(self, id_up);
    down_button.set_callback(self, id_down);
    reset_translation();
}

kvl_navigator::~kvl_navigator() = default;

// ---------------------------------------------------------------- the view

void kvl_navigator::calculate_transformations()
{
    // A section wholly outside the content collapses onto its edge: x from 1.2 to 1.6 becomes 1 to
    // 1.
    section_clamped =
        BBOX(clamp01(section.x1), clamp01(section.y1), clamp01(section.x2), clamp01(section.y2));

    update_section_px();

    const float w = section.x2 - section.x1;
    const float h = section.y2 - section.y1;
    // The longer side decides, so the whole section fits: 0.5 by 0.25 gives scale 2. A section
    // without any size divides by zero, and the infinite result is cut to scale_max.
    float s = 1.0f / std::max(w, h);
    if (s > scale_max)
        s = scale_max;
    else if (s < scale_min)
        s = scale_min;
    view_scale = s;

    // Equals scale times (0.5 - section centre): x from 0.5 to 1 at scale 2 gives 2 * (0.5 - 0.75)
    // = -0.5, and a centred section gives 0.
    const double sd = s;
    view_translation_x = sd * 0.5 - (double(section.x1) + double(section.x2)) * 0.5 * sd;
    view_translation_y = sd * 0.5 - (double(section.y1) + double(section.y2)) * 0.5 * sd;
}

void kvl_navigator::update_section_px()
{
    // With a map from pixel 100 to 300, a clamped x range of 0.25 to 0.5 becomes 150 to 200.
    const BBOX& e = extents;
    section_px = BBOX(e.x1 + (e.x2 - e.x1) * section_clamped.x1, e.y1 + (e.y2 - e.y1) * section_clamped.y1,
                      e.x1 + (e.x2 - e.x1) * section_clamped.x2, e.y1 + (e.y2 - e.y1) * section_clamped.y2);
}

void kvl_navigator::reset_translation()
{
    section_full = section_clamped = section = unit_box;
    calculate_transformations();
}

void kvl_navigator::zoom(unsigned char in)
{
    // Zooming in leaves 0.8 of the size and zooming out gives 1.2 of it, so opposite steps don't
    // cancel: 1 becomes 0.8, then 0.96. The limit is tested before the step, so the last step may
    // pass it: a width of 0.06 still shrinks to 0.048.
    const float w = section.x2 - section.x1;
    const float h = section.y2 - section.y1;
    // Only the width is tested against the limits.
    const bool at_limit = in ? w < 0.05f : w > 20.0f;
    if (!at_limit) {
        const float f = in ? 0.1f : -0.1f;
        section.x1 += w * f;
        section.x2 -= w * f;
        section.y1 += h * f;
        section.y2 -= h * f;
    }
    calculate_transformations();
}

void kvl_navigator::handle_movement(const ZEIGERSTATUS& zs, float factor, const BBOX& e, glm::vec2 direction)
{
    if (zs.state == kvl_zs::press) {
        press_position[0] = zs.x;
        press_position[1] = zs.y;
        press_section = section;
        return;
    }
    if (zs.state != kvl_zs::drag)
        return;
    const float ew = e.x2 - e.x1;
    const float eh = e.y2 - e.y1;
    // An area that was never drawn, or a zero factor, has no scale to divide
    // by: the section stays rather than turning infinite.
    if (fp_eq(ew, 0.0f) || fp_eq(eh, 0.0f) || fp_eq(factor, 0.0f) || !std::isfinite(factor))
        return;
    // Start minus current position, subtracted below, makes the section follow the pointer: 20
    // pixels to the right on a map 200 wide give dx = -0.1 and move it by +0.1. Restarting from
    // press_section on each motion keeps rounding errors from adding up.
    const float dx = float(press_position[0] - zs.x) / ew / factor * direction.x;
    const float dy = float(press_position[1] - zs.y) / eh / factor * direction.y;
    section = press_section;
    section.x1 -= dx;
    section.x2 -= dx;
    section.y1 -= dy;
    section.y2 -= dy;
    calculate_transformations();
}

// ---------------------------------------------------------------- input

t_eventreceiver_event_result kvl_navigator::event_happened(wxMouseEvent event)
{
    // Only the sign counts; a larger rotation in one event still zooms a single step.
    const int rotation = event.GetWheelRotation();
    if (rotation != 0) {
        bool in = rotation > 0;
        if (mousewheel_reversed())
            in = !in;
        zoom(in ? 1 : 0);
    }
    return consumed;
}

void kvl_navigator::callback(KVL_CALLBACK cb)
{
    // A button reports its release as kind 1; press, hover and the rest do
    // nothing here.
    if (cb.kind_number() != kvl_zs::release)
        return;
    // Pans go by a tenth of the section, so they shrink as the view zooms in: a width of 0.5 moves
    // by 0.05. Nothing stops the section at the content's edge.
    const float w = section.x2 - section.x1;
    const float h = section.y2 - section.y1;
    switch (cb.id_number()) {
    case id_zoom_in:
        zoom(1);
        break;
    case id_zoom_out:
        zoom(0);
        break;
    case id_right:
        section.x1 += w / 10;
        section.x2 += w / 10;
        break;
    case id_left:
        section.x1 -= w / 10;
        section.x2 -= w / 10;
        break;
    case id_up:
        section.y1 -= h / 10;
        section.y2 -= h / 10;
        break;
    case id_down:
        section.y1 += h / 10;
        section.y2 += h / 10;
        break;
    default:
        break;
    }
    // Needed for the pans; after a zoom it merely repeats the same result. It must precede the
    // checkpoint, because undo restores the derived fields as stored.
    calculate_transformations();
    store_undo_checkpoint(kvl_wptr<kvl_widget>(this), kvl_undo_store_unless_locked);
}

void kvl_navigator::pointer_callback(ZEIGERSTATUS& zs)
{
    kvl_draggeablearea::pointer_callback(zs);
    switch (zs.state) {
    case kvl_zs::hover:
        mouse_receiver::mutual_receiver_register_for_receiving();
        break;
    case kvl_zs::leave:
        mouse_receiver::mutual_receiver_unregister_for_receiving();
        break;
    case kvl_zs::press:
        // With the whole content in view there is nothing to move, so a press anywhere starts a
        // new box. The choice made here holds until the next press.
        if (section != unit_box && section_px.has_inside(float(zs.x), float(zs.y))) {
            moving_section = true;
            handle_movement(zs, 1, extents, glm::vec2(1, 1));
        } else {
            moving_section = false;
        }
        break;
    case kvl_zs::drag:
        if (moving_section)
            handle_movement(zs, 1, extents, glm::vec2(1, 1));
        break;
    case kvl_zs::release:
        if (!moving_section) {
            section = dragbox;
            calculate_transformations();
        }
        store_if_changed(kvl_zs::release);
        break;
    case kvl_zs::double_click:
        reset_translation();
        store_if_changed(kvl_zs::double_click);
        break;
    default:
        break;
    }
}

void kvl_navigator::store_if_changed(int state)
{
    // Comparing section is enough, since the other fields follow from it and from the map's place.
    if (section == last_stored_view.section)
        return;
    // A click without drag leaves a one-pixel box: the section it set stays,
    // but it is no step of its own.
    if (state == kvl_zs::release && fp_eq(dragbox_px.x2 - dragbox_px.x1, 1.0f))
        return;
    store_undo_checkpoint(kvl_wptr<kvl_widget>(this), kvl_undo_store_unless_locked);
    last_stored_view = get_state();
}

// ---------------------------------------------------------------- undo

t_kvl_navigator_undo_struct kvl_navigator::get_state()
{
    return static_cast<const t_kvl_navigator_undo_struct&>(*this);
}

void kvl_navigator::put_state(t_kvl_navigator_undo_struct state)
{
    // Assigns just the view part of the object; buttons and drag state stay. The restored
    // section_px may belong to an older map position until render() recomputes it.
    static_cast<t_kvl_navigator_undo_struct&>(*this) = state;
}

void kvl_navigator::widget_undo()
{
    undo();
}

void kvl_navigator::widget_redo()
{
    redo();
}

// ---------------------------------------------------------------- drawing

void kvl_navigator::render()
{
    glautorestorer no_depth(GL_DEPTH_TEST, 0);

    map_color.set_color();
    render_full(moving_section ? 0 : 1);
    // The map may have moved or changed size since the section was last
    // mapped into pixels; presses are tested against this frame's map.
    update_section_px();
    const BBOX& e = extents;

    frame_color.set_color();
    render_outline();

    if (!tooltip.empty() && tc) {
        glscissorrestorer keep;
        scissor_stack_extents();
        map_color.set_color();
        const float size = kvl_textcache::get_ui_normal_font_size();
        glmodelmatrixpusher keep_matrix;
        kvl_glTranslated(box.x1, box.y1, 0);
        translate_pixelsize(wxRealPoint(5, 5));
        tc->render(tooltip, unsigned(size), BBOX(0, 0, std::fabs(e.x2 - e.x1) - 5, size), kvl_textalign_left);
    }

    // Compares the clamped box, so a section reaching past the content on all sides, such as -0.1
    // to 1.1, shows no rectangle either.
    if (section_clamped != section_full) {
        section_fill_color.set_color();
        section_clamped.do_gl_rect();
        section_outline_color.set_color();
        section_clamped.do_gl_outline();
    }

    if (button_px == 0)
        button_px = int32_t(10.0f * gcs());
    zorderhelper z;
    z.lift();
    glmodelmatrixpusher keep;
    const double bp = button_px;
    scale_to_pixelsize(wxRealPoint(bp, bp));
    translate_pixelsize(wxRealPoint(0, std::fabs(e.y2 - e.y1) - bp));
    // Starts six button widths before the right edge: on a map 200 pixels wide with 10-pixel
    // buttons, at 140.
    translate_pixelsize(wxRealPoint(std::fabs(e.x2 - e.x1) - 6 * bp, 0));
    kvl_button* row[] = {&left_button, &right_button,   &up_button,
                         &down_button, &zoom_in_button, &zoom_out_button};
    for (kvl_button* b : row) {
        // Set again for each button, so that a colour changed while drawing one does not carry
        // over to the next.
        button_color.set_color();
        b->render();
        kvl_glTranslated(b->box.x2 - b->box.x1, 0, 0);
    }
}
