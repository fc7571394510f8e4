// Pointer input of the widget scene: which widget an event from the canvas
// reaches (the nearest under the pointer in the last frame's pick list, or the
// active widget from a press until the release), the registry's pressed, active
// and drop-target widgets, the base handling of every pointer state (focus,
// hover help, route display, drop notification) and resizing by the edges.
#include <algorithm>
#include <cmath>

#include <wx/cursor.h>

#include "utils/kvl_desktop.h"
#include "widgets/kvl_hoverhelp.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

// The low four bits of resize_flags say which edges may be resized, the next four which are
// grabbed now. resizing_init and resizing_finish rewrite just the upper four, so enabling survives
// a resize. render_during_drag tests the grab bits as a literal 0xF0 and must change along with
// these.
constexpr uint64_t kEnableBits = 0x0F;
constexpr uint64_t kGrabLeft = 0x10;
constexpr uint64_t kGrabRight = 0x20;
constexpr uint64_t kGrabTop = 0x40;
constexpr uint64_t kGrabBottom = 0x80;
constexpr uint64_t kGrabBits = 0xF0;

bool edge_enabled(uint64_t flags, kvl_resizing_enabled e)
{
    return (flags >> unsigned(e)) & 1u;
}

} // namespace

// ---- finding the widgets under the pointer ----

std::deque<uint32_t> kvl_widget::get_widgetids_under_cursor(ZEIGERSTATUS zs)
{
    std::deque<uint32_t> ids;
    if (!mr)
        return ids;
    std::vector<const t_widget_extents_in_inwcoord*> hits;
    // render() appends to this list in draw order, with the rectangles already clipped to the
    // scissor box, so a clipped-away part of a widget cannot be hit.
    for (const auto& e : w_extents) {
        if (!e.extents.has_inside(float(zs.x), float(zs.y)))
            continue;
        kvl_wptr<kvl_widget> w = mr->getWidget(int(e.id));
        if (!w)
            continue; // deleted since the last frame
        // The widget gets a copy, so nothing it changes in the status reaches the next candidate.
        ZEIGERSTATUS probe = zs;
        if (!w->confirm_under_cursor(probe))
            continue;
        hits.push_back(&e);
    }
    // Stable: among equal depths (everything flat at z = 0) the widget drawn
    // first stays first, however many overlap.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const t_widget_extents_in_inwcoord* a, const t_widget_extents_in_inwcoord* b) {
                         // The smaller depth comes first: hits drawn with depths 0.5, 0.2, 0.5 end
                         // up as the 0.2 one, then the two others in draw order.
                         return a->depth < b->depth;
                     });
    for (const auto* e : hits)
        ids.push_back(e->id);
    return ids;
}

std::vector<kvl_wptr<kvl_widget>> kvl_widget::get_widgetptrs_under_cursor(ZEIGERSTATUS zs)
{
    std::vector<kvl_wptr<kvl_widget>> out;
    const std::deque<uint32_t> ids = get_widgetids_under_cursor(zs);
    out.reserve(ids.size());
    // A widget that is gone by now still takes a slot, as an empty handle, so callers must test an
    // entry before using it.
    for (uint32_t id : ids)
        out.push_back(mr ? mr->getWidget(int(id)) : kvl_wptr<kvl_widget>());
    return out;
}

bool kvl_widget::is_top_widget()
{
    const wxPoint p = getMousePositionInGLPixels();
    const std::deque<uint32_t> ids = get_widgetids_under_cursor(ZEIGERSTATUS{p.x, p.y, kvl_zs::press, 0});
    return !ids.empty() && ids.front() == runtime_id;
}

// ---- dispatch ----

