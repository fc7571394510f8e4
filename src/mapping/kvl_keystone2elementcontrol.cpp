/*
 * Keeps a group of controls and the selected elements in step, in both directions.
 * model_to_controls copies the selection into panel_elements and enables a control where those
 * elements share one value; a control's callback passes its id to controls_to_model, which writes
 * that one value into the same elements. Both directions return at once while skip_notification is
 * above 0, and each opens a scope of its own, so that setting a control does not come back as an
 * edit. Rendering relies on the enabled flags left by the last model_to_controls, which therefore
 * has to run after each change of the selection.
 */
#include "mapping/kvl_keystone2elementcontrol.h"

#include <cmath>
#include <set>

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/intl.h>

#include "mapping/kvl_keystone2.h"
#include "mapping/kvl_no_notification_scope.h"
#include "show/kvl_layermanager.h"
#include "show/kvl_trackmanager.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "utils/kvl_paths.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

void add_unique_sorted(wxArrayString& list, const wxString& s)
{
    // The comparison is case-sensitive, so "Grid" and "grid" are two entries. New names go to the
    // end; build_static_lists sorts once everything is collected.
    if (list.Index(s, true) == wxNOT_FOUND)
        list.Add(s);
}

// Code-point order, as the lists are shown.
int compare_codepoints(const wxString& a, const wxString& b)
{
    // The order does not depend on the locale, and capitals come before small letters: "Video"
    // precedes "bars".
    return a.compare(b);
}

// The one value every element has, if they all have the same.
template <class T, class Get>
bool single_value(const foreach_vector<kvl_wptr<kvl_keystone2element>>& elements, Get get, T& out)
{
    // The set keeps distinct values: 3, 3, 3 leaves one and succeeds, 3, 5 leaves two and fails.
    // No elements leave none, so an empty panel fails as well. The output is written on success
    // alone.
    std::set<T> values;
    for (const auto& e : elements)
        values.insert(get(*e));
    if (values.size() != 1)
        return false;
    out = *values.begin();
    return true;
}

} // namespace

kvl_keystone2elementcontrol::kvl_keystone2elementcontrol()
{
    // The lists are filled first, because the combos below are given their addresses and one of
    // them selects an entry.
    build_static_lists();
    const kvl_wptr<kvl_widget> self(this);
    const float base = float(kvl_keystone2::keystone_ui_control_base_size().x);
    set_box(BBOX(0, 0, 29, 7));

    const struct {
        kvl_intcontrol& field;
        const char* label;
        int id, lo, hi;
    } fields[] = {
        {grade_field, "Grade ", grade_id, kvl_keystone2element::min_precision,
         kvl_keystone2element::max_precision},
        {pivots_field, "Pivots ", pivots_id, kvl_keystone2element::min_pivots,
         kvl_keystone2element::max_pivots},
        {rotation_field, "Rotation ", rotation_id, min_rotation, max_rotation},
        {scale_field, "Scale ", scale_id, kvl_keystone2element::min_scale, kvl_keystone2element::max_scale},
    };
    for (const auto& f : fields) {
        f.field.setText(wxGetTranslation(f.label));
        f.field.setRange(f.lo, f.hi, 1);
        f.field.set_callback(self, f.id);
    }
    scale_field.setIntValue(100);

    kvl_textbutton* order[] = {&raise_top_button, &raise_button, &lower_button, &lower_bottom_button};
    const char* order_texts[] = {"++", "+", "-", "--"};
    // The ids follow the array order, and callback turns them back into modes by subtraction. "-"
    // is at index 2, gets id 10006 and arrives as mode 2, down. Reordering the array would change
    // what the buttons do.
    for (int i = 0; i < 4; ++i) {
        order[i]->setText(order_texts[i]);
        order[i]->set_w(base / 4);
        order[i]->set_tooltip(_("Change element drawing order"));
        order[i]->set_callback(self, raise_top_id + i);
        order_buttons.push_back(kvl_wptr<kvl_textbutton>(order[i]));
    }
    duplicate_button.setText(_("Duplicate"));
    // As wide as the combos beside it: unset it is a sliver nobody can hit.
    duplicate_button.set_w(base);
    duplicate_button.set_callback(self, duplicate_id);

    const struct {
        kvl_combo& combo;
        const wxArrayString& items;
        int positions, id;
    } combos[] = {
        {texture_size_combo, tex_sizes, 3, texture_size_id},
        {texture_combo, tex_types, 4, texture_id},
        {track_combo, video_tracks, 3, track_id},
        {layer_combo, video_layers, 2, layer_id},
    };
    for (const auto& c : combos) {
        // The combo gets a pointer to the list. The lists are static members, so the pointer stays
        // valid for as long as any panel exists.
        c.combo.setItemArray(&c.items);
        c.combo.setPositions(c.positions);
        c.combo.set_w(base);
        c.combo.set_callback(self, c.id);
    }
    texture_combo.setSelection(wxString("Video"));
}

