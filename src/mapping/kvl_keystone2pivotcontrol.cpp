/*
 * Edits the selected pivots through number fields, a text entry and a colour picker.
 * model_to_controls() rebuilds five pivot lists from the selection and fills the controls; an edit
 * reaches callback(), then controls_to_model(), which writes to the matching list, refreshes the
 * controls and stores undo steps. The lists are therefore only as current as the last
 * model_to_controls() call. A coordinate's list is empty when the pivots disagree on its value,
 * which keeps that coordinate from being written. Both directions run under a
 * no_notification_scope, so that filling a field is not taken for an edit.
 */
#include "mapping/kvl_keystone2pivotcontrol.h"

#include <cfloat>
#include <cmath>
#include <functional>
#include <set>

#include <wx/intl.h>
#include <wx/math.h>

#include "mapping/kvl_keystone2element.h"
#include "mapping/kvl_no_notification_scope.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_rendersize.h"
#include "widgets/kvl_undo.h"

namespace {

using pivot_list = std::vector<kvl_wptr<kvl_keystone2pivot>>;

// What the panel's writes can change of a pivot, compared exactly.
struct pivot_state {
    explicit pivot_state(const kvl_keystone2pivot& p)
        : x(p.get_absolute_position_x()), y(p.get_absolute_position_y()), u(p.get_uv_u()), v(p.get_uv_v()),
          colour(p.get_color())
    {
    }
    // There is no tolerance: the smallest stored change counts as an edit, while writing 0.25 over
    // 0.25 does not.
    bool operator==(const pivot_state& o) const
    {
        return x == o.x && y == o.y && u == o.u && v == o.v && colour.r == o.colour.r &&
               colour.g == o.colour.g && colour.b == o.colour.b && colour.a == o.colour.a;
    }
    double x, y, u, v;
    glcolor colour;
};

// The whole selection when every pivot's value equals the first one's.
pivot_list when_shared(const pivot_list& sel, const std::function<double(kvl_keystone2pivot&)>& value)
{
    if (sel.empty())
        return {};
    // Values 0.5 and 0.5 return the whole selection, 0.5 and 0.25 an empty list. The negated test
    // also sends NaN to the empty list, since no comparison with it holds.
    const double first = value(*sel.front());
    for (const auto& p : sel)
        if (!(std::fabs(value(*p) - first) < DBL_EPSILON))
            return {};
    return sel;
}

} // namespace

kvl_keystone2pivotcontrol::kvl_keystone2pivotcontrol()
{
    const kvl_wptr<kvl_widget> self(this);
    set_w(29);
    set_h(7);

    items.Add(_("Pos"));
    items.Add(_("UV"));
    items.Add(_("Color"));
    mode_combo.setItemArray(&items);
    mode_combo.setPositions(3);
    mode_combo.set_w(base_width);
    mode_combo.setSelection(0);

    text_entry.set_w(base_width - 3);
    text_entry.set_callback(self, text_entry_id);

    u_button.setText(_("U"));
    u_button.set_w(1.5f);
    u_button.set_callback(self, u_button_id);
    v_button.setText(_("V"));
    v_button.set_w(1.5f);
    v_button.set_callback(self, v_button_id);

    // The table holds references, so the loop sets up the panel's own fields and not copies.
    const struct {
        kvl_intcontrol& field;
        const char* label;
        const char* tip;
        int id;
    } fields[] = {
        {pixel_u, "Pixel U", "The u pixel uv", pixel_u_id},
        {pixel_v, "Pixel V", "The v pixel uv", pixel_v_id},
        {pixel_x, "Pixel X", "The x pixel position", pixel_x_id},
        {pixel_y, "Pixel Y", "The y pixel position", pixel_y_id},
    };
    for (const auto& f : fields) {
        f.field.set_tooltip(wxGetTranslation(f.tip));
        f.field.setText(wxGetTranslation(f.label));
        f.field.set_w(base_width - 2);
        f.field.set_callback(self, f.id);
    }
    color_picker.set_callback(self, color_picker_id);
    mode_combo.set_callback(self, mode_combo_id);
}

