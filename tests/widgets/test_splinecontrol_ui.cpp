// The curve editor on a real canvas: key points dragged with the pointer, the
// play-head, the right-click menu and its entries, the value dialog, labels
// and a few pixels of the drawing.
#include <GL/glew.h>

#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "utils/kvl_glstate.h"
#include "widgets/kvl_pivot.h"
#include "widgets/kvl_splinecontrol.h"
#include "widgets/scene_fixture.h"

using kvl_scenetest::probe;

namespace {

// The interface spans 17 GL units across the canvas width.
constexpr double unit_px = 400.0 / 17.0;

// Draws the editor with its box at the origin, moved to (ox, oy) pixels as
// owners place it; the holder itself takes no pointer.
class holder : public kvl_widget {
public:
    // The editor is held by reference and is a local of the test body, so no frame may draw this
    // holder once that body has ended.
    holder(kvl_splinecontrol& e, float x, float y) : editor(e), ox(x), oy(y) {}
    kvl_wtype getType() override { return kvl_wt::panel; }
    void render() override
    {
        glmodelmatrixpusher keep;
        // The model-view matrix counts in GL units, so pixels are divided by unit_px: 50 pixels
        // become 50 / 23.53 = 2.125 units.
        kvl_glTranslated(float(ox / unit_px), float(oy / unit_px), 0);
        // Set just before the editor draws, because the plot's empty area takes on the colour
        // current at that moment. 0.2 and 0.6 read back as 51 and 153.
        background.set_color();
        if (extra.empty())
            editor.render();
        else
            editor.render_full(1, extra);
    }
    kvl_splinecontrol& editor;
    float ox, oy;
    glcolor background{0.2f, 0.2f, 0.6f, 1};
    // Vertex lists of other curves, as get_draw_vertices returns them. While it is empty the plain
    // render() path is taken, otherwise render_full().
    std::vector<std::vector<float>> extra;
};

class CurveUi : public kvl_scenetest::scene {
protected:
    // The editor spans (50, 50) to (350, 250) on the canvas.
    static constexpr float X0 = 50, Y0 = 50, BW = 300, BH = 200;

    void SetUp() override
    {
        scene::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so it has to
        // be tested here before any GL or editor state is touched.
        if (IsSkipped() || HasFatalFailure())
            return;
        // unit_px is written with a literal 400, so a canvas of another width would shift each
        // computed pixel position.
        static_assert(W == 400);
        interface_projection();
        // The move-set is static and shared by the editors, so a selection left by an earlier test
        // would count as selected here.
        kvl_pivot::reset_moveset();
        // The runners are shared by all editors. Both are kept here and put back in TearDown,
        // since the replacement below captures this fixture.
        saved_popup = kvl_splinecontrol::popup_runner();
        saved_dialog = kvl_splinecontrol::dialog_runner();
        // Stands in for the native menu, which would wait for a user. It records what the menu
        // offers and, when pick is set, sends the entry's command to the editor before the click
        // returns, so a test can check the result right after release().
        kvl_splinecontrol::popup_runner() = [this](kvl_splinecontrol& e, wxMenu& m) {
            ++menus;
            labels.clear();
            for (size_t i = 0; i < m.GetMenuItemCount(); ++i)
                labels.push_back(m.FindItemByPosition(i)->GetItemLabelText());
            // Entry 4 is the curve type submenu. Its ids run without gaps from id_set_akima to
            // id_set_point, which gives five check marks per menu. Unlike labels, checked is
            // appended to, so a test that compares it should open one menu.
            if (wxMenuItem* types = m.FindItemByPosition(4); types && types->GetSubMenu())
                for (int id = kvl_splinecontrol::id_set_akima; id <= kvl_splinecontrol::id_set_point; ++id)
                    checked.push_back(types->GetSubMenu()->IsChecked(id));
            // Zero means the menu is closed without a choice.
            if (pick) {
                wxCommandEvent ev(wxEVT_MENU, pick);
                e.ProcessEvent(ev);
            }
        };
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            kvl_splinecontrol::popup_runner() = saved_popup;
            kvl_splinecontrol::dialog_runner() = saved_dialog;
            kvl_pivot::reset_moveset();
        }
        // The holders go while the scene still stands, because its widget registry was given
        // pointers to them.
        holders.clear();
        scene::TearDown();
    }

