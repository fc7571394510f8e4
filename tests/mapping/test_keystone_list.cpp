// The element list operations: duplicating the selection on top, moving it
// through the drawing order in four modes, and moving one element to
// another's place; each refusal leaves the list as it was.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "keystone_fixture.h"
#include "mapping/kvl_keystone2grabber.h"
#include "mapping/kvl_keystone2grabber_artnet.h"
#include "mapping/kvl_keystone2grabber_dmx.h"
#include "support/kvl_test_log.h"
#include "widgets/kvl_question.h"

namespace {

using kvl_keystone_test::keystone_fixture;
using element_selection = kvl_selectablepivot<kvl_keystone2element>;

// The list starts as five elements known by the letters a to e, from the bottom of the drawing
// order to the top. Tests select by letter and compare the result as a string such as "acdeb".
class ElementList : public keystone_fixture {
protected:
    void SetUp() override
    {
        keystone_fixture::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be asked for here before ks is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The selection is shared by the whole class of elements, not held by ks, so it is emptied
        // before the test and again in TearDown.
        element_selection::clear(1);
        ks->clear_elements();
        for (char name : std::string("abcde"))
            by_name[name] = add_element(0);
        // Message boxes are recorded and answered with OK, so none waits for a user. The hook
        // captures this fixture and must be removed before the fixture goes.
        kvl_messagebox_hook = [this](const wxString& m, const wxString&, long) {
            notices.push_back(m);
            return int(wxID_OK);
        };
    }
    void TearDown() override
    {
        kvl_messagebox_hook = nullptr;
        // TearDown also runs after a skipped SetUp, when there may be no GL context to work with.
        if (gl)
            element_selection::clear(1);
        keystone_fixture::TearDown();
    }
    // Elements without a letter add nothing, so the string is shorter than the list when copies
    // are in it.
    std::string order() const
    {
        std::string s;
        for (const auto& e : ks->elements)
            for (const auto& [c, p] : by_name)
                if (p == e.get())
                    s += c;
        return s;
    }
    kvl_keystone2element* named(char c) const { return by_name.at(c); }
    // Replaces the selection instead of adding to it. A letter not in by_name throws from at().
    void select(const std::string& names)
    {
        element_selection::clear(1);
        for (char c : names)
            named(c)->ensure_be_selected(0);
    }
    std::vector<wxString> notices;
    std::map<char, kvl_keystone2element*> by_name;
};

TEST_F(ElementList, TheSelectionMovesThroughTheDrawingOrder)
{
    // stored tells whether the move must add one undo state; a move that changes nothing must add
    // none.
    struct row {
        const char* selected;
        int mode;
        const char* after;
        bool stored;
    };
    const row rows[] = {
        {"b", kvl_keystone2::raise_to_top, "acdeb", true},
        {"bd", kvl_keystone2::raise_to_top, "acebd", true},
        {"bd", kvl_keystone2::lower_to_bottom, "bdace", true},
        // One place: the whole span from the first to the last selected moves,
        // unselected elements inside it too.
        {"bd", kvl_keystone2::raise_one_up, "aebcd", true},
        {"bd", kvl_keystone2::lower_one_down, "bcdae", true},
        {"e", kvl_keystone2::raise_one_up, "abcde", false},
        {"a", kvl_keystone2::lower_one_down, "abcde", false},
        {"", kvl_keystone2::raise_to_top, "abcde", false},
    };
    // A copy of the handles, so that each row begins with abcde and not with the result of the row
    // before.
    const std::vector<kvl_wptr<kvl_keystone2element>> start(ks->elements.begin(), ks->elements.end());
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.selected) + " mode " + std::to_string(r.mode));
        ks->elements.assign(start.begin(), start.end());
        select(r.selected);
        // Read after the list is put back and the selection made, so the difference counts
        // raise_element alone.
        const size_t history = ks->kvl_undoable<t_keystone2_list_state>::history.size();
        ks->raise_element(r.mode);
        EXPECT_EQ(order(), r.after);
        EXPECT_EQ(ks->kvl_undoable<t_keystone2_list_state>::history.size(), history + (r.stored ? 1 : 0));
    }
}

