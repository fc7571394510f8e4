// The keystone manager's editing side: its callback dispatch, selection by
// drag rectangle in the two views, hover picking of the elements, the
// resolution labels of the Mapping View, and the keys that nudge the selection
// or step the pivot selection through the grid. Main thread only; the drawing
// parts with the editor's GL context current.
#include "mapping/kvl_keystone2.h"
#include "mapping/kvl_keystone2element.h"
#include "mapping/kvl_keystone2pivot.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_rendersize.h"
#include "widgets/kvl_textcache.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

using element_selection = kvl_selectablepivot<kvl_keystone2element>;
using pivot_selection = kvl_selectablepivot<kvl_keystone2pivot>;
using uv_selection = kvl_selectablepivot<kvl_keystone2pivot_uv>;

// Where the labels stand in the unit output square.
constexpr float origin_label_x = -0.0f;
constexpr float origin_label_y = -0.1f;
constexpr float size_label_x = 0.9f;
// Larger y lies higher, so 1.05 puts the size label just above the square's top edge, while the
// origin label at -0.1 hangs below its bottom edge.
constexpr float size_label_y = 1.05f;
const glcolor label_colour{1, 1, 1, 1};

// A handle drawn at least once has on-screen extents; one never drawn has
// none and lies inside no rectangle.
bool wholly_inside(const kvl_widget& w, const BBOX& rect)
{
    const BBOX e = w.getExtents();
    return !e.is_empty() && e.ordered().is_inside(rect);
}

bool is_arrow(int code)
{
    // A plain range test: it holds only while the four arrow codes are consecutive, with left the
    // lowest and down the highest.
    return code >= kvl_keystone2::key_left && code <= kvl_keystone2::key_down;
}

// Ends the picking pass when the drawing inside it throws.
class picker_pass {
public:
    explicit picker_pass(kvl_object_selection_render_helper& p) : picker(p) { picker.activate(); }
    ~picker_pass()
    {
        if (!done)
            glUseProgram(0); // nothing to read back: the pass was cut short
    }
    // A copy's destructor would unbind the program while the first pass was still drawing.
    picker_pass(const picker_pass&) = delete;
    picker_pass& operator=(const picker_pass&) = delete;
    int finish(wxPoint at)
    {
        // Set before the read-back, so the destructor leaves the program alone even if deactivate
        // throws.
        done = true;
        return picker.deactivate(at);
    }

private:
    // Held by reference: the helper has to outlive the pass.
    kvl_object_selection_render_helper& picker;
    bool done = false;
};

} // namespace

// ---------------------------------------------------------------- dispatch

void kvl_keystone2::callback(KVL_CALLBACK cb)
{
    const int kind = cb.kind_number();
    const int id = cb.id_number();
    const bool from_view = id == mapping_view_id || id == uv_view_id;
    // The id only tells that one of the two views reported. Which view the drag belongs to is
    // decided later, by where the pointer is.
    if ((kind == kvl_zs::release || kind == kvl_cb::number_set) && from_view)
        handle_selection_by_drag_end();
    else if (kind == kvl_cb::value_changed && id >= select_elements_id && id <= select_blacklevel_id)
        handle_io_select_indexed(cb);
    else if ((kind == kvl_cb::resize_moved || kind == kvl_cb::resize_ended) && from_view)
        handle_dragarea_resizing();
    else if (kind == kvl_cb::pivot_moved)
        handle_pivot_change();
}

bool kvl_keystone2::pointer_over(const kvl_widget& view)
{
    return view.getExtents().ordered().has_inside(getMousePositionInGLPixels());
}

// ---------------------------------------------------------------- selection

void kvl_keystone2::handle_selection_by_drag_end()
{
    // Emptied first, so a drag that ends outside the Mapping View leaves no elements and falls
    // through to the pivot selection below.
    active_elements.clear();
    if (pointer_over(mapping_view)) {
        const BBOX rect = mapping_view.dragbox_px;
        for (const auto& h : elements) {
            const kvl_keystone2element* e = h.get();
            if (e && e->construction_mode == kvl_keystone2element::mode_element && wholly_inside(*e, rect))
                active_elements.push_back(h);
        }
    }
    // All three selections are emptied before either branch fills its own; otherwise pivots chosen
    // earlier would stay selected beside newly chosen elements.
    pivot_selection::clear(1);
    uv_selection::clear(1);
    element_selection::clear(1);
    if (active_elements.empty() || kvl_check_modifierkey_pressed())
        handle_pivot_selection();
    else
        handle_element_selection();
}

