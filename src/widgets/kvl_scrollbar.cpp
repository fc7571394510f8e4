/*
 * Turns pointer drags and wheel turns into a scroll value and draws the bar that shows it. A press
 * stores the value and pointer position, and each drag computes a new value from that stored pair.
 * Hovering registers the bar for wheel events and leaving ends this. The visible share links input
 * and drawing: it sets the thumb's length, the distance the thumb can move and the wheel step, so
 * the drag arithmetic and the thumb placement must use the same track length and margins.
 */
#include "widgets/kvl_scrollbar.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "utils/kvl_desktop.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_zorderhelper.h"
#include "widgets/kvl_skin.h"

kvl_scrollbar::kvl_scrollbar() = default;

kvl_scrollbar::~kvl_scrollbar() = default;

float kvl_scrollbar::set_percentage_of_visible_area(float p)
{
    // A share that is not a number keeps the last one: it would make every
    // thumb length and drag step NaN.
    if (std::isnan(p))
        return visible_share;
    // The floor keeps the thumb at a tenth of its track or longer: 0.03 and negative shares both
    // become 0.1.
    visible_share = p > 1 ? 1.0f : std::max(0.1f, p);
    return visible_share;
}

void kvl_scrollbar::set_percentage_of_visible_area(int visible, int total)
{
    if (visible > 0 && total > 0)
        set_percentage_of_visible_area(float(double(visible) / double(total)));
}

double kvl_scrollbar::screen_length() const
{
    const BBOX e = getExtents();
    return horizontal ? std::fabs(double(e.x2) - e.x1) : std::fabs(double(e.y2) - e.y1);
}

bool kvl_scrollbar::is_large_enough_for_skin() const
{
    // At scale 1 the two caps take 64 pixels, so a bar that passes this test keeps more than 86
    // for the thumb's track.
    return screen_length() > skin_min_length_px;
}

double kvl_scrollbar::get_skin_margin() const
{
    return is_large_enough_for_skin() ? double(cap_px) * gcs() : 0.0;
}

float kvl_scrollbar::translateToScrollbarPosition(ZEIGERSTATUS& zs)
{
    const double length = screen_length() - 2.0 * get_skin_margin();
    // Pixels the thumb can move between value 0 and 1. A 364 pixel bar at scale 1 has a 300 pixel
    // track; share 0.25 leaves 225, so dragging 45 pixels adds 0.2. A share of 1 leaves nothing to
    // divide by, and the pressed value is returned.
    const double travel = (1.0 - double(visible_share)) * length;
    if (std::fabs(travel) < FLT_EPSILON)
        return press_value;
    // Measured from the press, not from the previous drag event, so rounding does not add up over
    // a long drag.
    const double moved = horizontal ? zs.x - press_x : zs.y - press_y;
    return float(press_value + moved / travel);
}

void kvl_scrollbar::pointer_callback(ZEIGERSTATUS& zs)
{
    // The slider's own handling (active box, drops, reset) is not a
    // scrollbar's: only the base runs first.
    kvl_widget::pointer_callback(zs);
    switch (zs.state) {
    case kvl_zs::press:
        press_value = getValue();
        press_x = zs.x;
        press_y = zs.y;
        break;
    case kvl_zs::hover:
        dragging = 0;
        register_for_receiving(1);
        break;
    case kvl_zs::drag:
        dragging = 1;
        setValue(translateToScrollbarPosition(zs));
        break;
    case kvl_zs::leave:
        register_for_receiving(0);
        break;
    default:
        break;
    }
    // Sent after the switch, so a listener told of a drag already finds the new value set.
    notify(float(zs.state));
}

t_eventreceiver_event_result kvl_scrollbar::event_happened(wxMouseEvent event)
{
    const int rotation = event.GetWheelRotation();
    if (rotation == 0 || pointer_inside() == 0)
        return consumed;
    // Only the sign of the rotation counts, not its size. Share 0.25 steps by 0.075; share 1 gives
    // step 0, so fully visible content stays put.
    double step = (1.0 - double(visible_share)) * 0.1;
    if (rotation < 0)
        step = -step;
    if (mousewheel_reversed())
        step = -step;
    kvl_slider::setValue(float(value + step));
    return consumed;
}

void kvl_scrollbar::draw_layers(zorderhelper& z)
{
    const float g = gcs();
    const float thick = thickness_px * g;
    const float cap = cap_px * g;

    if (horizontal)
        translate_scale_pixelsize(wxRealPoint(0, 0), wxRealPoint(-1, thick), box);
    else
        translate_scale_pixelsize(wxRealPoint(-thick, 0), wxRealPoint(thick, -1), box);

    z.lift();
    glcolor(1, 1, 1, 0.8f).set_color();
    kvl_widget::render();

    const BBOX e = getExtents();
    const float pw = std::fabs(e.x2 - e.x1);
    const float ph = std::fabs(e.y2 - e.y1);
    const float length = horizontal ? pw : ph;
    const float across = horizontal ? ph : pw;
    const float box_length = horizontal ? box.x2 - box.x1 : box.y2 - box.y1;
    const float box_across = horizontal ? box.y2 - box.y1 : box.x2 - box.x1;
    // Both box sides are divisors below, where box units are converted to pixels.
    if (fp_eq(box_length, 0.0f) || fp_eq(box_across, 0.0f) || !(length > 0))
        return; // nothing on screen to lay the parts out in
    // Pixel offsets of the box's lower left corner from the frame's origin.
    const float start = length / box_length * (horizontal ? box.x1 : box.y1);
    const float side = across / box_across * (horizontal ? box.y1 : box.x1);
    // (along, across) in pixels as (x, y) of the frame.
    auto at = [&](float along, float off) {
        return horizontal ? wxRealPoint(along, off) : wxRealPoint(off, along);
    };
    const bool caps = is_large_enough_for_skin();

    z.lift();
    if (caps && sk) {
        {
            // The inner scope ends this push before the high cap is placed; otherwise that cap
            // would be positioned relative to the low one.
            glmodelmatrixpusher low_cap;
            translate_scale_pixelsize(at(start, side), at(cap, thick), BBOX(0, 0, 1, 1));
            if (horizontal)
                sk->draw_scrollbar_horizontal_left();
            else
                sk->draw_scrollbar_vertical_bottom();
        }
        glmodelmatrixpusher high_cap;
        translate_scale_pixelsize(at(start + length - cap, side), at(cap, thick), BBOX(0, 0, 1, 1));
        if (horizontal)
            sk->draw_scrollbar_horizontal_right();
        else
            sk->draw_scrollbar_vertical_top();
    }

    z.lift();
    glmodelmatrixpusher thumb_push;
    const float margin = caps ? cap : 0.0f;
    const float travel = length - 2 * margin;
    const float thumb = visible_share * travel;
    // The inverse of the drag formula. With a 300 pixel track, share 0.25 and value 1, the offset
    // is 225 and the 75 pixel thumb ends exactly at the high cap.
    const float offset = travel * getValue() * (1 - visible_share);
    translate_scale_pixelsize(at(start + margin + offset, side), at(thumb, across), BBOX(0, 0, 1, 1));
    glcolor(0, 0, 0, dragging ? 0.5f : 0.3f).set_color();
    BBOX(0, 0, 1, 1).do_gl_rect();
}

void kvl_scrollbar::render()
{
    glmodelmatrixpusher push;
    // The lifts were made inside the push; the scope undoes them before it.
    zorderhelper z;
    draw_layers(z);
}
