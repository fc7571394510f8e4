// The element panel: a control is shown only while every selected element
// agrees on its value, edits reach every selected element, a change of the
// pivots per side rebuilds the grids from their shapes, and a finished
// number change stores one undo checkpoint per element.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <functional>
#include <vector>

#include "keystone_fixture.h"
#include "mapping/kvl_keystone2elementcontrol.h"
#include "mapping/kvl_keystone2grabber.h"
#include "mapping/kvl_keystone2grabber_artnet.h"
#include "mapping/kvl_keystone2grabber_dmx.h"
#include "support/kvl_test_log.h"

namespace {

using kvl_keystone_test::keystone_fixture;
using element_selection = kvl_selectablepivot<kvl_keystone2element>;

// The tests work on two elements that share grade 10 but differ in pivots a side, 4 for a and 6
// for b. select fills the selection and tells the panel; a test then sets a field or sends a
// callback and reads the result from the elements. The selection and the choice lists are static
// and outlast a test, so SetUp has to bring them to a known state.
class ElementPanel : public keystone_fixture {
protected:
    void SetUp() override
    {
        keystone_fixture::SetUp();
        // When the base set-up skips or fails, gtest does not run the test body, so a and b may
        // stay null.
        if (IsSkipped() || HasFatalFailure())
            return;
        element_selection::clear(1);
        // The lists are the process's; entries for tracks and helper pictures
        // the test can choose.
        auto& tracks = kvl_keystone2elementcontrol::video_tracks;
        // The tests choose track 2, so the list needs at least three entries. Entries left by an
        // earlier test count, so a later SetUp adds none.
        while (tracks.GetCount() < 3)
            tracks.Add(wxString::Format("Track %zu", tracks.GetCount()));
        auto& types = kvl_keystone2elementcontrol::tex_types;
        if (types.Index("Grid") == wxNOT_FOUND)
            types.Add("Grid");
        a = add_element(0, BBOX(-0.25f, -0.25f, 0.25f, 0.25f), 4, 10, {0.3, 0.5});
        b = add_element(0, BBOX(-0.25f, -0.25f, 0.25f, 0.25f), 6, 10, {0.7, 0.5});
    }
    void TearDown() override
    {
        // The selection is emptied before the fixture is torn down, so it does not carry this
        // test's elements into the next one.
        if (gl)
            element_selection::clear(1);
        keystone_fixture::TearDown();
    }
    kvl_keystone2elementcontrol& panel() { return ks->element_control; }
    void select(std::vector<kvl_keystone2element*> list)
    {
        element_selection::clear(1);
        for (auto* e : list)
            e->ensure_be_selected(0);
        // This comes last, so the panel sees the finished selection and not a part of it.
        panel().on_change_active_set();
    }
    // Tests compare this with a count taken beforehand, so it does not matter how many checkpoints
    // the set-up left.
    static size_t checkpoints(kvl_keystone2element* e)
    {
        return e->kvl_undoable<std::shared_ptr<void>>::history.size();
    }

