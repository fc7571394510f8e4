// The operator's side of the 3D projection element: the orbit camera, the
// facet table the facet view writes, the calibration cross, placing vertices,
// painting facets, the popup menu (inspected and every command undone), a
// deletion from the menu, and the creation dialog.
#include <gtest/gtest.h>

#include <wx/menu.h>

#include <cmath>
#include <functional>
#include <string>

#include "dialogs/kvl_dialog_keystoneelement3D.h"
#include "keystone3D_fixture.h"
#include "mapping/kvl_keystone2element_3D.h"
#include "support/kvl_test_texturepool.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_glslproxy.h"
#include "widgets/kvl_undo.h"

namespace {

using kvl_keystone3D_test::element_3D_fixture;
using mouse_receiver = kvl_mutual_exclusive_eventreceiver<wxMouseEvent>;
using K = kvl_keystone2element_3D;

// A plain global, because kvl_key_state_query is a bare function pointer: a lambda stored there
// cannot capture the fixture.
bool shift_held = false;

// A receiver behind the element: what reaches it, the canvas would still get.
struct probe : mouse_receiver {
    // Consuming the event ends its way here, so the count tells exactly how many events got past
    // the element.
    t_eventreceiver_event_result event_happened(wxMouseEvent) override
    {
        ++events;
        return consumed;
    }
    int events = 0;
};

class Element3DPointer : public element_3D_fixture {
protected:
    // Without a context nothing is replaced, and TearDown tests the same flag, so hooks that were
    // never saved are not written back.
    void SetUp() override
    {
        element_3D_fixture::SetUp();
        if (!gl)
            return;
        saved_popup = kvl_keystone2element::popup_runner();
        saved_keys = kvl_key_state_query;
        shift_held = false;
        // Keys other than Shift read as released, so the keyboard of the machine running the tests
        // has no influence on a drag.
        kvl_key_state_query = [](wxKeyCode k) { return k == WXK_SHIFT && shift_held; };
        // Takes the place of showing the menu, which would wait for a user. It captures this, so
        // the saved runner has to be back before the fixture goes away.
        kvl_keystone2element::popup_runner() = [this](kvl_keystone2element&, wxMenu& menu) {
            ++menus_shown;
            if (on_menu)
                on_menu(menu);
        };
    }
    void TearDown() override
    {
        if (gl) {
            kvl_keystone2element::popup_runner() = saved_popup;
            kvl_key_state_query = saved_keys;
            // A test may store a lambda here that refers to its own local variables, so the hook
            // must not outlive that test.
            kvl_dialog_keystoneelement3D::run_modal = nullptr;
        }
        element_3D_fixture::TearDown();
    }
    // Sets a pick directly, without rendering a selection view. Vertex and facet ids are one
    // higher than the index, so facet 0 is picked with 1, and 0 means nothing is picked.
    static void pick(t_selectionmode mode, unsigned value)
    {
        kvl_3D_selectable_object::selected_id[mode] = value;
    }
    // Goes straight to the handler a menu choice ends in, so a command can run without a menu
    // being open.
    static void command(K& e, int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        e.OnPopupClick(event);
    }
    static ZEIGERSTATUS pointer(int32_t state)
    {
        ZEIGERSTATUS zs;
        zs.state = state;
        return zs;
    }

