#include "widgets/kvl_draggeablearea.h"

#include "utils/kvl_glstate.h"
#include "utils/kvl_zorderhelper.h"

kvl_draggeablearea::kvl_draggeablearea() = default;

kvl_draggeablearea::~kvl_draggeablearea() = default;

void kvl_draggeablearea::pointer_callback(ZEIGERSTATUS& zs)
{
    kvl_widget::pointer_callback(zs);
    const float x = float(zs.x);
    const float y = float(zs.y);
    switch (zs.state) {
    case kvl_zs::press:
        // One pixel wide and high, so a click without motion still leaves a box.
        pending_dragbox = BBOX(x, y, x + 1, y + 1);
        sync_bboxes(pending_dragbox);
        break;
    case kvl_zs::drag:
        pending_dragbox.x2 = x;
        pending_dragbox.y2 = y;
        sync_bboxes(pending_dragbox);
        break;
    case kvl_zs::release:
        // The box as the last motion left it; the release point is not taken.
        sync_bboxes(pending_dragbox);
        break;
    default:
        break;
    }
    tell_target(0, float(zs.state));
}

void kvl_draggeablearea::sync_bboxes(const BBOX& b)
{
    dragbox_px = b.ordered();

    // An area that was never drawn (or drawn to nothing) has no pixel scale:
    // map that axis to its box's lower edge rather than divide by zero.
    const BBOX& e = extents;
    const float ew = e.x2 - e.x1;
    const float eh = e.y2 - e.y1;
    auto map_x = [&](float px) {
        return fp_eq(ew, 0.0f) ? box.x1 : box.x1 + (px - e.x1) / ew * (box.x2 - box.x1);
    };
    auto map_y = [&](float py) {
        return fp_eq(eh, 0.0f) ? box.y1 : box.y1 + (py - e.y1) / eh * (box.y2 - box.y1);
    };
    dragbox = BBOX(map_x(dragbox_px.x1), map_y(dragbox_px.y1), map_x(dragbox_px.x2), map_y(dragbox_px.y2));
}

void kvl_draggeablearea::render()
{
    render_full(1);
}

void kvl_draggeablearea::render_full(unsigned char with_dragbox)
{
    kvl_widget::render();
    if (with_dragbox)
        render_dragbox();
}

void kvl_draggeablearea::render_dragbox()
{
    if (resizing_inaction() || !has_focus())
        return;
    glscissorrestorer keep_scissor;
    scissor_to_extents();
    zorderhelper z;
    z.lift();
    dragbox_fill.set_color();
    dragbox.do_gl_rect();
    z.lift();
    dragbox_outline.set_color();
    dragbox.do_gl_outline();
}
