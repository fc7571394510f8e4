// The keystone manager's element factory, panorama builder and "Create" panel.
#include <imgui.h>

#include <wx/intl.h>

#include "mapping/kvl_keystone2.h"
#include "mapping/kvl_keystone2element.h"
#include "mapping/kvl_keystone2element_3D.h"
#include "mapping/kvl_keystone2element_blacklevel.h"
#include "mapping/kvl_keystone2element_softedge.h"
#include "mapping/kvl_keystone2grabber.h"
#include "mapping/kvl_keystone2grabber_artnet.h"
#include "mapping/kvl_keystone2grabber_dmx.h"
#include "utils/kvl_glstate.h"

namespace {

// Makes elements for the manager's list in two ways: one at a time, by the label picked in the
// panel, or as a whole grid that replaces the list. factory_menu_fn() draws the panel each frame
// and passes a button press on to handle_build_panorama() or createElement(). Both fill elements,
// whose order is the drawing order, and then trigger one undo checkpoint. The panel's settings
// live in members between frames; grid size and flags travel as arguments, while buildPanorama()
// reads the overlap straight from its member.
const BBOX standard_position(-0.5f, -0.5f, 0.5f, 0.5f);
const BBOX full_uv(0, 0, 1, 1);
constexpr int standard_pivots = 2;
constexpr int standard_precision = 10;
constexpr int grid_pivots = 2;
constexpr int grid_precision = 16;
constexpr int blacklevel_precision = 2;
const wxRealPoint centre(0.5, 0.5);
const wxRealPoint grabber_place(0.4, 0.4);
constexpr int max_grid = 8;
constexpr int max_overlap = 20;

// The values are positions in factory_labels, where createElement() looks its label up, so an
// entry added or moved here needs the same change there.
enum factory_label : size_t { f_keystone, f_keystone3d, f_softedge, f_blacklevel, f_dmx, f_artnet };

// The index is not checked and must be 0 to 3, in the order of has[] and of the switch in
// buildPanorama(). The names are translated once, at the first call, and keep that language
// afterwards.
const wxString& side_name(int side)
{
    static const wxString names[4] = {_("Left"), _("Right"), _("Bottom"), _("Top")};
    return names[side];
}

} // namespace

kvl_wptr<kvl_keystone2element> kvl_keystone2::create_standard_element()
{
    return kvl_keystone2element::create(standard_position, full_uv, standard_pivots, standard_precision,
                                        kvl_keystone2element::kind_element);
}

void kvl_keystone2::createElement(const wxString& label)
{
    // The match is case-sensitive. An unknown label gives wxNOT_FOUND (-1), which no case handles:
    // nothing is added, yet the checkpoint at the end is still triggered.
    const int which = factory_labels.Index(label, true);
    switch (which) {
    case f_keystone: {
        kvl_wptr<kvl_keystone2element> e = create_standard_element();
        elements.push_back(e);
        e->set_initial_translation_xy(centre);
        break;
    }
    case f_keystone3d:
        // A null result leaves the list as it is.
        if (kvl_keystone2element* e = kvl_keystone2element_3D::kvl_keystone2element_3D_factory())
            elements.push_back(kvl_wptr<kvl_keystone2element>(e));
        break;
    case f_softedge: {
        auto* e = kvl_keystone2element::adopt<kvl_keystone2element_softedge>();
        elements.push_back(kvl_wptr<kvl_keystone2element>(e));
        e->set_initial_translation_xy(centre);
        break;
    }
    case f_blacklevel: {
        auto* e = kvl_keystone2element::adopt<kvl_keystone2element_blacklevel>(
            BBOX(-0.25f, -0.5f, 0, 0.5f), full_uv, standard_pivots, blacklevel_precision);
        elements.push_back(kvl_wptr<kvl_keystone2element>(e));
        e->set_initial_translation_xy(centre);
        break;
    }
    case f_dmx: {
        auto* e = kvl_keystone2element::adopt<kvl_keystone2grabber_dmx>();
        e->set_initial_translation_xy(grabber_place);
        elements.push_back(kvl_wptr<kvl_keystone2element>(e));
        break;
    }
    case f_artnet: {
        auto* e = kvl_keystone2element::adopt<kvl_keystone2grabber_artnet>();
        if (e->init()) {
            e->set_initial_translation_xy(grabber_place);
            elements.push_back(kvl_wptr<kvl_keystone2element>(e));
        }
        break;
    }
    default:
        break;
    }
    trigger_undo_checkpoint_creation(kvl_undo_store_unless_locked);
}

