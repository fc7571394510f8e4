// The pivot panel: it shows only values every selected pivot shares, in
// output pixels, and writes edits back to the pivots without their own
// notices, marking meshes and storing one undo checkpoint per pivot.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <functional>
#include <vector>

#include "keystone_fixture.h"
#include "mapping/kvl_keystone2pivotcontrol.h"
#include "mapping/kvl_no_notification_scope.h"

namespace {

using kvl_keystone_test::keystone_fixture;
using selection = kvl_selectablepivot<kvl_keystone2pivot>;

// Drives the pivot panel against one element: a test selects pivots, works the panel's controls in
// code and reads the pivots back. The selection is reached through static calls and so outlives a
// single test, which is why it is emptied both before and after each one.
class PivotPanel : public keystone_fixture {
protected:
    void SetUp() override
    {
        keystone_fixture::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be asked for here before anything else is created.
        if (IsSkipped() || HasFatalFailure())
            return;
        selection::clear(1);
        element = add_element(0);
        panel = std::make_unique<kvl_keystone2pivotcontrol>();
    }
    void TearDown() override
    {
        // googletest runs TearDown even when SetUp skipped or failed, hence the guard. The
        // selection is emptied and the panel destroyed before the base fixture takes down what
        // they refer to.
        if (gl) {
            selection::clear(1);
            panel.reset();
        }
        keystone_fixture::TearDown();
    }

    // Selects the element's first pivots at the given absolute positions and
    // texture coordinates, and tells the panel.
    std::vector<kvl_keystone2pivot*> select(const std::vector<wxRealPoint>& at,
                                            const std::vector<wxRealPoint>& uv)
    {
        // Both lists are indexed together without a check: uv needs at least as many entries as
        // at, and at no more than the element has pivots.
        std::vector<kvl_keystone2pivot*> out;
        for (size_t i = 0; i < at.size(); ++i) {
            kvl_keystone2pivot* p = element->pivots[i].get();
            p->set_absolute_position(at[i]);
            p->set_uv(uv[i]);
            p->ensure_be_selected(0);
            out.push_back(p);
        }
        // The panel takes in the pivots' values on this call. A test that changes a pivot
        // afterwards, such as its colour, calls it again before looking at the panel.
        panel->on_change_active_set();
        return out;
    }

