// The pivot animation controller of a keystone manager: adopting the selected
// pivots, storing the two states, moving the pivots by the slider, by its
// remote-control address and by the curve's play-head, the questions it asks,
// its element in the keystone file and the lifetime of its members.
#include <tinyxml.h>

#include <cmath>
#include <string>
#include <vector>

#include "keystone_fixture.h"
#include "mapping/kvl_animationcontroller.h"
#include "widgets/kvl_question.h"
#include "widgets/kvl_widgetresolver.h"
#include "widgets/osc_wire.h"

using namespace kvl_keystone_test;

namespace {

// One question as the hook received it. The texts are held as UTF-8 so that a test can compare
// them with the controller's constants, and the style keeps its wx flags.
struct t_question {
    std::string message;
    std::string caption;
    long style;
};

// An animateable that is no widget: it journals what it was told.
class journal_animateable : public kvl_animateable<float> {
public:
    // Logs the blended position it is given. The length of the list also tells how many times the
    // controller moved this member, so a member entered twice would show up as two moves.
    void animateable_go(float t) override { moves.push_back(t); }
    float animatable_get_current_state() override { return now; }
    void animateable_save(TiXmlElement&) override {}
    void animateable_load(TiXmlElement&, long) override {}
    float now = 0;
    std::vector<float> moves;
};

// Each test starts with one element of nine pivots, numbered 0 to 8, and with the message box hook
// replaced, so a question is recorded and answered at once instead of waiting for a user.
class AnimationController : public keystone_fixture {
protected:
    void SetUp() override
    {
        keystone_fixture::SetUp();
        // Without a GL context nothing below is set up. TearDown asks the same condition, so the
        // hook is put back only when it was really saved.
        if (!gl)
            return;
        saved_hook = kvl_messagebox_hook;
        // The lambda holds this fixture by pointer and reads `answer` at the time of the question.
        // A test can therefore change the answer between two presses, and the hook must not
        // outlive the fixture.
        kvl_messagebox_hook = [this](const wxString& message, const wxString& caption, long style) {
            questions.push_back({message.utf8_str().data(), caption.utf8_str().data(), style});
            return answer;
        };
        ks->clear_elements();
        element = add_element(0, BBOX(-0.5f, -0.5f, 0.5f, 0.5f), 3);
        element->set_construction_mode(kvl_keystone2element::mode_pivot);
    }
    void TearDown() override
    {
        // The hook goes back first, before the base class takes the rest down, so no later test
        // can call into a fixture that is gone.
        if (gl)
            kvl_messagebox_hook = saved_hook;
        keystone_fixture::TearDown();
    }

    kvl_animationcontroller& ac() { return ks->animation_controller; }
    // Reaches the pivots of the element made in SetUp only. Tests that add a second element must
    // go through their own pointer to it.
    kvl_keystone2pivot& pivot(int i) { return *element->pivots[size_t(i)]; }

    // A press and release of one of the controller's buttons, as a remote
    // value or an IO mapping gives it.
    static void press(kvl_button& b)
    {
        // Ending on 0 leaves the button released, so the next press is a change from 0 to 1 again.
        b.setValue(1);
        b.setValue(0);
    }
    // One frame of the widget registry (the before-render pass included).
    void frame() { reg->render(); }

    void select(std::initializer_list<int> which)
    {
        // The selection is static and shared by all pivots of this type, so it is emptied first;
        // otherwise pivots of an earlier call would be adopted too.
        kvl_selectablepivot<kvl_keystone2pivot>::selected_pivots.clear();
        for (int i : which)
            pivot(i).ensure_be_selected(0);
    }

