// The translation handle and its dialog: drags on each gizmo part move, scale
// or turn the placed thing along the handle's own axes; scales stay above 0
// on every path; the transform survives save and load (missing parts keep a
// new handle's values); the dialog evaluates typed expressions on either
// Enter, keeps values it cannot read, steps digits with the arrows, hides
// on its close box and takes itself in and out of the keystone tab's map.
#include <gtest/gtest.h>

#include <tinyxml.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include <chrono>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "dialog_fixture.h"
#include "mapping/kvl_dialog_3Dtransformation.h"
#include "mapping/kvl_keystone_tab_dialog_hook.h"
#include "mapping/kvl_obj_object.h"
#include "mapping/kvl_widget3D_translation_handle.h"
#include "support/kvl_test_displaylock.h"
#include "support/kvl_test_support.h"

namespace {

using handle_t = kvl_widget3D_translation_handle;

// Fixture that runs a handle without a mouse or an open menu. The handle class hands out its
// pointer source and popup runner by reference, shared by its instances, so SetUp swaps in lambdas
// and TearDown puts the saved ones back. Mouse events made here carry no position; the handle
// takes it from `pointer`, which must be set before the event is sent.
class Handle : public ::testing::Test {
protected:
    // Both replacements capture this fixture, so they must be gone before it is destroyed. The
    // popup runner stands in for opening the menu: it notes the labels, then sends the chosen
    // click straight to the menu.
    void SetUp() override
    {
        saved_pointer = handle_t::pointer_source();
        handle_t::pointer_source() = [this] { return pointer; };
        saved_runner = handle_t::popup_runner();
        handle_t::popup_runner() = [this](handle_t&, wxMenu& m) {
            // Starts afresh on each opening, so `labels` describes the latest menu and stays empty
            // if a test cleared it and no menu came up.
            labels.clear();
            for (const wxMenuItem* item : m.GetMenuItems())
                if (!item->IsSeparator())
                    labels.push_back(item->GetItemLabelText());
            // With `click_id` 0 the menu is read and closed without a choice. The labels are taken
            // before the click, so they show the state the menu was opened in.
            if (click_id) {
                wxCommandEvent ev(wxEVT_MENU, click_id);
                m.ProcessEvent(ev);
            }
        };
    }
    // Besides the two functions, the selection map is shared state: a part id left in it would
    // count as picked in the next test.
    void TearDown() override
    {
        handle_t::pointer_source() = saved_pointer;
        handle_t::popup_runner() = saved_runner;
        kvl_3D_selectable_object::selected_id.clear();
    }

    // Writes the part's id where a hit test would leave it, so no drawing is needed to choose the
    // part that the next drag acts on.
    void pick(handle_t& h, int part)
    {
        kvl_3D_selectable_object::selected_id[selectionmode_object] = h.handle_parts[size_t(part)]->get_id();
    }
    t_eventreceiver_event_result press(handle_t& h, int x, int y)
    {
        pointer = wxPoint(x, y);
        return h.event_happened(wxMouseEvent(wxEVT_LEFT_DOWN));
    }
    // `left_down` sets the button state held in the motion event itself. Passing false gives a
    // plain hover, which must not drag even after a press.
    t_eventreceiver_event_result move(handle_t& h, int x, int y, bool left_down = true)
    {
        pointer = wxPoint(x, y);
        wxMouseEvent ev(wxEVT_MOTION);
        ev.SetLeftDown(left_down);
        return h.event_happened(ev);
    }
    // A drag of (dx, dy) pixels on the part, from (100, 100).
    void drag(handle_t& h, int part, int dx, int dy)
    {
        pick(h, part);
        press(h, 100, 100);
        EXPECT_EQ(move(h, 100 + dx, 100 + dy), consumed);
    }

    wxPoint pointer{0, 0};
    std::function<wxPoint()> saved_pointer;
    handle_t::t_popup_runner saved_runner;
    std::vector<wxString> labels;
    int click_id = 0;
};

// Compares all four components, w included. A tolerance of 0 asks for exact equality, as the
// clamping test does.
void expect_vec(const glm::vec4& got, const glm::vec4& want, float tol = 1e-4f)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(got[i], want[i], tol) << "component " << i;
}