    kvl_keystone2element* element = nullptr;
    std::unique_ptr<kvl_keystone2pivotcontrol> panel;
};

TEST_F(PivotPanel, ShowsInPixelsOnlyWhatEverySelectedPivotShares)
{
    // The size fixes the pixel numbers below: y 0.5 of 1080 is 540, and u 0.1 of 1920 is 192.
    set_result_size(1920, 1080);
    const auto sel = select({{0.25, 0.5}, {0.75, 0.5}}, {{0.1, 0.3}, {0.1, 0.4}});

    // The list for x stays empty because 0.25 and 0.75 differ, while y is 0.5 in both pivots and
    // its list holds the two of them.
    EXPECT_TRUE(panel->x_pivots.empty());
    EXPECT_FALSE(panel->pixel_x.enabled) << "different x";
    ASSERT_EQ(panel->y_pivots.size(), 2u);
    EXPECT_TRUE(panel->pixel_y.enabled);
    EXPECT_EQ(panel->pixel_y.getIntValue(), 540);
    EXPECT_EQ(panel->u_pivots.size(), 2u);
    EXPECT_TRUE(panel->v_pivots.empty());
    EXPECT_EQ(panel->u_button.getText(), "U");
    EXPECT_EQ(panel->v_button.getText(), "--");
    EXPECT_EQ(panel->pixel_u.getIntValue(), 192);
    // Only u is shared here, so the text entry goes to U.
    EXPECT_EQ(panel->active_input, kvl_keystone2pivotcontrol::active_u);
    EXPECT_EQ(panel->color_pivots.size(), 2u);

    // One pivot: every value is shared; x 0.25 of 1920 is 480 within -384..2304.
    selection::clear(1);
    sel[0]->ensure_be_selected(1);
    panel->on_change_active_set();
    EXPECT_EQ(panel->pixel_x.getIntValue(), 480);
    EXPECT_EQ(panel->pixel_x.int_min, -384);
    EXPECT_EQ(panel->pixel_x.int_max, 2304);
    // Position fields reach a fifth of the output past each side: -0.2 * 1080 is -216 and 1.2 *
    // 1080 is 1296. The texture coordinate fields end at the output size itself.
    EXPECT_EQ(panel->pixel_y.int_min, -216);
    EXPECT_EQ(panel->pixel_y.int_max, 1296);
    EXPECT_EQ(panel->pixel_u.int_max, 1920);
    EXPECT_EQ(panel->pixel_v.int_max, 1080);
    // Both U and V shared: the entry ends bound to V.
    EXPECT_EQ(panel->active_input, kvl_keystone2pivotcontrol::active_v);
    EXPECT_TRUE(panel->text_entry.has_assigned_widget(kvl_wptr<kvl_widget>(&panel->v_button)));
}

TEST_F(PivotPanel, AnEditWritesOnlyItsOwnControlAndKeepsEverythingElse)
{
    // Two pivots sharing a position outside the output (x 1.5, shown at the
    // field's maximum), a texture coordinate, and colours of their own.
    const glcolor red(1, 0, 0, 1), green(0, 1, 0, 1), blue(0, 0, 1, 1);
    // One edit and the position and texture coordinate both pivots must have afterwards. Where
    // coloured is false each pivot must also keep its own colour.
    struct row {
        const char* edit;
        std::function<void(kvl_keystone2pivotcontrol&)> apply;
        double x, y, u, v;
        bool coloured;
    };
    // x 1.5 lies beyond the 1.2 the field can show, so an edit that wrote the displayed x back as
    // well would pull the pivots to 1.2 and fail the row.
    const double x0 = 1.5, y0 = 0.25, u0 = 0.5, v0 = 0.625;
    const std::vector<row> rows = {
        {"Pixel X", [](auto& p) { p.pixel_x.setIntValue(10); }, 10.0 / w, y0, u0, v0, false},
        {"Pixel Y", [](auto& p) { p.pixel_y.setIntValue(18); }, x0, 18.0 / h, u0, v0, false},
        {"Pixel U", [](auto& p) { p.pixel_u.setIntValue(16); }, x0, y0, 16.0 / w, v0, false},
        {"Pixel V", [](auto& p) { p.pixel_v.setIntValue(24); }, x0, y0, u0, 24.0 / h, false},
        {"text entry on U",
         [](auto& p) {
             // With u and v both shared the entry ends up bound to V, so it is switched to U
             // before the text is typed.
             p.switch_textinput_assignment(kvl_keystone2pivotcontrol::active_u);
             p.text_entry.text = "0.3";
             p.text_entry.on_change();
         },
         x0, y0, 0.3, v0, false},
        {"colour",
         [&](auto& p) {
             p.color_picker.setColor(blue);
             p.color_picker.on_change(colorpicker_cb_changed);
         },
         x0, y0, u0, v0, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.edit);
        selection::clear(1);
        // Each row starts from the same state again, since the row before has moved or recoloured
        // the pivots.
        const auto sel = select({{x0, y0}, {x0, y0}}, {{u0, v0}, {u0, v0}});
        sel[0]->set_color(red);
        sel[1]->set_color(green);
        panel->on_change_active_set();
        // For a width of 1920 the field would stop at 2304, where the real position is 2880.
        ASSERT_EQ(panel->pixel_x.getIntValue(), int(1.2 * w)) << "shown at the field's maximum";
        // Checkpoints are counted as growth over this size, so whatever the set-up stored does not
        // matter.
        std::vector<size_t> before;
        for (auto* p : sel)
            before.push_back(p->kvl_undoable<std::shared_ptr<void>>::history.size());

        r.apply(*panel);
        for (size_t i = 0; i < sel.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(sel[i]->get_absolute_position_x(), r.x, 1e-6);
            EXPECT_NEAR(sel[i]->get_absolute_position_y(), r.y, 1e-6);
            EXPECT_NEAR(sel[i]->get_uv_u(), r.u, 1e-6);
            EXPECT_NEAR(sel[i]->get_uv_v(), r.v, 1e-6);
            const glcolor own = i == 0 ? red : green;
            const glcolor want = r.coloured ? blue : own;
            // The colour tolerance admits rounding to the nearest 1/255, which is off by at most
            // about 0.00196.
            EXPECT_NEAR(sel[i]->get_color().r, want.r, 2e-3);
            EXPECT_NEAR(sel[i]->get_color().g, want.g, 2e-3);
            EXPECT_NEAR(sel[i]->get_color().b, want.b, 2e-3);
            EXPECT_EQ(sel[i]->kvl_undoable<std::shared_ptr<void>>::history.size(), before[i] + 1)
                << "one checkpoint per touched pivot";
        }
    }
}

// A field announces one typed value more than once (the click's release,
// the number dialog's read-back): one edit is one undo step, so the first
// undo takes it back.
TEST_F(PivotPanel, AValueAnnouncedAgainTakesNoSecondUndoStep)
{
    struct row {
        const char* edit;
        std::function<void(kvl_keystone2pivotcontrol&)> apply;
    };
    const std::vector<row> rows = {
        {"Pixel X", [](auto& p) { p.pixel_x.setIntValue(40); }},
        {"Pixel V", [](auto& p) { p.pixel_v.setIntValue(24); }},
        {"colour",
         [](auto& p) {
             p.color_picker.setColor(glcolor(0, 0, 1, 1));
             p.color_picker.on_change(colorpicker_cb_changed);
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.edit);
        selection::clear(1);
        // The starting values differ from what each row sets, so the first apply is a real change
        // and the two repeats are not.
        const auto sel = select({{0.2, 0.3}}, {{0.25, 0.75}});
        sel[0]->set_color(glcolor(1, 0, 0, 1));
        panel->on_change_active_set();
        const size_t before = sel[0]->kvl_undoable<std::shared_ptr<void>>::history.size();
        r.apply(*panel);
        r.apply(*panel);
        r.apply(*panel);
        EXPECT_EQ(sel[0]->kvl_undoable<std::shared_ptr<void>>::history.size(), before + 1);
    }
}

TEST_F(PivotPanel, TextEntryAndPixelFieldsSetTheTextureCoordinates)
{
    const auto sel = select({{0.2, 0.2}, {0.8, 0.2}}, {{0.5, 0.6}, {0.5, 0.6}});
    panel->switch_textinput_assignment(kvl_keystone2pivotcontrol::active_u);
    panel->text_entry.text = "0.3";
    panel->text_entry.on_change();
    for (auto* p : sel) {
        EXPECT_NEAR(p->get_uv_u(), 0.3, 1e-6);
        EXPECT_NEAR(p->get_uv_v(), 0.6, 1e-6) << "v unchanged";
    }
    // The field shows whole pixels while the pivot keeps the exact 0.3: at a width of 64 that is
    // 19.2, shown as 19, and reading 19 back would give about 0.297.
    EXPECT_EQ(panel->pixel_u.getIntValue(), wxRound(float(w) * 0.3f));

    // Editing Pixel V makes V the entry's target.
    panel->switch_textinput_assignment(kvl_keystone2pivotcontrol::active_u);
    panel->pixel_v.setIntValue(12);
    for (auto* p : sel)
        EXPECT_NEAR(p->get_uv_v(), 12.0 / h, 1e-6);
    EXPECT_EQ(panel->active_input, kvl_keystone2pivotcontrol::active_v);
}

TEST_F(PivotPanel, AnOutOfRangeSharedCoordinateIsShownClampedAndKeptByOtherEdits)
{
    const auto sel = select({{0.2, 0.2}, {0.8, 0.2}}, {{1.2, 0.5}, {1.2, 0.5}});
    EXPECT_FLOAT_EQ(panel->u_button.getValue(), 1.0f);
    EXPECT_EQ(panel->pixel_u.getIntValue(), w) << "the field's maximum";
    // h / 4 is an integer division, so the expected v is that whole number over h and not simply
    // 0.25: a height of 30 gives 7 / 30.
    panel->pixel_v.setIntValue(h / 4);
    for (auto* p : sel) {
        EXPECT_NEAR(p->get_uv_u(), 1.2, 1e-6) << "a v edit leaves u where it was";
        EXPECT_NEAR(p->get_uv_v(), double(h / 4) / h, 1e-6);
    }
}

TEST_F(PivotPanel, AColourEditColoursEverySelectedPivotWithOneCheckpointEach)
{
    const auto sel = select({{0.2, 0.2}, {0.8, 0.5}, {0.4, 0.9}}, {{0, 0}, {1, 0}, {0, 1}});
    sel[0]->set_color(glcolor(1, 0, 0, 1));
    sel[1]->set_color(glcolor(0, 1, 0, 1));
    sel[2]->set_color(glcolor(0, 0, 1, 1));
    panel->on_change_active_set();
    // The last pivot is taken from the selection's own order, which need not be the order of sel.
    const glcolor last = selection::get_selected_vector().back()->get_color();
    const glcolor shown = panel->color_picker.getStoredColor();
    EXPECT_NEAR(shown.r, last.r, 1e-3) << "the last pivot's colour";
    EXPECT_NEAR(shown.g, last.g, 1e-3);
    EXPECT_NEAR(shown.b, last.b, 1e-3);

    std::vector<size_t> before;
    for (auto* p : sel)
        before.push_back(p->kvl_undoable<std::shared_ptr<void>>::history.size());
    // Cleared by hand after the set-up, so that a true flag at the end can only come from the
    // colour edit.
    element->mesh_dirty = false;

    panel->color_picker.setColor(glcolor(0.2f, 0.8f, 0.4f, 1));
    panel->color_picker.on_change(colorpicker_cb_changed);
    for (size_t i = 0; i < sel.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(sel[i]->get_color().g, 0.8f, 2e-3);
        EXPECT_NEAR(sel[i]->get_color().r, 0.2f, 2e-3);
        EXPECT_EQ(sel[i]->kvl_undoable<std::shared_ptr<void>>::history.size(), before[i] + 1);
    }
    EXPECT_TRUE(element->mesh_dirty) << "the panel marks the mesh itself";
}

TEST_F(PivotPanel, NothingSelectedOrAnUpdateRunningChangesNoPivot)
{
    // Nothing has been selected since SetUp, so this refresh sees an empty selection and must
    // disable the controls.
    panel->on_change_active_set();
    EXPECT_FALSE(panel->u_button.enabled);
    EXPECT_FALSE(panel->v_button.enabled);
    EXPECT_FALSE(panel->pixel_x.enabled);
    EXPECT_FALSE(panel->pixel_y.enabled);
    EXPECT_FALSE(panel->color_picker.enabled);
    // The element's first pivot serves as the witness that edits sent without a selection reach
    // nothing.
    const wxRealPoint before = element->pivots[0]->get_absolute_position();
    panel->pixel_x.setIntValue(3);
    panel->color_picker.on_change(colorpicker_cb_changed);
    EXPECT_EQ(element->pivots[0]->get_absolute_position(), before);

    const auto sel = select({{0.2, 0.2}}, {{0.5, 0.5}});
    {
        // The scope must be alive during the edit and ends at the closing brace, before the
        // position is checked.
        no_notification_scope other_update;
        panel->pixel_x.setIntValue(1);
    }
    EXPECT_NEAR(sel[0]->get_absolute_position_x(), 0.2, 1e-6) << "an edit during another update is ignored";
}

TEST_F(PivotPanel, DrawsEveryModeWithoutAGlError)
{
    select({{0.2, 0.2}, {0.8, 0.2}}, {{0.5, 0.5}, {0.5, 0.5}});
    // glGetError hands out one recorded error per call, so earlier ones are drained here and
    // cannot be blamed on render.
    while (glGetError() != GL_NO_ERROR) {
    }
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        panel->mode_combo.setSelection(mode);
        panel->render();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

} // namespace