    // The selected pivots adopted, state 1 stored where they are, then each
    // moved by (dx, dy) and given `colour` and stored as state 2; the
    // pivots are left at state 1.
    void two_states(std::initializer_list<int> which, double dx, double dy, glcolor colour)
    {
        // The order matters: the buttons store states for the members of the set, so the pivots
        // must be adopted before state 1 is stored. With a set that already has members the first
        // press asks a question, which is why tests that call this in a loop empty the set before.
        select(which);
        press(ac().set_selection_button);
        press(ac().state1_button);
        for (int i : which) {
            // Remembers state 1 for expect_between. Only the slots of the pivots named in `which`
            // are filled.
            start[i] = {pivot(i).translation_x, pivot(i).translation_y, pivot(i).color};
            pivot(i).set_translation_xy(float(start[i].trans_x + dx), float(start[i].trans_y + dy));
            pivot(i).set_color(colour);
        }
        press(ac().state2_button);
        // Back to state 1, so that a later check at a position above 0 passes only if the
        // controller itself moved the pivot.
        for (int i : which) {
            pivot(i).set_translation_xy(float(start[i].trans_x), float(start[i].trans_y));
            pivot(i).set_color(start[i].color);
        }
    }

    void expect_between(int i, double f, double dx, double dy, const glcolor& colour)
    {
        // The shift is given as a difference but the colour as the end value. With dx 0.2 and f
        // 0.25 the pivot must stand at its start plus 0.05, and a red channel starting at 0 must
        // read 0.25. Alpha is not compared.
        SCOPED_TRACE("pivot " + std::to_string(i));
        const t_keystone_pivot_animateable& s = start[i];
        EXPECT_NEAR(pivot(i).translation_x, s.trans_x + f * dx, 1e-5);
        EXPECT_NEAR(pivot(i).translation_y, s.trans_y + f * dy, 1e-5);
        EXPECT_NEAR(pivot(i).color.r, s.color.r + f * (colour.r - s.color.r), 1e-5);
        EXPECT_NEAR(pivot(i).color.g, s.color.g + f * (colour.g - s.color.g), 1e-5);
        EXPECT_NEAR(pivot(i).color.b, s.color.b + f * (colour.b - s.color.b), 1e-5);
    }

    // The element from SetUp. The pointer must not be used once a test has reset the manager.
    kvl_keystone2element* element = nullptr;
    // State 1 of each pivot, by pivot number; meaningful only for those last given to two_states.
    t_keystone_pivot_animateable start[9];
    std::vector<t_question> questions;
    int answer = wxID_YES;
    kvl_question_provider saved_hook;
};

const glcolor red{1, 0, 0, 1};

} // namespace

TEST_F(AnimationController, TheSliderBlendsTheAnimatedPivotsBetweenTheirStates)
{
    EXPECT_EQ(ac().getType(), kvl_wt::animationcontroller);
    EXPECT_EQ(ac().curve.getCurveType(), curve_catmull);
    two_states({0, 4}, 0.2, -0.1, red);
    ASSERT_EQ(ac().animateables.size(), 2u);
    EXPECT_EQ(pivot(0).controller, &ac());
    EXPECT_EQ(pivot(8).controller, nullptr);
    // Pivot 8 was never adopted, so it has no controller and must hold this place through all
    // positions.
    const wxRealPoint untouched = pivot(8).get_translation_xy();

    struct row {
        float x;
        double f; // how far from state 1 to state 2
    };
    // The default curve is the diagonal: y = x.
    for (const row& t : {row{0, 0}, row{0.5f, 0.5}, row{0.25f, 0.25}, row{1, 1}, row{0, 0}}) {
        SCOPED_TRACE(t.x);
        ac().position_slider.setValue(t.x);
        frame();
        // At x 0.25 the shift is (0.05, -0.025). The last row goes from 1 straight back to 0,
        // which works only if each position is blended from the stored states and not added to
        // where the pivot stands.
        expect_between(0, t.f, 0.2, -0.1, red);
        expect_between(4, t.f, 0.2, -0.1, red);
        EXPECT_EQ(pivot(8).get_translation_xy(), untouched);
        // The position last applied. The x values of the rows are exact in binary, so the float
        // and the double compare equal.
        EXPECT_DOUBLE_EQ(ac().last_x, t.x);
    }
}