kvl_keystone2pivotcontrol::~kvl_keystone2pivotcontrol() = default;

void kvl_keystone2pivotcontrol::switch_textinput_assignment(t_whichcontrolisactive which)
{
    // A request for an axis whose list is empty is ignored, and the entry stays with the axis it
    // had.
    if (which == active_u && !u_pivots.empty()) {
        active_input = active_u;
        text_entry.set_assigned_widget(kvl_wptr<kvl_widget>(&u_button), kvl_spinctrl::spin_float, 1.0f);
    } else if (which == active_v && !v_pivots.empty()) {
        active_input = active_v;
        text_entry.set_assigned_widget(kvl_wptr<kvl_widget>(&v_button), kvl_spinctrl::spin_float, 1.0f);
    }
}

void kvl_keystone2pivotcontrol::model_to_controls()
{
    pivot_list sel;
    for (const auto& h : kvl_selectablepivot<kvl_keystone2pivot>::get_selected_vector())
        sel.push_back(h);
    x_pivots = when_shared(sel, [](kvl_keystone2pivot& p) { return p.get_absolute_position_x(); });
    y_pivots = when_shared(sel, [](kvl_keystone2pivot& p) { return p.get_absolute_position_y(); });
    u_pivots = when_shared(sel, [](kvl_keystone2pivot& p) { return p.get_uv_u(); });
    v_pivots = when_shared(sel, [](kvl_keystone2pivot& p) { return p.get_uv_v(); });
    // Colours need not agree: the picker shows the last pivot's colour, and a pick paints the
    // whole selection.
    color_pivots = sel;

    // The number fields report every value and range change; the scope keeps
    // those reports from writing back.
    no_notification_scope quiet;
    int w = 1, h = 1;
    kvl_get_render_size(&w, &h);
    // Positions may lie a fifth of the size outside the picture: a width of 1000 gives -200 to
    // 1200, while the texture fields run from 0 to 1000. Ranges are set before the values, so that
    // these meet the limits of the present size.
    pixel_x.setRange(int(-0.2 * w), int(1.2 * w), 1);
    pixel_y.setRange(int(-0.2 * h), int(1.2 * h), 1);
    pixel_u.setRange(0, w, 1);
    pixel_v.setRange(0, h, 1);

    u_button.set_enabled(!u_pivots.empty());
    v_button.set_enabled(!v_pivots.empty());
    pixel_x.set_enabled(!x_pivots.empty());
    pixel_y.set_enabled(!y_pivots.empty());
    color_picker.set_enabled(!color_pivots.empty());

    u_button.setText("--");
    v_button.setText("--");
    if (!u_pivots.empty()) {
        const float u = float(u_pivots.back()->get_uv_u());
        u_button.setText(_("U"));
        u_button.setValue(u);
        switch_textinput_assignment(active_u);
        // Fractions become pixels: 0.25 at a width of 1920 shows 480.
        pixel_u.setIntValue(wxRound(float(w) * u));
    }
    if (!v_pivots.empty()) {
        const float v = float(v_pivots.back()->get_uv_v());
        v_button.setText(_("V"));
        v_button.setValue(v);
        // Runs after the U block, so the text entry ends up on V whenever V is shared.
        switch_textinput_assignment(active_v);
        pixel_v.setIntValue(wxRound(float(h) * v));
    }
    if (!x_pivots.empty())
        pixel_x.setIntValue(wxRound(x_pivots.back()->get_absolute_position_x() * w));
    if (!y_pivots.empty())
        pixel_y.setIntValue(wxRound(h * y_pivots.back()->get_absolute_position_y()));
    if (!color_pivots.empty())
        color_picker.setColor(color_pivots.back()->get_color());
}