kvl_keystone2elementcontrol::~kvl_keystone2elementcontrol() = default;

void kvl_keystone2elementcontrol::build_static_lists()
{
    if (lists_built)
        return;
    // With the flag set, a second panel adds no duplicate entries. It also means that the track
    // and layer counts stay those of the first call.
    lists_built = true;
    tex_types.Add("Video");
    const wxString root = getResourceFilePath("skin/keystone");
    if (wxDir::Exists(root)) {
        wxArrayString files;
        // The search includes subfolders. A file 1920x1080/bars.png gives the name "bars" and the
        // size "1920x1080"; the same picture in a second size folder adds a size but no second
        // name.
        wxDir::GetAllFiles(root, &files, "*.png", wxDIR_FILES | wxDIR_DIRS);
        for (const wxString& f : files) {
            const wxFileName fn(f);
            // GetName drops the last extension and BeforeFirst cuts at the first dot that is left,
            // so "bars.v2.png" is listed as "bars".
            add_unique_sorted(tex_types, fn.GetName().BeforeFirst('.'));
            const wxArrayString dirs = fn.GetDirs();
            if (!dirs.IsEmpty())
                add_unique_sorted(tex_sizes, dirs.Last());
        }
    }
    tex_types.Sort(compare_codepoints);
    tex_sizes.Sort(compare_codepoints);
    // The position in this list is the track number itself: 0 is all tracks and 3 is "Track 3".
    // The list must stay unsorted, since elements store the index. The layer list works the same
    // way.
    video_tracks.Add(_("All Tracks"));
    // Without a track manager the list holds just the "All Tracks" entry.
    const int tracks = kvl_widget::tr ? kvl_widget::tr->getMaxTrackCount() : 0;
    for (int t = 1; t <= tracks; ++t)
        video_tracks.Add(wxString::Format("%s %d", _("Track"), t));
    video_layers.Add(_("All Layers"));
    const int layers = kvl_layermanager::getCurrentSessionLayerCount();
    for (int l = 1; l <= layers; ++l)
        video_layers.Add(wxString::Format("%s %d", _("Layer"), l));
}

void kvl_keystone2elementcontrol::model_to_controls()
{
    if (no_notification_scope::skip_notification > 0)
        return;
    no_notification_scope quiet;
    // The panel keeps its own list of the elements, so edits go to the ones it last showed even if
    // the selection has moved on since.
    panel_elements.clear();
    for (const auto& e : kvl_selectablepivot<kvl_keystone2element>::get_selected_vector())
        panel_elements.push_back(e);

    wxString text;
    const bool one_texture = single_value(
        panel_elements, [](kvl_keystone2element& e) { return e.helper_texture; }, text);
    // Where the values differ, the control is disabled and keeps its previous content. That
    // content is stale and must not be read without checking enabled.
    texture_combo.set_enabled(one_texture);
    if (one_texture)
        texture_combo.setSelection(text);
    const bool one_size = single_value(
        panel_elements, [](kvl_keystone2element& e) { return e.helper_texture_size; }, text);
    texture_size_combo.set_enabled(one_size);
    if (one_size)
        texture_size_combo.setSelection(text);

    int n = 0;
    const bool one_track = single_value(
        panel_elements, [](kvl_keystone2element& e) { return e.video_track_number; }, n);
    track_combo.set_enabled(one_track);
    if (one_track)
        track_combo.setSelection(n);
    const bool one_layer = single_value(
        panel_elements, [](kvl_keystone2element& e) { return e.video_layer_number; }, n);
    layer_combo.set_enabled(one_layer);
    if (one_layer)
        layer_combo.setSelection(n);

    // The lambdas capture nothing and so convert to plain function pointers, which lets the three
    // fields share one loop.
    const struct {
        kvl_intcontrol& field;
        int (*get)(kvl_keystone2element&);
    } ints[] = {
        {grade_field, [](kvl_keystone2element& e) { return e.iprecision; }},
        {pivots_field, [](kvl_keystone2element& e) { return e.inumpivots; }},
        {scale_field, [](kvl_keystone2element& e) { return e.iscale; }},
    };
    for (const auto& f : ints) {
        const bool one = single_value(panel_elements, f.get, n);
        f.field.set_enabled(one);
        if (one)
            f.field.setIntValue(n);
    }
    float rotation = 0;
    const bool one_rotation = single_value(
        panel_elements, [](kvl_keystone2element& e) { return e.frotation; }, rotation);
    rotation_field.set_enabled(one_rotation);
    // A rotation that is not finite counts as 0, because converting it to int would be undefined.
    shown_rotation = one_rotation && std::isfinite(rotation) ? rotation : 0;
    // The conversion cuts toward zero: -12.7 is shown as -12, while shown_rotation keeps -12.7 for
    // the comparison in controls_to_model.
    if (one_rotation)
        rotation_field.setIntValue(int(shown_rotation));
}