// glm indexes the column first, so got[3][0] is the x of the translation column.
void expect_mat(const glm::mat4& got, const glm::mat4& want, float tol = 1e-4f)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(got[c][r], want[c][r], tol) << "column " << c << " row " << r;
}

glm::mat4 turned(float degrees, glm::vec3 axis)
{
    return glm::rotate(glm::mat4(1.0f), glm::radians(degrees), axis);
}

TEST_F(Handle, NewHandleHoldsTheIdentityAndAsksForOneRedraw)
{
    // redraw_needed() clears the flag it reports: the first call on a new handle gives true, the
    // second false. Tests that check for a redraw after a change therefore call it once
    // beforehand.
    handle_t h;
    ASSERT_EQ(h.handle_parts.size(), 7u);
    // The parts are the gizmo meshes of the resources.
    for (auto* p : h.handle_parts)
        EXPECT_GT(p->triangle_count(), 0u) << p->get_filename();
    expect_vec(h.translation, {0, 0, 0, 0});
    // The w of the scale starts at 0, not 1, like that of the translation.
    expect_vec(h.scale, {1, 1, 1, 0});
    expect_mat(h.rotation, glm::mat4(1.0f));
    EXPECT_EQ(h.rotation_ring_mask, 7);
    EXPECT_TRUE(h.redraw_needed());
    EXPECT_FALSE(h.redraw_needed());
}

// One drag with the state it should leave. `dx` and `dy` are pixels from the press point, and a
// positive `dy` is upwards: 100 moves the y arrow by +1. `start_rotation` is set before the drag,
// and `rotation` is the whole matrix afterwards, not the change.
struct drag_case {
    const char* name;
    int part;
    int dx, dy;
    glm::mat4 start_rotation;
    glm::vec4 translation;
    glm::mat4 rotation;
};

// GoogleTest finds this by the argument's namespace and prints the case name in messages, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const drag_case& c, std::ostream* os)
{
    *os << c.name;
}

// Joins the pointer and menu replacements of Handle with the table of cases below.
class HandleDrag : public Handle, public ::testing::WithParamInterface<drag_case> {};

TEST_P(HandleDrag, MovesAndTurnsAlongTheHandlesOwnAxes)
{
    const drag_case& c = GetParam();
    handle_t h;
    h.rotation = c.start_rotation;
    // Uses up the redraw request of a new handle, so that the one expected at the end can come
    // only from the drag.
    h.redraw_needed();
    drag(h, c.part, c.dx, c.dy);
    expect_vec(h.translation, c.translation);
    expect_mat(h.rotation, c.rotation);
    expect_vec(h.scale, {1, 1, 1, 0});
    EXPECT_TRUE(h.redraw_needed());
}

// The expected numbers follow from two rates: an arrow moves 1 unit per 100 pixels, and a ring
// turns a quarter of a degree per pixel, so 360 pixels give 90 degrees. For the handle turned 90
// degrees about z, its own x axis points along the world's y, hence a drag of 100 on the x arrow
// ends at {0, 1, 0}.
const glm::mat4 I(1.0f);
INSTANTIATE_TEST_SUITE_P(
    Cases, HandleDrag,
    ::testing::Values(
        drag_case{"arrow_x_right", handle_t::part_arrow_x, 100, 0, I, {1, 0, 0, 0}, I},
        drag_case{"arrow_y_up", handle_t::part_arrow_y, 0, 100, I, {0, 1, 0, 0}, I},
        drag_case{"arrow_z_right", handle_t::part_arrow_z, 100, 0, I, {0, 0, -1, 0}, I},
        // Across the arrow's axis the pointer does nothing.
        drag_case{"arrow_x_up", handle_t::part_arrow_x, 0, 100, I, {0, 0, 0, 0}, I},
        drag_case{"arrow_x_of_a_turned_handle", handle_t::part_arrow_x, 100, 0, turned(90, {0, 0, 1}), {0, 1, 0, 0},
                  turned(90, {0, 0, 1})},
        drag_case{"ring_z", handle_t::part_ring_z, 360, 0, I, {0, 0, 0, 0}, turned(-90, {0, 0, 1})},
        drag_case{"ring_y", handle_t::part_ring_y, 360, 0, I, {0, 0, 0, 0}, turned(90, {0, 1, 0})},
        drag_case{"ring_x", handle_t::part_ring_x, 360, 0, I, {0, 0, 0, 0}, turned(-90, {1, 0, 0})},
        // A ring turns about the handle's own axis: after 90 degrees about z, the
        // x ring turns about the world's y.
        drag_case{"ring_x_of_a_turned_handle", handle_t::part_ring_x, 360, 0, turned(90, {0, 0, 1}),
                  {0, 0, 0, 0}, turned(90, {0, 0, 1}) * turned(-90, {1, 0, 0})}),
    [](const ::testing::TestParamInfo<drag_case>& i) { return std::string(i.param.name); });