    // Sizes the editor, queues its holder for drawing and draws one frame. That frame has to come
    // before a pointer event or a look at plot_area, as the plot's place on the canvas is worked
    // out while drawing.
    holder& show(kvl_splinecontrol& e)
    {
        e.box = px_box(BW, BH);
        holders.push_back(std::make_unique<holder>(e, X0, Y0));
        kvl_widget::mr->render_trav_last(kvl_wptr<kvl_widget>(holders.back().get()));
        frame();
        return *holders.back();
    }

    // Pixels to GL units: 300 x 200 pixels give a box of 12.75 x 8.5 units.
    static BBOX px_box(double w, double h) { return BBOX(0, 0, float(w / unit_px), float(h / unit_px)); }

    // The canvas pixel of a unit-square point of the plot at the zoom that
    // init_curve sets (80 % about the box centre) inside the 5-pixel inset.
    static wxPoint at(double u, double v)
    {
        // With these numbers one plot unit is 0.8 x 290 = 232 pixels across and 0.8 x 190 = 152
        // pixels up. (0.5, 0.5) lands on the box centre (200, 150) and (0.25, 0.25) on (142, 112).
        // Any change of zoom or pan makes the result wrong.
        const double z = 0.8, inset = 5;
        return wxPoint(int(std::lround(X0 + BW * 0.5 + z * (inset + u * (BW - 2 * inset) - BW * 0.5))),
                       int(std::lround(Y0 + BH * 0.5 + z * (inset + v * (BH - 2 * inset) - BH * 0.5))));
    }

    // Alpha is ignored. The default tolerance leaves room for blending and rounding, while callers
    // that must tell close shades apart pass a smaller one.
    static bool near_colour(const kvl_test::rgba& p, int r, int g, int b, int tol = 40)
    {
        return std::abs(p.r - r) <= tol && std::abs(p.g - g) <= tol && std::abs(p.b - b) <= tol;
    }
    // Smoothed lines blend into the background (51, 51, 153): a yellow line
    // leaves red well above it and blue below it, a grey one red and green
    // alike and well above the background's.
    static bool yellow(const kvl_test::rgba& p) { return p.r > 150 && p.g > 150 && p.b < 110; }
    // The background's red of 51 fails the first condition, and a yellow pixel fails too if red
    // and green differ by 12 or more.
    static bool grey(const kvl_test::rgba& p)
    {
        return p.r > 100 && std::abs(p.r - p.g) < 12 && p.b < p.r + 40;
    }
    // Whether any pixel of the 5 x 5 square about (x, y) passes the test.
    template <class F> static bool any_near(wxPoint c, F test)
    {
        // The square starts two pixels left of and below the centre, which allows for rounding in
        // at() and for a thin line falling between pixels. Each pixel is four bytes.
        const std::vector<uint8_t> px = kvl_test::read_pixels(c.x - 2, c.y - 2, 5, 5);
        for (size_t i = 0; i + 3 < px.size(); i += 4)
            if (test(kvl_test::rgba{px[i], px[i + 1], px[i + 2], px[i + 3]}))
                return true;
        return false;
    }

    // One frame drawn as the program draws: blending on.
    void draw_and_read()
    {
        // Draws into a cleared canvas and waits for GL to finish, so that the pixel reads the
        // caller makes next see this frame. Blending is switched off again to leave the state as
        // the other frames expect it.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        enable_state(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        frame();
        glFinish();
        disable_state(GL_BLEND);
    }

    // Held by pointer, because the registry keeps the holder's address and a growing vector would
    // move the objects themselves.
    std::vector<std::unique_ptr<holder>> holders;
    kvl_splinecontrol::t_popup_runner saved_popup;
    kvl_splinecontrol::t_dialog_runner saved_dialog;
    // Id of the entry the replaced popup chooses. It must be set before the right click, since the
    // popup runs during it.
    int pick = 0;
    int menus = 0;
    std::vector<wxString> labels;
    std::vector<bool> checked;
};

} // namespace