    int menus_shown = 0;
    // Called with each menu the element would show; while it is empty, menus are only counted. It
    // stays set until a test replaces it.
    std::function<void(wxMenu&)> on_menu;
    kvl_keystone2element::t_popup_runner saved_popup;
    bool (*saved_keys)(wxKeyCode) = nullptr;
};

TEST_F(Element3DPointer, TheOrbitCameraZoomsPansAndTurns)
{
    auto* e = kvl_keystone2element::adopt<K>();
    e->reset_view();
    // One wheel step forward: from the square root of 281 to 0.95 of it.
    e->event_happened(wxMouseEvent(wxEVT_MOUSEWHEEL));
    // The event sent before this one has a wheel rotation of 0 and must not zoom. Only the event
    // with 120 counts, so the distance goes from 16.763 to 16.763 * 0.95 = 15.925, with the
    // direction unchanged.
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.m_wheelRotation = 120;
    e->event_happened(wheel);
    EXPECT_NEAR(glm::length(e->eye - e->look), 15.925, 1e-3);
    EXPECT_NEAR(glm::length(glm::normalize(e->eye - e->look) - glm::normalize(glm::vec3(10, 9, 10))), 0,
                1e-5);
    // About 68 steps bring the distance below 0.5. From then on each step lifts it to 0.5 and
    // multiplies by 0.95, so it stays at 0.475 and never reaches the point looked at.
    for (int i = 0; i < 200; ++i)
        e->event_happened(wheel);
    EXPECT_NEAR(glm::length(e->eye - e->look), 0.475, 1e-4) << "0.5 after the clamp, times 0.95";

    const struct {
        const char* what;
        bool shift;
        wxRealPoint from, to;
        std::function<void(const K&)> check;
    } rows[] = {
        {"Shift 2000 pixels up: held at half the distance",
         true,
         {0, 0},
         {0, 2000},
         [](const K& k) { EXPECT_NEAR(glm::length(k.eye - k.look), 16.763 * 0.5, 1e-3); }},
        {"Shift 2000 pixels down: held at twice the distance",
         true,
         {0, 2000},
         {0, 0},
         [](const K& k) { EXPECT_NEAR(glm::length(k.eye - k.look), 16.763 * 2, 1e-2); }},
        {"a turn of 90 degrees about y",
         false,
         {9000, 0},
         {0, 0},
         [](const K& k) {
             // 9000 pixels make the 90 degrees, so 100 pixels turn by one degree. The offset (10,
             // 9, 10) from the point looked at becomes (10, 9, -10): x and the height stay, z
             // changes its sign.
             EXPECT_NEAR(k.eye.x, 10, 1e-3);
             EXPECT_NEAR(k.eye.z, -10, 1e-3);
             EXPECT_NEAR(k.eye.y, 10, 1e-3);
         }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row starts from the same view, so the distances expected are relative to 16.763 and
        // do not build on the row before.
        e->reset_view();
        shift_held = r.shift;
        e->drag_origin = r.from;
        e->orbit(r.to);
        r.check(*e);
        EXPECT_TRUE(std::isfinite(e->eye.x) && std::isfinite(e->eye.y) && std::isfinite(e->eye.z));
    }
    shift_held = false;

    // Pan moves eye and look alike, along the camera's right and world y.
    e->reset_view();
    // A pan of 1 takes 1 off both heights: look goes from 1 to 0 and eye from 10 to 9. The
    // distance between them is kept.
    e->orbit_pan(wxRealPoint(0, 1));
    EXPECT_NEAR(e->look.y, 0, 1e-5);
    EXPECT_NEAR(e->eye.y, 9, 1e-5);

    // At a pole the turning axis vanishes: the step keeps the eye finite.
    e->eye = glm::vec3(0, 10, 0), e->look = glm::vec3(0, 0, 0), e->up = glm::vec3(0, 1, 0);
    // Looking straight down, the view direction is parallel to up, so their cross product is zero
    // and normalising it would give NaN. The length check also proves that the eye stays on its
    // sphere of radius 10.
    e->orbit_orbit(wxRealPoint(10, 10));
    EXPECT_TRUE(std::isfinite(e->eye.x) && std::isfinite(e->eye.y) && std::isfinite(e->eye.z));
    EXPECT_NEAR(glm::length(e->eye), 10, 1e-4);
    // A zoom onto the point looked at does nothing.
    e->eye = e->look;
    // With eye and look equal there is no direction to normalise. NaN never compares equal to
    // itself, so the equality below fails if one gets in.
    e->orbit_zoom(0.95f);
    e->orbit_orbit(wxRealPoint(1, 1));
    EXPECT_EQ(e->eye, e->look);
    // This element was adopted here and not through plane_element, so the test discards it itself.
    kvl_keystone2element::discard(e);
}

TEST_F(Element3DPointer, TheFacetViewWritesOneSlotByteForEachFacet)
{
    K* e = plane_element();
    e->current_mode = K::mode_3D_facets;
    // Facet 5 lies in texel 5 / 4 = 1, component 5 % 4 = 1. Each facet has one byte, and its value
    // is the slot number.
    e->facet_assignments = {{3, {5}}};
    e->update_interactive_view(K::render_interactive_view_type);
    e->before_draw_and_render();
    const std::vector<uint8_t> table = kvl_test::read_texture(e->lookup_texture, 512, 512);
    EXPECT_EQ(table[5], 3) << "component 1 (green) of texel 1";
    int others = 0;
    // The whole table is added up, so a byte written to a wrong place is found wherever it lands.
    for (size_t i = 0; i < table.size(); ++i)
        others += (i != 5 && table[i] != 0);
    EXPECT_EQ(others, 0);
    for (kvl_glslproxy* program : {K::shader_interactive, K::shader_interactive_base,
                                   K::shader_interactive_shadow, K::shader_output}) {
        // The programs are static pointers; the assertion stops the test before a null one is used
        // in the next line.
        ASSERT_NE(program, nullptr);
        EXPECT_TRUE(program->compiled);
    }

    // Facets beyond the table: one line per rebuild, with their count.
    e->facet_assignments = {{2, {7, 1048576, 1048577, 5000000}}};
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    e->rebuild_lookup_table();
    const std::vector<wxString> lines = log.take_texts();
    int m007 = 0;
    for (const wxString& l : lines)
        if (l.Contains("M007: Object has too many polygons for facet selection. Please optimize model. "
                       "(<1048576 triangles)")) {
            ++m007;
            EXPECT_TRUE(l.Contains("3 facets are left out")) << l;
        }
    EXPECT_EQ(m007, 1);
    EXPECT_EQ(kvl_test::read_texture(e->lookup_texture, 512, 512)[7], 2);
}

TEST_F(Element3DPointer, TheGroundIsDrawnOnlyFromAbove)
{
    kvl_test::texture_pool pool; // the chessboard
    K* e = plane_element();
    e->current_mode = K::mode_3D_calibrate;
    // Counts the pixels of exactly this grey. The ground hides them, so a lower count means more
    // of the view is covered.
    const auto grey_pixels = [&] {
        e->render_interactive_view(K::render_interactive_view_type);
        const std::vector<uint8_t> px = kvl_test::read_texture(e->interactive_texture, w, h);
        int n = 0;
        for (size_t i = 0; i < px.size(); i += 4)
            n += (px[i] == 51 && px[i + 1] == 51 && px[i + 2] == 51);
        return n;
    };
    // The eye is 0.01 off the vertical. Exactly above the target, the view direction would be
    // parallel to an up vector along y, and the view would have no defined sideways axis.
    e->eye = glm::vec3(0, 6, 0.01f), e->look = glm::vec3(0, 0, 0);
    const int from_above = grey_pixels();
    e->eye = glm::vec3(0, -6, 0.01f);
    const int from_below = grey_pixels();
    EXPECT_LT(from_above, w * h / 2) << "the ground covers the view";
    EXPECT_GT(from_below, from_above);
}

TEST_F(Element3DPointer, TheCrossShowsOnlyWhilePlacingAVertex)
{
    K* e = plane_element();
    e->pointer_position_2D[0] = 0.25f, e->pointer_position_2D[1] = 0.75f;
    // The cross needs both conditions: the calibrate mode and a vertex being placed. The value -33
    // stands for no vertex being placed, so each of the last two rows breaks one condition.
    const struct {
        int mode, vertex;
        bool cross;
    } rows[] = {
        {K::mode_3D_calibrate, 4, true}, {K::mode_3D_calibrate, -33, false}, {K::mode_3D_setup, 4, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.mode * 100 + r.vertex);
        e->current_mode = r.mode;
        e->active_vertex_id = r.vertex;
        const std::vector<uint8_t> px =
            draw_into(w, h, BBOX(0, 0, 1, 1), [&] { e->render_2D_calibration_cross(); });
        // The vertical line at x = 0.25, one pixel wide, on either side of column w / 4.
        bool yellow = false;
        // A line at x = 0.25 falls on the border between columns w / 4 - 1 and w / 4, and rounding
        // may put it in either. Row h / 3 keeps clear of the horizontal line, whether y = 0.75 is
        // counted from the top or the bottom.
        for (int x = w / 4 - 1; x <= w / 4; ++x) {
            const kvl_test::rgba c = at(px, x, h / 3);
            yellow = yellow || (c.r > 200 && c.g > 200 && c.b < 50);
        }
        EXPECT_EQ(yellow, r.cross);
    }
}

TEST_F(Element3DPointer, AVertexIsSelectedPlacedAndItsPlacingCancelled)
{
    K* e = plane_element();
    e->current_mode = K::mode_3D_calibrate;
    pick(selectionmode_vertex, 3); // vertex 2
    ZEIGERSTATUS up = pointer(kvl_zs::release);
    // A release over a picked vertex selects it. The later steps work on this selection, so the
    // test stops here if it is missing.
    e->pointer_callback(up);
    ASSERT_EQ(e->object.get_selected_vertex_map(vertex_map_object).count(2), 1u) << "selected";

    // Right release over it: the vertex menu, whose "Position Vertex" starts placing.
    on_menu = [](wxMenu& menu) { EXPECT_NE(menu.FindItem(K::id_position_vertex), nullptr); };
    ZEIGERSTATUS right = pointer(kvl_zs::right_release);
    e->pointer_callback(right);
    EXPECT_EQ(menus_shown, 1);
    command(*e, K::id_position_vertex);
    // The pick value 3 has become vertex index 2. From here until the next release, the element is
    // placing this vertex.
    EXPECT_EQ(e->active_vertex_id, 2);
    // A right release while placing cancels and shows no menu.
    e->pointer_callback(right);
    EXPECT_EQ(menus_shown, 1);
    EXPECT_EQ(e->active_vertex_id, -33);

    command(*e, K::id_position_vertex);
    e->pointer_position_2D[0] = 0.3f, e->pointer_position_2D[1] = 0.6f;
    // The same release that selected the vertex earlier now stores the pointer position in it and
    // ends the placing. Which of the two happens depends on active_vertex_id.
    e->pointer_callback(up);
    EXPECT_EQ(e->active_vertex_id, -33);
    const auto placed = e->object.get_selected_vertex_map(vertex_map_object);
    ASSERT_EQ(placed.count(2), 1u);
    EXPECT_TRUE(placed.at(2).is_positioned);
    EXPECT_NEAR(placed.at(2).p2D_x, 0.3, 1e-6);
    EXPECT_NEAR(placed.at(2).p2D_y, 0.6, 1e-6);
}

TEST_F(Element3DPointer, PaintingMovesTouchedFacetsToTheActiveSlot)
{
    K* e = plane_element();
    e->current_mode = K::mode_3D_facets;
    e->facet_assignments = {{2, {0, 1}}};
    e->active_slot = 4;
    ZEIGERSTATUS drag = pointer(kvl_zs::drag);
    for (unsigned f : {0u, 1u}) {
        pick(selectionmode_facet, f + 1);
        e->pointer_callback(drag);
    }
    // Painting moves a facet, so it is never in two slots at once. Slot 2 keeps its entry with an
    // empty set, and the comparison expects exactly that.
    EXPECT_EQ(e->facet_assignments, (std::map<unsigned, std::set<unsigned>>{{2, {}}, {4, {0, 1}}}));
    // The output follows at once, in any mode.
    e->current_mode = K::mode_3D_setup;
    // No rebuild is requested here: painting itself has to see to it that the table is up to date
    // by the next draw.
    e->before_draw_and_render();
    const std::vector<uint8_t> table = kvl_test::read_texture(e->lookup_texture, 512, 512);
    EXPECT_EQ(table[0], 4);
    EXPECT_EQ(table[1], 4);
}

TEST_F(Element3DPointer, NoElementMenuOverAPickedObject)
{
    K* e = plane_element();
    pick(selectionmode_object, e->object.get_member()->get_id());
    // Makes sure the pick counts as valid; otherwise the missing menu below would prove nothing.
    ASSERT_TRUE(kvl_3D_selectable_object::valid_object_selected());
    ZEIGERSTATUS right = pointer(kvl_zs::right_release);
    e->pointer_callback(right);
    EXPECT_EQ(menus_shown, 0);
    // Clearing the pick and repeating the same release must bring the menu, which shows that the
    // pick alone held it back.
    pick(selectionmode_object, 0);
    e->pointer_callback(right);
    EXPECT_EQ(menus_shown, 1);
}

// A pick of one view must not outlive it: hovered in the next view the
// element takes the pointer again (orbit and zoom work), and a picked object
// is told it lost its pick. Views change from the menu or the panel alike.
TEST_F(Element3DPointer, AViewChangeDropsThePicksOfTheViewLeft)
{
    K* e = plane_element();
    struct row {
        const char* name;
        t_selectionmode mode;
        int from, to;
        bool by_menu;
    };
    const unsigned object_id = e->object.get_member()->get_id();
    for (const row& r : {row{"object picked, then facets from the panel", selectionmode_object,
                             K::mode_3D_setup, K::mode_3D_facets, false},
                         row{"object picked, then calibrate from the menu", selectionmode_object,
                             K::mode_3D_setup, K::mode_3D_calibrate, true},
                         row{"facet picked, then setup from the panel", selectionmode_facet,
                             K::mode_3D_facets, K::mode_3D_setup, false}}) {
        SCOPED_TRACE(r.name);
        e->current_mode = r.from;
        pick(r.mode, r.mode == selectionmode_object ? object_id : 1);
        ASSERT_TRUE(kvl_3D_selectable_object::valid_item_selected());
        // The ids of the view commands are the mode numbers themselves, so the same value serves
        // the menu and set_view.
        if (r.by_menu)
            command(*e, r.to);
        else
            e->set_view(r.to);
        EXPECT_EQ(e->current_mode, r.to);
        EXPECT_FALSE(kvl_3D_selectable_object::valid_item_selected());
        probe behind;
        // The probe registers before the hover, so the element joins after it and has to come
        // first for the motion event. A count of 0 means that the element kept the event.
        behind.mutual_receiver_register_for_receiving();
        ZEIGERSTATUS hover = pointer(kvl_zs::hover);
        e->pointer_callback(hover);
        mouse_receiver::forward_event(wxMouseEvent(wxEVT_MOTION));
        EXPECT_EQ(behind.events, 0) << "the element in its new view did not take the pointer";
        ZEIGERSTATUS leave = pointer(kvl_zs::leave);
        e->pointer_callback(leave);
        // The probe ends with this round of the loop, so it must leave the list of receivers
        // before that.
        behind.mutual_receiver_unregister_for_receiving();
    }
}

TEST_F(Element3DPointer, TheFacetMenuShowsTheActiveSlotsContent)
{
    K* e = plane_element();
    e->current_mode = K::mode_3D_facets;
    e->active_slot = 2;
    // Kind 1 with track index 3 is shown as Track 4, as labels count from 1. A track content has
    // no layer to choose, so the track submenu is enabled and the layer submenu is not.
    e->facet_content[2] = t_facetcontent{1, 3, 0};
    wxMenu menu;
    e->build_popupmenu(menu, K::popup_element);
    const wxMenuItemList& items = menu.GetMenuItems();
    std::vector<wxString> labels;
    for (const wxMenuItem* i : items)
        labels.push_back(i->GetItemLabelText());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Active Slot Content (Track 4)"), labels.end());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Active Assignment Slot (2)"), labels.end());
    EXPECT_TRUE(menu.IsChecked(K::mode_3D_facets));
    EXPECT_TRUE(menu.IsEnabled(K::id_track_selection));
    EXPECT_FALSE(menu.IsEnabled(K::id_layer_selection));
    EXPECT_TRUE(menu.IsChecked(K::id_track_first + 3));
    EXPECT_EQ(menu.FindItem(K::id_track_first + 3)->GetItemLabelText(), "Track4");
    EXPECT_TRUE(menu.IsChecked(K::id_slot_track_output));
    EXPECT_TRUE(menu.IsChecked(K::id_slot_first + 2));
    // Slot 3 was not set by this test, so its label shows the content a new element gives it.
    EXPECT_EQ(menu.FindItem(K::id_slot_first + 3)->GetItemLabelText(), "Slot 3 (Track 1 Layer 3)");
    EXPECT_NE(menu.FindItem(K::id_clear_assignment), nullptr);
    EXPECT_NE(menu.FindItem(K::id_delete_element), nullptr);
    EXPECT_EQ(menu.FindItem(K::id_reset_2D_warp), nullptr);