void kvl_keystone2::handle_element_selection()
{
    // A DMX grabber is only ever selected alone. With a quad and grabbers A and B in the
    // rectangle, in that order, just A remains.
    for (const auto& h : active_elements) {
        if (h && h->element_type == kvl_keystone2element::kind_grabber_dmx) {
            // A copy of the handle, because h refers into the vector that the next line empties.
            // The break is needed for the same reason: the loop's iterators are invalid after the
            // clear.
            const kvl_wptr<kvl_keystone2element> first = h;
            active_elements.clear();
            active_elements.push_back(first);
            break;
        }
    }
    element_selection::set_selected_vector(active_elements);
}

void kvl_keystone2::handle_pivot_selection()
{
    foreach_vector<kvl_wptr<kvl_keystone2pivot>> all;
    for (const auto& h : elements)
        if (h)
            h->store_pivots(all);
    // kept and twins are filled in step, one twin for each selectable pivot. The Mapping View
    // tests the pivots' own extents, the UV view those of the twins.
    foreach_vector<kvl_wptr<kvl_keystone2pivot>> kept;
    foreach_vector<kvl_wptr<kvl_keystone2pivot_uv>> twins;
    for (const auto& p : all) {
        if (!p || !p->get_can_be_selected())
            continue;
        kept.push_back(p);
        // The twin is a member of its pivot, so this handle refers into the pivot and not to a
        // separate object.
        twins.push_back(kvl_wptr<kvl_keystone2pivot_uv>(&p->uv_pivot));
    }
    if (pointer_over(mapping_view)) {
        const BBOX rect = mapping_view.dragbox_px;
        foreach_vector<kvl_wptr<kvl_keystone2pivot>> inside;
        for (const auto& p : kept)
            if (wholly_inside(*p, rect))
                inside.push_back(p);
        pivot_selection::set_selected_vector(inside);
    }
    if (pointer_over(uv_view)) {
        const BBOX rect = uv_view.dragbox_px;
        foreach_vector<kvl_wptr<kvl_keystone2pivot_uv>> inside;
        for (const auto& t : twins)
            if (wholly_inside(*t, rect))
                inside.push_back(t);
        uv_selection::set_selected_vector(inside);
    }
}

// ---------------------------------------------------------------- Mapping View

void kvl_keystone2::selection_render()
{
    // Dropped before the early return, so no element stays hovered once the pointer has left the
    // view.
    hovered_element.release();
    if (!pointer_over(mapping_view))
        return;
    if (!selection_picker)
        selection_picker = std::make_unique<kvl_object_selection_render_helper>();
    int id = kvl_object_selection_render_helper::none;
    {
        glautorestorer depth(GL_DEPTH_TEST, 0);
        glmodelmatrixpusher keep;
        picker_pass pass(*selection_picker);
        // Walks a copy of the list, so a change to elements during the drawing cannot upset the
        // loop.
        const foreach_vector<kvl_wptr<kvl_keystone2element>> walk(elements);
        int position = 0;
        for (const auto& h : walk) {
            // Counted before the skip, so an id is always the list index plus one. If the first
            // entry is null and the second is drawn, the second gets id 2 and is found again as
            // elements[1].
            ++position;
            const kvl_keystone2element* e = h.get();
            if (!e || !editor_kinds.count(e->element_type))
                continue;
            selection_picker->pass_object_id(position);
            e->selection_render();
        }
        // Has to come before the block ends: finish marks the pass as complete and reads the id
        // under the pointer.
        id = pass.finish(getMousePositionInGLPixels());
    }
    glcolor::invalidate_lastcolor();
    // The id was given out from the copy, so it is checked against the present size of elements
    // before it is used as an index.
    if (id != kvl_object_selection_render_helper::none && id >= 1 && size_t(id) <= elements.size())
        hovered_element = elements[size_t(id - 1)];
}

