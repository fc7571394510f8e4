// The keystone tab's property panel, drawn by the manager's editor drawing in
// an ImGui frame on a real canvas: which panel the selection shows, that its
// window sits in the Mapping View's lower left corner right of the menu
// column, and that the panel's controls are drawn there (read back in the
// panels' grey and found by picking) while the other panels are not.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>

#include <functional>
#include <memory>
#include <string>

#include "keystone_fixture.h"
#include "mapping/kvl_keystone2grabber.h"
#include "mapping/kvl_keystone2grabber_artnet.h"
#include "mapping/kvl_keystone2grabber_dmx.h"
#include "mapping/kvl_no_notification_scope.h"
#include "support/kvl_test_imgui.h"
#include "utils/gl_target.h"
#include "utils/kvl_desktop.h"
#include "widgets/kvl_imgui_impl.h"

namespace {

using kvl_keystone_test::keystone_fixture;
using kvl_keystone_test::pattern_element;
using element_selection = kvl_selectablepivot<kvl_keystone2element>;
using pivot_selection = kvl_selectablepivot<kvl_keystone2pivot>;

constexpr int unit_px = 20; // canvas pixels per manager unit
constexpr int W = int(kvl_keystone2::box_width) * unit_px;
constexpr int H = int(kvl_keystone2::box_height) * unit_px;
const kvl_test::rgba canvas_colour{20, 20, 20, 255};
const kvl_test::rgba panel_grey{115, 115, 115, 255};

bool near(const kvl_test::rgba& got, const kvl_test::rgba& want, int tol = 3)
{
    return std::abs(got.r - want.r) <= tol && std::abs(got.g - want.g) <= tol &&
           std::abs(got.b - want.b) <= tol;
}

class KeystonePanelWindow : public keystone_fixture {
protected:
    void SetUp() override
    {
        keystone_fixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        kvl_desktop_set_main_window(wxDynamicCast(gl->canvas()->GetParent(), wxFrame), gl->canvas());
        saved_w = kvl_widget::breite;
        saved_h = kvl_widget::hoehe;
        kvl_widget::breite = W;
        kvl_widget::hoehe = H;
        kvl_widget::millis = 10000;
        kvl_widget::millis_double = 10000;
        target = std::make_unique<kvl_gltest::colour_target>(W, H);
        ASSERT_TRUE(imgui.start());
        ks->clear_elements();
        ks->mapping_view.hide_dialog = false; // the menu column open, as an operator has it
        element_selection::clear(1);
        pivot_selection::clear(1);
    }
    void TearDown() override
    {
        if (gl) {
            element_selection::clear(1);
            pivot_selection::clear(1);
        }
        imgui.stop();
        target.reset();
        if (gl && gl->ok())
            FramebufferObject::Disable();
        if (gl) {
            kvl_widget::breite = saved_w;
            kvl_widget::hoehe = saved_h;
            kvl_widget::invalidate_widget_glu_pickList();
            kvl_desktop_set_main_window(nullptr, nullptr);
        }
        keystone_fixture::TearDown();
    }

    // One frame of the keystone tab as the canvas draws it: the manager in
    // its box over the whole canvas, then ImGui with its callbacks.
    void frame()
    {
        // What the frame draws records its extents anew.
        for (kvl_widget* m : markers())
            m->extents = BBOX();
        target->fbo.Bind();
        kvl_glViewport(0, 0, W, H);
        set_projection_matrix();
        kvl_glLoadIdentity();
        kvl_glOrtho(0, kvl_keystone2::box_width, 0, kvl_keystone2::box_height, -1, 1);
        set_modelview_matrix();
        kvl_glLoadIdentity();
        disable_scissor();
        disable_state(GL_DEPTH_TEST);
        glEnableClientState(GL_VERTEX_ARRAY);
        kvl_gltest::clear_to(canvas_colour.r, canvas_colour.g, canvas_colour.b);
        kvl_widget::millis = kvl_widget::millis + 33;
        kvl_widget::millis_double = double(kvl_widget::millis.load());
        ++kvl_widget::framecounter;
        kvl_widget::invalidate_widget_glu_pickList();
        ImGui_ImplKVL_NewFrame(0);
        ks->render();
        ImGui_ImplKVL_Render();
        target->fbo.Bind(); // read back from the frame's target
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }

    // One control of each panel that the panel always draws.
    std::vector<kvl_widget*> markers()
    {
        return {&ks->element_control.raise_top_button, &ks->grabber_control.raise_top_button,
                &ks->pivot_control.mode_combo};
    }
    kvl_widget* marker_of(const kvl_widget* panel)
    {
        if (panel == &ks->element_control)
            return &ks->element_control.raise_top_button;
        if (panel == &ks->grabber_control)
            return &ks->grabber_control.raise_top_button;
        return &ks->pivot_control.mode_combo;
    }
    static bool drawn(const kvl_widget& w)
    {
        const BBOX e = w.extents.ordered();
        return e.x2 - e.x1 > 0 && e.y2 - e.y1 > 0;
    }

    template <class T> T* add(T* e)
    {
        ks->elements.push_back(kvl_wptr<kvl_keystone2element>(e));
        return e;
    }
    pattern_element* standard()
    {
        return add(kvl_keystone2element::adopt<pattern_element>(BBOX(-0.25f, -0.25f, 0.25f, 0.25f),
                                                                BBOX(0, 0, 1, 1), 2, 8, GLuint(0)));
    }

    std::unique_ptr<kvl_gltest::colour_target> target;
    kvl_test::imgui_scope imgui;
    int64_t saved_w = 0, saved_h = 0;
};

} // namespace

// Per selection: the panel shown and refreshed to it, its window at the
// Mapping View's lower left corner right of the open menu column, its
// controls drawn in the panels' grey inside the window and picked there in
// front of ImGui, and no control of the other panels drawn.
TEST_F(KeystonePanelWindow, TheSelectionChoosesThePanelDrawnInTheMappingView)
{
    pattern_element* a = standard();
    pattern_element* b = standard();
    auto* grabber = add(kvl_keystone2element::adopt<kvl_keystone2grabber_dmx>());
    struct row {
        const char* what;
        std::function<void()> select;
        kvl_widget* panel;
    };
    const row rows[] = {
        {"nothing selected", [] {}, &ks->element_control},
        {"one element", [&] { element_selection::set_selected_vector({kvl_wptr<kvl_keystone2element>(a)}); },
         &ks->element_control},
        {"two elements",
         [&] {
             element_selection::set_selected_vector(
                 {kvl_wptr<kvl_keystone2element>(a), kvl_wptr<kvl_keystone2element>(b)});
         },
         &ks->element_control},
        {"one DMX grabber",
         [&] { element_selection::set_selected_vector({kvl_wptr<kvl_keystone2element>(grabber)}); },
         &ks->grabber_control},
        {"a grabber with an element",
         [&] {
             element_selection::set_selected_vector(
                 {kvl_wptr<kvl_keystone2element>(grabber), kvl_wptr<kvl_keystone2element>(a)});
         },
         &ks->element_control},
        {"a pivot, an element still selected",
         [&] {
             element_selection::set_selected_vector({kvl_wptr<kvl_keystone2element>(a)});
             pivot_selection::set_selected_vector({a->pivots[0]});
         },
         &ks->pivot_control},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        element_selection::clear(1);
        pivot_selection::clear(1);
        r.select();
        // The first frame sizes the window to the panel.
        frame();
        frame();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(ks->side_panel_drawn, r.panel);

        // Refreshed to the selection it shows.
        if (r.panel == &ks->pivot_control) {
            ASSERT_EQ(ks->pivot_control.color_pivots.size(), 1u);
            EXPECT_EQ(ks->pivot_control.color_pivots[0].get(), a->pivots[0].get());
        } else {
            const auto& shown = static_cast<kvl_keystone2elementcontrol*>(r.panel)->panel_elements;
            const auto selected = element_selection::get_selected_vector();
            ASSERT_EQ(shown.size(), selected.size());
            for (size_t i = 0; i < shown.size(); ++i)
                EXPECT_EQ(shown[i].get(), selected[i].get());
        }

        // The window: in the view's lower left corner, right of the menu column.
        ImGuiWindow* win = ImGui::FindWindowByName(kvl_keystone2::side_panel_window);
        ASSERT_NE(win, nullptr);
        const BBOX view = ks->mapping_view.getExtents().ordered();
        const float menu = ks->mapping_view.get_menu_area_width();
        ASSERT_GT(menu, 0);
        const BBOX box(win->Pos.x, float(H) - (win->Pos.y + win->Size.y), win->Pos.x + win->Size.x,
                       float(H) - win->Pos.y);
        EXPECT_NEAR(box.x1, view.x1 + menu + kvl_keystone2::side_panel_margin_px, 1);
        EXPECT_NEAR(box.y1, view.y1 + kvl_keystone2::side_panel_margin_px, 1);
        EXPECT_LT(box.x2, view.x2);
        EXPECT_LT(box.y2, view.y2);

        // Its control drawn inside the window, in the panels' grey; the other
        // panels' controls not drawn at all.
        // The grabber panel draws nothing, its controls included.
        if (r.panel == &ks->grabber_control) {
            for (kvl_widget* m : markers())
                EXPECT_FALSE(drawn(*m)) << "marker " << m;
            continue;
        }
        kvl_widget* marker = marker_of(r.panel);
        for (kvl_widget* m : markers())
            EXPECT_EQ(drawn(*m), m == marker) << "marker " << m;
        ASSERT_TRUE(drawn(*marker));
        const BBOX e = marker->extents.ordered();
        EXPECT_GE(e.x1, box.x1 - 1);
        EXPECT_LE(e.x2, box.x2 + 1);
        EXPECT_GE(e.y1, box.y1 - 1);
        EXPECT_LE(e.y2, box.y2 + 1);
        const int mx = int((e.x1 + e.x2) / 2), my = int((e.y1 + e.y2) / 2);
        const kvl_test::rgba px = kvl_test::read_pixel(int(e.x1) + 2, my);
        EXPECT_TRUE(near(px, panel_grey)) << int(px.r) << " " << int(px.g) << " " << int(px.b);
        // Picked in front of the window's ImGui stand-in, so the pointer
        // reaches the control and not ImGui.
        const auto under = kvl_widget::get_widgetptrs_under_cursor(ZEIGERSTATUS{mx, my, kvl_zs::press, 0});
        size_t at_marker = under.size(), at_stand_in = under.size();
        for (size_t i = under.size(); i-- > 0;) {
            if (under[i].get() == marker)
                at_marker = i;
            if (under[i] && under[i]->getType() == kvl_wt::imgui_dummy)
                at_stand_in = i;
        }
        EXPECT_LT(at_marker, under.size()) << "the control is not picked";
        EXPECT_LT(at_marker, at_stand_in);
    }
}