TEST_F(Handle, ScaleCubeScalesAllComponentsAndNeverReachesZero)
{
    handle_t h;
    // 50 pixels up add 50 / 100 = 0.5 to each of the four components, so w goes from 0 to 0.5 as
    // well.
    drag(h, handle_t::part_scale, 0, 50);
    expect_vec(h.scale, {1.5f, 1.5f, 1.5f, 0.5f});
    // 200 pixels down from 1 would be -1: a flattened, mirrored thing.
    handle_t g;
    drag(g, handle_t::part_scale, 0, -200);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(g.scale[c], handle_t::scale_min);
    // scale_base replaces the scale instead of multiplying it: z goes from scale_min to exactly 2.
    // Zero and negative components are raised to scale_min, w among them.
    g.scale_base({0, -3, 2, 0});
    expect_vec(g.scale, {handle_t::scale_min, handle_t::scale_min, 2, handle_t::scale_min}, 0);
}

TEST_F(Handle, EventsThatAreNoDragOnAPartChangeNothingAndGoOn)
{
    handle_t h;
    pick(h, handle_t::part_arrow_x);
    // A press on a picked part is still passed on to other receivers; the move with the button
    // held is what gets consumed.
    EXPECT_EQ(press(h, 10, 10), pass_on);
    EXPECT_EQ(move(h, 90, 10, false), pass_on);
    // Id 0 means that nothing is picked. The button is held in the next move, so the missing
    // selection alone stops the drag.
    kvl_3D_selectable_object::selected_id[selectionmode_object] = 0;
    EXPECT_EQ(move(h, 90, 10), pass_on);
    expect_vec(h.translation, {0, 0, 0, 0});

    // The right button's release opens the menu unless the owner took it.
    EXPECT_EQ(h.event_happened(wxMouseEvent(wxEVT_RIGHT_UP)), consumed);
    EXPECT_FALSE(labels.empty());
    // Emptied so that the last check can tell whether the menu was opened again.
    labels.clear();
    h.own_menu_enabled = false;
    EXPECT_EQ(h.event_happened(wxMouseEvent(wxEVT_RIGHT_UP)), pass_on);
    EXPECT_TRUE(labels.empty());
}

TEST_F(Handle, TransformMatrixRotatesTranslatesThenScales)
{
    handle_t h;
    h.translation = {1, 0, 0, 0};
    h.scale = {2, 2, 2, 0};
    // The origin is first moved to x = 1, then scaled by 2 to x = 2. With the scale applied before
    // the translation it would end at 1.
    const glm::vec4 o = h.get_transform_matrix() * glm::vec4(0, 0, 0, 1);
    expect_vec(o, {2, 0, 0, 1});
}