void kvl_keystone2::handle_build_panorama(wxSize grid, bool softedges, bool blacklevel)
{
    {
        // The lock holds back the checkpoints of the single elements, so the whole panorama
        // becomes one undo step. The inner braces end it before the trigger below, which asks to
        // store only when unlocked.
        kvl_undo_store_lock lock;
        buildPanorama(grid, softedges, blacklevel);
    }
    trigger_undo_checkpoint_creation(kvl_undo_store_unless_locked);
}

// Collects the new elements in three lists while walking the grid and joins them at the end,
// because cell order and drawing order differ. The old elements are dropped first, so a grid with
// a zero or negative side leaves an empty list.
void kvl_keystone2::buildPanorama(wxSize grid, bool softedges, bool blacklevel)
{
    clear_elements();
    const int columns = grid.x, rows = grid.y;
    if (columns >= 1 && rows >= 1) {
        const float o = float(grid_overlap_percent) * 0.01f;
        std::vector<kvl_wptr<kvl_keystone2element>> standard, edges, blacks;
        const float cw = 1.0f / float(columns), ch = 1.0f / float(rows);
        // The box is centred on its own origin and brought to its place by at. With 2 columns cw
        // is 0.5, the box runs from -0.25 to 0.25 and the second column is placed at 0.75.
        const BBOX cell(-cw / 2, -ch / 2, cw / 2, ch / 2);
        // Columns go left to right and rows from the top down, the highest j being the top row. In
        // a 2 x 2 grid the top left cell is number 1, the bottom left 2 and the top right 3.
        for (int i = 0; i < columns; ++i)
            for (int j = rows - 1; j >= 0; --j) {
                float u_lo = float(i) * cw, u_hi = float(i + 1) * cw;
                float v_lo = float(j) * ch, v_hi = float(j + 1) * ch;
                const wxRealPoint at(double(i) * cw + cw / 2, double(j) * ch + ch / 2);
                BBOX inner = cell;
                // The cell's standard element joins its list last in this pass, so its soft edges,
                // its black level and the element itself all carry the same number.
                const size_t n = standard.size() + 1;
                // Only a side with a neighbouring cell gets a soft edge, so a 1 x 1 grid gets
                // none.
                const bool has[4] = {i > 0, i<columns - 1, j> 0, j < rows - 1};
                if (softedges)
                    for (int side = 0; side < 4; ++side) {
                        if (!has[side])
                            continue;
                        BBOX pos, uv;
                        bool vertical = false;
                        switch (side) {
                        case 0:
                            // Each shared side widens the part of the picture the cell shows, so
                            // that neighbours overlap. With 2 columns and 10 percent the right
                            // cell starts at u = 0.5 - 0.5 * 0.1 = 0.45 and the left one ends at
                            // 0.55.
                            u_lo -= (u_hi - u_lo) * o;
                            // The black level gives up the strip the soft edge takes. With all
                            // four sides at 10 percent it keeps the middle 80 percent of the cell
                            // each way.
                            inner.x1 = -cw / 2 + o * cw;
                            pos = BBOX(-cw / 2, -ch / 2, -cw / 2 + o * cw, ch / 2);
                            // u runs backwards here, as v does for the bottom side, which mirrors
                            // the strip against the one on the opposite side.
                            uv = BBOX(1, 0, 0, 1);
                            break;
                        case 1:
                            u_hi += (u_hi - u_lo) * o;
                            inner.x2 = cw / 2 - o * cw;
                            pos = BBOX(cw / 2 - o * cw, -ch / 2, cw / 2, ch / 2);
                            uv = full_uv;
                            break;
                        case 2:
                            v_lo -= (v_hi - v_lo) * o;
                            inner.y1 = -ch / 2 + o * ch;
                            pos = BBOX(-cw / 2, -ch / 2, cw / 2, -ch / 2 + o * ch);
                            uv = BBOX(0, 1, 1, 0);
                            vertical = true;
                            break;
                        default:
                            v_hi += (v_hi - v_lo) * o;
                            inner.y2 = ch / 2 - o * ch;
                            pos = BBOX(-cw / 2, ch / 2 - o * ch, cw / 2, ch / 2);
                            uv = full_uv;
                            vertical = true;
                            break;
                        }
                        auto* se = kvl_keystone2element::adopt<kvl_keystone2element_softedge>(
                            pos, uv, grid_pivots, grid_precision, vertical ? 1 : 0);
                        se->keystone_element_name =
                            wxString::Format("%s %zu %s", se->keystone_element_name, n, side_name(side));
                        se->set_initial_translation_xy(at);
                        edges.emplace_back(se);
                    }
                if (blacklevel) {
                    // Has to follow the side loop, which has shrunk inner by now; without soft
                    // edges inner is still the whole cell.
                    auto* bl = kvl_keystone2element::adopt<kvl_keystone2element_blacklevel>(
                        inner, full_uv, grid_pivots, blacklevel_precision);
                    bl->keystone_element_name = wxString::Format("%s %zu", bl->keystone_element_name, n);
                    bl->set_initial_translation_xy(at);
                    blacks.emplace_back(bl);
                }
                kvl_keystone2element* e =
                    kvl_keystone2element::create(cell, BBOX(u_lo, v_lo, u_hi, v_hi), grid_pivots,
                                                 grid_precision, kvl_keystone2element::kind_element);
                e->keystone_element_name = wxString::Format("%s %zu", e->keystone_element_name, n);
                e->set_initial_translation_xy(at);
                standard.emplace_back(e);
            }
        // Later entries are drawn on top: black levels lie lowest, the pictures above them and the
        // soft edges over both.
        for (const auto* list : {&blacks, &standard, &edges})
            for (const auto& e : *list)
                elements.push_back(e);
    }
    // Only a 1 x 1 grid without black level ends with a single element.
    if (elements.size() == 1)
        elements.front()->set_construction_mode(keystone2element_element_mode);
    bitmask.initSize();
}

