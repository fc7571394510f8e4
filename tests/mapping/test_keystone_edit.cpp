// The keystone manager's editing side on a real canvas: the manager drawn
// through the registry, drag rectangles pressed, dragged and released through
// kvl_widget::mouse, keys delivered through the key receivers. Elements and
// pivots get their on-screen extents set after each frame (they are what the
// drawing of the frame leaves behind), so that a table can place them
// exactly inside or just outside a rectangle.
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mapping/kvl_keystone2.h"
#include "mapping/kvl_keystone2element.h"
#include "mapping/kvl_keystone2grabber.h"
#include "mapping/kvl_keystone2grabber_artnet.h"
#include "mapping/kvl_keystone2grabber_dmx.h"
#include "mapping/kvl_keystone2pivot.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_singleton.h"
#include "widgets/input_events.h"
#include "widgets/kvl_undo.h"
#include "widgets/scene_fixture.h"

namespace {

using element_selection = kvl_selectablepivot<kvl_keystone2element>;
using pivot_selection = kvl_selectablepivot<kvl_keystone2pivot>;
using uv_selection = kvl_selectablepivot<kvl_keystone2pivot_uv>;
using key_receivers = kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent>;
using kvl_scenetest::key;

// Canvas pixels per interface unit: the manager's 30 x 31 units fit the
// 400 x 300 canvas.
constexpr float px_per_unit = 10;
constexpr double uv_height = 10; // a UV view tall enough to draw and drag in

bool ctrl_down = false;
bool fake_key_state(wxKeyCode k)
{
    return k == WXK_CONTROL && ctrl_down;
}

kvl_wxkeyevent ctrl_key(int code)
{
    kvl_wxkeyevent e = key(code);
    e.SetControlDown(true);
    return e;
}

class KeystoneEdit : public kvl_scenetest::scene {
protected:
    void SetUp() override
    {
        if (!scene_ready())
            return;
        cfg.emplace();
        (*cfg)->setLong("/windows/out/", "use_different_rendersize", 1);
        set_result(1920, 1080);
        (*cfg)->setLong("/performance/", "keystone_multisampling_size", 0);
        (*cfg)->setLong("/performance/", "undo_steps", 25);
        (*cfg)->setDouble("/keystone/", "uv_view_height", uv_height);
        undomanager_global_clear();
        kvl_key_state_query = fake_key_state;
        ctrl_down = false;
        ks = std::make_unique<kvl_keystone2>();
        ks->clear_elements();
        // The interface's projection (the text cache counts on it), the
        // manager scaled down to fit.
        interface_projection();
        kvl_glScaled(17.0f / (W / px_per_unit), 17.0f / (W / px_per_unit), 1);
    }
    void TearDown() override
    {
        kvl_key_state_query = nullptr;
        ctrl_down = false;
        if (ks) {
            pivot_selection::selected_pivots.clear();
            uv_selection::selected_pivots.clear();
            element_selection::selected_pivots.clear();
            kvl_pivot::reset_moveset();
            ks.reset();
        }
        undomanager_global_clear();
        if (cfg) {
            (*cfg)->setLong("/windows/out/", "use_different_rendersize", 0);
            (*cfg)->setDouble("/keystone/", "uv_view_height", kvl_keystone2::default_uv_view_height);
        }
        scene::TearDown();
    }

    void set_result(int rw, int rh)
    {
        (*cfg)->setLong("/windows/out/", "rendersizeX", rw);
        (*cfg)->setLong("/windows/out/", "rendersizeY", rh);
    }

    // One canvas frame with the manager on the render list.
    void draw() { show(*ks); }

    kvl_keystone2element* add(kvl_keystone2element* e, keystone2element_construction_mode_t mode)
    {
        e->set_construction_mode(mode);
        ks->elements.push_back(kvl_wptr<kvl_keystone2element>(e));
        return e;
    }
    kvl_keystone2element* add_standard(keystone2element_construction_mode_t mode, int n = 2,
                                       BBOX position = BBOX(-0.5f, -0.5f, 0.5f, 0.5f),
                                       wxRealPoint at = wxRealPoint(0.5, 0.5))
    {
        kvl_keystone2element* e = kvl_keystone2element::create(position, BBOX(0, 0, 1, 1), n, 8,
                                                               kvl_keystone2element::kind_element);
        e->set_translation_xy(float(at.x), float(at.y));
        return add(e, mode);
    }

    // A rectangle in canvas pixels: pressed at one corner, dragged to the
    // other and released there.
    void drag_rectangle(wxPoint from, wxPoint to)
    {
        press(from.x, from.y);
        drag((from.x + to.x) / 2, (from.y + to.y) / 2);
        drag(to.x, to.y);
        release();
    }