TEST_F(AnimationController, AnUnchangedPositionMovesNothingEvenAfterNewStates)
{
    two_states({1}, 0.4, 0.4, red);
    ac().position_slider.setValue(0.5f);
    frame();
    expect_between(1, 0.5, 0.4, 0.4, red);
    // New states, the same position: the pivot stays where it is...
    ac().store_state(0);
    // The state just stored is the halfway place, start plus 0.2 on both axes. The second state is
    // now the origin.
    pivot(1).set_translation_xy(0, 0);
    ac().store_state(1);
    // A place that is neither of the new states nor a blend the test expects, so a move at the
    // unchanged position 0.5 would be seen.
    pivot(1).set_translation_xy(-0.3f, 0.3f);
    ac().position_slider.setValue(0.5f);
    frame();
    // A second frame, in case a move were only put off by one.
    frame();
    EXPECT_FLOAT_EQ(pivot(1).translation_x, -0.3f);
    EXPECT_FLOAT_EQ(pivot(1).translation_y, 0.3f);
    // ...and follows the new states at the next different position.
    const float x0 = float(start[1].trans_x + 0.2), y0 = float(start[1].trans_y + 0.2);
    ac().position_slider.setValue(0.75f);
    frame();
    // Three quarters of the way to the origin leaves a quarter of the halfway place: x0 + 0.75 *
    // (0 - x0) is x0 / 4.
    EXPECT_NEAR(pivot(1).translation_x, x0 + 0.75f * (0 - x0), 1e-5);
    EXPECT_NEAR(pivot(1).translation_y, y0 + 0.75f * (0 - y0), 1e-5);
}

TEST_F(AnimationController, TheCurveMapsThePositionToTheStatePosition)
{
    two_states({2}, 1.0, 0, red);
    // A level curve at 0.25 over the whole range.
    ac().curve.init_curve(foreach_vector<wxRealPoint>{wxRealPoint(0, 0.25), wxRealPoint(1, 0.25)},
                          repetition_keep);
    ac().curve.setCurveType(curve_linear);
    // Both positions must give start plus 0.25. If the curve were passed over, the pivot would
    // stand at 0.1 and 0.9 instead.
    for (float x : {0.1f, 0.9f}) {
        SCOPED_TRACE(x);
        ac().position_slider.setValue(x);
        frame();
        expect_between(2, 0.25, 1.0, 0, red);
    }
}

TEST_F(AnimationController, RemoteControlTheSliderAndThePlayHeadDriveTheAnimationAlike)
{
    two_states({3, 5}, -0.2, 0.2, red);
    kvl_widgetresolver resolver;
    kvl_wptr<kvl_widget> target = resolver.lookup(kvl_animationcontroller::position_address);
    // The address must lead to the slider itself, so a remote value takes the same way as one set
    // on the widget.
    ASSERT_EQ(target.get(), &ac().position_slider);

    kvl_oscwire::osc_wire wire{"/kvl/keystone_io_animator"};
    EXPECT_TRUE(target->osc_handler(wire.send_values(0.5f), ""));
    frame();
    expect_between(3, 0.5, -0.2, 0.2, red);
    expect_between(5, 0.5, -0.2, 0.2, red);

    // The operator drags the slider: the play-head follows.
    ac().position_slider.value = 0.25;
    // The value field was written directly, so nothing has been told yet; this callback is what a
    // drag reports, and it is what carries the position over to the curve.
    ac().callback(KVL_CALLBACK{float(kvl_animationcontroller::position_id), 0.25f, 0, float(kvl_zs::drag)});
    EXPECT_FLOAT_EQ(ac().curve.current_x, 0.25f);
    frame();
    expect_between(3, 0.25, -0.2, 0.2, red);

    // The operator drags the play-head: the slider follows.
    ac().curve.current_x = 0.75f;
    // The value in this callback is 0, while the play-head stands at 0.75: the new position has to
    // be taken from the curve and not from the message.
    ac().callback(KVL_CALLBACK{float(kvl_animationcontroller::curve_id), 0, 0, float(kvl_zs::drag)});
    EXPECT_FLOAT_EQ(ac().position_slider.getValue(), 0.75f);
    frame();
    expect_between(5, 0.75, -0.2, 0.2, red);

    // Values from outside are held to 0..1; a NaN changes nothing.
    struct row {
        float v;
        float want;
    };
    // The rows build on each other. -2 is held to 0, so the NaN after it must find and leave 0;
    // another value put between them would change what the NaN row has to expect.
    for (const row& t : {row{1.5f, 1}, row{-2, 0}, row{std::nanf(""), 0}, row{0.3f, 0.3f}}) {
        SCOPED_TRACE(t.v);
        ac().setValue(t.v);
        EXPECT_FLOAT_EQ(ac().position_slider.getValue(), t.want);
        EXPECT_FLOAT_EQ(ac().curve.current_x, t.want);
    }
}