TEST_F(Handle, SavedTransformLoadsBackAndBecomesTheResetTarget)
{
    handle_t a;
    a.translation = {1.5f, -2, 3, 0};
    a.scale = {2, 3, 4, 0};
    a.rotation = turned(30, {0, 1, 0});
    TiXmlElement parent("Parent");
    // save adds two sibling elements to the parent. The handle's own one is therefore looked up by
    // name below, not taken as the first child.
    a.save(parent);
    // The selectable part stands before the handle's own element.
    ASSERT_NE(parent.FirstChildElement(), nullptr);
    EXPECT_EQ(std::string(parent.FirstChildElement()->Value()), "SelectableObject3D");
    TiXmlElement* e = parent.FirstChildElement("ObjectHandle3D");
    ASSERT_NE(e, nullptr);

    handle_t b;
    b.load(*e, 0);
    expect_vec(b.translation, a.translation);
    expect_vec(b.scale, a.scale);
    expect_mat(b.rotation, a.rotation);
    // Moved away from the loaded place first, so the reset has something to undo. It goes back to
    // the loaded translation, not to the zeros of a new handle.
    b.translation = {0, 0, 0, 0};
    b.reset_transformation();
    expect_vec(b.translation, a.translation);
}

TEST_F(Handle, MissingOrZeroAttributesKeepANewHandlesTransform)
{
    // A piece of XML and the transform expected after loading it into a new handle. Components are
    // judged one by one: in the last case 0 and -2 become scale_min while the unreadable z stays
    // 1.
    struct xml_case {
        const char* text;
        glm::vec4 translation, scale;
    };
    const xml_case cases[] = {
        // No rotation and no scale: identity and 1, not zeros.
        {"<ObjectHandle3D transform.x=\"2\" transform.y=\"1\" transform.z=\"0\" transform.w=\"0\"/>", {2, 1, 0, 0},
         {1, 1, 1, 0}},
        // Only some components, and an all-zero rotation.
        {"<ObjectHandle3D scale.x=\"3\" rotation_v1.x=\"0\" rotation_v2.y=\"0\" rotation_v3.z=\"0\"/>",
         {0, 0, 0, 0}, {3, 1, 1, 0}},
        // Zero and unreadable scales.
        {"<ObjectHandle3D scale.x=\"0\" scale.y=\"-2\" scale.z=\"nan\"/>", {0, 0, 0, 0},
         {handle_t::scale_min, handle_t::scale_min, 1, 0}},
    };
    for (const xml_case& c : cases) {
        TiXmlDocument doc;
        doc.Parse(c.text);
        ASSERT_NE(doc.RootElement(), nullptr);
        handle_t h;
        h.load(*doc.RootElement(), 0);
        expect_vec(h.translation, c.translation);
        expect_vec(h.scale, c.scale);
        expect_mat(h.rotation, glm::mat4(1.0f));
        // The reset target takes the corrected scale too, so a later reset cannot bring back a
        // zero or negative one from the file.
        expect_vec(h.reset_scale, c.scale);
    }
}

TEST_F(Handle, MenuOffersShowThenRaiseAndTogglesItsChecks)
{
    handle_t h;
    h.show_popupmenu();
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.front(), "Show Translation Dialog");
    click_id = handle_t::id_auto_scale;
    // The check item starts unticked on a new handle; choosing it turns auto_scale on.
    h.show_popupmenu();
    EXPECT_TRUE(h.auto_scale);
    // Ticked in the panel while no dialog exists: Raise, which does nothing.
    h.transformation_dialog_shown = true;
    click_id = handle_t::id_raise_dialog;
    h.show_popupmenu();
    // The label follows the flag, not the existence of a dialog, so Raise is offered here although
    // get_dialog() is null.
    EXPECT_EQ(labels.front(), "Raise Translation Dialog");
    EXPECT_EQ(h.get_dialog(), nullptr);

    h.translation = {4, 4, 4, 0};
    // This handle was never loaded, so its reset target is still the zero translation.
    click_id = handle_t::id_reset_translation;
    h.show_popupmenu();
    expect_vec(h.translation, {0, 0, 0, 0});
}

// ---- the dialog, a real window ----

class HandleDialog : public Handle {
protected:
    // The dialog takes the display's keyboard focus and the tests read it:
    // held from before the dialog shows until it is gone.
    kvl_test::display_lock display;