    // Canvas pixels of a point of the unit output square in the Mapping
    // View, as the last frame drew it: the view's box lay at its extents.
    wxRealPoint on_canvas(float x, float y) const
    {
        const kvl_draggeablearea_navigatable& v = ks->mapping_view;
        const glm::vec4 u = ks->keystone_master_translation(v) * glm::vec4(x, y, 0, 1);
        const BBOX e = v.getExtents().ordered();
        return wxRealPoint(e.x1 + (u.x - v.box.x1) / (v.box.x2 - v.box.x1) * (e.x2 - e.x1),
                           e.y1 + (u.y - v.box.y1) / (v.box.y2 - v.box.y1) * (e.y2 - e.y1));
    }

    // The views' on-screen extents, known after a frame.
    BBOX mapping_px() const { return ks->mapping_view.getExtents().ordered(); }
    BBOX uv_px() const { return ks->uv_view.getExtents().ordered(); }

    static std::set<const void*> selected_elements()
    {
        std::set<const void*> s;
        for (const auto& h : element_selection::selected_pivots)
            s.insert(h.get());
        return s;
    }
    static std::set<const void*> selected_pivots()
    {
        std::set<const void*> s;
        for (const auto& h : pivot_selection::selected_pivots)
            s.insert(h.get());
        return s;
    }
    // The pivot panel made to show `marker` alone, as if its last refresh
    // had seen only that pivot; and whether it still does. A refresh shows
    // the selection instead.
    void make_pivot_panel_show(const kvl_wptr<kvl_keystone2pivot>& marker)
    {
        ks->pivot_control.color_pivots = {marker};
    }
    bool pivot_panel_shows_selection() const
    {
        const auto selected = pivot_selection::get_selected_vector();
        const auto& shown = ks->pivot_control.color_pivots;
        return std::equal(shown.begin(), shown.end(), selected.begin(), selected.end(),
                          [](const auto& a, const auto& b) { return a.get() == b.get(); });
    }
    static std::set<const void*> selected_uv_pivots()
    {
        std::set<const void*> s;
        for (const auto& h : uv_selection::selected_pivots)
            s.insert(h.get());
        return s;
    }

