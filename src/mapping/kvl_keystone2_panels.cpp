// The keystone manager's sections of its views' ImGui strips: "Elements" with
// the kind filters of the editor and the output, and the "Pivots" sections
// that edit the selected pivots numerically.
#include <imgui.h>

#include <cmath>
#include <string>
#include <vector>

#include <wx/intl.h>

#include "mapping/kvl_keystone2.h"
#include "mapping/kvl_keystone2element.h"
#include "mapping/kvl_keystone2pivot.h"
#include "mapping/kvl_no_notification_scope.h"
#include "utils/kvl_geometry.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_rendersize.h"

namespace {

// The translated text with its fixed id suffix, as ImGui takes it.
std::string label(const char* text, int suffix)
{
    // ImGui takes the whole string as the id but shows only the part before ##. The two "Pivots"
    // headers, 1742 and 1619, thus look alike and still open and close separately.
    return (wxGetTranslation(text) + "##" + std::to_string(suffix)).utf8_string();
}

// The numbers serve only as ids. Widgets with the same text in one window need different ones, or
// ImGui would treat them as one.
enum : int {
    elements_suffix = 1853,
    editor_settings_suffix = 1873,
    autoscroll_suffix = 1892,
    autoopen_suffix = 1893,
    pivots_pos_suffix = 1742,
    pivots_uv_suffix = 1619,
    x_suffix = 1779,
    y_suffix = 1792,
    u_suffix = 1806,
    u_px_suffix = 1812,
    v_suffix = 1822,
    v_px_suffix = 1828,
    colour_suffix = 1842,
};

constexpr int pixel_step = 1;
constexpr int pixel_fast_step = 100;
constexpr float uv_drag_speed = 0.001f;
constexpr float numbers_width = 90;
constexpr float colour_width = 130;
constexpr ImGuiColorEditFlags colour_flags =
    ImGuiColorEditFlags_AlphaBar | ImGuiColorEditFlags_AlphaPreviewHalf | ImGuiColorEditFlags_PickerHueWheel;
// Stops the build if an ImGui release gives these flags other bits.
static_assert(colour_flags == ((1 << 16) | (1 << 18) | (1 << 26)));

using pivot_set = std::set<kvl_wptr<kvl_keystone2pivot>>;

// Whether every pivot's value equals the reference's within the double epsilon.
template <class Get> bool all_share(const pivot_set& pivots, double reference, Get get)
{
    // An empty set counts as sharing; pivot_menu_fn_worker() has already returned in that case.
    for (const auto& p : pivots)
        if (!fp_eq(get(*p), reference))
            return false;
    return true;
}

// The pivots' own change notices are held back while the worker writes; the
// meshes are marked, one checkpoint per pivot is stored when the edit ends,
// and the pivot panel hears of it once.
template <class Apply>
void apply_to_all(kvl_keystone2& ks, const pivot_set& pivots, bool edit_finished, Apply apply)
{
    {
        no_notification_scope quiet;
        for (const auto& p : pivots) {
            apply(*p);
            p->trigger_parent_element_mesh_vao_update();
        }
    }
    // False while a drag is still going on, so a long drag gives each pivot one checkpoint at its
    // end and not one per frame.
    if (edit_finished)
        for (const auto& p : pivots)
            p->kvl_undoable<std::shared_ptr<void>>::store_undo_checkpoint(kvl_wptr<kvl_widget>(&*p),
                                                                          kvl_undo_store_unless_locked);
    // Called after the quiet scope has closed, so this single notice replaces the ones held back
    // above.
    ks.handle_pivot_change();
}

} // namespace

std::vector<kvl_keystone2::t_kind_filter_row>& kvl_keystone2::kind_filter_table()
{
    // Built once, at the first call, with the labels in the language set by then. Every manager
    // gets the same rows, and the check boxes write straight into them.
    static std::vector<t_kind_filter_row> table = [] {
        const struct {
            const char* label;
            int kind;
        } rows[] = {
            {"Video", kvl_keystone2element::kind_element},
            {"Softedge", kvl_keystone2element::kind_softedge},
            {"Black", kvl_keystone2element::kind_blacklevel},
            {"DMX", kvl_keystone2element::kind_grabber_dmx},
            {"Art-Net", kvl_keystone2element::kind_grabber_artnet},
        };
        std::vector<t_kind_filter_row> t;
        // Both check boxes start ticked. A kind without a row never enters the filter sets, so its
        // elements get no entry in the list; a new kind needs a row here.
        for (const auto& r : rows)
            t.push_back({wxGetTranslation(r.label), true, true, r.kind});
        return t;
    }();
    return table;
}

