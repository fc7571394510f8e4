// Selections of selectable pivots and the move set they feed. Two kinds of
// our own stand for the mapping's grid and texture pivots; the Ctrl key is a
// plugged-in query.
#include <set>
#include <stdexcept>
#include <string>

#include "utils/kvl_desktop.h"
#include "widgets/frame_fixture.h"
#include "widgets/kvl_selectablepivot.h"

namespace {

// State of the pretend Ctrl key. It sits at namespace scope so that the captureless query
// installed in SetUp can read it while a test flips it.
bool g_ctrl = false;

// Two separate instantiations of the same template, so each kind has static selection state of its
// own while both feed the one kvl_pivot::moveset.
class grid_pivot : public kvl_selectablepivot<grid_pivot> {};
class uv_pivot : public kvl_selectablepivot<uv_pivot> {};

// Turns the handles into plain addresses so they compare directly with kvl_pivot::moveset.
// Duplicates would vanish in this set, which is why the size of the selected vector is checked on
// its own elsewhere.
template <class T> std::set<kvl_pivot*> selection()
{
    std::set<kvl_pivot*> s;
    for (const auto& h : T::get_selected_set())
        s.insert(h.get());
    return s;
}

template <class T> foreach_vector<kvl_wptr<T>> handles(std::initializer_list<T*> ps)
{
    foreach_vector<kvl_wptr<T>> v;
    for (T* p : ps)
        v.push_back(kvl_wptr<T>(p));
    return v;
}

class SelectablePivot : public kvl_frametest::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        g_ctrl = false;
        // Answers for WXK_CONTROL alone; a query for another key reads as not pressed whatever
        // g_ctrl says.
        kvl_key_state_query = [](wxKeyCode k) { return k == WXK_CONTROL && g_ctrl; };
        kvl_pivot::reset_moveset();
        a = make<grid_pivot>();
        b = make<grid_pivot>();
        c = make<grid_pivot>();
        u = make<uv_pivot>();
    }
    void TearDown() override
    {
        FrameTest::TearDown(); // deletes the pivots, which empties both selections
        kvl_key_state_query = nullptr;
        // The move set is static and outlives the fixture, so it is emptied at both ends of a
        // test.
        kvl_pivot::reset_moveset();
    }

    // Deletes one of the test's pivots now.
    template <class T> void destroy(T*& p)
    {
        // The entry leaves the owned container before the delete; otherwise TearDown would delete
        // the same pivot a second time.
        owned.erase(p);
        delete p;
        p = nullptr;
    }

    using set = std::set<kvl_pivot*>;
    grid_pivot *a = nullptr, *b = nullptr, *c = nullptr;
    uv_pivot* u = nullptr;
};

} // namespace

TEST_F(SelectablePivot, ExclusiveSelectReplacesWithoutCtrlAndAddsWithIt)
{
    EXPECT_FALSE(a->is_selected());
    EXPECT_FALSE(a->independent) << "every selectable pivot takes part in the move set";
    a->ensure_be_selected(1);
    b->ensure_be_selected(1);
    EXPECT_EQ(selection<grid_pivot>(), (set{b}));
    EXPECT_EQ(kvl_pivot::moveset, (set{b}));
    EXPECT_FALSE(a->is_selected());

    g_ctrl = true;
    c->ensure_be_selected(1);
    EXPECT_EQ(selection<grid_pivot>(), (set{b, c}));
    EXPECT_EQ(kvl_pivot::moveset, (set{b, c}));
}

TEST_F(SelectablePivot, SelectingAMemberOfTheSelectionKeepsTheGroup)
{
    grid_pivot::set_selected_vector(handles<grid_pivot>({a, b, c}));
    // Emptied by hand, so that the final check can only pass if selecting b rebuilt the move set
    // from the whole group.
    kvl_pivot::reset_moveset();
    b->ensure_be_selected(1);
    EXPECT_EQ(selection<grid_pivot>(), (set{a, b, c}));
    EXPECT_EQ(kvl_pivot::moveset, (set{a, b, c})) << "the move set is rebuilt all the same";
}

TEST_F(SelectablePivot, NonExclusiveSelectAlwaysAdds)
{
    for (bool ctrl : {false, true}) {
        // Ctrl is up for the exclusive select, so each round starts again from {a} alone and not
        // from the {a, b} the previous round left.
        g_ctrl = false;
        a->ensure_be_selected(1);
        g_ctrl = ctrl;
        b->ensure_be_selected(0);
        EXPECT_EQ(selection<grid_pivot>(), (set{a, b})) << ctrl;
        EXPECT_EQ(kvl_pivot::moveset, (set{a, b})) << ctrl;
    }
}