    kvl_test::temp_home keystone_home;
    std::optional<kvl_singleton_ref<kvl_config>> cfg;
    std::unique_ptr<kvl_keystone2> ks;
};

// ---------------------------------------------------------------- drag rectangles

// Where one candidate's extents lie against the rectangle.
enum class place { inside, out_by_one_px, far_away, none };

struct drag_row {
    const char* what;
    bool ctrl;
    bool in_uv; // the rectangle is dragged in the UV view
    struct element {
        int kind; // 0 standard, 4 DMX grabber
        keystone2element_construction_mode_t mode;
        place extents;
        place pivots[4];    // each pivot's extents in the Mapping View
        place uv_pivots[4]; // each twin's extents in the UV view
    };
    std::vector<element> elements;
    // Expected afterwards, as element numbers and (element, pivot) numbers.
    std::vector<int> active;
    std::vector<int> selected_elements;
    std::vector<std::pair<int, int>> selected_pivots;
    std::vector<std::pair<int, int>> selected_uv_pivots;
    // Selected before the gesture: element 0 and pivot 3 of element 0.
    bool preselect = false;
};

constexpr place in = place::inside, out1 = place::out_by_one_px, far = place::far_away;

TEST_F(KeystoneEdit, DragRectanglesSelectElementsPivotsOrUvPivots)
{
    using E = drag_row::element;
    const drag_row rows[] = {
        {"element mode elements inside are selected",
         false,
         false,
         {{0, keystone2element_element_mode, in, {in, in, in, in}, {far, far, far, far}},
          {0, keystone2element_element_mode, in, {far, far, far, far}, {far, far, far, far}}},
         {0, 1},
         {0, 1},
         {},
         {}},
        {"lock and pivot mode select the pivot mode pivots inside",
         false,
         false,
         {{0, keystone2element_lock, in, {in, in, in, in}, {in, in, in, in}},
          {0, keystone2element_pivot_mode, in, {in, in, out1, far}, {in, in, in, in}}},
         {},
         {},
         {{1, 0}, {1, 1}},
         {}},
        {"with Ctrl an element mode rectangle adds pivots and keeps the selections",
         true,
         false,
         {{0, keystone2element_pivot_mode, far, {far, far, far, far}, {far, far, far, far}},
          {0, keystone2element_element_mode, in, {far, far, far, far}, {far, far, far, far}},
          {0, keystone2element_pivot_mode, in, {in, far, in, far}, {far, far, far, far}}},
         {1},
         {0},
         {{0, 3}, {2, 0}, {2, 2}},
         {},
         true},
        {"without Ctrl the same rectangle selects the element alone",
         false,
         false,
         {{0, keystone2element_pivot_mode, far, {far, far, far, far}, {far, far, far, far}},
          {0, keystone2element_element_mode, in, {far, far, far, far}, {far, far, far, far}},
          {0, keystone2element_pivot_mode, in, {in, far, in, far}, {far, far, far, far}}},
         {1},
         {1},
         {},
         {},
         true},
        {"two standard elements and two DMX grabbers select the first grabber",
         false,
         false,
         {{0, keystone2element_element_mode, in, {}, {}},
          {4, keystone2element_element_mode, in, {}, {}},
          {0, keystone2element_element_mode, in, {}, {}},
          {4, keystone2element_element_mode, in, {}, {}}},
         {1},
         {1},
         {},
         {}},
        {"an element sticking out by one pixel is left out",
         false,
         false,
         {{0, keystone2element_element_mode, out1, {in, in, in, in}, {}},
          {0, keystone2element_element_mode, in, {}, {}}},
         {1},
         {1},
         {},
         {}},
        {"only elements sticking out: their pivots are not taken either",
         false,
         false,
         {{0, keystone2element_element_mode, out1, {in, in, in, in}, {}},
          {0, keystone2element_pivot_mode, out1, {out1, far, in, far}, {in, in, in, in}}},
         {},
         {},
         {{1, 2}},
         {}},
        {"an element or pivot drawn to nothing lies inside no rectangle",
         false,
         false,
         {{0, keystone2element_element_mode, place::none, {}, {}},
          {0, keystone2element_pivot_mode, in, {place::none, in, far, far}, {}}},
         {},
         {},
         {{1, 1}},
         {}},
        {"a rectangle in the UV view selects UV pivots only",
         false,
         true,
         {{0, keystone2element_element_mode, in, {in, in, in, in}, {in, in, in, in}},
          {0, keystone2element_pivot_mode, in, {in, in, in, in}, {in, out1, in, far}}},
         {},
         {},
         {},
         {{1, 0}, {1, 2}}},
    };

    for (const drag_row& r : rows) {
        SCOPED_TRACE(r.what);
        ks->clear_elements();
        pivot_selection::selected_pivots.clear();
        uv_selection::selected_pivots.clear();
        element_selection::selected_pivots.clear();
        std::vector<kvl_keystone2element*> made;
        for (const E& e : r.elements) {
            kvl_keystone2element* p =
                e.kind == kvl_keystone2element::kind_grabber_dmx
                    ? kvl_keystone2element::adopt<kvl_keystone2grabber_dmx>()
                    : kvl_keystone2element::create(BBOX(-0.5f, -0.5f, 0.5f, 0.5f), BBOX(0, 0, 1, 1), 2, 8,
                                                   kvl_keystone2element::kind_element);
            made.push_back(add(p, e.mode));
        }
        draw();
        ASSERT_GT(mapping_px().y2 - mapping_px().y1, 100);
        ASSERT_GT(uv_px().y2 - uv_px().y1, 60);

        // The rectangle: the view less a band at each side, dragged from the
        // lower right corner (clear of the navigator and the menu column).
        const BBOX view = r.in_uv ? uv_px() : mapping_px();
        const BBOX rect(std::round(view.x1) + 40, std::round(view.y1) + 15, std::round(view.x2) - 40,
                        std::round(view.y2) - 25);
        auto where = [&](place p, const BBOX& area_rect, const BBOX& area) {
            switch (p) {
            case place::inside:
                return BBOX(area_rect.x1 + 10, area_rect.y1 + 10, area_rect.x1 + 30, area_rect.y1 + 30);
            case place::out_by_one_px:
                return BBOX(area_rect.x1 - 1, area_rect.y1 + 10, area_rect.x1 + 30, area_rect.y1 + 30);
            case place::far_away:
                return BBOX(area.x2 + 50, area.y2 + 50, area.x2 + 60, area.y2 + 60);
            case place::none:
                break;
            }
            // Drawn to nothing, at a point inside the rectangle.
            return BBOX(area_rect.x1 + 10, area_rect.y1 + 10, area_rect.x1 + 10, area_rect.y1 + 10);
        };
        // The UV twins live in the UV view, the rest in the Mapping View; a
        // rectangle in one view places the other view's candidates at the
        // same pixels, so only the view decides.
        for (size_t i = 0; i < made.size(); ++i) {
            const E& e = r.elements[i];
            made[i]->extents = where(e.extents, rect, view);
            for (size_t k = 0; k < made[i]->pivots.size() && k < 4; ++k) {
                kvl_keystone2pivot& p = *made[i]->pivots[k];
                p.extents = where(e.pivots[k], rect, view);
                p.uv_pivot.extents = where(e.uv_pivots[k], rect, view);
            }
        }
        if (r.preselect) {
            element_selection::selected_pivots.insert(kvl_wptr<kvl_keystone2element>(made[0]));
            pivot_selection::selected_pivots.insert(made[0]->pivots[3]);
        }

        ctrl_down = r.ctrl;
        drag_rectangle(wxPoint(int(rect.x2), int(rect.y1)), wxPoint(int(rect.x1), int(rect.y2)));
        ctrl_down = false;
        ASSERT_TRUE((r.in_uv ? ks->uv_view : ks->mapping_view).dragbox_px == rect)
            << "the view kept the rectangle of the drag";

        std::vector<int> active;
        for (const auto& h : ks->active_elements)
            for (size_t i = 0; i < made.size(); ++i)
                if (h.get() == made[i])
                    active.push_back(int(i));
        EXPECT_EQ(active, r.active);
        std::set<const void*> want_elements, want_pivots, want_uv;
        for (int i : r.selected_elements)
            want_elements.insert(made[size_t(i)]);
        for (const auto& [e, p] : r.selected_pivots)
            want_pivots.insert(made[size_t(e)]->pivots[size_t(p)].get());
        for (const auto& [e, p] : r.selected_uv_pivots)
            want_uv.insert(&made[size_t(e)]->pivots[size_t(p)]->uv_pivot);
        EXPECT_EQ(selected_elements(), want_elements);
        EXPECT_EQ(selected_pivots(), want_pivots);
        EXPECT_EQ(selected_uv_pivots(), want_uv);
        // Dragging one of them drags them all: the move set follows the
        // selection set last written.
        std::set<const void*> moving;
        for (kvl_pivot* p : kvl_pivot::moveset)
            moving.insert(p);
        std::set<const void*> want_moving;
        if (!want_uv.empty()) {
            for (const void* p : want_uv)
                want_moving.insert(
                    static_cast<const kvl_pivot*>(static_cast<const kvl_keystone2pivot_uv*>(p)));
        } else if (!r.active.empty() && !r.ctrl) {
            for (const void* e : want_elements)
                want_moving.insert(
                    static_cast<const kvl_pivot*>(static_cast<const kvl_keystone2element*>(e)));
        } else {
            for (const void* p : want_pivots)
                want_moving.insert(static_cast<const kvl_pivot*>(static_cast<const kvl_keystone2pivot*>(p)));
        }
        EXPECT_EQ(moving, want_moving);
    }
}

// ---------------------------------------------------------------- keys

// A keystone tab made active: the manager is the front key receiver and the
// state at activation is on the undo stack.
class KeystoneKeys : public KeystoneEdit {
protected:
    void SetUp() override
    {
        KeystoneEdit::SetUp();
        if (!ks)
            return;
        e = add_standard(keystone2element_pivot_mode, 3);
        draw();
        ks->on_set_keystone_in_editor_active();
        ASSERT_TRUE(ks->mutual_receiver_is_receiving());
        undomanager_close_undo_group();
    }
    void TearDown() override
    {
        if (ks)
            ks->mutual_receiver_unregister_for_receiving();
        KeystoneEdit::TearDown();
    }
    void select_pivots(std::initializer_list<int> which)
    {
        foreach_vector<kvl_wptr<kvl_keystone2pivot>> v;
        for (int i : which)
            v.push_back(e->pivots[size_t(i)]);
        pivot_selection::set_selected_vector(v);
    }
    static void send(const kvl_wxkeyevent& k) { key_receivers::forward_event(k); }
    wxRealPoint pivot(int i) const { return e->pivots[size_t(i)]->get_translation_xy(); }