void kvl_keystone2::element_menu_fn()
{
    // A closed section returns before the filter sets are rebuilt, so they keep their last
    // contents.
    if (!ImGui::CollapsingHeader(label("Elements", elements_suffix).c_str()))
        return;
    std::vector<t_kind_filter_row>& table = kind_filter_table();
    static const std::string editor_title = wxGetTranslation("Editor").utf8_string();
    static const std::string output_title = wxGetTranslation("Output").utf8_string();

    if (ImGui::TreeNode(label("Editor Settings", editor_settings_suffix).c_str())) {
        // Three columns: kind, editor, output. The first NextColumn() leaves the cell above the
        // kinds empty, and each row must step three times to stay aligned.
        ImGui::Columns(3, nullptr, false);
        ImGui::NextColumn();
        ImGui::TextUnformatted(editor_title.c_str());
        ImGui::NextColumn();
        ImGui::TextUnformatted(output_title.c_str());
        ImGui::NextColumn();
        for (t_kind_filter_row& row : table) {
            const std::string name = row.label.utf8_string();
            ImGui::TextUnformatted(name.c_str());
            ImGui::NextColumn();
            // The label is all id and shows no text; the column title in it keeps the two boxes of
            // a row apart.
            ImGui::Checkbox(("##" + editor_title + name).c_str(), &row.editor);
            ImGui::NextColumn();
            ImGui::Checkbox(("##" + output_title + name).c_str(), &row.output);
            ImGui::NextColumn();
        }
        ImGui::Columns(1);
        ImGui::NewLine();
        ImGui::Checkbox(label("Autoscroll", autoscroll_suffix).c_str(), &autoscroll);
        ImGui::Checkbox(label("Autoopen", autoopen_suffix).c_str(), &autoopen);
        ImGui::NewLine();
        ImGui::TreePop();
    }
    ImGui::Separator();
    // Rebuilt after the check boxes, so a click already counts for the list drawn below in the
    // same frame.
    editor_kinds.clear();
    output_kinds.clear();
    for (const t_kind_filter_row& row : table) {
        if (row.editor)
            editor_kinds.insert(row.kind);
        if (row.output)
            output_kinds.insert(row.kind);
    }

    // Newest (drawn on top) first; an entry that changed the list ends the walk.
    const foreach_vector<kvl_wptr<kvl_keystone2element>> walk(elements);
    // Walks a copy, since an entry may change elements while it is drawn. The signed counter ends
    // the loop at -1, which is also where an empty list starts.
    for (int n = int(walk.size()) - 1; n >= 0; --n) {
        kvl_keystone2element* ep = walk[size_t(n)].get();
        if (!ep) // deleted by an entry drawn before it this frame
            continue;
        kvl_keystone2element& e = *ep;
        if (!editor_kinds.count(e.element_type))
            continue;
        // Both calls must come before the entry is drawn: the first applies to the next item, and
        // the second scrolls to the current position, putting it a fifth of the way down the
        // window.
        if (e.has_focus()) {
            if (autoopen)
                ImGui::SetNextItemOpen(true);
            if (autoscroll)
                ImGui::SetScrollHereY(0.2f);
        }
        // Without a callback nothing is drawn. It gets the element and its place in the list, and
        // returns false to end the walk.
        if (element_entry && !element_entry(e, n))
            break;
    }
}

void kvl_keystone2::pivot_menu_fn()
{
    if (!ImGui::CollapsingHeader(label("Pivots", pivots_pos_suffix).c_str()))
        return;
    pivot_set pivots;
    for (const auto& p : kvl_selectablepivot<kvl_keystone2pivot>::get_selected_set())
        pivots.insert(p);
    pivot_menu_fn_worker(pivots, true, true, true);
}

void kvl_keystone2::drag_area_uv_menu_fn()
{
    if (!ImGui::CollapsingHeader(label("Pivots", pivots_uv_suffix).c_str()))
        return;
    pivot_set pivots;
    for (const auto& p : kvl_selectablepivot<kvl_keystone2pivot>::get_selected_set())
        pivots.insert(p);
    // Points selected in the texture view stand for the pivots that own them. The set merges a
    // pivot selected in both views, so it is edited and stored once.
    for (const auto& twin : kvl_selectablepivot<kvl_keystone2pivot_uv>::get_selected_set())
        if (twin && twin->owner)
            pivots.insert(twin->owner);
    pivot_menu_fn_worker(pivots, true, false, false);
}

