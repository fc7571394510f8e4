/*
 * Draws a two-part handle beside a percentage field and keeps the zoom and pan that
 * do_translations applies to a view. A press stores the start point and the half that was hit;
 * while the control has focus, render runs one drag_step per frame. The distance from the press
 * point sets the pan speed, so the view keeps moving while the pointer rests away from it. Zoom
 * goes through the percentage field, whose change callback writes both factors.
 */
#include "widgets/kvl_zoompanctrl.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "utils/kvl_desktop.h"
#include "utils/kvl_geometry.h"
#include "utils/kvl_glstate.h"
#include "widgets/kvl_skin.h"

namespace {
// A drag moves the zoom only once the pointer is this many pixels above or
// below the press point.
constexpr int zoom_dead_zone = 3;
// Applied once per frame. From 100 %, one step in hands the field int(104.99...) = 104, because
// the float lies just under 1.05 and the conversion truncates.
constexpr float zoom_in_factor = 1.05f;
constexpr float zoom_out_factor = 0.95f;
} // namespace

kvl_zoompanctrl::kvl_zoompanctrl()
{
    box = BBOX(0, 0, 2, 1);
    zoom_percent.box.x2 = zoom_percent.box.x1 + 3;
    zoom_percent.setRange(50, 1000, 5);
    zoom_percent.setText(wxString::FromUTF8("%"));
    zoom_percent.plusminus_visible = 0;
    zoom_percent.setIntValue(100);
    // Set after the initial setIntValue, so that call does not reach callback(). The base
    // constructor has already registered this widget, so a handle to it can be made.
    zoom_percent.set_callback(kvl_wptr<kvl_widget>(this), 0);
}

kvl_zoompanctrl::~kvl_zoompanctrl() = default;

float kvl_zoompanctrl::get_w()
{
    return kvl_widget::get_w() + zoom_percent.get_w();
}

// Pan is applied to a point before the scale, so it counts in unzoomed units: a pan of 0.1 at zoom
// 2 shifts the picture by 0.2.
void kvl_zoompanctrl::do_translations(uint8_t centred)
{
    // At zoom 2 the offset is 0.5 - 1 = -0.5, so with no pan the middle stays put: 2 * 0.5 - 0.5 =
    // 0.5.
    if (centred)
        kvl_glTranslated(float(0.5 - zoom_x * 0.5), float(0.5 - zoom_y * 0.5), 0);
    kvl_glScaled(float(zoom_x), float(zoom_y), 1);
    kvl_glTranslated(float(pan_x), float(pan_y), 0);
}

void kvl_zoompanctrl::reset(t_zoompan_reset_type type)
{
    if (type == reset_all || type == reset_translation) {
        pan_x = 0;
        pan_y = 0;
    }
    if (type == reset_all || type == reset_zoom) {
        zoom_x = reset_zoom_x;
        zoom_y = reset_zoom_y;
        zoom_percent.setIntValue(int(100 * reset_zoom_x));
    }
}

void kvl_zoompanctrl::updateCommand(t_zoompanctrl_cb kind)
{
    tell_target(0, float(kind));
}

void kvl_zoompanctrl::callback(KVL_CALLBACK cb)
{
    if (cb.kind_number() != intctrl_cb_set || cb.id_number() != 0)
        return;
    // A field value of 250 gives 2.5 on both axes. The field is only read here, so a setIntValue
    // that leads here does not loop.
    zoom_x = zoom_y = zoom_percent.getIntValue() * 0.01;
    updateCommand(zoompan_cb_zoom);
}

void kvl_zoompanctrl::pointer_callback(ZEIGERSTATUS& zs)
{
    kvl_widget::pointer_callback(zs);

    {
        tell_target(getValue(), float(zs.state));
    }

    // The handle's area as drawn last, split at its middle.
    const float x1 = std::min(extents.x1, extents.x2), x2 = std::max(extents.x1, extents.x2);
    const float y1 = std::min(extents.y1, extents.y2), y2 = std::max(extents.y1, extents.y2);
    // The same for either corner order: 100 and 161 give 130, so a press at 131 zooms and one at
    // 130 pans.
    const int middle = int(extents.x1 + (extents.x2 - extents.x1) * 0.5f);

    if (zs.state == kvl_zs::press) {
        press_x = zs.x;
        press_y = zs.y;
        zoom_drag = zs.x > middle ? 1 : 0;
    } else if (zs.state == kvl_zs::double_click) {
        const BBOX left(x1, y1, float(middle), y2);
        const BBOX right(float(middle), y1, x2, y2);
        if (left.has_inside(zs.x, zs.y)) {
            reset(reset_translation);
        } else {
            reset(reset_zoom);
            // A double click in neither half resets both zoom and pan.
            if (!right.has_inside(zs.x, zs.y))
                reset(reset_translation);
        }
    }
}

void kvl_zoompanctrl::render()
{
    kvl_glTranslated(0, 0, 0.0001f);
    zoom_percent.render();
    kvl_glTranslated(zoom_percent.get_w(), 0, 0);
    kvl_glTranslated(0, 0, 0.0001f);
    kvl_widget::render();
    kvl_glTranslated(0, 0, 0.0001f);

    set_modelview_matrix();
    kvl_glPushMatrix();
    kvl_glScaled(box.x2 - box.x1, box.y2 - box.y1, 1);
    if (sk)
        sk->draw_zoompan_horizontal();

    // A control drawn twice in one frame still moves the view once.
    if (has_focus() && last_drag_frame != framecounter) {
        // Marked before the step, so a step that throws is not repeated in the same frame.
        last_drag_frame = framecounter;
        drag_step();
    }

    set_modelview_matrix();
    kvl_glPopMatrix();
    // Takes back the three depth steps of 0.0001 made above; the two must stay equal.
    kvl_glTranslated(0, 0, -0.0003f);
}

void kvl_zoompanctrl::drag_step()
{
    const wxPoint p = getMousePositionInGLPixels();
    const double dx = double(p.x) - press_x;
    const double dy = double(p.y) - press_y;

    if (zoom_drag) {
        if (dy > zoom_dead_zone)
            zoom_x *= double(zoom_in_factor);
        else if (dy < -zoom_dead_zone)
            zoom_x *= double(zoom_out_factor);
        else
            return;
        zoom_y = zoom_x;
        // The field clamps to 50..1000 % and, through its change callback, sets
        // both factors to the whole percentage it kept.
        zoom_percent.setIntValue(int(100 * zoom_x));
        updateCommand(zoompan_cb_zoom);
        return;
    }

    const int percent = zoom_percent.getIntValue();
    if (percent <= 0)
        return;
    // Dividing by the percentage evens out the speed on screen: 30 pixels sideways at 100 % give
    // 0.05 * 30 = 1.5 per frame, and half that at 200 %.
    const double step = (1.0 / percent) * std::sqrt(dx * dx + dy * dy) / 6.0;
    // At 1000 % one pixel still gives about 0.00017, so within the field's range this catches only
    // a pointer still on the press point.
    if (std::fabs(step) < std::numeric_limits<float>::epsilon())
        return;
    // Only the axis with the larger offset moves; a tie goes to y.
    if (std::fabs(dx) > std::fabs(dy))
        pan_x += step * dx;
    else
        pan_y += step * dy;
    updateCommand(zoompan_cb_translation);
}
