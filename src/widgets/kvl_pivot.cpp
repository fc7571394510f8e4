/*
 * Turns pointer drags, remote values, undo steps and loaded XML into a position, and tells the
 * owner about the moves. A press records the pointer and the starting positions, each drag step
 * computes the position anew from those starts, and the release stores checkpoints. Pivots that
 * are not independent drag through the shared move set, so one pointer moves all its members; an
 * independent one moves only itself and sends no notice from here. Drawing matters to dragging:
 * the extents and pixel_scale_x/y of the last drawing convert pixels into the owner's units.
 */
#include "widgets/kvl_pivot.h"
#include "utils/kvl_log.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>
#include <vector>

#include <tinyxml.h>
#include <wx/log.h>

#include "utils/kvl_desktop.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_xml.h"

namespace {

// The members of the move set at the start of a walk. A member's notice may
// change the set or delete pivots: each one is asked for again before it is
// touched, and a pivot leaves the set when it is destroyed.
std::vector<kvl_pivot*> moveset_snapshot()
{
    return std::vector<kvl_pivot*>(kvl_pivot::moveset.begin(), kvl_pivot::moveset.end());
}

} // namespace

kvl_pivot::kvl_pivot(unsigned char independent_)
    : independent(independent_), xposition_receiver(10), yposition_receiver(10)
{
    addChild("xposition", xposition_receiver);
    addChild("yposition", yposition_receiver);
    const kvl_wptr<kvl_widget> me(this);
    // Both receivers report to this pivot's callback(), where the id tells x from y.
    xposition_receiver.set_callback(me, xposition_id);
    yposition_receiver.set_callback(me, yposition_id);
}

kvl_pivot::~kvl_pivot()
{
    // The set holds bare pointers, so a destroyed pivot must leave it; for a pivot that is not a
    // member this does nothing.
    moveset.erase(this);
}

// ---- position ----

void kvl_pivot::set_translation_xy(wxRealPoint p)
{
    translation_x = float(p.x);
    translation_y = float(p.y);
}

void kvl_pivot::set_translation_xy(float x, float y)
{
    translation_x = x;
    translation_y = y;
}

void kvl_pivot::set_translation_x(float x)
{
    translation_x = x;
}

void kvl_pivot::set_translation_y(float y)
{
    translation_y = y;
}

wxRealPoint kvl_pivot::get_translation_xy() const
{
    return wxRealPoint(translation_x, translation_y);
}

void kvl_pivot::set_initial_translation_xy(float x, float y)
{
    set_translation_xy(x, y);
    store_undo_checkpoint(kvl_wptr<kvl_widget>(this), kvl_undo_store_always);
}

void kvl_pivot::set_initial_translation_xy(wxRealPoint p)
{
    set_initial_translation_xy(float(p.x), float(p.y));
}

void kvl_pivot::center_to_cursor()
{
    // Pressed at x = 110 on a pivot centred at 100, the offset is 10 and the origin becomes 100; a
    // pointer still at 110 then counts as 10 pixels of motion, which brings the centre to 110.
    // Clearing the offset makes a second call harmless.
    drag_origin[0] -= press_offset[0];
    drag_origin[1] -= press_offset[1];
    press_offset[0] = press_offset[1] = 0;
}

// ---- notices ----

void kvl_pivot::notify_changing()
{
    tell_target(getValue(), kvl_cb::pivot_moving);
}

void kvl_pivot::notify_changed()
{
    tell_target(getValue(), kvl_cb::pivot_moved);
}

void kvl_pivot::log_refused_position(int id, float v)
{
    // Once per pivot: a sender that streams garbage must not flood the log.
    if (refused_position_logged)
        return;
    // One flag serves both axes: after a refused x, a refused y is not logged either.
    refused_position_logged = 1;
    KVL_DEBUG("kvl_pivot", "kvl_pivot: non-finite %s (%f) refused",
              id == xposition_id ? "xposition" : "yposition", double(v));
}

void kvl_pivot::callback(KVL_CALLBACK cb)
{
    if (cb.kind_number() != kvl_cb::value_changed)
        return;
    const bool is_x = cb.id_number() == xposition_id;
    const bool is_y = cb.id_number() == yposition_id;
    // The OSC entry saturates an infinity to the float maximum: that counts
    // as infinite too.
    if ((is_x || is_y) && !(std::fabs(cb.value) < FLT_MAX)) {
        // A NaN or infinite position would spread into the owner's geometry
        // and into the saved show.
        log_refused_position(is_x ? xposition_id : yposition_id, cb.value);
        // Leaves before the notice, so the old position stays and the owner hears nothing.
        return;
    }
    if (is_x)
        translation_x = cb.value;
    else if (is_y)
        translation_y = cb.value;
    notify_changed();
}

