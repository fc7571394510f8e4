/*
 * Maps pointer movement in pixels to a window given as fractions of the bar. A press decides which
 * part is grabbed and stores the window as it was; each drag is then worked out from that stored
 * state and the whole distance since the press, so small steps do not add up rounding errors.
 * Drawing places and stretches the bar by the same two fractions.
 */
#include "audio/kvl_timeline_navigator.h"

#include <algorithm>

#include "utils/kvl_glstate.h"

namespace {

constexpr float z_step = 0.0001f;
// The window bar is clipped this many pixels inside the navigator.
constexpr float bar_inset_px = 2;

const glcolor grey{0.4f, 0.4f, 0.4f, 1};
const glcolor light{0.8f, 0.8f, 0.8f, 1};
const glcolor dark_red{0.5f, 0, 0, 1};

// a..b in either order, both ends included.
bool between(double v, double a, double b)
{
    return v >= std::min(a, b) && v <= std::max(a, b);
}

} // namespace

kvl_timeline_navigator::~kvl_timeline_navigator() = default;

// Clearing the drag mode as well means that further drags do nothing until the next press.
void kvl_timeline_navigator::reset()
{
    scale = 1;
    pos = 0;
    drag_mode = drag_none;
    pos_at_press = 0;
    scale_at_press = 1;
}

void kvl_timeline_navigator::pointer_callback(ZEIGERSTATUS& zs)
{
    switch (zs.state) {
    case kvl_zs::press:
        press(zs.x);
        break;
    case kvl_zs::double_click:
        reset();
        break;
    case kvl_zs::drag:
        drag(zs.x);
        break;
    default:
        break;
    }
}

// With extents from 100 to 300, position 0.25 and scale 0.5, the edges lie at 150 and 250: a press
// at 155 grabs the left edge, one at 200 the body. The left edge is tested first, so it wins where
// the two reaches overlap in a narrow window.
void kvl_timeline_navigator::press(int x)
{
    const double x1 = extents.x1;
    const double w = double(extents.x2) - x1;
    const double left = x1 + w * pos;
    const double right = x1 + w * (pos + scale);
    if (between(x, left - edge_reach, left + edge_reach))
        drag_mode = drag_left_edge;
    else if (between(x, right - edge_reach, right + edge_reach))
        drag_mode = drag_right_edge;
    else if (between(x, left, right))
        drag_mode = drag_body;
    else
        drag_mode = drag_none;
    press_x = x;
    pos_at_press = float(pos);
    scale_at_press = float(scale);
}

void kvl_timeline_navigator::drag(int x)
{
    const double w = double(extents.x2) - double(extents.x1);
    // Not drawn yet: there is no width to measure the drag against.
    if (!(w != 0))
        return;
    const double d = double(x - press_x) / w;
    const double p0 = pos_at_press, s0 = scale_at_press;
    switch (drag_mode) {
    case drag_body:
        pos = std::clamp(p0 + d, 0.0, 1.0);
        break;
    case drag_right_edge:
        // The right edge may move between the left edge and the end of the bar; beyond that the
        // last accepted scale stays. In a bar 200 pixels wide, 50 pixels to the right turn scale
        // 0.5 into 0.75.
        if (between(p0 + s0 + d, p0, 1.0))
            scale = std::max(s0 + d, min_scale);
        break;
    case drag_left_edge: {
        const double l = p0 + d;
        if (!between(l, 0.0, p0 + s0))
            break;
        // The right edge stays where it was.
        scale = s0 - d;
        pos = l;
        // From position 0.25 and scale 0.5 the right edge is at 0.75, so the narrowest window ends
        // up at position 0.74.
        if (scale < min_scale) {
            scale = min_scale;
            pos = p0 + s0 - min_scale;
        }
        break;
    }
    default:
        break;
    }
}

void kvl_timeline_navigator::render()
{
    glmodelmatrixpusher keep;
    kvl_glTranslated(0, 0, z_step);
    grey.set_color();
    kvl_widget::render();
    kvl_glTranslated(0, 0, z_step);
    light.set_color();
    render_outline();

    kvl_glTranslated(0, 0, z_step);
    kvl_glTranslated(float(get_w() * pos), 0, 0);
    kvl_glScaled(float(scale), 1, 1);
    // With the corners in order, adding to the first and subtracting from the second makes the box
    // smaller on all sides.
    const BBOX e = extents.ordered();
    glscissorrestorer clip(
        BBOX(e.x1 + bar_inset_px, e.y1 + bar_inset_px, e.x2 - bar_inset_px, e.y2 - bar_inset_px));
    dark_red.set_color();
    box.do_gl_rect();
}