// The panel follows a selection that moved on without telling it, but a
// frame with the same selection leaves a field's value as the operator set it.
TEST_F(KeystonePanelWindow, ThePanelIsRefreshedOnlyWhenTheSelectionChanged)
{
    pattern_element* a = standard();
    pattern_element* b = standard();
    a->iscale = 120;
    b->iscale = 80;
    element_selection::set_selected_vector({kvl_wptr<kvl_keystone2element>(a)});
    frame();
    ASSERT_FALSE(HasFatalFailure());
    kvl_intcontrol& scale = ks->element_control.scale_field;
    EXPECT_EQ(scale.getIntValue(), 120);

    {
        // Not written back: the element keeps 120 while the field shows 150.
        no_notification_scope quiet;
        scale.setIntValue(150);
    }
    ASSERT_EQ(a->iscale, 120);
    frame();
    EXPECT_EQ(scale.getIntValue(), 150) << "same selection: the field keeps what was typed";

    element_selection::set_selected_vector({kvl_wptr<kvl_keystone2element>(b)});
    frame();
    EXPECT_EQ(scale.getIntValue(), 80) << "another element: the panel shows it";
}

// Outside an ImGui frame (the output's own drawing, a test's plain render)
// no window is built and no panel is queued.
TEST_F(KeystonePanelWindow, NoWindowOutsideAnImGuiFrame)
{
    standard();
    target->fbo.Bind();
    kvl_glViewport(0, 0, W, H);
    ks->render();
    EXPECT_EQ(ks->side_panel_drawn, nullptr);
}