TEST_F(ElementList, AnUnknownModeCannotSwap)
{
    // c has neighbours on both sides, so a refusal cannot come from its being at an end of the
    // list.
    select("c");
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    for (int mode : {4, -1}) {
        ks->raise_element(mode);
        EXPECT_EQ(order(), "abcde");
    }
    // One error for each of the two modes tried.
    EXPECT_EQ(log.count(wxLOG_Error, kvl_keystone2::cannot_swap_text), 2u);
}

TEST_F(ElementList, OneElementTakesAnothersPlace)
{
    struct row {
        char moved, target;
        const char* after;
    };
    // Moving up, b lands just above d: a c d b e. Moving down, d lands just below a: d a b c e. An
    // element dropped on itself stays where it is.
    const row rows[] = {{'b', 'd', "acdbe"}, {'d', 'a', "dabce"}, {'c', 'c', "abcde"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(1, r.moved) + "->" + r.target);
        const std::vector<kvl_wptr<kvl_keystone2element>> start(ks->elements.begin(), ks->elements.end());
        ks->shift_elements(kvl_wptr<kvl_keystone2element>(named(r.moved)),
                           kvl_wptr<kvl_keystone2element>(named(r.target)));
        EXPECT_EQ(order(), r.after);
        ks->elements.assign(start.begin(), start.end());
    }
    // An element that is not listed changes nothing.
    auto* loose = kvl_keystone2element::adopt<kvl_keystone_test::pattern_element>(
        BBOX(-0.5f, -0.5f, 0.5f, 0.5f), BBOX(0, 0, 1, 1), 2, 8, GLuint(0));
    ks->shift_elements(kvl_wptr<kvl_keystone2element>(loose), kvl_wptr<kvl_keystone2element>(named('a')));
    EXPECT_EQ(order(), "abcde");
}

TEST_F(ElementList, DuplicatesGoOnTopSelectedWithOneCheckpoint)
{
    select("bd");
    const size_t history = ks->kvl_undoable<t_keystone2_list_state>::history.size();
    ks->duplicate_active_elements();
    ASSERT_EQ(ks->elements.size(), 7u);
    // The originals keep their places; the two copies have no letter and follow at indexes 5 and
    // 6.
    EXPECT_EQ(order().substr(0, 5), "abcde");
    const auto selected = element_selection::get_selected_vector();
    // The selection has passed from b and d to the copies, which are accepted in either order.
    ASSERT_EQ(selected.size(), 2u);
    for (const auto& s : selected)
        EXPECT_TRUE(s.get() == ks->elements[5].get() || s.get() == ks->elements[6].get()) << "the copies";
    // Two copies, but one undo state, so a single undo step takes both back.
    EXPECT_EQ(ks->kvl_undoable<t_keystone2_list_state>::history.size(), history + 1);
    EXPECT_TRUE(notices.empty());
}

TEST_F(ElementList, DuplicateRefusalsSayWhyAndChangeNothing)
{
    // Nothing selected.
    ks->duplicate_active_elements();
    EXPECT_EQ(notices, std::vector<wxString>{kvl_keystone2::no_element_selected_text});
    EXPECT_EQ(ks->elements.size(), 5u);

    // The mask is never copied.
    notices.clear();
    // The mask becomes the sole selected item, so the refusal is about the mask and not about an
    // empty selection.
    element_selection::clear(1);
    ks->bitmask.host().ensure_be_selected(1);
    ks->duplicate_active_elements();
    EXPECT_EQ(notices, std::vector<wxString>{kvl_keystone2::cannot_duplicate_bitmask_text});
    EXPECT_EQ(ks->elements.size(), 5u);

    // A grabber refuses to be copied: it is skipped with its reason.
    auto* grabber = kvl_keystone2element::adopt<kvl_keystone2grabber_dmx>();
    // Given a letter so that select() can find it.
    by_name['g'] = grabber;
    ks->elements.push_back(kvl_wptr<kvl_keystone2element>(grabber));
    select("ag");
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    ks->duplicate_active_elements();
    // Five elements and the grabber make six; the copy of a makes seven. The refusal for g goes to
    // the log and does not stop the copying of a.
    EXPECT_EQ(ks->elements.size(), 7u) << "only the standard element was copied";
    EXPECT_EQ(log.errors().size(), 1u);
}

} // namespace