TEST_F(AnimationController, SetSelectionAsksBeforeChangingAFullSet)
{
    struct row {
        const char* what;
        int answer;
        bool changes;
    };
    for (const row& t :
         {row{"no", wxID_NO, false}, row{"cancel", wxID_CANCEL, false}, row{"yes", wxID_YES, true}}) {
        SCOPED_TRACE(t.what);
        // Clearing the set directly does not go through the controller's own ways of dropping a
        // member, so the states are emptied by hand first. Each answer then starts from pivots
        // without states.
        for (const auto& h : element->pivots)
            h->animateable_clear_states();
        // With members left over, the adoption inside two_states would itself ask, and be answered
        // with the previous row's answer.
        ac().animateables.clear();
        two_states({0}, 0.1, 0.1, red);
        ASSERT_EQ(pivot(0).states.size(), 2u);
        // Drops whatever was asked during the preparation, so the count below is that of the one
        // press.
        questions.clear();
        answer = t.answer;
        select({6});
        press(ac().set_selection_button);
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0].message, kvl_animationcontroller::change_question);
        EXPECT_EQ(questions[0].caption, kvl_animationcontroller::change_caption);
        EXPECT_EQ(questions[0].style, long(wxYES_NO | wxCANCEL | wxICON_WARNING));
        EXPECT_TRUE(ac().contains(&pivot(0))) << "old members stay";
        EXPECT_EQ(ac().contains(&pivot(6)), t.changes);
        // Yes adds pivot 6 beside pivot 0 and empties the stored states, as pivot 6 has none to
        // blend with them. No and cancel leave both states in place.
        EXPECT_EQ(pivot(0).states.size(), t.changes ? 0u : 2u);
    }
}

TEST_F(AnimationController, SetSelectionWithoutSelectedPivotsSaysSoAndChangesNothing)
{
    struct row {
        const char* what;
        bool full_set;
        // An empty set leads straight to the notice. A full set is asked about first and, after
        // yes, the notice follows, which makes two.
        size_t questions;
    };
    for (const row& t : {row{"empty set", false, 1}, row{"full set, yes", true, 2}}) {
        SCOPED_TRACE(t.what);
        ac().animateables.clear();
        if (t.full_set)
            two_states({4}, 0.1, 0, red);
        // Counted after the preparation, so it is 0 for the empty set and 1 for the full one.
        const size_t members = ac().animateables.size();
        questions.clear();
        answer = wxID_YES;
        kvl_selectablepivot<kvl_keystone2pivot>::selected_pivots.clear();
        ac().set_selection();
        ASSERT_EQ(questions.size(), t.questions);
        EXPECT_EQ(questions.back().message, kvl_animationcontroller::empty_notice);
        EXPECT_EQ(questions.back().caption, kvl_animationcontroller::empty_caption);
        EXPECT_EQ(ac().animateables.size(), members);
    }
}

TEST_F(AnimationController, ShowMakesTheAnimatedPivotsTheMoveSet)
{
    two_states({0, 8}, 0.1, 0.1, red);
    // A member that is not a pivot: it cannot be part of the move set, and show has to pass over
    // it.
    journal_animateable other;
    ac().insert_to_animateables(&other);
    select({4});
    // Pivot 4 is in the move set before the press, so the check below also proves that show
    // replaces the old move set instead of adding to it.
    ASSERT_TRUE(pivot(4).is_in_moveset());
    press(ac().show_button);
    EXPECT_EQ(kvl_pivot::moveset, (std::set<kvl_pivot*>{&pivot(0), &pivot(8)}));
}