void kvl_keystone2elementcontrol::controls_to_model(int changed_id)
{
    if (no_notification_scope::skip_notification > 0)
        return;
    no_notification_scope quiet;
    for (const auto& h : panel_elements) {
        kvl_keystone2element& e = *h;
        // Elements that already have this count keep their grid. They fall through to the default
        // case and merely get their mesh refreshed.
        if (changed_id == pivots_id && pivots_field.enabled && pivots_field.getIntValue() != e.inumpivots) {
            // A new grid from the old shape; the other fields wait for their own edit.
            e.inumpivots = pivots_field.getIntValue();
            // Declared before initPivots, so it spans the rebuild and ends with this pass of the
            // loop.
            kvl_widgetregistry_active_widget_restorer keep_active;
            e.initPivots(0);
            e.trigger_mesh_vao_update();
            continue;
        }
        // Only the control that changed is written, so values the panel shows
        // cut (a fractional rotation) or never showed stay as they are.
        switch (changed_id) {
        case grade_id:
            if (grade_field.enabled)
                e.iprecision = grade_field.getIntValue();
            break;
        case rotation_id:
            // The field holds whole hundredths; an unchanged field keeps the
            // element's exact rotation.
            if (rotation_field.enabled && rotation_field.getIntValue() != int(shown_rotation)) {
                // With a shared rotation of 1250.7 the field shows 1250. As long as it reports
                // 1250 nothing is written; at 1251 every panel element gets exactly 1251.
                e.frotation = float(rotation_field.getIntValue());
                e.rotate_pivots();
            }
            break;
        case scale_id:
            if (scale_field.enabled) {
                e.iscale = scale_field.getIntValue();
                // The new scale has to be stored before this call, as scale_pivots takes no
                // argument and works from the element.
                e.scale_pivots();
            }
            break;
        case track_id:
            if (track_combo.enabled)
                e.video_track_number = track_combo.getSelectionInt();
            break;
        case layer_id:
            if (layer_combo.enabled)
                e.video_layer_number = layer_combo.getSelectionInt();
            break;
        case texture_id:
            if (texture_combo.enabled)
                e.helper_texture = texture_combo.getStringSelection();
            break;
        case texture_size_id:
            if (texture_size_combo.enabled)
                e.helper_texture_size = texture_size_combo.getStringSelection();
            break;
        default:
            break;
        }
        e.trigger_mesh_vao_update();
    }
    // This is updated after the loop, so that every element is compared with the same old value.
    // Updated inside, the first element would make the edit look unchanged to the rest.
    if (changed_id == rotation_id && rotation_field.enabled)
        shown_rotation = float(rotation_field.getIntValue());
}

void kvl_keystone2elementcontrol::trigger_undo_checkpoints()
{
    if (no_notification_scope::skip_notification > 0)
        return;
    for (const auto& e : panel_elements)
        e->trigger_undo_checkpoint_creation(kvl_undo_store_unless_locked);
}

kvl_wptr<kvl_keystone2element> kvl_keystone2elementcontrol::get_single_selected_element(bool report)
{
    // The size is that of the panel's own list, as model_to_controls last filled it, and not of
    // the current selection.
    if (panel_elements.size() == 1)
        return panel_elements.front();
    if (report)
        KVL_ERROR(panel_elements.empty() ? "Error: Nothing selected"
                                         : "Error: More than one element selected");
    return {};
}

