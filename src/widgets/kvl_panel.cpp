/*
 * Draws a clipped, scrollable and resizable area, and turns drags of its corner grip into changes
 * of its box. The grip moves itself first and then reports to the panel's callback(), which clamps
 * the wanted edges between closed_box and max_box and writes the result back to the grip. The grip
 * moves x2 and y1, the right and lower edges. After render(), owners bracket their content with
 * enable() and disable(), which borrow the GL scissor.
 */
#include "widgets/kvl_panel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "utils/kvl_desktop.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_zorderhelper.h"
#include "widgets/kvl_skin.h"
#include "widgets/kvl_valuegenerator.h"

// ---------------------------------------------------------------- the grip

kvl_panelresizerpivot::kvl_panelresizerpivot()
    : kvl_pivot(1), grip_width(double(grip_px) * gcs()), grip_height(double(grip_px) * gcs())
{
}

kvl_panelresizerpivot::~kvl_panelresizerpivot() = default;

void kvl_panelresizerpivot::pointer_callback(ZEIGERSTATUS& zs)
{
    if (!mouse_inside_user_interface(wxPoint(zs.x, zs.y)))
        return;
    kvl_pivot::pointer_callback(zs);
    if (zs.state != kvl_zs::drag)
        return;
    // The base class moves an independent pivot without a notice; this one, sent after the move,
    // makes the panel follow.
    tell_target(getValue(), kvl_zs::drag);
}

void kvl_panelresizerpivot::render()
{
    // Invisible: the box only records where the grip is picked.
    glcolor(0, 0, 0, 0).set_color();
    translate_pixelsize(wxRealPoint(-grip_width, 0));
    render_fixed_size_with_outline(float(grip_width), float(grip_height), 0);

    zorderhelper z;
    z.lift();
    glmodelmatrixpusher keep;
    kvl_glTranslated(translation_x, translation_y, translation_z);
    // The grip graphic's side: grip_px pixels per unit of the box width.
    const float s = (box.x2 - box.x1) * (grip_px * gcs());
    scale_to_pixelsize(wxRealPoint(s, s));
    if (sk)
        sk->draw_panel_resizer_grip();
}

// ---------------------------------------------------------------- the panel

kvl_panel::kvl_panel()
{
    // A scrollbar value of 1 is the top, as getVerticalScroll() returns 1 minus the value.
    scrollbar.setValue(1);
    scrollbar.set_percentage_of_visible_area(4, 10);
    resizer.set_callback(kvl_wptr<kvl_widget>(this), 0);
}

kvl_panel::~kvl_panel() = default;

void kvl_panel::set_box(BBOX b)
{
    box = b;
    closed_box = box;
    update_resizer();
}

void kvl_panel::set_w(float w)
{
    box.x2 = w;
    closed_box.x1 = box.x1;
    closed_box.x2 = w;
    update_resizer();
}

void kvl_panel::set_h(float h)
{
    box.y2 = h;
    closed_box.y1 = box.y1;
    closed_box.y2 = h;
    update_resizer();
}

// Only y is set here; render() takes the grip's x from the box on each frame.
void kvl_panel::update_resizer()
{
    resizer.set_translation_y(box.y1);
}

bool kvl_panel::is_minimized_horizontal() const
{
    return std::fabs(closed_box.x2 - box.x2) < FLT_EPSILON;
}

bool kvl_panel::is_minimized_vertical() const
{
    return std::fabs(closed_box.y1 - box.y1) < FLT_EPSILON;
}

void kvl_panel::go_minimized_horizontal()
{
    box.x2 = closed_box.x2;
}

void kvl_panel::go_minimized_vertical()
{
    box.y1 = closed_box.y1;
}

void kvl_panel::setFullOpen()
{
    // Only the size comes from max_box: with x1 = 5 and the default max_box, 2000 wide, x2 becomes
    // 2005.
    box.x2 = box.x1 + (max_box.x2 - max_box.x1);
    box.y1 = box.y2 - (max_box.y2 - max_box.y1);
    resizer.set_translation_xy(box.x2, box.y1);
}

bool kvl_panel::should_render_resizer() const
{
    return !(lock_width && lock_height);
}

float kvl_panel::getVerticalScroll()
{
    return 1.0f - scrollbar.getValue();
}

void kvl_panel::setVerticalScroll(float v)
{
    // A NaN would reach the scrollbar as its value every frame of the ramp.
    if (!std::isfinite(v))
        return;
    v = std::clamp(v, 0.0f, 1.0f);
    // The bar runs the other way: v = 0.25 ramps its value to 0.75.
    scrollbar.getValueGenerator()->charge(millis_double, scrollbar.getValue(), 0, scroll_ms, 1.0 - v,
                                          vg_go_to);
}

void kvl_panel::callback(KVL_CALLBACK cb)
{
    // Id 0 is the one the constructor gave the grip. std::clamp needs the low bound first, hence
    // min and max: a closed lower edge at -1 and a largest at -1000 give -1000 to -1. The grip
    // computes each step from where the drag began, so writing the clamped position back loses no
    // pointer travel.
    if (cb.id_number() == 0 && cb.kind_number() == kvl_zs::drag) {
        // A locked edge stays; either way the grip goes back onto the edge.
        if (!lock_width)
            box.x2 = std::clamp(resizer.translation_x, std::min(closed_box.x2, max_box.x2),
                                std::max(closed_box.x2, max_box.x2));
        resizer.set_translation_x(box.x2);
        if (!lock_height)
            box.y1 = std::clamp(resizer.translation_y, std::min(closed_box.y1, max_box.y1),
                                std::max(closed_box.y1, max_box.y1));
        resizer.set_translation_y(box.y1);
    }
    tell_target(0, cb.kind);
}

void kvl_panel::render()
{
    glmodelmatrixpusher keep;
    kvl_widget::render();
    // The layers' lift ends before the matrix goes back.
    zorderhelper z;
    const BBOX e = extents.ordered();
    if (scrollbar_enabled && e.y2 - e.y1 > scrollbar_min_height_px) {
        z.lift();
        render_scrollbar(box);
    }
    if (should_render_resizer()) {
        z.lift();
        z.lift();
        glmodelmatrixpusher keep_resizer;
        resizer.set_translation_x(box.x2);
        resizer.render();
    }
}

void kvl_panel::render_scrollbar(BBOX b)
{
    glmodelmatrixpusher keep;
    scrollbar.box = b;
    kvl_glTranslated(box.x2, 0, 0);
    scrollbar.render();
}

void kvl_panel::enable()
{
    // One saved state per panel: enable() must be followed by disable() before the same panel is
    // enabled again.
    scissor_was_enabled = is_scissor_enabled();
    if (scissor_was_enabled)
        saved_scissor = get_scissor_box_xywh();
    const BBOX e = extents.ordered();
    const float sb = scrollbar_enabled ? scrollbar_px * gcs() : 0.0f;
    // A panel too small for its own border clips everything rather than
    // handing GL a negative size.
    const float w = std::max(0.0f, (e.x2 - e.x1) - 1.0f - sb);
    // Extents of 200 by 100 pixels at content scale 1, with the scrollbar, give 200 - 1 - 17 = 182
    // by 98.
    const float h = std::max(0.0f, (e.y2 - 1.0f) - (e.y1 + 1.0f));
    enable_scissor();
    set_scissor_box_xywh(BBOX(e.x1 + 1.0f, e.y1 + 1.0f, w, h));
}

void kvl_panel::disable()
{
    if (scissor_was_enabled) {
        set_scissor_box_xywh(saved_scissor);
        enable_scissor();
    } else {
        disable_scissor();
    }
}