    kvl_keystone2element* e = nullptr;
    kvl_scenetest::leftover_keys leftover;
};

TEST_F(KeystoneKeys, ArrowsNudgeTheSelectionByOneResultPixelAndTenWithShift)
{
    struct row {
        int code;
        bool shift;
        double dx, dy; // in result pixels of 1920 x 1080
    };
    const row rows[] = {
        {WXK_RIGHT, false, 1, 0}, {WXK_RIGHT, true, 10, 0}, {WXK_LEFT, false, -1, 0},
        {WXK_LEFT, true, -10, 0}, {WXK_UP, false, 0, 1},    {WXK_UP, true, 0, 10},
        {WXK_DOWN, false, 0, -1}, {WXK_DOWN, true, 0, -10},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "key " << r.code << (r.shift ? " with Shift" : ""));
        select_pivots({0, 4});
        const wxRealPoint a = pivot(0), b = pivot(4), c = pivot(8);
        const size_t steps = kvl_undo_state::undo_stack.size();
        send(key(r.code, kvl_wxkeyevent::character, r.shift));
        EXPECT_EQ(leftover.seen, 0) << "consumed";
        for (const auto& [before, i] : {std::pair{a, 0}, std::pair{b, 4}}) {
            EXPECT_NEAR(pivot(i).x - before.x, r.dx / 1920, 1e-6);
            EXPECT_NEAR(pivot(i).y - before.y, r.dy / 1080, 1e-6);
        }
        EXPECT_EQ(pivot(8), c) << "not selected";
        // One undo step for the whole nudge, and it takes it back.
        undomanager_close_undo_group();
        ASSERT_EQ(kvl_undo_state::undo_stack.size(), steps + 1);
        undomanager_global_undo();
        EXPECT_NEAR(pivot(0).x, a.x, 1e-6);
        EXPECT_NEAR(pivot(4).y, b.y, 1e-6);
    }
}