TEST_F(CurveUi, DraggingAKeyPointMovesItAndReshapesTheCurve)
{
    // The owner's box lies clear of the editor, so the pointer events go to the editor and
    // whatever the owner records came through the callback.
    probe& owner = add(kvl_wt::panel, BBOX(390, 290, 399, 299));
    kvl_splinecontrol c;
    c.set_callback(kvl_wptr<kvl_widget>(&owner), 4);
    c.setCurveType(curve_linear);
    show(c);

    // key_points[2] is the middle one of the five default points, at (0.5, 0.5), which is pixel
    // (200, 150).
    const wxPoint p = at(0.5, 0.5);
    press(p.x, p.y);
    EXPECT_TRUE(c.key_points[2]->is_in_moveset()) << "the pressed key point is selected";
    drag(p.x, p.y + 16);
    frame();
    // Pointer positions are absolute, so the two drags together move the point by 32 pixels, not
    // 48. That is 32 / 152 = 0.21 units, which takes y from 0.5 to about 0.71.
    drag(p.x, p.y + 32);
    release();
    frame();

    // 0.8 x (200 - 2 x 5) pixels per unit in y.
    EXPECT_NEAR(c.key_points[2]->translation_y, 0.5 + 32.0 / (0.8 * (BH - 10)), 0.002);
    EXPECT_NEAR(c.key_points[2]->translation_x, 0.5, 0.01);
    // A linear curve passes through its key points, so the value at x 0.5 shows that the curve was
    // rebuilt from the moved point.
    EXPECT_NEAR(c.getCurveValue(0.5).y, c.key_points[2]->translation_y, 1e-6);
    const std::vector<int> kinds = owner.kinds();
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), kvl_cb::curve_dragging), kinds.end()) << "dragging";
    EXPECT_EQ(kinds.back(), kvl_cb::curve_changed) << "released: the curve changed";
}

TEST_F(CurveUi, DraggedKeyPointIsHeldBetweenItsNeighbours)
{
    kvl_splinecontrol c;
    show(c);
    const wxPoint p = at(0.5, 0.5);
    press(p.x, p.y);
    // 120 / 232 is 0.52 units, which would put the point at x 1.02. It stops 0.01 short of its
    // neighbour at 0.75, so the order of the key points cannot change.
    drag(p.x + 120, p.y); // 232 pixels per unit: past 0.75
    frame();
    EXPECT_NEAR(c.key_points[2]->translation_x, 0.74, 1e-5);
    // Still the same press: the target of about -0.02 is held 0.01 right of the neighbour at 0.25.
    drag(p.x - 120, p.y);
    frame();
    EXPECT_NEAR(c.key_points[2]->translation_x, 0.26, 1e-5);
    release();
}

TEST_F(CurveUi, DragOnThePlotMovesThePlayHeadAndReleaseDeselects)
{
    probe& owner = add(kvl_wt::panel, BBOX(390, 290, 399, 299));
    kvl_splinecontrol c;
    c.set_callback(kvl_wptr<kvl_widget>(&owner), 4);
    show(c);
    kvl_splinecontrol other;
    // Selects a point of an editor that is not on the canvas. The release below has to clear it
    // too, because the move-set is common to both editors.
    other.key_points[0]->insert_in_moveset(1);

    // (0.3, 0.8) is far from the key points, which lie on the diagonal, so the press takes hold of
    // the plot and not of a point.
    const wxPoint empty = at(0.3, 0.8);
    press(empty.x, empty.y);
    const wxPoint mid = at(0.5, 0.8);
    drag(mid.x, mid.y);
    EXPECT_NEAR(c.current_x, 0.5, 0.01);
    // Pixel 370 is beyond the editor's own right edge at 350, yet the drag still belongs to the
    // editor that was pressed.
    drag(X0 + BW + 20, mid.y);
    EXPECT_FLOAT_EQ(c.current_x, 1.0f) << "limited to the plot";
    release();
    EXPECT_TRUE(kvl_pivot::moveset.empty()) << "every owner's key points";
    const std::vector<int> kinds = owner.kinds();
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), kvl_zs::press), kinds.end())
        << "pointer states reach the owner";

    // A double click resets zoom and pan.
    c.zoompan.zoom_x = c.zoompan.zoom_y = 2;
    c.zoompan.pan_x = 0.3;
    // Handed straight to the editor's handler, so no timing between two real clicks is involved.
    ZEIGERSTATUS dbl{empty.x, empty.y, kvl_zs::double_click, 0};
    c.pointer_callback(dbl);
    EXPECT_DOUBLE_EQ(c.zoompan.zoom_x, 0.8);
    EXPECT_DOUBLE_EQ(c.zoompan.pan_x, 0.0);
}