    // The hook goes in before the handle shows its dialog, otherwise the registering call would be
    // missed. The dialog must exist before a test body runs, because the helpers below dereference
    // it.
    void SetUp() override
    {
        Handle::SetUp();
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
        saved_hook = kvl_keystone_tab_dialog_hook;
        kvl_keystone_tab_dialog_hook = [this](wxDialog* d, bool on) { hook_calls.emplace_back(d, on); };
        h = std::make_unique<handle_t>();
        h->show_transformation_dialog(1);
        ASSERT_NE(h->get_dialog(), nullptr);
    }
    // The order matters: dropping the handle starts the dialog's end, pumping events lets it
    // finish, and the recording hook must still be in place for its last call. Only then are the
    // saved functions put back.
    void TearDown() override
    {
        h.reset();
        // The dialog goes at the next idle time.
        kvl_test::pump_events(std::chrono::milliseconds(50));
        kvl_keystone_tab_dialog_hook = saved_hook;
        Handle::TearDown();
    }

    // Takes an index from the dialog's own enum. The dialog must exist, which SetUp asserts.
    wxTextCtrl* field(int i) { return h->get_dialog()->field(i); }
    static bool focus(wxTextCtrl* t) { return kvl_dialogtest::focus(t); }
    void key(int code) { kvl_dialogtest::key(*h->get_dialog(), code); }
    static void text_enter(wxTextCtrl* t) { kvl_dialogtest::text_enter(t); }

    std::unique_ptr<handle_t> h;
    std::function<void(wxDialog*, bool)> saved_hook;
    std::vector<std::pair<wxDialog*, bool>> hook_calls;
};

TEST_F(HandleDialog, ShowsTheValuesAndRegistersWithTheKeystoneTab)
{
    ASSERT_EQ(hook_calls.size(), 1u);
    EXPECT_EQ(hook_calls[0], std::make_pair(static_cast<wxDialog*>(h->get_dialog()), true));
    EXPECT_TRUE(h->get_dialog()->IsShown());
    EXPECT_EQ(field(kvl_dialog_3Dtransformation::scale_x)->GetValue(), "1.000000");
    // A refresh limits what the dialog shows and the handle holds.
    h->translate_base({25, -30, 5, 0});
    // x is cut from 25 to 20 and y from -30 to -20, while 5 is within the limits and stays. The
    // handle's own values are changed, not just the text.
    expect_vec(h->translation, {20, -20, 5, 0});
    EXPECT_EQ(field(kvl_dialog_3Dtransformation::translation_y)->GetValue(), "-20.000000");

    // Kept to compare addresses only; after the reset it must not be dereferenced.
    wxDialog* d = h->get_dialog();
    h.reset();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The dialog goes at idle time, so events are pumped until its second hook call arrives. The
    // deadline makes a missing call fail the test instead of hanging it.
    while (hook_calls.size() < 2 && std::chrono::steady_clock::now() < until)
        kvl_test::pump_events(std::chrono::milliseconds(10));
    ASSERT_EQ(hook_calls.size(), 2u);
    EXPECT_EQ(hook_calls[1], std::make_pair(d, false));
}

TEST_F(HandleDialog, BothEntersEvaluateTheExpression)
{
    wxTextCtrl* x = field(kvl_dialog_3Dtransformation::translation_x);
    // ChangeValue sends no text event, so the handle hears of the new text only through the Enter
    // that follows.
    x->ChangeValue("2*3");
    text_enter(x); // the keypad's Enter
    EXPECT_FLOAT_EQ(h->translation.x, 6);
    EXPECT_EQ(x->GetValue(), "6.000000");

    wxTextCtrl* y = field(kvl_dialog_3Dtransformation::translation_y);
    // The main Enter is sent as a key to the dialog, not to the field, so the field is given the
    // focus first.
    ASSERT_TRUE(focus(y));
    y->ChangeValue("1+1.5");
    key(WXK_RETURN);
    EXPECT_FLOAT_EQ(h->translation.y, 2.5f);
    EXPECT_EQ(y->GetValue(), "2.500000");
}