// The first pivot of the set serves as reference and supplies the numbers shown. A position or
// texture field appears only if all pivots share its value, because an edit writes one value to
// all of them.
void kvl_keystone2::pivot_menu_fn_worker(const std::set<kvl_wptr<kvl_keystone2pivot>>& pivots,
                                         bool texture_coordinates, bool positions, bool colour)
{
    if (pivots.empty())
        return;
    // Starting at 1 keeps the divisions by w and h below defined even if the call leaves them
    // alone.
    int w = 1, h = 1;
    kvl_get_render_size(&w, &h);
    kvl_keystone2pivot& reference = **pivots.begin();
    float u = float(reference.get_uv_u());
    float v = float(reference.get_uv_v());
    const double ref_x = reference.get_absolute_position_x();
    const double ref_y = reference.get_absolute_position_y();
    // Positions are fractions of the render size and are shown in whole pixels. At a width of
    // 1920, 0.3333 gives 639.9, which is rounded to 640.
    int x = int(std::lround(w * ref_x));
    int y = int(std::lround(h * ref_y));
    const float scale = gcs();

    ImGui::PushItemWidth(numbers_width * scale);
    if (positions) {
        if (all_share(pivots, ref_x, [](kvl_keystone2pivot& p) { return p.get_absolute_position_x(); })) {
            const bool changed =
                ImGui::InputInt(label("X Position", x_suffix).c_str(), &x, pixel_step, pixel_fast_step);
            if (changed)
                apply_to_all(*this, pivots, true, [&](kvl_keystone2pivot& p) {
                    // Only x is replaced and each pivot keeps its own y. At a width of 1920,
                    // entering 960 stores 0.5.
                    p.set_absolute_position(wxRealPoint(double(x) / w, p.get_absolute_position_y()));
                });
        }
        if (all_share(pivots, ref_y, [](kvl_keystone2pivot& p) { return p.get_absolute_position_y(); })) {
            const bool changed =
                ImGui::InputInt(label("Y Position", y_suffix).c_str(), &y, pixel_step, pixel_fast_step);
            if (changed)
                apply_to_all(*this, pivots, true, [&](kvl_keystone2pivot& p) {
                    p.set_absolute_position(wxRealPoint(p.get_absolute_position_x(), double(y) / h));
                });
        }
    }
    if (texture_coordinates) {
        if (all_share(pivots, reference.get_uv_u(), [](kvl_keystone2pivot& p) { return p.get_uv_u(); })) {
            const bool dragged = ImGui::DragFloat(label("uv (u)", u_suffix).c_str(), &u, uv_drag_speed, 0, 1,
                                                  "%.4f", ImGuiSliderFlags_AlwaysClamp);
            // Asks about the item drawn last, so it must directly follow the drag field. In the
            // closing frame the value may no longer change, but the call below is still needed to
            // store the checkpoints.
            const bool drag_done = ImGui::IsItemDeactivatedAfterEdit();
            if (dragged || drag_done)
                apply_to_all(*this, pivots, drag_done, [&](kvl_keystone2pivot& p) { p.set_u(u); });
            // The same value in pixels, taken after the drag so that it follows in the same frame:
            // 0.25 at a width of 1920 shows 480.
            int px = int(u * float(w));
            if (ImGui::InputInt(label("uv (u in px)", u_px_suffix).c_str(), &px, pixel_step,
                                pixel_fast_step)) {
                // The clamp belongs to the drag field alone; at a width of 1920 an entry of 2880
                // passes 1.5 on to set_u(). Each entry counts as a finished edit and stores its
                // checkpoints at once.
                u = float(double(px) / w);
                apply_to_all(*this, pivots, true, [&](kvl_keystone2pivot& p) { p.set_u(u); });
            }
        }
        // Works like u, but scales by the render height.
        if (all_share(pivots, reference.get_uv_v(), [](kvl_keystone2pivot& p) { return p.get_uv_v(); })) {
            const bool dragged = ImGui::DragFloat(label("uv (v)", v_suffix).c_str(), &v, uv_drag_speed, 0, 1,
                                                  "%.4f", ImGuiSliderFlags_AlwaysClamp);
            const bool drag_done = ImGui::IsItemDeactivatedAfterEdit();
            if (dragged || drag_done)
                apply_to_all(*this, pivots, drag_done, [&](kvl_keystone2pivot& p) { p.set_v(v); });
            int px = int(v * float(h));
            if (ImGui::InputInt(label("uv (v in px)", v_px_suffix).c_str(), &px, pixel_step,
                                pixel_fast_step)) {
                v = float(double(px) / h);
                apply_to_all(*this, pivots, true, [&](kvl_keystone2pivot& p) { p.set_v(v); });
            }
        }
    }
    ImGui::PopItemWidth();

    if (colour) {
        ImGui::PushItemWidth(colour_width * scale);
        // Colours are not compared first: the picker shows the reference's colour, and the first
        // change gives it to every selected pivot.
        const glcolor c = reference.get_color();
        float rgba[4] = {c.r, c.g, c.b, c.a};
        const bool changed = ImGui::ColorEdit4(label("Color", colour_suffix).c_str(), rgba, colour_flags);
        const bool done = ImGui::IsItemDeactivatedAfterEdit();
        // As with the drag fields, changes apply live and the checkpoints wait until the picker is
        // let go.
        if (changed || done) {
            const glcolor picked(rgba[0], rgba[1], rgba[2], rgba[3]);
            apply_to_all(*this, pivots, done, [&](kvl_keystone2pivot& p) { p.set_color(picked); });
        }
        ImGui::PopItemWidth();
    }
}

// Reached once per edit through apply_to_all(), however many pivots were written.
void kvl_keystone2::handle_pivot_change()
{
    pivot_control.on_change_active_set();
}