void kvl_keystone2::render_render_resolution(wxSize size)
{
    if (!tc)
        return;
    const unsigned font = unsigned(kvl_textcache::get_ui_normal_font_size());
    struct label {
        float x, y;
        wxString text;
    } const labels[] = {
        {origin_label_x, origin_label_y, "0,0"},
        {size_label_x, size_label_y, wxString::Format("%d,%d", size.GetWidth(), size.GetHeight())},
    };
    label_colour.set_color();
    // The text cache takes the drawing origin and draws in pixels from there.
    for (const label& l : labels) {
        // Restores the matrix after each label. Without it the offsets would add up, and the size
        // label would stand at y 0.95 instead of 1.05.
        glmodelmatrixpusher keep;
        kvl_glTranslated(l.x, l.y, 0);
        tc->render(l.text, font);
    }
}

void kvl_keystone2::render_panel_pos_under_elements()
{
    selection_render();
    render_framed_quad();
    render_render_resolution(kvl_result_size());
}

// ---------------------------------------------------------------- keys

t_eventreceiver_event_result kvl_keystone2::event_happened(kvl_wxkeyevent event)
{
    if (event.kind != kvl_wxkeyevent::character)
        return pass_on;
    const int code = event.GetKeyCode();
    // Escape is consumed only in bitmap mode; otherwise it fails the arrow test below and is
    // passed on.
    if (code == key_escape && bitmap_mode) {
        bitmask.polygon_vectors_clear();
        return consumed;
    }
    // Only the arrows move anything: other keys typed on the tab must not
    // store undo steps that push real edits out of the history.
    if (!is_arrow(code))
        return pass_on;
    // Tested before the active widget, so Ctrl with an arrow steps the pivot selection even while
    // a widget is active.
    if (event.ControlDown()) {
        rotate_selected_pivot(code);
        return consumed;
    }
    // While a widget is active the arrow is swallowed without moving the selection.
    if (mr && mr->active_widget)
        return consumed;

    const wxSize result = kvl_result_size();
    const float step = float(event.ShiftDown() ? nudge_step_shift : nudge_step);
    // Turns a step in result pixels into a fraction of the unit output square: 2 pixels on a
    // result 1000 wide give 0.002. The lower bound of 1 avoids a division by zero when the result
    // has no size.
    const float dx = step / float(std::max(result.GetWidth(), 1));
    const float dy = step / float(std::max(result.GetHeight(), 1));
    float mx = 0, my = 0;
    switch (code) {
    case key_left:
        mx = -dx;
        break;
    case key_up:
        my = dy;
        break;
    case key_right:
        mx = dx;
        break;
    case key_down:
        my = -dy;
        break;
    default:
        break;
    }
    // Leaves before the undo group opens, so an arrow pressed with nothing selected starts no undo
    // step.
    if (kvl_pivot::moveset.empty())
        return consumed;
    // Stays open until the function returns, so both move calls fall into one group.
    undomanager_undo_group_scope group;
    kvl_pivot::goTempMove();
    kvl_pivot::doTempMove(mx, my, kvl_pivot::movement_final);
    return consumed;
}

void kvl_keystone2::rotate_selected_pivot(int keycode)
{
    if (pointer_over(mapping_view)) {
        const pivot_selection::handle_set selected = pivot_selection::get_selected_set();
        if (selected.empty())
            return;
        // With several pivots selected, only the last in the set's own order is stepped, which
        // need not be the one chosen last.
        const kvl_wptr<kvl_keystone2pivot>& last = *selected.rbegin();
        if (kvl_keystone2element* e = last ? last->element : nullptr)
            e->rotate_selected_pivot(keycode, 0);
    } else if (pointer_over(uv_view)) {
        const uv_selection::handle_set selected = uv_selection::get_selected_set();
        if (selected.empty())
            return;
        const kvl_wptr<kvl_keystone2pivot_uv>& last = *selected.rbegin();
        kvl_keystone2pivot* owner = last ? last->owner.get() : nullptr;
        // The UV twin has no element of its own here, so the way leads through its owner pivot.
        // The second argument is 1 for this view and 0 for the Mapping View.
        if (kvl_keystone2element* e = owner ? owner->element : nullptr)
            e->rotate_selected_pivot(keycode, 1);
    }
    // Skipped when the view under the pointer has no selection, but reached when the pointer is
    // over neither view.
    handle_pivot_change();
}