TEST_F(CurveUi, PlotFollowsLabelsAndZoom)
{
    kvl_splinecontrol c;
    show(c);
    BBOX p = c.plot_area.getExtents();
    // Zoom 0.8 about the centre cuts a tenth of the box off each side: 50 + 30 = 80 on the left
    // and 350 - 30 = 320 on the right.
    EXPECT_NEAR(p.x1, X0 + 0.1 * BW, 0.5);
    EXPECT_NEAR(p.x2, X0 + 0.9 * BW, 0.5);
    EXPECT_NEAR(p.y1, Y0 + 0.1 * BH, 0.5);
    EXPECT_NEAR(p.y2, Y0 + 0.9 * BH, 0.5);

    // At zoom 1 the plot would fill the box, so the 24 pixels missing on the left and at the
    // bottom are the two label strips.
    c.zoompan.zoom_x = c.zoompan.zoom_y = 1;
    c.setAxesVisibility(1, 1);
    // The extents change with the next drawing, not with the setters.
    frame();
    p = c.plot_area.getExtents();
    EXPECT_NEAR(p.x1, X0 + 24, 0.5);
    EXPECT_NEAR(p.y1, Y0 + 24, 0.5);
    EXPECT_NEAR(p.x2, X0 + BW, 0.5);
    EXPECT_NEAR(p.y2, Y0 + BH, 0.5);
}

TEST_F(CurveUi, DrawsTheCurveKeyPointsAndPlayHead)
{
    kvl_splinecontrol c;
    c.setCurveCurrentXPosition(0.5);
    show(c);
    draw_and_read();

    // (0.4, 0.4) is on the diagonal the default curve follows, and between two key points, so no
    // marker covers the line.
    EXPECT_TRUE(any_near(at(0.4, 0.4), yellow)) << "the curve is yellow inside the key points";
    const wxPoint key = at(0.25, 0.25);
    EXPECT_TRUE(near_colour(kvl_test::read_pixel(key.x, key.y), 191, 191, 191)) << "a key point";
    // The curve passes x 0.5 at y 0.5, so yellow down at y 0.1 can come from the play-head alone.
    const wxPoint head = at(0.5, 0.1);
    EXPECT_TRUE(any_near(head, yellow)) << "the play-head";
    const wxPoint empty = at(0.8, 0.2);
    EXPECT_TRUE(near_colour(kvl_test::read_pixel(empty.x, empty.y), 51, 51, 153)) << "the caller's colour";

    // A selected key point is drawn in the move-set colour.
    c.key_points[1]->insert_in_moveset(1);
    // A position outside 0 to 1 stands for no play-head.
    c.setCurveCurrentXPosition(-33);
    draw_and_read();
    EXPECT_TRUE(near_colour(kvl_test::read_pixel(key.x, key.y), 255, 255, 0));
    EXPECT_FALSE(any_near(head, yellow)) << "no marker outside 0..1";
}

TEST_F(CurveUi, LabelStripsAndExtraLines)
{
    kvl_splinecontrol c;
    holder& h = show(c);
    c.setAxesVisibility(1, 0);
    draw_and_read();
    // (0.5, 0.5, 0.5) at 0.75 over the background.
    EXPECT_TRUE(near_colour(kvl_test::read_pixel(200, int(Y0) + 10), 108, 108, 134, 12))
        << "strip under the plot";
    EXPECT_TRUE(near_colour(kvl_test::read_pixel(int(X0) + 10, 150), 51, 51, 153)) << "no strip on the left";

    // Another curve's line behind this one, in grey.
    auto other_pts = foreach_vector<wxRealPoint>(std::vector<wxRealPoint>{{0, 0.8}, {1, 0.8}});
    kvl_splinecontrol other(other_pts);
    // Box and curve type come before get_draw_vertices(), because the samples depend on both.
    other.box = px_box(BW, BH);
    other.setCurveType(curve_linear);
    h.extra = {other.get_draw_vertices()};
    c.setAxesVisibility(0, 0);
    draw_and_read();
    // The other curve is flat at 0.8 while the editor's own passes x 0.3 at 0.3, so what is seen
    // here is the extra line.
    EXPECT_TRUE(any_near(at(0.3, 0.8), grey));
    EXPECT_TRUE(any_near(at(0.4, 0.4), yellow));

    // An empty list ends the drawing there: no own curve, no key points.
    h.extra.push_back({});
    draw_and_read();
    EXPECT_TRUE(any_near(at(0.3, 0.8), grey));
    const wxPoint key = at(0.25, 0.25);
    EXPECT_FALSE(near_colour(kvl_test::read_pixel(key.x, key.y), 191, 191, 191));
    EXPECT_FALSE(any_near(at(0.4, 0.4), yellow));
}