void kvl_keystone2pivotcontrol::controls_to_model(int changed_id)
{
    // Setting a field in model_to_controls() makes it report, which leads back here; without this
    // return, the refresh would write rounded pixel values into the pivots.
    if (no_notification_scope::skip_notification > 0)
        return;
    no_notification_scope quiet;

    // Only the changed control is applied: a position edit keeps the pivots'
    // own colours and the other coordinate, however far out it lies. A field
    // announces one typed value more than once (the click's release, the
    // dialog's read-back); only a pivot the write changed takes an undo step,
    // so one undo takes back one edit.
    pivot_list touched;
    const auto write = [&touched](const pivot_list& list,
                                  const std::function<void(kvl_keystone2pivot&)>& set) {
        for (const auto& p : list) {
            const pivot_state before(*p);
            set(*p);
            if (!(pivot_state(*p) == before))
                touched.push_back(p);
        }
    };
    int wr = 1, hr = 1;
    kvl_get_result_size(&wr, &hr);
    int w = 1, h = 1;
    kvl_get_render_size(&w, &h);
    switch (changed_id) {
    case pixel_x_id: {
        const double x = double(pixel_x.getIntValue()) / wr;
        write(x_pivots, [x](kvl_keystone2pivot& p) {
            p.set_absolute_position(wxRealPoint(x, p.get_absolute_position_y()));
        });
        break;
    }
    case pixel_y_id: {
        const double y = double(pixel_y.getIntValue()) / hr;
        write(y_pivots, [y](kvl_keystone2pivot& p) {
            p.set_absolute_position(wxRealPoint(p.get_absolute_position_x(), y));
        });
        break;
    }
    case text_entry_id: {
        const double typed = text_entry.getValue();
        // Infinity or NaN is not written; the break still leads to the refresh below.
        if (!std::isfinite(typed))
            break;
        if (active_input == active_v)
            write(v_pivots, [typed](kvl_keystone2pivot& p) { p.set_v(typed); });
        else
            write(u_pivots, [typed](kvl_keystone2pivot& p) { p.set_u(typed); });
        break;
    }
    case pixel_u_id: {
        // The cast keeps the fraction: 480 of 1920 is 0.25, where integer division would give 0.
        const double u = double(pixel_u.getIntValue()) / w;
        write(u_pivots, [u](kvl_keystone2pivot& p) { p.set_u(u); });
        break;
    }
    case pixel_v_id: {
        const double v = double(pixel_v.getIntValue()) / h;
        write(v_pivots, [v](kvl_keystone2pivot& p) { p.set_v(v); });
        break;
    }
    case color_picker_id: {
        const glcolor c = color_picker.getStoredColor();
        write(color_pivots, [&c](kvl_keystone2pivot& p) { p.set_color(c); });
        break;
    }
    default:
        break;
    }

    // Rebuilds the very lists the writes above walk through, so it has to wait until they are
    // done; touched is a separate list and survives it.
    model_to_controls();
    // The refresh has put the text entry on V if V is shared, so after a Pixel U edit it is moved
    // back to U.
    if (changed_id == pixel_u_id)
        switch_textinput_assignment(active_u);
    else if (changed_id == pixel_v_id)
        switch_textinput_assignment(active_v);

    // The pivots' own notices are held back: the meshes are marked here.
    for (const auto& p : touched)
        p->trigger_parent_element_mesh_vao_update();
    store_undo_checkpoints(touched);
}

void kvl_keystone2pivotcontrol::trigger_undo_checkpoints()
{
    pivot_list all;
    // One pivot can stand in all five lists; store_undo_checkpoints() removes the duplicates.
    for (const pivot_list* list : {&x_pivots, &y_pivots, &v_pivots, &u_pivots, &color_pivots})
        all.insert(all.end(), list->begin(), list->end());
    store_undo_checkpoints(all);
}