TEST_F(AnimationController, MembersLeaveTheSetWhenTheyGoAndForgetAControllerThatGoes)
{
    {
        journal_animateable a;
        ac().insert_to_animateables(&a);
        ac().insert_to_animateables(&a);
        EXPECT_EQ(ac().animateables.size(), 1u);
        ac().position_slider.setValue(0.5f);
        frame();
        // One entry although it was inserted twice: the set takes a member once, and so it is
        // moved once per new position.
        EXPECT_EQ(a.moves, std::vector<float>{0.5f});
    }
    // The journal went out of scope while it was a member, and its end took it out of the set.
    EXPECT_TRUE(ac().animateables.empty());
    frame();

    // A member adopted by another controller leaves the first.
    journal_animateable b;
    {
        kvl_animationcontroller other;
        ac().insert_to_animateables(&b);
        other.insert_to_animateables(&b);
        EXPECT_FALSE(ac().contains(&b));
        // The back pointer names the newest owner; a member belongs to one controller at a time.
        EXPECT_EQ(b.controller, &other);
    }
    // The second controller is gone, so the pointer must have been reset or it would point at a
    // dead object.
    EXPECT_EQ(b.controller, nullptr);

    // The manager frees its pivots before its controller.
    two_states({0, 1, 2}, 0.1, 0.1, red);
    // Three pivots are still members here, so their leaving has to work while the manager is being
    // taken down. The live count of 0 then shows that no pivot was left behind.
    ks.reset();
    EXPECT_EQ(kvl_keystone2pivot::live_count, 0);
}

TEST_F(AnimationController, SaveWritesTitleCurveAndOneReferencePerWidgetMember)
{
    struct row {
        const char* what;
        std::vector<int> members;
        bool with_other;
    };
    for (const row& t : {row{"empty set", {}, false}, row{"two pivots and no widget", {2, 7}, true}}) {
        SCOPED_TRACE(t.what);
        ac().animateables.clear();
        journal_animateable other;
        for (int i : t.members)
            ac().insert_to_animateables(&pivot(i));
        if (t.with_other)
            ac().insert_to_animateables(&other);
        // Characters outside ASCII, so the check on the attribute also covers the conversion to
        // UTF-8.
        ac().title.setText(wxString::FromUTF8("Vorhang auf – Szene 2"));
        TiXmlElement root("Keystone2");
        ac().save(root);
        TiXmlElement* e = root.FirstChildElement(kvl_animationcontroller::xml_element);
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->Attribute("animationtitle"), "Vorhang auf – Szene 2");
        TiXmlElement* curve = e->FirstChildElement("SplineCurve");
        ASSERT_NE(curve, nullptr);
        EXPECT_STREQ(curve->Attribute("Curvetype"), "2");
        // Compared as sets, since the order of the references in the file does not matter.
        std::set<std::string> ids, want;
        for (TiXmlElement* r = e->FirstChildElement("AnimateableRef"); r;
             r = r->NextSiblingElement("AnimateableRef"))
            ids.insert(r->Attribute("id"));
        // Ids are written with at least six digits: 42 becomes 000042. The journal has no widget
        // id, so it must not add an entry.
        for (int i : t.members)
            want.insert(wxString::Format("%.6d", int(pivot(i).runtime_id)).ToStdString());
        EXPECT_EQ(ids, want);
        ac().animateables.clear();
    }
}