TEST_F(CurveUi, SampleCountFollowsTheWidth)
{
    struct row {
        float width;
        size_t samples;
    };
    // Narrow boxes give no samples at all, and above that the number grows with the width: 15 for
    // 40 pixels, 150 for 300.
    const row rows[] = {{8, 0}, {20, 0}, {29, 0}, {40, 15}, {300, 150}};
    for (const row& r : rows) {
        kvl_splinecontrol c;
        c.box = px_box(r.width, 20);
        const std::vector<float> v = c.get_draw_vertices();
        // Each sample takes five floats, the first of them x. The size is asserted because the
        // elements are indexed below.
        ASSERT_EQ(v.size(), r.samples * 5) << r.width;
        if (r.samples) {
            EXPECT_FLOAT_EQ(v[0], 0.0f);
            // Samples are spaced 1/n apart from 0, so the last one falls short of 1: with 15
            // samples it is at 14 / 15 = 0.933.
            EXPECT_NEAR(v[5 * (r.samples - 1)], double(r.samples - 1) / double(r.samples), 1e-5);
        }
    }
}

TEST_F(CurveUi, RightClickMenuInsertsAtItsPosition)
{
    probe& owner = add(kvl_wt::panel, BBOX(390, 290, 399, 299));
    kvl_splinecontrol c;
    c.set_callback(kvl_wptr<kvl_widget>(&owner), 4);
    show(c);

    // x 0.6 and y 0.3 of the menu's fixed frame (24 and 12 pixels in).
    const int mx = int(X0 + 24 + 0.6 * (BW - 24));
    const int my = int(Y0 + 12 + 0.3 * (BH - 12));
    pick = kvl_splinecontrol::id_insert_pivot;
    press(mx, my, 2);
    release(2);
    ASSERT_EQ(menus, 1);
    EXPECT_NEAR(c.menu_position.x, 0.6, 0.005);
    EXPECT_NEAR(c.menu_position.y, 0.3, 0.01);
    EXPECT_EQ(labels, (std::vector<wxString>{"Insert pivot here", "Remove selected pivots",
                                             "Set pivot values", "Reset curve", "Curve type"}));
    // One type is checked, the third, which is the type a new editor has.
    EXPECT_EQ(checked, (std::vector<bool>{false, false, true, false, false}));
    // The new point is sorted in by x, between 0.5 and 0.75, and so gets index 3.
    ASSERT_EQ(c.key_points.size(), 6u);
    EXPECT_NEAR(c.key_points[3]->translation_x, 0.6, 0.005);
    EXPECT_NEAR(c.key_points[3]->translation_y, 0.3, 0.01);
    EXPECT_EQ(owner.kinds().back(), kvl_cb::curve_changed);

    // Right of the span nothing is inserted, and the change is still announced.
    c.menu_position = wxRealPoint(1.5, 0.5);
    owner.calls.clear();
    wxCommandEvent ev(wxEVT_MENU, kvl_splinecontrol::id_insert_pivot);
    c.ProcessEvent(ev);
    EXPECT_EQ(c.key_points.size(), 6u);
    EXPECT_EQ(owner.kinds(), (std::vector<int>{kvl_cb::curve_changed}));
}

TEST_F(CurveUi, RightClickOnAKeyPointKeepsTheMenuPosition)
{
    probe& owner = add(kvl_wt::panel, BBOX(390, 290, 399, 299));
    kvl_splinecontrol c;
    c.set_callback(kvl_wptr<kvl_widget>(&owner), 4);
    show(c);
    const wxPoint key = at(0.75, 0.75);
    press(key.x, key.y, 2);
    release(2);
    EXPECT_EQ(menus, 1);
    // The menu opens as usual, but a press on a key point does not store a position, so the
    // initial (0, 0) is still there.
    EXPECT_EQ(c.menu_position.x, 0.0);
    EXPECT_EQ(c.menu_position.y, 0.0);
    EXPECT_EQ(owner.kinds().back(), kvl_cb::curve_menu);
}