void kvl_widget::mouse(int button, int state)
{
    if (!mr)
        return;
    const wxRealPoint rp = getMousePositionInWindowsPixels_KVL_RealPoint();
    // A press sets both points, so the dragging distance starts at zero; a drag moves just the
    // current one.
    if (state == kvl_zs::press) {
        mouse_now[0] = mouse_down[0] = float(rp.x);
        mouse_now[1] = mouse_down[1] = float(rp.y);
    } else if (state == kvl_zs::drag) {
        mouse_now[0] = float(rp.x);
        mouse_now[1] = float(rp.y);
    }
    const wxPoint p = getMousePositionInWindowsPixels_KVL_Point();
    ZEIGERSTATUS zs{p.x, p.y, state, button};

    const std::vector<kvl_wptr<kvl_widget>> under = get_widgetptrs_under_cursor(zs);
    bool imgui_under = false;
    for (const auto& h : under)
        if (h && h->getType() == kvl_wt::imgui_dummy)
            imgui_under = true;

    kvl_wptr<kvl_widget> r;
    if (!under.empty())
        r = under.front();
    // Must run before the active widget replaces r: leaving is judged by what is really under the
    // pointer, even while another widget holds the drag.
    mouse_update_last_active(r);

    if (mr->active_widget) {
        r = mr->active_widget;
        // This compares the order of the type enumerators, so where imgui_dummy stands among them
        // matters. Dragging A of a later type over the hits A, B makes B the drop target; with an
        // imgui_dummy among the hits the front one is taken.
        const bool r_is_above = r->getType() > kvl_wt::imgui_dummy;
        kvl_wptr<kvl_widget> drop;
        if (under.size() == 1)
            drop = r_is_above ? kvl_wptr<kvl_widget>() : under[0];
        else if (under.size() >= 2)
            drop = (!imgui_under && r_is_above) ? under[1] : under[0];
        if (drop.get() == r.get())
            drop.release();
        mr->drop_target = drop;
    }

    if (!r)
        return;

    switch (state) {
    case kvl_zs::drag:
        // Inside the interface the widget stays active and keeps receiving the drag. Outside it,
        // the widget loses focus and the active role, and this event reaches it as drag_outside.
        if (mouse_inside_user_interface(getMousePositionInWindowsPixels())) {
            mr->pressed_widget = r;
            mr->active_widget = mr->pressed_widget;
        } else {
            r->focus = 0;
            state = kvl_zs::drag_outside;
            mr->active_widget.release();
        }
        break;
    case kvl_zs::hover:
    case kvl_zs::release:
    case kvl_zs::drag_outside:
        // r still refers to the widget, so castAll below delivers this event to it although it is
        // no longer active.
        mr->active_widget.release();
        break;
    case kvl_zs::press:
    case kvl_zs::right_press:
        // drag_feedback puts this value back for buttons and similar types once a drag shows its
        // feedback.
        r->value_at_press = r->value;
        mr->pressed_widget = r;
        mr->active_widget = r;
        break;
    default:
        break;
    }
    zs.state = state;

    // The drop target is cleared after the cast, not before, because pointer_callback reads it on
    // release.
    mr->castAll(r, zs);
    mr->drop_target.release();
}

void kvl_widget::mouse_update_last_active(kvl_wptr<kvl_widget> w)
{
    // Remembered across calls, so leave is sent once per change, also when the pointer moves onto
    // empty ground (w empty). If the old widget was deleted meanwhile, nothing is sent.
    static kvl_wptr<kvl_widget> last;
    if (last && last.get() != w.get()) {
        ZEIGERSTATUS leave{0, 0, kvl_zs::leave, 0};
        kvl_wptr<kvl_widget> gone = last;
        try {
            gone->pointer_callback(leave);
        } catch (...) {
            // One widget's fault must not keep the pointer from moving on.
        }
    }
    last = w;
}

float kvl_widget::mouse_dragging_distance_in_pixels()
{
    // Straight-line distance from the press point: from (100, 100) to (103, 104) gives 5, which
    // drag_feedback does not yet count as a drag.
    return float(std::hypot(double(mouse_now[0]) - mouse_down[0], double(mouse_now[1]) - mouse_down[1]));
}

// ---- per widget ----