TEST_F(AnimationController, LoadFindsThePivotsLoadedUnderTheSameOffset)
{
    two_states({0, 4, 8}, 0.3, 0.1, red);
    ac().curve.init_curve(foreach_vector<wxRealPoint>{wxRealPoint(0, 0), wxRealPoint(1, 0.5)},
                          repetition_keep);
    ac().curve.setCurveType(curve_linear);
    ac().title.setText("Opening");
    // The document as the keystone file holds it: pivots first, then the controller.
    TiXmlElement root("Keystone2");
    for (const auto& h : element->pivots)
        h->save(root);
    ac().save(root);

    struct row {
        const char* what;
        // Loaded widgets are found again by saved id and load offset together, so pivots and
        // controller must be loaded with the same offset for the references to resolve.
        long offset;     // the pivots' load offset
        long ref_offset; // the controller's
        bool found;
    };
    for (const row& t : {row{"same offset", 7000, 7000, true}, row{"another offset", 9000, 11000, false}}) {
        SCOPED_TRACE(t.what);
        ac().title.setText("(title)");
        // A fresh element takes the loaded pivots in document order, so saved pivot 4 becomes copy
        // pivot 4 and the member numbers 0, 4 and 8 stay valid.
        auto* copy = add_element(0, BBOX(-0.5f, -0.5f, 0.5f, 0.5f), 3);
        int n = 0;
        for (TiXmlElement* p = root.FirstChildElement("Keystone2Pivot"); p;
             p = p->NextSiblingElement("Keystone2Pivot"))
            copy->pivots[size_t(n++)]->load(*p, t.offset);
        ASSERT_EQ(n, 9);
        ac().load(root, t.ref_offset);
        // Title and curve do not depend on the offset, so they are loaded even when no reference
        // is found.
        EXPECT_EQ(ac().title.getText(), "Opening");
        EXPECT_EQ(ac().curve.getCurveType(), curve_linear);
        for (int i = 0; i < 9; ++i) {
            SCOPED_TRACE(i);
            const bool member = (i == 0 || i == 4 || i == 8) && t.found;
            EXPECT_EQ(ac().contains(copy->pivots[size_t(i)].get()), member);
            if (member) {
                EXPECT_EQ(copy->pivots[size_t(i)]->controller, &ac());
            }
        }
        // The old members stay, their states emptied.
        EXPECT_TRUE(ac().contains(&pivot(0)));
        // The old members' states are dropped on load in both rows, whether or not the references
        // led to pivots.
        EXPECT_TRUE(pivot(0).states.empty());
        if (t.found) {
            // The loaded pivots carry their states: x 1 is y 0.5 on the loaded curve.
            ac().position_slider.setValue(1);
            frame();
            const kvl_keystone2pivot& p = *copy->pivots[4];
            // Half of the saved shift of (0.3, 0.1) is (0.15, 0.05). `start` still holds state 1
            // of the originals, which the copy received from the file.
            EXPECT_NEAR(p.translation_x, start[4].trans_x + 0.15, 1e-5);
            EXPECT_NEAR(p.translation_y, start[4].trans_y + 0.05, 1e-5);
        }
    }
}