TEST_F(CurveUi, MenuRemovesOnlyInnerSelectedKeyPoints)
{
    kvl_splinecontrol c;
    // Sends the menu command directly to the editor, so neither a popup nor a drawn editor is
    // needed.
    auto run = [&c](int id) {
        wxCommandEvent ev(wxEVT_MENU, id);
        c.ProcessEvent(ev);
    };
    c.key_points.front()->insert_in_moveset(1);
    c.key_points.back()->insert_in_moveset(1);
    run(kvl_splinecontrol::id_remove_pivots);
    EXPECT_EQ(c.key_points.size(), 5u) << "first and last always stay";

    kvl_pivot::reset_moveset();
    kvl_wptr<kvl_pivot> gone = c.key_points[1];
    c.key_points[1]->insert_in_moveset(1);
    // Two points are removed by one command. Removing index 1 shifts the later ones down, and the
    // survivor at 0.5 shows that the selected points went, not their indices.
    c.key_points[3]->insert_in_moveset(1);
    run(kvl_splinecontrol::id_remove_pivots);
    ASSERT_EQ(c.key_points.size(), 3u);
    EXPECT_FLOAT_EQ(c.key_points[1]->translation_x, 0.5f);
    EXPECT_TRUE(kvl_pivot::moveset.empty());
    // Removal takes the point out of the curve at once, but the object lives until the registry
    // has run a frame. After that the weak pointer is null.
    frame();
    EXPECT_FALSE(gone) << "deleted by the registry";

    run(kvl_splinecontrol::id_set_point);
    EXPECT_EQ(c.getCurveType(), curve_point);
}

TEST_F(CurveUi, ResetRestoresKeyPointsAndRepetitionAsCatmull)
{
    kvl_splinecontrol c;
    c.setRepetitionType(repetition_bounce);
    // The restore point is taken with the bounce repetition and the default key points. Everything
    // changed after this line has to be undone by the reset.
    c.set_restore_point();
    c.setRepetitionType(repetition_keep);
    c.setCurveType(curve_linear);
    c.KeyFrame(0.5f, 0.9f);
    c.zoompan.zoom_x = 2;
    wxCommandEvent ev(wxEVT_MENU, kvl_splinecontrol::id_reset_curve);
    c.ProcessEvent(ev);
    ASSERT_EQ(c.key_points.size(), 5u);
    EXPECT_FLOAT_EQ(c.key_points[2]->translation_y, 0.5f);
    EXPECT_EQ(c.getRepetitionType(), repetition_bounce);
    EXPECT_EQ(c.getCurveType(), curve_catmull);
    EXPECT_DOUBLE_EQ(c.zoompan.zoom_x, 0.8);
}

TEST_F(CurveUi, ValueDialogMovesTheSelectionToTypedValues)
{
    probe& owner = add(kvl_wt::panel, BBOX(390, 290, 399, 299));
    kvl_splinecontrol c;
    c.set_callback(kvl_wptr<kvl_widget>(&owner), 4);
    c.setLimitX(wxRealPoint(0, 1000));
    c.setLimitY(wxRealPoint(0, 1));

    struct row {
        wxString tx, ty;
        wxRealPoint limit_x;
        int result;
        double x1, y1, x3, y3; // the two selected key points afterwards
    };
    // The dialog shows the centre of the selection, here (0.5, 0.5), and typing moves all selected
    // points by the difference. 250 of 1000 is 0.25, a shift of -0.25, so the points at 0.25 and
    // 0.75 go to 0 and 0.5. Text that is not a finite number leaves its axis alone.
    const row rows[] = {
        {"250", "0.75", {0, 1000}, wxID_OK, 0, 0.5, 0.5, 1},
        {"250", "abc", {0, 1000}, wxID_OK, 0, 0.25, 0.5, 0.75},  // y stays
        {"nan", "0.75", {0, 1000}, wxID_OK, 0.25, 0.5, 0.75, 1}, // x stays
        {"250", "0.75", {0, 1000}, wxID_CANCEL, 0.25, 0.25, 0.75, 0.75},
        {"250", "0.75", {500, 500}, wxID_OK, 0.25, 0.5, 0.75, 1}, // no x span: x stays
    };
    for (const row& r : rows) {
        // Each row needs the points back in place, since the row before has moved them.
        c.init_curve(foreach_vector<wxRealPoint>(
                         std::vector<wxRealPoint>{{0, 0}, {0.25, 0.25}, {0.5, 0.5}, {0.75, 0.75}, {1, 1}}),
                     repetition_keep);
        c.setLimitX(r.limit_x);
        c.key_points[1]->insert_in_moveset(1);
        c.key_points[3]->insert_in_moveset(1);
        wxString shown_x, shown_y, label_x, label_y;
        // Plays the user: keeps what the dialog was opened with, then types the row's texts. It
        // captures this row's locals by reference, so it must be replaced before another dialog is
        // run, as the next row does.
        kvl_splinecontrol::dialog_runner() = [&](t_realvalue_pair& d) {
            shown_x = d.text_x;
            shown_y = d.text_y;
            label_x = d.label_x;
            label_y = d.label_y;
            d.text_x = r.tx;
            d.text_y = r.ty;
            return r.result == wxID_OK;
        };
        owner.calls.clear();
        wxCommandEvent ev(wxEVT_MENU, kvl_splinecontrol::id_set_pivot_values);
        c.ProcessEvent(ev);
        kvl_pivot::reset_moveset();

        // With equal x limits the shown x text differs, so that row checks y alone.
        if (r.limit_x.x == 0) {
            EXPECT_EQ(shown_x, "500.000000");
            EXPECT_EQ(label_x, "X [0..1000]:");
        }
        EXPECT_EQ(shown_y, "0.500000");
        EXPECT_EQ(label_y, "Y [0..1]:");
        const wxRealPoint p1 = c.key_points[1]->get_translation_xy();
        const wxRealPoint p3 = c.key_points[3]->get_translation_xy();
        EXPECT_NEAR(p1.x, r.x1, 1e-6) << r.tx << " " << r.ty;
        EXPECT_NEAR(p1.y, r.y1, 1e-6) << r.tx << " " << r.ty;
        EXPECT_NEAR(p3.x, r.x3, 1e-6) << r.tx << " " << r.ty;
        EXPECT_NEAR(p3.y, r.y3, 1e-6) << r.tx << " " << r.ty;
        EXPECT_EQ(owner.kinds(), (std::vector<int>{kvl_cb::curve_changed})) << "also after Cancel";
    }
}