    kvl_keystone2element* a = nullptr;
    kvl_keystone2element* b = nullptr;
};

TEST_F(ElementPanel, ShowsOnlyWhatEverySelectedElementShares)
{
    select({a, b});
    EXPECT_EQ(panel().panel_elements.size(), 2u);
    EXPECT_FALSE(panel().pivots_field.enabled) << "4 and 6 pivots";
    EXPECT_TRUE(panel().grade_field.enabled);
    EXPECT_EQ(panel().grade_field.getIntValue(), 10);
    EXPECT_TRUE(panel().scale_field.enabled);
    EXPECT_TRUE(panel().texture_combo.enabled);
    EXPECT_EQ(panel().texture_combo.getStringSelection(), "Video");

    select({});
    // With nothing selected no values disagree, yet the controls must be off because there is
    // nothing to edit.
    for (kvl_widget* w :
         std::vector<kvl_widget*>{&panel().grade_field, &panel().pivots_field, &panel().rotation_field,
                                  &panel().scale_field, &panel().texture_combo, &panel().track_combo})
        EXPECT_FALSE(w->enabled);
}

TEST_F(ElementPanel, NewPivotsRebuildEveryGridFromItsShapeAndWriteNothingElse)
{
    // b starts with 6 pivots a side; at 4 it agrees with a, without which the pivots field would
    // stay disabled. initPivots brings its grid in line with the new number.
    b->inumpivots = 4;
    b->initPivots(0);
    select({a, b});
    ASSERT_TRUE(panel().pivots_field.enabled);
    // (3, 3) is the last corner of a 4 by 4 grid and (4, 4) the same corner of a 5 by 5 one, so
    // comparing the two shows that the shape stayed in place.
    const wxRealPoint corner_a = a->pivot_at(3, 3)->get_absolute_position();
    // A grade waiting in its field is not written in the same pass.
    panel().grade_field.int_value = 40;
    // setIntValue acts as a finished edit, while the line above writes the grade field's number
    // without reporting it. If an edit wrote out all the fields, the grades would turn from 10 to
    // 40 here.
    panel().pivots_field.setIntValue(5);
    for (auto* e : {a, b}) {
        EXPECT_EQ(e->inumpivots, 5);
        EXPECT_EQ(e->pivots.size(), 25u);
        EXPECT_EQ(e->iprecision, 10);
    }
    const wxRealPoint now = a->pivot_at(4, 4)->get_absolute_position();
    EXPECT_NEAR(now.x, corner_a.x, 1e-5);
    EXPECT_NEAR(now.y, corner_a.y, 1e-5);
}

TEST_F(ElementPanel, ChoicesReachEverySelectedElement)
{
    select({a, b});
    panel().track_combo.setSelection(2);
    // The test sends the chosen callback itself, with the control's id as the first number. The
    // position in the list is the track number stored, so position 2 gives track 2.
    panel().callback(KVL_CALLBACK{float(kvl_keystone2elementcontrol::track_id), 0, 0, float(kvl_cb::chosen)});
    EXPECT_EQ(a->video_track_number, 2);
    EXPECT_EQ(b->video_track_number, 2);

    panel().texture_combo.setSelection(wxString("Grid"));
    panel().callback(
        KVL_CALLBACK{float(kvl_keystone2elementcontrol::texture_id), 0, 0, float(kvl_cb::chosen)});
    EXPECT_EQ(a->helper_texture, "Grid");
    EXPECT_EQ(b->helper_texture, "Grid");
}

TEST_F(ElementPanel, AnEditOfOneFieldLeavesEveryOtherFieldAsItWas)
{
    using panel_t = kvl_keystone2elementcontrol;
    // The rows below list these in the order precision, scale, track, rotation, texture.
    struct fields {
        int precision, scale, track;
        float rotation;
        wxString texture;
    };
    struct row {
        const char* edit;
        std::function<void(panel_t&)> apply;
        fields want;
    };
    // The rotation has a fraction on purpose: the field holds whole numbers and shows 1234 for
    // 1234.5. Entering 1234 again must not cut the element's value down to it.
    const fields start{10, 200, 1, 1234.5f, "Video"};
    const auto chosen = [](panel_t& p, int id) {
        p.callback(KVL_CALLBACK{float(id), 0, 0, float(kvl_cb::chosen)});
    };
    const std::vector<row> rows = {
        {"grade", [](panel_t& p) { p.grade_field.setIntValue(20); }, {20, 200, 1, 1234.5f, "Video"}},
        {"scale", [](panel_t& p) { p.scale_field.setIntValue(180); }, {10, 180, 1, 1234.5f, "Video"}},
        {"rotation", [](panel_t& p) { p.rotation_field.setIntValue(1300); }, {10, 200, 1, 1300, "Video"}},
        {"rotation set to what it shows",
         [](panel_t& p) { p.rotation_field.setIntValue(1234); },
         {10, 200, 1, 1234.5f, "Video"}},
        {"track",
         [&](panel_t& p) {
             p.track_combo.setSelection(2);
             chosen(p, panel_t::track_id);
         },
         {10, 200, 2, 1234.5f, "Video"}},
        {"helper picture",
         [&](panel_t& p) {
             p.texture_combo.setSelection(wxString("Grid"));
             chosen(p, panel_t::texture_id);
         },
         {10, 200, 1, 1234.5f, "Grid"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.edit);
        // All rows share a, so each first puts every field back. scale_pivots and rotate_pivots
        // bring the grid in line with the numbers, so the edit starts with no turn or scaling
        // pending.
        a->iprecision = start.precision;
        a->iscale = start.scale;
        a->scale_pivots();
        a->frotation = start.rotation;
        a->rotate_pivots();
        a->video_track_number = start.track;
        a->helper_texture = start.texture;
        select({a});
        EXPECT_EQ(panel().scale_field.getIntValue(), 200) << "the panel holds the menu's range";
        const wxRealPoint corner = a->pivot_at(3, 3)->get_absolute_position();

        r.apply(panel());
        EXPECT_EQ(a->iprecision, r.want.precision);
        EXPECT_EQ(a->iscale, r.want.scale);
        EXPECT_FLOAT_EQ(a->frotation, r.want.rotation);
        EXPECT_EQ(a->video_track_number, r.want.track);
        EXPECT_EQ(a->helper_texture, r.want.texture);
        // The corner may move only in the scale row and in the row that really turns the grid. The
        // row that enters 1234 again wants 1234.5, so it is held to the old shape too.
        if (r.want.scale == start.scale && r.want.rotation == start.rotation) {
            const wxRealPoint now = a->pivot_at(3, 3)->get_absolute_position();
            EXPECT_NEAR(now.x, corner.x, 1e-6) << "the grid keeps its shape";
            EXPECT_NEAR(now.y, corner.y, 1e-6);
        }
    }
}

TEST_F(ElementPanel, AFinishedRotationStoresOneCheckpointPerElementADragNone)
{
    select({a, b});
    const size_t before_a = checkpoints(a), before_b = checkpoints(b);
    // Writing int_value and sending number_dragging plays one step of a drag: the elements follow
    // at once, but no checkpoint is stored. setIntValue then ends the edit, so undo gets one step
    // per element instead of one for each movement.
    panel().rotation_field.int_value = 1500;
    panel().callback(
        KVL_CALLBACK{float(kvl_keystone2elementcontrol::rotation_id), 0, 0, float(kvl_cb::number_dragging)});
    EXPECT_FLOAT_EQ(a->frotation, 1500);
    EXPECT_EQ(checkpoints(a), before_a);
    panel().rotation_field.setIntValue(2000);
    EXPECT_FLOAT_EQ(b->frotation, 2000);
    EXPECT_EQ(checkpoints(a), before_a + 1);
    EXPECT_EQ(checkpoints(b), before_b + 1);
}

TEST_F(ElementPanel, OrderAndDuplicateGoThroughTheEditorsCalls)
{
    std::vector<int> modes;
    int duplicates = 0;
    kvl_keystone2elementcontrol::raise_element_hook = [&](int m) { modes.push_back(m); };
    kvl_keystone2elementcontrol::duplicate_element_hook = [&] { ++duplicates; };
    // The loop relies on the four order ids being consecutive, from raise top to lower bottom;
    // they reach the hook as modes 0 to 3.
    for (int id = kvl_keystone2elementcontrol::raise_top_id;
         id <= kvl_keystone2elementcontrol::lower_bottom_id; ++id)
        panel().callback(KVL_CALLBACK{float(id), 0, 0, float(kvl_zs::release)});
    panel().callback(
        KVL_CALLBACK{float(kvl_keystone2elementcontrol::duplicate_id), 0, 0, float(kvl_zs::release)});
    // The hooks are static and their lambdas refer to locals of this test, so they are cleared
    // before those locals go away.
    kvl_keystone2elementcontrol::raise_element_hook = nullptr;
    kvl_keystone2elementcontrol::duplicate_element_hook = nullptr;
    EXPECT_EQ(modes, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(duplicates, 1);
    // The order buttons share the base width, the Duplicate button takes all of it.
    const float base = float(kvl_keystone2::keystone_ui_control_base_size().x);
    EXPECT_FLOAT_EQ(panel().raise_button.box.x2 - panel().raise_button.box.x1, base / 4);
    EXPECT_FLOAT_EQ(panel().duplicate_button.box.x2 - panel().duplicate_button.box.x1, base);
}

TEST_F(ElementPanel, TheSingleElementAndWhyThereIsNone)
{
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    select({});
    EXPECT_FALSE(panel().get_single_selected_element(true));
    select({a, b});
    EXPECT_FALSE(panel().get_single_selected_element(true));
    EXPECT_FALSE(panel().get_single_selected_element(false));
    // Three calls found no single element but only two left a message: the call with false stays
    // silent.
    EXPECT_EQ(log.errors(),
              (std::vector<wxString>{"Error: Nothing selected", "Error: More than one element selected"}));
    select({b});
    EXPECT_EQ(panel().get_single_selected_element(true).get(), b);
}

// a can be duplicated and the grabber cannot, so the check over both must fail although one of
// them would allow it.
TEST_F(ElementPanel, AGrabberCannotBeDuplicatedSoTheSelectionCannotEither)
{
    auto* grabber = kvl_keystone2element::adopt<kvl_keystone2grabber_dmx>();
    ks->elements.push_back(kvl_wptr<kvl_keystone2element>(grabber));
    select({a, grabber});
    const auto can = [](kvl_keystone2element& e) { return e.can_duplicate(); };
    EXPECT_FALSE(check_consistence(panel().panel_elements, can));
    select({a, b});
    EXPECT_TRUE(check_consistence(panel().panel_elements, can));
    select({});
    EXPECT_TRUE(check_consistence(panel().panel_elements, can)) << "true for none";
}

TEST_F(ElementPanel, DrawsTheContentCombosTheChoiceNeedsAndDuplicateOnlyWhereItWorks)
{
    auto* grabber = kvl_keystone2element::adopt<kvl_keystone2grabber_dmx>();
    ks->elements.push_back(kvl_wptr<kvl_keystone2element>(grabber));
    struct row {
        const char* what;
        std::vector<kvl_keystone2element*> selected;
        wxString texture;
        int track;
        bool texture_combo, track_combo, layer_combo, size_combo, duplicate;
    };
    // Track 0 stands for all tracks and offers no layer; a particular track adds the layer combo.
    // A helper picture swaps the track combo for the size combo. With nothing selected Duplicate
    // is still drawn, in line with the check that is true for none.
    const std::vector<row> rows = {
        {"video of all tracks", {a}, "Video", 0, true, true, false, false, true},
        {"video of track 2", {a, b}, "Video", 2, true, true, true, false, true},
        {"a helper picture", {a}, "Grid", 0, true, false, false, true, true},
        // A grabber shows no content, so the selection offers none.
        {"with a grabber", {a, grabber}, "Video", 0, false, false, false, false, false},
        {"nothing selected", {}, "Video", 0, false, false, false, false, true},
    };
    kvl_keystone2elementcontrol& p = panel();
    const std::vector<kvl_widget*> watched = {&p.texture_combo, &p.track_combo, &p.layer_combo,
                                              &p.texture_size_combo, &p.duplicate_button};
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // All three elements get the same values, so in the grabber's row the combos are missing
        // because of the grabber and not because the values disagree.
        for (auto* e : {a, b, static_cast<kvl_keystone2element*>(grabber)}) {
            e->helper_texture = r.texture;
            e->video_track_number = r.track;
        }
        select(r.selected);
        // Clearing the extents first means that a width found after render was set by this drawing
        // and not by an earlier row.
        for (kvl_widget* w : watched)
            w->extents = BBOX();
        draw_into(64, 48, BBOX(0, -10, 30, 1), [&] { p.render(); });
        const auto drawn = [](kvl_widget& w) { return w.extents.x2 - w.extents.x1 > 0; };
        EXPECT_EQ(drawn(p.texture_combo), r.texture_combo);
        EXPECT_EQ(drawn(p.track_combo), r.track_combo);
        EXPECT_EQ(drawn(p.layer_combo), r.layer_combo);
        EXPECT_EQ(drawn(p.texture_size_combo), r.size_combo);
        EXPECT_EQ(drawn(p.duplicate_button), r.duplicate);
    }
}

TEST_F(ElementPanel, DrawsWithoutAGlError)
{
    // OpenGL holds errors until they are read, and one call may return just one of several.
    // Draining them first keeps an earlier error from being blamed on the panel.
    while (glGetError() != GL_NO_ERROR) {
    }
    // None, one, and two elements that disagree on their pivots take the panel through its
    // disabled, enabled and mixed states.
    for (const auto& sel : std::vector<std::vector<kvl_keystone2element*>>{{}, {a}, {a, b}}) {
        select(sel);
        panel().render();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

} // namespace