// A selected element moves whole: its own translation, the grid with it.
TEST_F(KeystoneKeys, ANudgeMovesASelectedElementWhole)
{
    element_selection::set_selected_vector({kvl_wptr<kvl_keystone2element>(e)});
    const wxRealPoint at = e->get_translation_xy();
    const wxRealPoint corner = e->pivots[8]->get_absolute_position();
    const wxRealPoint relative = pivot(8);
    send(key(WXK_DOWN, kvl_wxkeyevent::character, true));
    EXPECT_NEAR(e->get_translation_xy().y - at.y, -10.0 / 1080, 1e-6);
    EXPECT_NEAR(e->pivots[8]->get_absolute_position().y - corner.y, -10.0 / 1080, 1e-6);
    EXPECT_EQ(pivot(8), relative) << "the grid keeps its place in the element";
    undomanager_global_undo();
    EXPECT_NEAR(e->get_translation_xy().y, at.y, 1e-6);
}

TEST_F(KeystoneKeys, OtherKeysAndKeyUpAndDownGoOnAndStoreNothing)
{
    select_pivots({4});
    const wxRealPoint start = pivot(4);
    // A real edit first.
    send(key(WXK_RIGHT));
    undomanager_close_undo_group();
    const wxRealPoint moved = pivot(4);
    const size_t steps = kvl_undo_state::undo_stack.size();
    const size_t states = static_cast<kvl_pivot&>(*e->pivots[4]).history.size();

    struct row {
        int code;
        int kind;
        const char* what;
    };
    const row rows[] = {
        {'a', kvl_wxkeyevent::character, "a letter"},
        {' ', kvl_wxkeyevent::character, "space"},
        {WXK_ESCAPE, kvl_wxkeyevent::character, "Escape outside Bitmap mode"},
        {WXK_RETURN, kvl_wxkeyevent::character, "Return"},
        {WXK_DELETE, kvl_wxkeyevent::character, "Delete"},
        {WXK_HOME, kvl_wxkeyevent::character, "Home, just below the arrows"},
        {WXK_SELECT, kvl_wxkeyevent::character, "Select, just above the arrows"},
        {WXK_RIGHT, kvl_wxkeyevent::key_down, "Right key down"},
        {WXK_RIGHT, kvl_wxkeyevent::key_up, "Right key up"},
        {'x', kvl_wxkeyevent::key_down, "x key down"},
    };
    // Typed more often than the history holds: the edit must survive.
    for (int round = 0; round < 4; ++round)
        for (const row& r : rows) {
            SCOPED_TRACE(r.what);
            const int before = leftover.seen;
            send(key(r.code, r.kind));
            EXPECT_EQ(leftover.seen, before + 1) << "passed on";
            undomanager_close_undo_group();
        }
    EXPECT_EQ(pivot(4), moved);
    EXPECT_EQ(kvl_undo_state::undo_stack.size(), steps);
    EXPECT_EQ(static_cast<kvl_pivot&>(*e->pivots[4]).history.size(), states);
    undomanager_global_undo();
    EXPECT_EQ(pivot(4), start) << "the edit is still undoable";
}

TEST_F(KeystoneKeys, EscapeInBitmapModeAndArrowsWhileAWidgetIsActiveAreConsumed)
{
    select_pivots({4});
    const wxRealPoint start = pivot(4);
    ks->bitmap_mode = true;
    send(key(WXK_ESCAPE));
    EXPECT_EQ(leftover.seen, 0);
    ks->bitmap_mode = false;

    registry->active_widget = kvl_wptr<kvl_widget>(&ks->mapping_view);
    send(key(WXK_LEFT));
    registry->active_widget.release();
    EXPECT_EQ(leftover.seen, 0);
    EXPECT_EQ(pivot(4), start) << "nothing moves while a widget holds the pointer";

    // Nothing selected: an arrow is taken and stores nothing.
    pivot_selection::set_selected_vector({});
    const size_t steps = kvl_undo_state::undo_stack.size();
    send(key(WXK_UP));
    undomanager_close_undo_group();
    EXPECT_EQ(kvl_undo_state::undo_stack.size(), steps);
    EXPECT_EQ(leftover.seen, 0);
}