TEST_F(CurveUi, WithoutAValueDialogTheEntryMovesNothing)
{
    probe& owner = add(kvl_wt::panel, BBOX(390, 290, 399, 299));
    kvl_splinecontrol c;
    c.set_callback(kvl_wptr<kvl_widget>(&owner), 4);
    c.init_curve(foreach_vector<wxRealPoint>(
                     std::vector<wxRealPoint>{{0, 0}, {0.25, 0.25}, {0.5, 0.5}, {0.75, 0.75}, {1, 1}}),
                 repetition_keep);
    c.key_points[1]->insert_in_moveset(1);
    c.key_points[3]->insert_in_moveset(1);
    // An empty runner must be taken as a cancelled dialog and not be called.
    kvl_splinecontrol::dialog_runner() = nullptr;
    owner.calls.clear();
    wxCommandEvent ev(wxEVT_MENU, kvl_splinecontrol::id_set_pivot_values);
    c.ProcessEvent(ev);
    kvl_pivot::reset_moveset();
    EXPECT_EQ(c.key_points[1]->get_translation_xy(), wxRealPoint(0.25, 0.25));
    EXPECT_EQ(c.key_points[3]->get_translation_xy(), wxRealPoint(0.75, 0.75));
    EXPECT_EQ(owner.kinds(), (std::vector<int>{kvl_cb::curve_changed})) << "as after Cancel";
}