void kvl_keystone2pivotcontrol::store_undo_checkpoints(
    const std::vector<kvl_wptr<kvl_keystone2pivot>>& pivots)
{
    // The set gives each pivot one undo step per call, however often it is listed; otherwise an
    // undo could step through identical states. The handles are dereferenced unchecked, so they
    // must refer to live pivots.
    std::set<kvl_keystone2pivot*> once;
    for (const auto& p : pivots)
        once.insert(&*p);
    for (kvl_keystone2pivot* p : once)
        p->kvl_undoable<std::shared_ptr<void>>::store_undo_checkpoint(kvl_wptr<kvl_widget>(p),
                                                                      kvl_undo_store_unless_locked);
}

void kvl_keystone2pivotcontrol::callback(KVL_CALLBACK cb)
{
    const int id = cb.id_number();
    switch (cb.kind_number()) {
    // The U and V buttons only choose which coordinate the text entry edits; releasing one writes
    // nothing to the pivots.
    case kvl_zs::release:
        if (id == u_button_id)
            switch_textinput_assignment(active_u);
        else if (id == v_button_id)
            switch_textinput_assignment(active_v);
        break;
    case kvl_cb::color_changed:
    case kvl_cb::number_set:
    case kvl_cb::spin_changed:
        controls_to_model(id);
        break;
    default:
        break;
    }
}

void kvl_keystone2pivotcontrol::render()
{
    // The pusher undoes the translations below on every way out, the early return for an unfolded
    // list included.
    glmodelmatrixpusher outer(t_matrixpushertype::keep);
    kvl_glTranslated(0.2f, -0.2f, 1e-4f);
    kvl_glTranslated(0, -mode_combo.get_h(), 0);
    mode_combo.render();
    if (mode_combo.is_unfolded())
        return;

    const wxString mode = mode_combo.getStringSelection();
    // Compared with the entries themselves, which are translated, so the match holds in any
    // language.
    if (mode == items[0]) {
        kvl_glTranslated(mode_combo.get_w() + 0.1f, 0, 0);
        if (!x_pivots.empty()) {
            field_grey.set_color();
            pixel_x.render();
            // Moving down only here lets Y take the top place when X is hidden; in UV mode the
            // step is unconditional and Pixel V keeps its place.
            kvl_glTranslated(0, -(pixel_y.get_h() + 0.1f), 0);
        }
        if (!y_pivots.empty()) {
            field_grey.set_color();
            pixel_y.render();
        }
    } else if (mode == items[1]) {
        kvl_glTranslated(mode_combo.get_w() + 0.1f, 0, 0);
        text_entry.render();
        text_entry.render_outline();
        {
            // The inner pusher ends with this block, so the pixel fields start from the text
            // entry's left edge again.
            glmodelmatrixpusher buttons(t_matrixpushertype::keep);
            kvl_glTranslated(text_entry.get_w(), 0, 0);
            (active_input == active_u ? active_red : field_grey).set_color();
            u_button.render();
            kvl_glTranslated(1.5f, 0, 0);
            (active_input == active_v ? active_red : field_grey).set_color();
            v_button.render();
        }
        kvl_glTranslated(0, -(u_button.get_h() + 0.1f), 0);
        if (!u_pivots.empty()) {
            field_grey.set_color();
            pixel_u.render();
        }
        kvl_glTranslated(0, -(pixel_u.get_h() + 0.1f), 0);
        if (!v_pivots.empty()) {
            field_grey.set_color();
            pixel_v.render();
        }
    } else if (mode == items[2]) {
        kvl_glTranslated(0, -(0.1f + color_picker.get_h()), 0);
        const BBOX combo = mode_combo.getExtents();
        const BBOX clip = get_scissor_box_x1y1x2y2();
        // Clips the picker below the combo box with a gap of a tenth of the box's height: for a
        // box from y 2 to 4, the upper edge is 1.8. The left edge is the box's own; right and
        // bottom stay those of the current clip.
        glscissorrestorer scissor(BBOX(combo.x1, clip.y1, clip.x2, combo.y1 - 0.1f * (combo.y2 - combo.y1)));
        color_picker.set_w(get_w() - 1.6f);
        color_picker.render();
    }
}