// Ctrl with an arrow steps the selection of the pivots' element through its
// 3 x 3 grid (index column * 3 + row) in the view that holds the pointer.
TEST_F(KeystoneKeys, CtrlArrowsStepThePivotSelectionInTheViewUnderThePointer)
{
    auto selected = [this](bool uv) {
        std::set<int> s;
        for (int i = 0; i < 9; ++i)
            if (uv ? e->pivots[size_t(i)]->uv_pivot.is_selected() : e->pivots[size_t(i)]->is_selected())
                s.insert(i);
        return s;
    };
    const BBOX m = mapping_px(), u = uv_px();
    const wxPoint in_mapping(int(m.x2) - 20, int(m.y1) + 20);
    const wxPoint in_uv(int(u.x2) - 20, int(u.y1) + 20);
    const wxPoint outside(W - 5, H - 3);
    ASSERT_FALSE(m.has_inside(outside) || u.has_inside(outside));

    struct row {
        const char* what;
        wxPoint pointer;
        int code;
        std::set<int> pivots_before, uv_before;
        std::set<int> pivots_after, uv_after;
        int refreshes;
    };
    const row rows[] = {
        {"left in the Mapping View", in_mapping, WXK_LEFT, {4}, {4}, {1}, {4}, 1},
        {"left from the first column wraps", in_mapping, WXK_LEFT, {0, 1}, {}, {6, 7}, {}, 1},
        {"up in the Mapping View", in_mapping, WXK_UP, {4}, {}, {5}, {}, 1},
        {"down from the first pivot wraps to the last", in_mapping, WXK_DOWN, {0}, {}, {8}, {}, 1},
        {"right in the UV view", in_uv, WXK_RIGHT, {4}, {2}, {4}, {5}, 1},
        {"pointer outside both views: only the refresh", outside, WXK_RIGHT, {4}, {4}, {4}, {4}, 1},
        {"Mapping View without a selected pivot: nothing", in_mapping, WXK_RIGHT, {}, {4}, {}, {4}, 0},
        {"UV view without a selected twin: nothing", in_uv, WXK_RIGHT, {4}, {}, {4}, {}, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        foreach_vector<kvl_wptr<kvl_keystone2pivot>> p;
        for (int i : r.pivots_before)
            p.push_back(e->pivots[size_t(i)]);
        foreach_vector<kvl_wptr<kvl_keystone2pivot_uv>> t;
        for (int i : r.uv_before)
            t.push_back(kvl_wptr<kvl_keystone2pivot_uv>(&e->pivots[size_t(i)]->uv_pivot));
        pivot_selection::set_selected_vector(p);
        uv_selection::set_selected_vector(t);
        const wxRealPoint at = pivot(4);
        // Pivot 3, which no row selects before or after.
        make_pivot_panel_show(e->pivots[3]);
        point(r.pointer.x, r.pointer.y);
        ctrl_down = true;
        send(ctrl_key(r.code));
        ctrl_down = false;
        EXPECT_EQ(leftover.seen, 0) << "consumed";
        EXPECT_EQ(selected(false), r.pivots_after);
        EXPECT_EQ(selected(true), r.uv_after);
        EXPECT_EQ(pivot_panel_shows_selection(), r.refreshes == 1) << "the pivot panel refreshed";
        EXPECT_EQ(pivot(4), at) << "stepping moves nothing";
    }
    // Ctrl with any other key goes on.
    send(ctrl_key('z'));
    EXPECT_EQ(leftover.seen, 1);
}

// ---------------------------------------------------------------- callbacks

TEST_F(KeystoneEdit, ViewResizesKeepTheDividerBetweenItsBounds)
{
    draw();
    const float top = ks->uv_view.box.y2;
    const float bottom = ks->box.y1;
    struct row {
        const char* what;
        float uv_top, asked, want;
        int kind, id;
    };
    const row rows[] = {
        {"inside the bounds", top, 12, 12, kvl_cb::resize_moved, kvl_keystone2::uv_view_id},
        {"up to nothing stops 0.25 below the top", top, top - 0.1f, top - 0.25f, kvl_cb::resize_moved,
         kvl_keystone2::uv_view_id},
        {"down to the bottom stops 0.5 above it", top, bottom - 3, bottom + 0.5f, kvl_cb::resize_ended,
         kvl_keystone2::uv_view_id},
        {"reported by the Mapping View as well", top, top + 2, top - 0.25f, kvl_cb::resize_ended,
         kvl_keystone2::mapping_view_id},
        {"both bounds cannot hold: 0.5 above the bottom wins", bottom + 0.6f, bottom + 0.4f, bottom + 0.5f,
         kvl_cb::resize_moved, kvl_keystone2::uv_view_id},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        ks->uv_view.box.y2 = r.uv_top;
        ks->uv_view.box.y1 = r.asked;
        ks->callback(KVL_CALLBACK{float(r.id), 0, 0, float(r.kind)});
        EXPECT_FLOAT_EQ(ks->uv_view.box.y1, r.want);
        EXPECT_FLOAT_EQ(ks->mapping_view.box.y2, r.want);
    }
    // Another sender, or another kind, changes nothing.
    ks->uv_view.box.y2 = top;
    ks->uv_view.box.y1 = top - 0.01f;
    for (const KVL_CALLBACK cb : {KVL_CALLBACK{3, 0, 0, float(kvl_cb::resize_moved)},
                                  KVL_CALLBACK{float(kvl_keystone2::uv_view_id), 0, 0, 14},
                                  KVL_CALLBACK{float(kvl_keystone2::uv_view_id), 0, 0, NAN}})
        ks->callback(cb);
    EXPECT_FLOAT_EQ(ks->uv_view.box.y1, top - 0.01f);
}

// The same through the pointer: the UV view's lower edge grabbed and dragged
// past the manager's bottom stops 0.5 above it, the Mapping View's top with it.
TEST_F(KeystoneEdit, TheDividerDraggedToTheBottomStopsHalfAUnitAboveIt)
{
    draw();
    const BBOX u = uv_px();
    const int x = int((u.x1 + u.x2) / 2);
    hover(x, int(u.y1) + 4); // the edge is grabbed where the pointer rests on it
    press(x, int(u.y1) + 4);
    drag(x, int(u.y1) - 40);
    drag(x, 1);
    release();
    EXPECT_FLOAT_EQ(ks->uv_view.box.y1, ks->box.y1 + 0.5f);
    EXPECT_FLOAT_EQ(ks->mapping_view.box.y2, ks->box.y1 + 0.5f);
}

// Each record reaches its handler: a drag end from either view selects anew
// (here: nothing, the pointer being outside both), kind 48 refreshes the
// pivot panel, and the rest is ignored.
TEST_F(KeystoneEdit, CallbackRecordsReachTheirHandlers)
{
    kvl_keystone2element* e = add_standard(keystone2element_element_mode);
    draw();
    point(W - 5, H - 3);
    ASSERT_FALSE(mapping_px().has_inside(getMousePositionInGLPixels()));
    struct row {
        const char* what;
        float kind, id;
        bool selects, refreshes;
    };
    const row rows[] = {
        {"release in the Mapping View", kvl_zs::release, kvl_keystone2::mapping_view_id, true, false},
        {"release in the UV view", kvl_zs::release, kvl_keystone2::uv_view_id, true, false},
        {"number set from a view", kvl_cb::number_set, kvl_keystone2::mapping_view_id, true, false},
        {"release from a selection receiver", kvl_zs::release, kvl_keystone2::select_grabbers_id, false,
         false},
        {"press in the Mapping View", kvl_zs::press, kvl_keystone2::mapping_view_id, false, false},
        {"a pivot's finished move", kvl_cb::pivot_moved, 77, false, true},
        {"a pivot moving", kvl_cb::pivot_moving, kvl_keystone2::mapping_view_id, false, false},
        {"a selection receiver's value", kvl_cb::value_changed, kvl_keystone2::select_elements_id, false,
         false},
        {"a kind that is no number", NAN, kvl_keystone2::mapping_view_id, false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        ks->active_elements = {kvl_wptr<kvl_keystone2element>(e)};
        element_selection::set_selected_vector(ks->active_elements);
        pivot_selection::set_selected_vector({});
        make_pivot_panel_show(e->pivots[0]);
        ks->callback(KVL_CALLBACK{r.id, 0, 0, r.kind});
        EXPECT_EQ(ks->active_elements.empty(), r.selects);
        EXPECT_EQ(selected_elements().empty(), r.selects);
        EXPECT_EQ(pivot_panel_shows_selection(), r.refreshes) << "the pivot panel refreshed";
    }
}

// The unit square in a view: centred right of the menu column, two thirds of
// the view high (portrait results shrunk by their aspect), the result's
// aspect kept against the manager's own on-screen aspect.
TEST_F(KeystoneEdit, TheMasterTranslationFitsLandscapeAndPortraitResults)
{
    struct row {
        int rw, rh;
        BBOX manager_px;
    };
    const row rows[] = {
        {1920, 1080, BBOX(0, 0, 300, 310)},
        {1080, 1920, BBOX(0, 0, 300, 310)},
        {1920, 1080, BBOX(0, 0, 600, 310)},
        {1000, 1000, BBOX(0, 0, 300, 0)}, // no height on screen: r is 1
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message()
                     << r.rw << "x" << r.rh << " manager " << r.manager_px.x2 << "x" << r.manager_px.y2);
        set_result(r.rw, r.rh);
        ks->mapping_view.hide_dialog = true;
        ks->extents = r.manager_px;
        ks->mapping_view.extents = BBOX(0, 0, 300, 200);
        const float ratio = r.manager_px.y2 > 0 ? r.manager_px.x2 / r.manager_px.y2 : 1;
        const glm::mat4 m = ks->keystone_master_translation(ks->mapping_view);
        auto map = [&](float x, float y) { return m * glm::vec4(x, y, 0, 1); };
        const BBOX& b = ks->mapping_view.box;
        const float vh = b.y2 - b.y1;
        const float a = float(r.rh) / float(r.rw);
        const float height = map(0, 1).y - map(0, 0).y;
        const float width = map(1, 0).x - map(0, 0).x;
        EXPECT_NEAR(height, (a >= 1 ? 2 * vh / 3 : 2 * vh / 3 * a) * ratio, 1e-3);
        EXPECT_NEAR(width, a >= 1 ? 2 * vh / 3 / a : 2 * vh / 3, 1e-3);
        // The centre: the view's middle height, half its width; the square's
        // lower left corner sits where the y scale puts it.
        EXPECT_NEAR(map(0.5f, 0.5f / ratio).x, (b.x2 - b.x1) / 2, 1e-3);
        EXPECT_NEAR(map(0.5f, 0.5f / ratio).y, b.y1 + vh / 2, 1e-3);
    }
}

// ---------------------------------------------------------------- hover

TEST_F(KeystoneEdit, HoverPickingFindsTheTopElementUnderThePointer)
{
    // Left half, and a square in the middle drawn over it.
    kvl_keystone2element* left = add_standard(keystone2element_element_mode, 2,
                                              BBOX(-0.25f, -0.5f, 0.25f, 0.5f), wxRealPoint(0.25, 0.5));
    kvl_keystone2element* middle =
        add_standard(keystone2element_element_mode, 2, BBOX(-0.2f, -0.2f, 0.2f, 0.2f), wxRealPoint(0.5, 0.5));
    left->update_mesh_vbo();
    middle->update_mesh_vbo();
    draw();
    // Canvas pixels of a point of the unit square.
    auto px = [this](float x, float y) {
        const wxRealPoint p = on_canvas(x, y);
        return wxPoint(int(std::lround(p.x)), int(std::lround(p.y)));
    };
    struct row {
        const char* what;
        wxPoint pointer;
        bool leave_out_standard;
        kvl_keystone2element* want;
    };
    const row rows[] = {
        {"the left element alone", px(0.1f, 0.5f), false, left},
        {"where both lie the later one", px(0.45f, 0.5f), false, middle},
        {"the right half outside both", px(0.85f, 0.5f), false, nullptr},
        {"outside the Mapping View", wxPoint(W - 5, H - 3), false, nullptr},
        {"a kind the editor leaves out", px(0.1f, 0.5f), true, nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.leave_out_standard)
            ks->editor_kinds.erase(kvl_keystone2element::kind_element);
        hover(r.pointer.x, r.pointer.y);
        draw();
        EXPECT_EQ(ks->hovered_element.get(), r.want);
        ks->editor_kinds.insert(kvl_keystone2element::kind_element);
    }
}

// The corner labels: the result size above the output's upper right corner.
TEST_F(KeystoneEdit, TheResolutionLabelsStandAtTheOutputCorners)
{
    ASSERT_NO_FATAL_FAILURE(use_interface_text());
    auto lit_near = [this](float x, float y, int dx, int dy) {
        const wxRealPoint p = on_canvas(x, y);
        const float cx = float(p.x), cy = float(p.y);
        const auto n = count_lit([](const uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }, cx,
                                 cy, cx + float(dx), cy + float(dy));
        return n.inside;
    };
    glcolor(1, 1, 1, 1).set_color();
    draw();
    draw();
    EXPECT_GT(lit_near(0.9f, 1.05f, 60, 20), 0) << "W,H over the upper right corner";
    EXPECT_GT(lit_near(0.0f, -0.1f, 30, 20), 0) << "0,0 under the lower left corner";
    EXPECT_EQ(lit_near(0.3f, 0.3f, 30, 20), 0) << "nothing white inside the square";
}

} // namespace