TEST_F(CurveUi, LabelTextsAndSelectedLabelPlace)
{
    kvl_splinecontrol c;
    c.setLimitY(wxRealPoint(-10, 10));
    // x limits are milliseconds: 61000 shows as one minute and one second, and 0.75 of it is
    // 45750.
    c.setLimitX(wxRealPoint(0, 61000));
    c.key_points[3]->insert_in_moveset(1);
    c.update_position();
    ASSERT_EQ(c.single_selection, 1);
    EXPECT_DOUBLE_EQ(c.selected_y, 5.0);
    EXPECT_DOUBLE_EQ(c.selected_x, 45750.0);
    EXPECT_DOUBLE_EQ(c.selected_label_fraction(), 0.75);
    c.calculate_labels();
    // Texts 0 to 2 are the low limit, selected value and high limit of y, and 3 to 5 the same for
    // x.
    EXPECT_EQ(c.label_texts[0], "-10.0");
    EXPECT_EQ(c.label_texts[1], " 5.00");
    EXPECT_EQ(c.label_texts[2], " 10.0");
    EXPECT_EQ(c.label_texts[3], "00:00:00:00");
    EXPECT_EQ(c.label_texts[4], "00:00:45:22");
    EXPECT_EQ(c.label_texts[5], "00:01:01:00");

    // Limits on one side of 0 place the label by the value's share of the span.
    c.setLimitY(wxRealPoint(10, 20));
    // 0.75 between 10 and 20 is the value 17.5, and (17.5 - 10) / 10 gives 0.75 again.
    c.update_position();
    EXPECT_DOUBLE_EQ(c.selected_label_fraction(), 0.75);
    c.key_points[3]->insert_in_moveset(0);
    c.key_points[0]->insert_in_moveset(1);
    c.update_position();
    // The first point is on the lower limit, a share of 0, but the label's place is held at 0.1.
    EXPECT_DOUBLE_EQ(c.selected_label_fraction(), 0.1);
    c.setLimitY(wxRealPoint(3, 3));
    EXPECT_DOUBLE_EQ(c.selected_label_fraction(), 0.5) << "no span: the middle, not a NaN";

    // Two selected: no single selection.
    c.key_points[1]->insert_in_moveset(1);
    c.update_position();
    EXPECT_EQ(c.single_selection, 0);

    struct row {
        float v;
        const char* text;
    };
    // The size before rounding decides the decimals: below 10 two, below 100 one, from 100 on
    // none. 9.999 therefore keeps two and comes out as 10.00, one character longer. A space takes
    // the place of a missing minus.
    const row rows[] = {{0, " 0.00"},   {9.999f, " 10.00"}, {12.34f, " 12.3"},
                        {-150, "-150"}, {2500, " 2500"},    {-0.5f, "-0.50"}};
    for (const row& r : rows)
        EXPECT_EQ(kvl_splinecontrol::float2string(r.v), r.text) << r.v;
    // 3723000 ms is 3600 + 120 + 3 seconds. This form has no fourth field, unlike the axis labels.
    EXPECT_EQ(kvl_splinecontrol::time2string(3723000), "01:02:03");
    EXPECT_EQ(kvl_splinecontrol::time2string(-61000), "-00:01:01");
}

TEST_F(CurveUi, EveryPartDrawnLeavesTheCallersStateAsItWas)
{
    kvl_splinecontrol c;
    holder& h = show(c);
    c.setAxesVisibility(1, 1);
    c.setShowZoompan(1);
    c.setShowCurveType(1);
    c.key_points[2]->insert_in_moveset(1);
    c.callback(KVL_CALLBACK{49, 0, 0, kvl_cb::pivot_moved}); // as the key point reports a move
    h.extra = {c.get_draw_vertices()};
    // Both forms of the curve type chooser are drawn, because each has its own drawing to clean up
    // after.
    for (unsigned char buttons : {0, 1}) {
        c.setCurveTypeAsButtons(buttons);
        frame();
        double m[16];
        kvl_glGetDoublev(GL_MODELVIEW_MATRIX, m);
        // Every fifth element is on the diagonal, so this expects the identity matrix: the
        // holder's translation and each shift inside the editor have been taken back.
        for (int i = 0; i < 16; ++i)
            EXPECT_DOUBLE_EQ(m[i], (i % 5 == 0) ? 1.0 : 0.0)
                << "element " << i << ", buttons " << int(buttons);
        EXPECT_FALSE(is_scissor_enabled());
    }
    EXPECT_EQ(c.labels_dirty, 0) << "labels built while drawing";
    EXPECT_EQ(c.label_texts[1], " 0.50");
}

TEST_F(CurveUi, ChooserButtonsSetTheCurveType)
{
    probe& owner = add(kvl_wt::panel, BBOX(390, 290, 399, 299));
    kvl_splinecontrol c;
    c.set_callback(kvl_wptr<kvl_widget>(&owner), 4);
    show(c);
    c.setShowCurveType(1);
    c.setCurveTypeAsButtons(1);
    // The box is 8.5 units high, so the row's top edge is at 8.4.
    const float top = c.box.y2 - 0.1f;
    c.setCurveTypePos(0.1f, top);
    frame();

    // The second of the three one-unit buttons, from 1.1 to 2.1 units across.
    const int x = int(X0 + 1.6 * unit_px);
    const int y = int(Y0 + (top - 0.5) * unit_px);
    click(x, y);
    EXPECT_EQ(c.getCurveType(), curve_linear);
    // The release is passed on after the type has been set, so it is the last call the owner sees.
    EXPECT_EQ(owner.kinds().back(), kvl_zs::release);
}