// ---- undo ----

std::shared_ptr<void> kvl_pivot::get_state()
{
    // Only x and y are kept; scale and translation_z are not part of the history.
    return std::make_shared<wxRealPoint>(translation_x, translation_y);
}

void kvl_pivot::put_state(std::shared_ptr<void> state)
{
    if (!state)
        return;
    // The cast relies on get_state() having made a wxRealPoint: a class that stores another state
    // type must override both methods.
    const wxRealPoint& p = *static_cast<const wxRealPoint*>(state.get());
    translation_x = float(p.x);
    translation_y = float(p.y);
    notify_changed();
}

void kvl_pivot::widget_undo()
{
    undo();
}

void kvl_pivot::widget_redo()
{
    redo();
}

// ---- the move set ----

void kvl_pivot::insert_in_moveset(unsigned char insert)
{
    if (insert)
        moveset.insert(this);
    else
        moveset.erase(this);
}

bool kvl_pivot::is_in_moveset() const
{
    return moveset.contains(const_cast<kvl_pivot*>(this));
}

void kvl_pivot::reset_moveset()
{
    moveset.clear();
}

void kvl_pivot::set_moveset(std::set<kvl_pivot*>& s)
{
    if (&s == &moveset)
        return;
    // Copies the members; later changes to the caller's set do not reach the move set.
    moveset = s;
}

void kvl_pivot::goTempMove()
{
    // Must run before doTempMove(), which adds its distance to these starts.
    for (kvl_pivot* p : moveset) {
        p->drag_start[0] = p->translation_x;
        p->drag_start[1] = p->translation_y;
    }
}

void kvl_pivot::doTempMove(float dx, float dy, movement_type type)
{
    // dx and dy are the whole distance since goTempMove(), not a step. A clamped member starting
    // at 0.9 stops at 1 for dx = 0.3 and is at 0.95 when dx falls back to 0.05.
    for (kvl_pivot* p : moveset_snapshot()) {
        if (!moveset.contains(p))
            continue;
        p->translation_x = float(p->drag_start[0] + double(dx));
        p->translation_y = float(p->drag_start[1] + double(dy));
        if (p->clamp_to_unit) {
            p->translation_x = std::clamp(p->translation_x, 0.0f, 1.0f);
            p->translation_y = std::clamp(p->translation_y, 0.0f, 1.0f);
        }
        if (type == movement_temporary) {
            p->notify_changing();
        } else {
            // Stored ahead of the notice, so the checkpoint holds the position as moved here,
            // whatever the owner does in response.
            p->store_undo_checkpoint(kvl_wptr<kvl_widget>(p), kvl_undo_store_unless_locked);
            p->notify_changed();
        }
    }
}

bool kvl_pivot::ctrl_held()
{
    return kvl_check_modifierkey_pressed();
}

// ---- pointer ----

void kvl_pivot::pointer_callback(ZEIGERSTATUS& zs)
{
    kvl_button::pointer_callback(zs);
    switch (zs.state) {
    case kvl_zs::press:
    case kvl_zs::right_press: {
        drag_origin[0] = zs.x;
        drag_origin[1] = zs.y;
        press_offset[0] = zs.x - (extents.x1 + (extents.x2 - extents.x1) * 0.5);
        press_offset[1] = zs.y - (extents.y1 + (extents.y2 - extents.y1) * 0.5);
        if (independent) {
            drag_start[0] = translation_x;
            drag_start[1] = translation_y;
            break;
        }
        // With Ctrl the set stays as it is: the pressed pivot is not added.
        if (!ctrl_held() && !is_in_moveset()) {
            // Pressing a pivot outside the set drops the former group; pressing a member keeps it,
            // so the whole group can be dragged.
            moveset.clear();
            moveset.insert(this);
        }
        goTempMove();
        break;
    }
    case kvl_zs::drag: {
        if (!mouse_inside_user_interface(getMousePositionInWindowsPixels()))
            break;
        float dx = float(zs.x - drag_origin[0]);
        float dy = float(zs.y - drag_origin[1]);
        // Ctrl keeps the larger motion only: 12 by 5 pixels becomes 12 by 0, and a tie keeps y.
        // The choice is made anew on each event from the total distance, so the axis can change
        // during a drag.
        if (ctrl_held()) {
            if (std::fabs(dx) > std::fabs(dy))
                dy = 0;
            else
                dx = 0;
        }
        const float ppu_x = (extents.x2 - extents.x1) / ((box.x2 - box.x1) * scale);
        const float ppu_y = (extents.y2 - extents.y1) / ((box.y2 - box.y1) * scale);
        // Never drawn, or drawn to nothing: there is no pixel size to measure
        // the motion with.
        if (!std::isfinite(ppu_x) || !std::isfinite(ppu_y) || fp_eq(ppu_x, 0.0f) || fp_eq(ppu_y, 0.0f))
            break;
        // If a box 2 units wide is drawn 20 pixels wide where the owner's unit spans 100, ppu_x is
        // 10 and pixel_scale_x is 0.1: a drag of 50 pixels gives 50 / 10 * 0.1 = 0.5 units.
        const double tx = double(dx) / double(ppu_x) * pixel_scale_x;
        const double ty = double(dy) / double(ppu_y) * pixel_scale_y;
        if (!std::isfinite(tx) || !std::isfinite(ty))
            break;
        if (independent) {
            translation_x = float(drag_start[0] + tx);
            translation_y = float(drag_start[1] + ty);
        } else {
            doTempMove(float(tx), float(ty), movement_temporary);
        }
        break;
    }
    case kvl_zs::release:
        if (!is_in_moveset())
            break;
        // The drag steps store no checkpoints; each member gets its one here, for the drag as a
        // whole.
        for (kvl_pivot* p : moveset_snapshot()) {
            if (moveset.contains(p))
                p->store_undo_checkpoint(kvl_wptr<kvl_widget>(p), kvl_undo_store_unless_locked);
        }
        break;
    default:
        break;
    }
}