void kvl_keystone2elementcontrol::callback(KVL_CALLBACK cb)
{
    const int id = cb.id_number();
    switch (cb.kind_number()) {
    case kvl_cb::chosen:
        // The range tests need the ids in each group to stay consecutive: 10004 to 10007 for the
        // order buttons, 10009 to 10012 for the combos. A new id placed inside a range would be
        // sent the wrong way.
        if (id >= raise_top_id && id <= lower_bottom_id) {
            // Calling an empty std::function throws, hence the test before each hook.
            if (raise_element_hook)
                raise_element_hook(id - raise_top_id);
        } else if (id == duplicate_id) {
            if (duplicate_element_hook)
                duplicate_element_hook();
        } else if (id >= texture_id && id <= layer_id) {
            controls_to_model(id);
        }
        break;
    // Dragging writes each step into the elements but stores no checkpoint; that waits for
    // number_set, so one drag does not fill the undo history.
    case kvl_cb::number_dragging:
        controls_to_model(id);
        break;
    case kvl_cb::number_set:
        controls_to_model(id);
        trigger_undo_checkpoints();
        break;
    default:
        break;
    }
}

void kvl_keystone2elementcontrol::render_video_or_helper_texture()
{
    // The pusher is scoped, so the early returns below also give render its old origin back for
    // the left column.
    glmodelmatrixpusher column(t_matrixpushertype::keep);
    kvl_glTranslated(pivots_field.get_w() + 0.1f, -pivots_field.get_h(), 0);
    const bool helpers_possible = check_consistence(
        panel_elements, [](kvl_keystone2element& e) { return e.can_display_helper_textures(); });
    if (helpers_possible && texture_combo.enabled) {
        kvl_glTranslated(0, 0, 1e-4f);
        control_grey.set_color();
        texture_combo.render();
        // An unfolded list needs the room beneath it, so the controls below, Duplicate included,
        // are left out for this frame.
        if (texture_combo.is_unfolded())
            return;
        kvl_glTranslated(0, -(texture_combo.get_h() + 0.1f), 0);
        if (texture_combo.getStringSelection() == "Video") {
            if (track_combo.enabled) {
                control_grey.set_color();
                track_combo.render();
                if (track_combo.is_unfolded())
                    return;
                kvl_glTranslated(0, -(track_combo.get_h() + 0.1f), 0);
                // A layer can be chosen only within one particular track; at index 0, all tracks,
                // the combo is not drawn.
                if (track_combo.getSelectionInt() > 0 && layer_combo.enabled) {
                    control_grey.set_color();
                    layer_combo.render();
                    kvl_glTranslated(0, -(layer_combo.get_h() + 0.1f), 0);
                }
            }
        } else if (texture_size_combo.enabled) {
            control_grey.set_color();
            texture_size_combo.render();
            kvl_glTranslated(0, -(texture_size_combo.get_h() + 0.1f), 0);
        }
    }
    if (!texture_combo.is_unfolded())
        render_duplicate();
}

void kvl_keystone2elementcontrol::render_duplicate()
{
    if (!check_consistence(panel_elements, [](kvl_keystone2element& e) { return e.can_duplicate(); }))
        return;
    control_grey.set_color();
    duplicate_button.render();
}

void kvl_keystone2elementcontrol::render()
{
    glmodelmatrixpusher outer(t_matrixpushertype::keep);
    kvl_glTranslated(0.2f, -0.2f, 0);
    render_video_or_helper_texture();

    kvl_intcontrol* left[] = {&pivots_field, &grade_field, &rotation_field, &scale_field};
    for (kvl_intcontrol* f : left) {
        kvl_glTranslated(0, -f->get_h(), 1e-4f);
        // A disabled field is not drawn, but its height and gap still count, so the other rows
        // stay where they are when the selection changes.
        if (f->enabled) {
            control_grey.set_color();
            f->render();
        }
        kvl_glTranslated(0, -0.1f, 0);
    }
    // Each row is raised by another 1e-4: the four fields lie at 1e-4 to 4e-4 and the order
    // buttons at 5e-4.
    kvl_glTranslated(0, -raise_top_button.get_h(), 1e-4f);
    glmodelmatrixpusher row(t_matrixpushertype::keep);
    for (const auto& b : order_buttons) {
        control_grey.set_color();
        b->render();
        kvl_glTranslated(b->get_w(), 0, 0);
    }
}