void kvl_widget::pointer_callback(ZEIGERSTATUS& zs)
{
    switch (zs.state) {
    case kvl_zs::hover:
        resizing_init(zs);
        kvl_show_hover_help(tooltip);
        break;
    case kvl_zs::drag:
        resizing_drag(zs);
        break;
    case kvl_zs::press:
        focus = 1;
        break;
    case kvl_zs::release: {
        resizing_finish();
        focus = 0;
        kvl_wptr<kvl_widget> drop;
        if (mr)
            drop = mr->drop_target;
        if (drop && drop.get() != this) {
            // The notice goes to the callback target of the widget dropped on, carrying that
            // widget's callback id, not to the widget itself.
            kvl_wptr<kvl_widget> target = drop->callback_target;
            if (target)
                target->callback(KVL_CALLBACK{float(drop->callback_id), 0, 0, kvl_cb::dropped_on});
        }
        break;
    }
    case kvl_zs::double_click:
        show_routes = show_routes ? 0 : 1;
        break;
    case kvl_zs::leave:
        inside_since = 0;
        resizing_init(zs);
        break;
    default:
        break;
    }
}

uint32_t kvl_widget::pointer_inside()
{
    const wxPoint p = getMousePositionInGLPixels();
    ZEIGERSTATUS zs{p.x, p.y, kvl_zs::press, 0};
    if (extents.has_inside(p) && confirm_under_cursor(zs)) {
        const uint32_t now = uint32_t(millis.load(std::memory_order_relaxed));
        // Starting one millisecond early keeps 0 free to mean "outside": entering at 5000 stores
        // 4999 and returns 1, and at 5250 the result is 251.
        if (inside_since == 0)
            inside_since = now - 1;
        return now - inside_since;
    }
    inside_since = 0;
    return 0;
}

bool kvl_widget::pointer_near()
{
    // The projection may leave the corners swapped; they are ordered first so that growing widens
    // the box by the margin.
    BBOX e = extents.ordered();
    e.grow(20);
    return e.has_inside(getMousePositionInGLPixels());
}

void kvl_widget::go_active_bbox()
{
    // Calling again renews the time stamp. prune_active_widgets drops the entry once it is over
    // 4000 ms old and the pointer is neither inside nor near.
    pushedwidgets[runtime_id] = millis.load(std::memory_order_relaxed);
}

// ---- resizing by the edges ----

void kvl_widget::resizing_enable(kvl_resizing_enabled edge)
{
    resize_flags |= uint64_t(1) << unsigned(edge);
}

void kvl_widget::resizing_disable(kvl_resizing_enabled edge)
{
    resize_flags &= ~(uint64_t(1) << unsigned(edge));
}

bool kvl_widget::resizing_is_enabled()
{
    return (resize_flags & kEnableBits) != 0;
}

bool kvl_widget::resizing_inaction()
{
    return (resize_flags & kGrabBits) != 0;
}

void kvl_widget::resizing_set_minmax_box(const BBOX& min_box, const BBOX& max_box)
{
    resize_min_box = min_box;
    resize_max_box = max_box;
}