TEST_F(AnimationController, ReferencesThatNameNoAnimateableAreSkippedSilently)
{
    TiXmlElement keypoint_doc("doc");
    ac().curve.save(keypoint_doc);
    // A curve key point is a widget with a saved id, but no animateable.
    const char* keypoint_id = keypoint_doc.FirstChildElement("SplineCurve")
                                  ->FirstChildElement("Pivot")
                                  ->FirstChildElement("Button")
                                  ->FirstChildElement("InnerWidget")
                                  ->Attribute("id");
    ASSERT_NE(keypoint_id, nullptr);
    const std::string keypoint = keypoint_id;
    // Registers the key point under offset 500. Its reference therefore does lead to a widget, and
    // is turned down only because that widget is no animateable.
    ac().curve.load(keypoint_doc, 500);
    TiXmlElement pivot_doc("doc");
    pivot(3).save(pivot_doc);
    auto* copy = add_element(0, BBOX(-0.5f, -0.5f, 0.5f, 0.5f), 3);
    // Saved from pivot 3 but loaded into pivot 0 of the copy, so the test can tell the loaded
    // widget from the live one that has the same id.
    copy->pivots[0]->load(*pivot_doc.FirstChildElement("Keystone2Pivot"), 500);
    const std::string good = pivot_doc.FirstChildElement("Keystone2Pivot")
                                 ->FirstChildElement("Pivot")
                                 ->FirstChildElement("Button")
                                 ->FirstChildElement("InnerWidget")
                                 ->Attribute("id");

    // Text, a negative number, digits with a letter behind them, a number beyond 32 bits, a widget
    // address in place of a number, and a well-formed id that nothing was loaded under.
    const char* bad_ids[] = {"abc", "", "-5", "12x", "99999999999", "/kvl/keystone_io_animator", "999999"};
    TiXmlElement root("Keystone2");
    TiXmlElement ac_node("AnimationController");
    for (const char* id : bad_ids) {
        TiXmlElement r("AnimateableRef");
        r.SetAttribute("id", id);
        ac_node.InsertEndChild(r);
    }
    // The good reference comes after the bad ones, so it is found only if a bad entry does not end
    // the loop.
    for (const std::string& id : {keypoint, good}) {
        TiXmlElement r("AnimateableRef");
        r.SetAttribute("id", id.c_str());
        ac_node.InsertEndChild(r);
    }
    ac_node.InsertEndChild(TiXmlElement("AnimateableRef")); // no id at all
    // TinyXML inserts a copy, so the node has to be complete before this line.
    root.InsertEndChild(ac_node);
    ac().title.setText("kept");
    ac().load(root, 500);
    // Exactly one member, and it is the copy's pivot: the id is looked up under the load offset,
    // not among the run-time ids, where it would name pivot 3.
    EXPECT_EQ(ac().animateables, (std::set<kvl_animateablebase*>{copy->pivots[0].get()}));
    EXPECT_EQ(ac().title.getText(), "kept") << "no title attribute keeps the title";

    // Without the element nothing changes.
    TiXmlElement empty("Keystone2");
    ac().load(empty, 500);
    EXPECT_EQ(ac().animateables.size(), 1u);
}

TEST_F(AnimationController, DrawingSizesTheOpenAndTheClosedPanel)
{
    struct row {
        const char* what;
        float toggle;
        float height;
        float curve_height;
        bool rows_drawn;
    };
    for (const row& t : {row{"closed", 0, 1, 1, false}, row{"open", 1, 6, 5.4f, true},
                         row{"closed again", 0, 1, 1, false}}) {
        SCOPED_TRACE(t.what);
        // Sets the state without a callback; the drawing itself has to read the toggle and choose
        // the layout.
        ac().panel_toggle.value = t.toggle;
        // Emptied before each draw, so extents left from the open panel cannot pass for a slider
        // drawn in the closed one.
        ac().position_slider.extents = BBOX(0, 0, 0, 0);
        {
            // Lives until the end of this block, so the matrices and viewport set for the drawing
            // do not reach the next row.
            glstatesaver state;
            set_projection_matrix();
            kvl_glLoadIdentity();
            kvl_glOrtho(0, 30, -10, 10, -1, 1);
            set_modelview_matrix();
            kvl_glLoadIdentity();
            kvl_glViewport(0, 0, w, h);
            ac().render();
        }
        EXPECT_FLOAT_EQ(ac().get_h(), t.height);
        EXPECT_FLOAT_EQ(ac().curve.get_h() - ac().curve.box.y1, t.curve_height);
        const BBOX slider = ac().position_slider.getExtents();
        EXPECT_EQ(slider.x2 - slider.x1 > 0, t.rows_drawn);
        // The curve fills the width right of the title row.
        const float left = (ac().title.get_w() - ac().title.box.x1) +
                           (ac().panel_toggle.get_w() - ac().panel_toggle.box.x1) + 0.1f;
        // Holds for the open and the closed panel alike: the curve gets what is left between the
        // title row and the right edge, less a margin of 0.4. The tolerance is wider than
        // elsewhere because several float sums meet here.
        EXPECT_NEAR(ac().curve.get_w() - ac().curve.box.x1, kvl_animationcontroller::box_right - left - 0.4f,
                    1e-4);
        EXPECT_GT(ac().getExtents().x2 - ac().getExtents().x1, 0);
    }
}