TEST_F(HandleDialog, UnreadableFieldsKeepTheirValues)
{
    h->translate_base({1, 2, 3, 0});
    h->rotate_base(turned(30, {0, 0, 1}));
    field(kvl_dialog_3Dtransformation::translation_y)->ChangeValue("two");
    field(kvl_dialog_3Dtransformation::rotation_z)->ChangeValue("(");
    field(kvl_dialog_3Dtransformation::scale_x)->ChangeValue("");
    // One Enter applies all the fields, not just the one it is pressed in, so the three unreadable
    // texts are put to the test together.
    text_enter(field(kvl_dialog_3Dtransformation::translation_y));
    expect_vec(h->translation, {1, 2, 3, 0});
    expect_mat(h->rotation, turned(30, {0, 0, 1}));
    EXPECT_FLOAT_EQ(h->scale.x, 1);
    EXPECT_EQ(field(kvl_dialog_3Dtransformation::translation_y)->GetValue(), "2.000000");
}

TEST_F(HandleDialog, RotationFieldsAreDegreesBothWays)
{
    wxTextCtrl* z = field(kvl_dialog_3Dtransformation::rotation_z);
    z->ChangeValue("30");
    text_enter(z);
    expect_mat(h->rotation, turned(30, {0, 0, 1}));
    EXPECT_EQ(z->GetValue(), "30.000000");
    // Applying again changes nothing.
    text_enter(z);
    // The angles are absolute: a second Enter sets 30 degrees again and does not add up to 60.
    expect_mat(h->rotation, turned(30, {0, 0, 1}));
    // All three together read back as they were typed.
    field(kvl_dialog_3Dtransformation::rotation_x)->ChangeValue("10");
    field(kvl_dialog_3Dtransformation::rotation_y)->ChangeValue("-20");
    text_enter(z);
    EXPECT_EQ(field(kvl_dialog_3Dtransformation::rotation_x)->GetValue(), "10.000000");
    EXPECT_EQ(field(kvl_dialog_3Dtransformation::rotation_y)->GetValue(), "-20.000000");
    // The typed angles combine as z * y * x, so a point is turned about x first and about z last.
    // Another order would give a different matrix for the same three numbers.
    expect_mat(h->rotation, turned(30, {0, 0, 1}) * turned(-20, {0, 1, 0}) * turned(10, {1, 0, 0}));
}

TEST_F(HandleDialog, ArrowsStepTheDigitAfterTheFocusPoint)
{
    h->translate_base({1.5f, 0, 0, 0});
    wxTextCtrl* x = field(kvl_dialog_3Dtransformation::translation_x);
    ASSERT_TRUE(focus(x));
    // In "1.500000" position 3 is just after "1.5", so the next digit is the hundredths and one
    // step is 0.01.
    EXPECT_EQ(x->GetInsertionPoint(), 3);
    key(WXK_UP);
    EXPECT_EQ(x->GetValue(), "1.510000");
    EXPECT_FLOAT_EQ(h->translation.x, 1.51f);
    // The caret must keep its place when the text is rewritten: from 1.51, two steps of 0.01 give
    // 1.49.
    key(WXK_DOWN);
    key(WXK_DOWN);
    EXPECT_FLOAT_EQ(h->translation.x, 1.49f);
}

TEST_F(HandleDialog, CloseBoxHidesAndClearsTheSharedFlag)
{
    // The close event is handed to the dialog directly, so the test does not depend on a window
    // manager.
    wxCloseEvent close(wxEVT_CLOSE_WINDOW);
    h->get_dialog()->ProcessWindowEvent(close);
    EXPECT_FALSE(h->get_dialog()->IsShown());
    EXPECT_FALSE(h->transformation_dialog_shown);
    h->show_popupmenu();
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.front(), "Show Translation Dialog");
    // The dialog was hidden, not destroyed: showing it again keeps it.
    wxDialog* before = h->get_dialog();
    // The label check above needed a menu without a choice; from here the runner picks the Show
    // item.
    click_id = handle_t::id_show_dialog;
    h->show_popupmenu();
    EXPECT_EQ(h->get_dialog(), before);
    EXPECT_TRUE(h->get_dialog()->IsShown());
}

} // namespace