void kvl_widget::resizing_init(ZEIGERSTATUS& zs)
{
    if (!resizing_is_enabled())
        return;
    // Leaving resets just the cursor. The grab bits stay, so a running resize goes on when the
    // pointer outruns the edge.
    if (zs.state == kvl_zs::leave) {
        kvl_setcursor(wxCursor(wxCURSOR_ARROW));
        return;
    }
    const double px = zs.x, py = zs.y;
    const double ew = double(extents.x2) - extents.x1;
    const double eh = double(extents.y2) - extents.y1;
    bool left = false, right = false, top = false, bottom = false;
    // Without a drawn size there is no pixel scale: nothing can be grabbed.
    if (!fp_eq(ew, 0.0) && !fp_eq(eh, 0.0)) {
        const double gx = std::min(20.0, ew);
        const double gy = std::min(20.0, eh);
        resize_scale_x = get_w() / ew;
        resize_scale_y = get_h() / eh;
        // The offset keeps the distance between pointer and edge. With extents.x2 = 300, ew = 200,
        // get_w() = 1 and box.x2 = 1, grabbing at 290 gives scale 0.005 and offset -0.45; dragging
        // to 310 then puts the edge at 1.1. Right is tested before left and wins where both zones
        // overlap on a narrow widget.
        if (edge_enabled(resize_flags, kvl_resize_right) && extents.x2 - px < gx) {
            right = true;
            resize_offset_x = box.x2 - resize_scale_x * px;
        } else if (edge_enabled(resize_flags, kvl_resize_left) && px - extents.x1 < gx) {
            left = true;
            resize_offset_x = box.x1 - resize_scale_x * px;
        }
        // Top is the y2 side, as y grows upwards here.
        if (edge_enabled(resize_flags, kvl_resize_top) && extents.y2 - py < gy) {
            top = true;
            resize_offset_y = box.y2 - resize_scale_y * py;
        } else if (edge_enabled(resize_flags, kvl_resize_bottom) && py - extents.y1 < gy) {
            bottom = true;
            resize_offset_y = box.y1 - resize_scale_y * py;
        }
    }

    wxStockCursor cursor = wxCURSOR_ARROW;
    if ((top && left) || (bottom && right))
        cursor = wxCURSOR_SIZENWSE;
    else if ((top && right) || (bottom && left))
        cursor = wxCURSOR_SIZENESW;
    else if (top || bottom)
        cursor = wxCURSOR_SIZENS;
    else if (left || right)
        cursor = wxCURSOR_SIZEWE;
    kvl_setcursor(wxCursor(cursor));

    // A press does not work these out again: the drag uses the grab bits, scale and offsets of the
    // last hover.
    resize_flags &= ~kGrabBits;
    if (left)
        resize_flags |= kGrabLeft;
    if (right)
        resize_flags |= kGrabRight;
    if (top)
        resize_flags |= kGrabTop;
    if (bottom)
        resize_flags |= kGrabBottom;
    if (left || right || top || bottom)
        tell_target(0, kvl_cb::resize_can_start);
}

void kvl_widget::resizing_drag(ZEIGERSTATUS& zs)
{
    if (!resizing_is_enabled() || !resizing_inaction())
        return;
    // An axis without a grabbed edge may have a stale offset, but its result is not used below.
    const double x = zs.x * resize_scale_x + resize_offset_x;
    const double y = zs.y * resize_scale_y + resize_offset_y;
    BBOX b = box;
    if (resize_flags & kGrabRight)
        b.x2 = float(x);
    else if (resize_flags & kGrabLeft)
        b.x1 = float(x);
    if (resize_flags & kGrabTop)
        b.y2 = float(y);
    else if (resize_flags & kGrabBottom)
        b.y1 = float(y);
    resize_update_bbox(b);
    // Sent even if resize_update_bbox refused the new box and nothing moved.
    tell_target(0, kvl_cb::resize_moved);
}

void kvl_widget::resizing_finish()
{
    if (!resizing_is_enabled())
        return;
    resize_flags &= ~kGrabBits;
    // Sent on release whether or not an edge was grabbed, so the target cannot take it as proof of
    // a change.
    tell_target(0, kvl_cb::resize_ended);
}

void kvl_widget::resize_update_bbox(BBOX& b)
{
    // An edge dragged past its opposite gives no positive size, and the box keeps its last value.
    // The minimum box is applied last, so the maximum box does not clip it.
    if (b.x2 - b.x1 > 0 && b.y2 - b.y1 > 0)
        box = (b & resize_max_box) + resize_min_box;
}

kvl_widget* kvl_widget::dropped_on() const
{
    // Gives a result just while mouse() is casting an event, since the drop target is cleared
    // right after.
    kvl_widget* w = mr ? mr->drop_target.get() : nullptr;
    return w == this ? nullptr : w;
}

bool kvl_widget::map_input_to(kvl_wptr<kvl_widget>)
{
    return false;
}

bool kvl_widget::map_facet_input_to_this(kvl_widget* w)
{
    // The roles turn round here: w is asked to accept this widget, and a null w counts as a
    // refusal.
    return w && w->map_input_to(kvl_wptr<kvl_widget>(this));
}