// Where the window goes for a panel of 29 x 7 units: at full size (12 pixels
// a unit at UI scale 1) in the corner right of the menu column while the view
// has room; scaled down as a whole, still in that corner, when the view is
// too short or too narrow; left out when even 4 pixels a unit do not fit.
TEST(KeystonePanelPlacement, TheWindowStaysInsideTheMappingView)
{
    const BBOX panel(0, 0, 29, 7);
    const wxRealPoint pad(8, 8);
    struct row {
        const char* what;
        BBOX view;
        float menu, scale;
        float unit; // pixels per panel unit; 0: no window
    };
    const row rows[] = {
        {"tall and wide: full size", BBOX(0, 0, 600, 400), 200, 1, 12},
        {"UI scale 2", BBOX(0, 0, 1200, 800), 400, 2, 24},
        {"exactly tall enough", BBOX(0, 0, 600, 7 * 12 + 8 + 16), 200, 1, 12},
        {"short: scaled to the height", BBOX(0, 0, 600, 7 * 10 + 8 + 16), 200, 1, 10},
        {"narrow: scaled to the width", BBOX(0, 0, 200 + 29 * 6 + 8 + 16, 400), 200, 1, 6},
        {"view not at the origin", BBOX(30, 50, 630, 50 + 7 * 8 + 8 + 16), 200, 1, 8},
        {"too short for 4 pixels a unit", BBOX(0, 0, 600, 7 * 3.9f + 8 + 16), 200, 1, 0},
        {"menu column fills the view", BBOX(0, 0, 600, 400), 600, 1, 0},
        {"empty view", BBOX(), 0, 1, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const BBOX got = kvl_keystone2::side_panel_placement(panel, r.view, r.menu, r.scale, pad);
        if (r.unit == 0) {
            EXPECT_FALSE(got.x2 > got.x1) << got.x1 << " " << got.x2;
            continue;
        }
        const float margin = kvl_keystone2::side_panel_margin_px * r.scale;
        EXPECT_FLOAT_EQ(got.x1, r.view.x1 + r.menu + margin);
        EXPECT_FLOAT_EQ(got.y1, r.view.y1 + margin);
        EXPECT_NEAR(got.x2 - got.x1, 29 * r.unit + 16, 1e-3);
        EXPECT_NEAR(got.y2 - got.y1, 7 * r.unit + 16, 1e-3);
        EXPECT_LE(got.x2, r.view.x2 - margin + 1e-3f);
        EXPECT_LE(got.y2, r.view.y2 - margin + 1e-3f);
    }
}

// In the running tab: a Mapping View made short by the divider keeps the
// window (and the panel's controls) below the UV view, and while the Bitmap
// section of the menu is open the mask owns the view: no window, no panel.
TEST_F(KeystonePanelWindow, AShortViewShrinksTheWindowAndTheMaskHidesIt)
{
    standard();
    const auto open_bitmap = [this](bool open) {
        ks->mapping_view.menu_fn = [this, open] {
            ImGui::GetStateStorage()->SetInt(ImGui::GetID("Bitmap"), open ? 1 : 0);
            ks->drag_area_pos_menu_fn();
        };
    };
    const float tall_split = ks->uv_view.box.y1;
    struct row {
        const char* what;
        float split; // the divider, in manager units (20 pixels each)
        bool bitmap;
        bool window, full_size;
    };
    const row rows[] = {
        {"tall view", tall_split, false, true, true},
        {"short view", 5.2f, false, true, false},
        {"Bitmap open", tall_split, true, false, false},
        {"Bitmap closed again", tall_split, false, true, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        ks->uv_view.box.y1 = r.split;
        ks->callback(KVL_CALLBACK{float(kvl_keystone2::uv_view_id), 0, 0, float(kvl_cb::resize_ended)});
        ASSERT_FLOAT_EQ(ks->mapping_view.box.y2, r.split);
        open_bitmap(r.bitmap);
        frame();
        frame();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(ks->bitmap_mode, r.bitmap);
        ASSERT_TRUE(ks->mapping_view.should_render());
        const kvl_widget* marker = &ks->element_control.raise_top_button;
        EXPECT_EQ(ks->side_panel_drawn != nullptr, r.window);
        EXPECT_EQ(drawn(*marker), r.window);
        ImGuiWindow* win = ImGui::FindWindowByName(kvl_keystone2::side_panel_window);
        if (!r.window) {
            EXPECT_TRUE(win == nullptr || !win->Active);
            continue;
        }
        ASSERT_NE(win, nullptr);
        const BBOX view = ks->mapping_view.getExtents().ordered();
        const float menu = ks->mapping_view.get_menu_area_width();
        const BBOX box(win->Pos.x, float(H) - (win->Pos.y + win->Size.y), win->Pos.x + win->Size.x,
                       float(H) - win->Pos.y);
        EXPECT_NEAR(box.x1, view.x1 + menu + kvl_keystone2::side_panel_margin_px, 1);
        EXPECT_NEAR(box.y1, view.y1 + kvl_keystone2::side_panel_margin_px, 1);
        EXPECT_LE(box.y2, view.y2 + 0.5f) << "runs over the UV view";
        const ImVec2 pad = ImGui::GetStyle().WindowPadding;
        const float full_height = 7 * kvl_keystone2::side_panel_unit_px + 2 * pad.y;
        if (r.full_size)
            EXPECT_NEAR(box.y2 - box.y1, full_height, 1);
        else
            EXPECT_LT(box.y2 - box.y1, full_height - 1);
        const BBOX e = marker->extents.ordered();
        EXPECT_LE(e.y2, view.y2 + 0.5f);
        EXPECT_GE(e.x1, box.x1 - 1);
        EXPECT_LE(e.x2, box.x2 + 1);
    }
    ks->mapping_view.menu_fn = [this] { ks->drag_area_pos_menu_fn(); };
}