TEST_F(SelectablePivot, ClearFollowsCtrlAndLeavesTheMoveSetEqualToTheSelection)
{
    // Only the pair of respect_ctrl set and Ctrl up empties the selection. With respect_ctrl 0
    // nothing is emptied, even when Ctrl is up.
    struct row {
        unsigned char respect_ctrl;
        bool ctrl;
        bool emptied;
    };
    for (const row& r :
         {row{1, false, true}, row{1, true, false}, row{0, false, false}, row{0, true, false}}) {
        g_ctrl = false;
        grid_pivot::set_selected_vector(handles<grid_pivot>({a, b}));
        // {c} differs from both possible results, {} and {a, b}, so the move set check proves that
        // clear rewrites it even in the rows where the selection is kept.
        set other{c};
        kvl_pivot::set_moveset(other);
        g_ctrl = r.ctrl;
        grid_pivot::clear(r.respect_ctrl);
        const set want = r.emptied ? set{} : set{a, b};
        const std::string what = std::to_string(int(r.respect_ctrl)) + (r.ctrl ? " ctrl" : "");
        EXPECT_EQ(selection<grid_pivot>(), want) << what;
        EXPECT_EQ(kvl_pivot::moveset, want) << what;
    }
}

TEST_F(SelectablePivot, SetSelectedVectorReplacesOrWithCtrlExtends)
{
    a->ensure_be_selected(1);
    grid_pivot::set_selected_vector(handles<grid_pivot>({b, c, b}));
    EXPECT_EQ(selection<grid_pivot>(), (set{b, c})) << "replaced; a handle given twice is held once";
    EXPECT_EQ(grid_pivot::get_selected_vector().size(), 2u);

    g_ctrl = true;
    grid_pivot::set_selected_vector(handles<grid_pivot>({a}));
    EXPECT_EQ(selection<grid_pivot>(), (set{a, b, c}));
    EXPECT_EQ(kvl_pivot::moveset, (set{a, b, c}));

    g_ctrl = false;
    grid_pivot::set_selected_vector({});
    EXPECT_TRUE(selection<grid_pivot>().empty());
    EXPECT_TRUE(kvl_pivot::moveset.empty());
}

TEST_F(SelectablePivot, DeselectingAndTheSelectionStateSwitch)
{
    grid_pivot::set_selected_vector(handles<grid_pivot>({a, b, c}));
    b->ensure_be_deselected();
    EXPECT_EQ(selection<grid_pivot>(), (set{a, c}));
    EXPECT_EQ(kvl_pivot::moveset, (set{a, c}));
    b->ensure_be_deselected();
    EXPECT_EQ(selection<grid_pivot>(), (set{a, c})) << "deselecting an unselected one changes nothing";

    // b is outside the selection {a, c} at this point, so the exclusive select replaces it. Had b
    // still been a member, the group would have stayed.
    b->ensure_selection_state(1);
    EXPECT_EQ(selection<grid_pivot>(), (set{b})) << "selecting through the switch is exclusive";
    b->ensure_selection_state(0);
    EXPECT_TRUE(selection<grid_pivot>().empty());
    EXPECT_TRUE(kvl_pivot::moveset.empty());
}

TEST_F(SelectablePivot, EachKindKeepsItsSelectionButTheLastOneSetsTheMoveSet)
{
    grid_pivot::set_selected_vector(handles<grid_pivot>({a, b}));
    u->ensure_be_selected(1);
    EXPECT_EQ(kvl_pivot::moveset, (set{u}));
    EXPECT_EQ(selection<grid_pivot>(), (set{a, b})) << "the grid selection stays";
    EXPECT_EQ(selection<uv_pivot>(), (set{u}));

    // Feeds the grid selection to the move set again without changing what either kind has
    // selected.
    grid_pivot::sync_selected_vector();
    EXPECT_EQ(kvl_pivot::moveset, (set{a, b}));
    EXPECT_EQ(selection<uv_pivot>(), (set{u}));
}

TEST_F(SelectablePivot, DestroyingOneEmptiesTheWholeSelectionOfItsKind)
{
    // u goes first, so the move set belongs to the grid pivots by the time b is destroyed.
    u->ensure_be_selected(1);
    grid_pivot::set_selected_vector(handles<grid_pivot>({a, b, c}));
    destroy(b);
    EXPECT_TRUE(selection<grid_pivot>().empty());
    EXPECT_EQ(kvl_pivot::moveset, (set{a, c})) << "the others stay until the next selection step";
    EXPECT_EQ(selection<uv_pivot>(), (set{u})) << "another kind is not touched";

    // Selecting again after the loss must not trip over the dead b, and it drops the leftover c
    // from the move set.
    EXPECT_NO_THROW(a->ensure_be_selected(1));
    EXPECT_EQ(selection<grid_pivot>(), (set{a}));
    EXPECT_EQ(kvl_pivot::moveset, (set{a}));
}

TEST_F(SelectablePivot, AHandleWhoseTargetIsGoneFailsWithNullPointer)
{
    // The handle is taken while c is alive and kept outside the selection, so it outlives the
    // emptying that the destruction causes.
    grid_pivot::handle_set s{kvl_wptr<grid_pivot>(c)};
    destroy(c);
    // Caught by hand and not with EXPECT_THROW, because the message is compared as well as the
    // type.
    try {
        grid_pivot::update_move_set_to_selection_set(s);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Null pointer");
    }
}