// ---- drawing ----

void kvl_pivot::apply_pivot_transformation()
{
    // Nothing is pushed: the caller has to restore the matrix.
    kvl_glTranslated(translation_x, translation_y, 0);
    kvl_glScaled(scale, scale, 1);
}

void kvl_pivot::render_base_translated(unsigned char push)
{
    std::optional<glmodelmatrixpusher> keep;
    if (push)
        keep.emplace();
    kvl_glTranslated(translation_x, translation_y, translation_z);
    kvl_glScaled(scale, scale, 1);
    // Resets what a fixed-size drawing may have left, or the next drag would be scaled by it.
    pixel_scale_x = pixel_scale_y = 1;
    kvl_widget::render();
}

void kvl_pivot::render_fixed_size_with_outline(float w, float h, unsigned char outline)
{
    glmodelmatrixpusher keep;
    kvl_glTranslated(translation_x, translation_y, translation_z);
    kvl_glScaled(scale, scale, 1);
    // An independent pivot keeps the caller's colour; the panel grip relies on this to stay
    // invisible.
    if (!independent)
        (is_in_moveset() ? moveset_color : plain_color).set_color();

    double before[16], after[16];
    kvl_glGetDoublev(GL_MODELVIEW_MATRIX, before);
    scale_to_pixelsize(wxRealPoint(w, h));
    kvl_glGetDoublev(GL_MODELVIEW_MATRIX, after);
    // A zero scale leaves nothing to compare; the drag ignores such a pivot.
    const double sx = after[0] / before[0];
    // Scaling multiplies whole matrix columns, so the ratio of one element before and after gives
    // the axis's factor.
    const double sy = after[5] / before[5];
    pixel_scale_x = std::isfinite(sx) ? sx : 1;
    pixel_scale_y = std::isfinite(sy) ? sy : 1;

    disable_state(GL_TEXTURE_2D);
    disable_state(GL_TEXTURE_RECTANGLE);
    kvl_widget::render();
    if (outline) {
        outline_color.set_color();
        render_outline();
    }
}

void kvl_pivot::render_fixed_size_with_outline(wxRealPoint wh, unsigned char outline)
{
    render_fixed_size_with_outline(float(wh.x), float(wh.y), outline);
}

// ---- XML ----

void kvl_pivot::save(TiXmlElement& parent)
{
    TiXmlElement e("Pivot");
    double s = scale, x = translation_x, y = translation_y, z = translation_z;
    txml(e) << tf("scale", s) << tf("transX", x) << tf("transY", y) << tf("transZ", z);
    // InsertEndChild() copies the element, so the button has to be written into it first.
    kvl_button::save(e);
    parent.InsertEndChild(e);
}

void kvl_pivot::load(TiXmlElement& e, long load_offset)
{
    // Unreadable numbers (also "nan" and "inf") count as missing.
    txml(e) >> tf("scale", scale);
    // A missing coordinate loads as 0, whereas a missing scale keeps its current value.
    translation_x = translation_y = translation_z = 0;
    txml(e) >> tf("transX", translation_x) >> tf("transY", translation_y) >> tf("transZ", translation_z);
    if (TiXmlElement* b = e.FirstChildElement("Button"))
        kvl_button::load(*b, load_offset);
    // No notice is sent for a loaded position; it only enters the undo history.
    store_undo_checkpoint(kvl_wptr<kvl_widget>(this), kvl_undo_store_always);
}