void kvl_keystone2::factory_menu_fn()
{
    const float scale = gcs();
    ImGui::PushItemWidth(100 * scale);
    ImGui::TextUnformatted(_("Grid").utf8_str().data());
    ImGui::PushItemWidth(float(int(80 * scale)));
    ImGui::DragInt2((_("Columns/Rows") + "##8101").utf8_str().data(), factory_grid, 0.2f, 1, max_grid, "%d");
    ImGui::PopItemWidth();
    ImGui::PushItemWidth(50 * scale);
    // A single cell has no neighbour to blend with, so both flags are reset and not just hidden;
    // otherwise ticks left from a larger grid would still reach the builder.
    if (factory_grid[0] > 1 || factory_grid[1] > 1) {
        if (grid_softedges)
            ImGui::DragInt((_("Overlap") + "##8102").utf8_str().data(), &grid_overlap_percent, 1, 0,
                           max_overlap, "%d%%");
        ImGui::Checkbox((_("Softedge") + "##8103").utf8_str().data(), &grid_softedges);
        if (grid_softedges)
            ImGui::Checkbox((_("Blacklevel") + "##8104").utf8_str().data(), &grid_blacklevel);
        else
            grid_blacklevel = false;
    } else {
        grid_softedges = false;
        grid_blacklevel = false;
    }
    // ImGui hides the text after ## but counts it in the id, which keeps this button apart from
    // the second Create below.
    if (ImGui::Button((_("Create") + "##8105").utf8_str().data()))
        handle_build_panorama(wxSize(factory_grid[0], factory_grid[1]), grid_softedges, grid_blacklevel);
    ImGui::PopItemWidth();
    ImGui::Separator();
    ImGui::TextUnformatted(_("Single Element").utf8_str().data());
    std::vector<std::string> items;
    for (const wxString& l : factory_labels)
        items.emplace_back(l.utf8_str().data());
    // The pointers lead into the strings of items, so that vector must be complete before they are
    // taken, as growing it may move the strings, and it must outlive the Combo call.
    std::vector<const char*> ptrs;
    for (const auto& s : items)
        ptrs.push_back(s.c_str());
    ImGui::Combo("##element_types_combo", &factory_choice, ptrs.data(), int(ptrs.size()));
    if (ImGui::Button((_("Create") + "##8106").utf8_str().data())) {
        if (factory_choice >= 0 && size_t(factory_choice) < factory_labels.size())
            createElement(factory_labels[size_t(factory_choice)]);
    } else {
        ImGui::NewLine();
    }
    ImGui::PopItemWidth();
}