    wxMenu setup;
    e->current_mode = K::mode_3D_setup;
    e->show_projector_with_target = false;
    e->build_popupmenu(setup, K::popup_element);
    EXPECT_TRUE(setup.IsChecked(K::projector_uv_from_obj));
    EXPECT_EQ(setup.FindItem(K::id_show_uv_projector), nullptr) << "only with the UV projector in use";
    EXPECT_FALSE(setup.IsChecked(K::id_show_video_projector));
    EXPECT_TRUE(setup.IsChecked(K::preview_white_raster));
}

TEST_F(Element3DPointer, EveryChangingCommandCanBeUndone)
{
    K* e = plane_element();
    // Puts the starting state into the undo history. Closing the group after it keeps the first
    // command from being joined to this step.
    ks->trigger_undo_checkpoint_creation(kvl_undo_store_unless_locked);
    undomanager_close_undo_group();
    const struct {
        const char* what;
        int id;
        std::function<void(K&)> prepare;
    } rows[] = {
        {"Reset View", K::id_reset_view, [](K& k) { k.eye = glm::vec3(1, 2, 3); }},
        {"Clear assignment", K::id_clear_assignment,
         [](K& k) {
             k.facet_assignments = {{3, {0, 1}}};
         }},
        {"Layer Output", K::id_slot_layer_output, [](K&) {}},
        {"Render Output", K::id_slot_render_output, [](K&) {}},
        {"Track 3", K::id_track_first + 2, [](K&) {}},
        {"Layer 9", K::id_layer_first + 8, [](K&) {}},
        {"Clear Vertex Selection", K::id_clear_vertex_selection,
         [](K& k) {
             pick(selectionmode_vertex, 2);
             k.object.toggle_selected_vertex();
         }},
        {"Deselect Vertex", K::id_deselect_vertex, [](K&) { pick(selectionmode_vertex, 4); }},
        {"Reset 2D Warp", K::id_reset_2D_warp, [](K& k) { k.pivots[0]->set_translation_xy(0.1f, 0.1f); }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        r.prepare(*e);
        // The checkpoint is taken after the preparation, so undoing the command leads back to the
        // prepared state and not to the one before it.
        e->store_checkpoint();
        undomanager_close_undo_group();
        const std::shared_ptr<void> before = e->get_state();
        const auto& b = *static_cast<const t_keystone_3d_undoable*>(before.get());
        // The pivot's position is read from the element itself, next to the state snapshot, so
        // that undoing the 2D warp reset is checked on the real corner.
        const float pivot_x = e->pivots[0]->translation_x;
        command(*e, r.id);
        // The command's group has to be closed before the undo, so that exactly this one step is
        // taken back.
        undomanager_close_undo_group();
        undomanager_global_undo();
        EXPECT_EQ(e->eye, b.eye);
        EXPECT_EQ(e->facet_assignments, b.facet_assignments);
        EXPECT_EQ(e->facet_content, b.facet_content);
        EXPECT_EQ(e->object.get_selected_vertex_map(vertex_map_object).size(), b.selected_vertices.size());
        EXPECT_EQ(e->pivots[0]->translation_x, pivot_x);
    }
}

TEST_F(Element3DPointer, ACalibrationCanBeUndone)
{
    K* e = plane_element();
    ks->trigger_undo_checkpoint_creation(kvl_undo_store_unless_locked);
    undomanager_close_undo_group();
    e->store_checkpoint();
    undomanager_close_undo_group();
    // Both values are copied before the camera changes, and they are compared exactly below: undo
    // has to bring back the stored numbers, not recompute them.
    const glm::vec3 position = e->projector_camera.get_camera_translation();
    const float fov = e->projector_camera.get_fov();
    // A calibration's result lands in the camera as the command writes it.
    e->projector_camera.set_camera_translation(glm::vec3(5, 5, 5));
    e->projector_camera.set_fov(45);
    e->store_checkpoint();
    undomanager_close_undo_group();
    undomanager_global_undo();
    EXPECT_EQ(e->projector_camera.get_camera_translation(), position);
    EXPECT_EQ(e->projector_camera.get_fov(), fov);
}

TEST_F(Element3DPointer, AHoveredElementDeletedFromItsMenuLetsTheCanvasEventsGo)
{
    K* e = plane_element();
    probe behind;
    behind.mutual_receiver_register_for_receiving();
    ZEIGERSTATUS hover = pointer(kvl_zs::hover);
    e->pointer_callback(hover);
    mouse_receiver::forward_event(wxMouseEvent(wxEVT_MOTION));
    ASSERT_EQ(behind.events, 0) << "the hovered element holds the events";
    command(*e, K::id_delete_element);
    // The element is out of the list but still exists, because the undo history keeps it. That is
    // why e can be used here and hovered again below.
    EXPECT_EQ(std::count(ks->elements.begin(), ks->elements.end(), kvl_wptr<kvl_keystone2element>(e)), 0);
    mouse_receiver::forward_event(wxMouseEvent(wxEVT_MOTION));
    // With the element gone from the list, the motion event passes on to the probe. Without this,
    // a deleted element would go on swallowing the canvas's events.
    EXPECT_EQ(behind.events, 1);
    // Kept for undo, hovering it again takes nothing.
    e->pointer_callback(hover);
    mouse_receiver::forward_event(wxMouseEvent(wxEVT_MOTION));
    EXPECT_EQ(behind.events, 2);
    behind.mutual_receiver_unregister_for_receiving();
}

TEST_F(Element3DPointer, TheDialogListsTheMonitorsAndSelectsAValidEntry)
{
    kvl_dialog_keystoneelement3D dialog(nullptr, wxID_ANY, "3D Keystone Element");
    t_mon dummy, second;
    // The first entry shows the rendering size of 1920x1080 in its label but keeps its own
    // rectangle of 2560x1440. The two differ on purpose, so the check below can tell which one is
    // returned.
    dummy.index = 0, dummy.geometry = wxRect(0, 0, 2560, 1440), dummy.name = "Monitor 0";
    second.index = 1, second.geometry = wxRect(1920, 0, 1920, 1200), second.name = "Monitor 1";
    dialog.fill_monitors({dummy, second}, wxSize(1920, 1080));
    ASSERT_EQ(dialog.choice_monitor->GetCount(), 2u);
    EXPECT_EQ(dialog.choice_monitor->GetString(0), "1: 1920x1080 at 0x0 (Dummy, use rendering size)");
    EXPECT_EQ(dialog.choice_monitor->GetString(1), "2: 1920x1200 at 1920x0 Monitor 1");
    wxRect chosen;
    // One index past the end and one below zero: both fall back to the first entry, so OK stays
    // enabled with a valid choice.
    for (int index : {7, -1}) {
        dialog.select_monitor(index);
        EXPECT_EQ(dialog.choice_monitor->GetSelection(), 0) << index;
        EXPECT_TRUE(dialog.button_ok->IsEnabled());
        ASSERT_TRUE(dialog.chosen_monitor(chosen));
        EXPECT_EQ(chosen, dummy.geometry) << "the dummy entry's real rectangle";
    }
    // With an empty list even index 0 has no entry. OK is disabled and chosen_monitor returns
    // false, so a caller has to test the result before using the rectangle.
    dialog.fill_monitors({}, wxSize(1920, 1080));
    dialog.select_monitor(0);
    EXPECT_FALSE(dialog.button_ok->IsEnabled()) << "nothing to choose";
    EXPECT_FALSE(dialog.chosen_monitor(chosen));
}

TEST_F(Element3DPointer, OKMakesTheElementAndRemembersTheFileCancelAddsNothing)
{
    const std::string obj =
        kvl_keystone3D_test::write_file(dir.path() / "typed.obj", kvl_keystone3D_test::plane_obj(0));
    // Stores a default monitor that lies outside the list, so the dialog has to correct it to
    // entry 0 when it opens.
    cfg->setLong("/keystone/", "widget3D_monitordefault", 42);
    const size_t listed = ks->elements.size();
    // The hook answers in place of the user, so no window waits for input. Cancel must leave the
    // element list at its old length.
    kvl_dialog_keystoneelement3D::run_modal = [](kvl_dialog_keystoneelement3D&) { return int(wxID_CANCEL); };
    ks->createElement(wxGetTranslation("Keystone 3D"));
    EXPECT_EQ(ks->elements.size(), listed);

    kvl_dialog_keystoneelement3D::run_modal = [&](kvl_dialog_keystoneelement3D& d) {
        EXPECT_EQ(d.choice_monitor->GetSelection(), 0) << "a default outside the list";
        d.text_object_file->SetValue(wxString::FromUTF8(obj));
        return int(wxID_OK);
    };
    ks->createElement(wxGetTranslation("Keystone 3D"));
    // Stops the test if nothing was added; back() would otherwise return a different element or
    // read an empty list.
    ASSERT_EQ(ks->elements.size(), listed + 1);
    auto* made = dynamic_cast<K*>(ks->elements.back().get());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->keystone_element_name, "3D Element typed.obj");
    EXPECT_EQ(cfg->getString("/keystone/", "widget3D_obj_default", "x"), wxString::FromUTF8(obj));
    const std::vector<t_mon> monitors = get_system_monitors();
    ASSERT_FALSE(monitors.empty());
    // The render area takes only the monitor's size and starts at 0, 0, wherever the monitor lies
    // on the desktop.
    EXPECT_EQ(made->render_rect, wxRect(0, 0, monitors[0].geometry.width, monitors[0].geometry.height));
    // Puts a valid default back, so the 42 set above does not stay in the configuration.
    cfg->setLong("/keystone/", "widget3D_monitordefault", 0);
}

} // namespace
