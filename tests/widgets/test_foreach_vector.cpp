// The vector with a loop cursor.
#include "widgets/kvl_foreach_vector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(ForeachVector, WalkSetsTheCursorOnEachElementAndLeavesItAtTheEnd)
{
    foreach_vector<int> v{10, 20, 30};
    EXPECT_EQ(v.cursor(), nullptr);
    std::vector<int> seen_by_cursor;
    v.for_each([&](int& e) {
        ASSERT_NE(v.cursor(), nullptr);
        EXPECT_EQ(v.cursor(), &e);
        seen_by_cursor.push_back(*v.cursor());
    });
    EXPECT_EQ(seen_by_cursor, (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(v.cursor(), nullptr);
    // The end position is an index equal to size(), where cursor() gives null, so a finished walk
    // can be told from one that stands on an element.
    EXPECT_EQ(v.cursor_index(), v.size());
}

TEST(ForeachVector, ElementsAppendedDuringTheWalkAreVisited)
{
    foreach_vector<std::string> v{"a", "b"};
    std::string order;
    v.for_each([&](std::string& e) {
        order += e; // e is not used after the push: the push may move the storage
        // The size is read before the push: visiting "a" at size 2 adds 'c', visiting "b" at size
        // 3 adds 'd', and from size 4 on nothing is added, which ends the walk.
        if (v.size() < 4)
            v.push_back(std::string(1, static_cast<char>('c' + v.size() - 2)));
        EXPECT_EQ(*v.cursor(), v[v.cursor_index()]);
    });
    EXPECT_EQ(order, "abcd");
}

TEST(ForeachVector, CopiesTakeTheElementsOnly)
{
    foreach_vector<int> v{1, 2, 3};
    v.set_cursor(1);
    ASSERT_NE(v.cursor(), nullptr);

    foreach_vector<int> copy(v);
    EXPECT_EQ(copy, v);
    EXPECT_EQ(copy.cursor(), nullptr);

    foreach_vector<int> assigned{9};
    // The target has a cursor of its own before the assignment, so the null below shows that
    // assigning drops it.
    assigned.set_cursor(0);
    assigned = v;
    EXPECT_EQ(assigned, v);
    EXPECT_EQ(assigned.cursor(), nullptr);

    foreach_vector<int> moved(std::move(copy));
    EXPECT_EQ(moved, v);
    EXPECT_EQ(moved.cursor(), nullptr);
    EXPECT_EQ(*v.cursor(), 2); // the original keeps its own cursor
}

TEST(ForeachVector, CursorOnAnErasedPlaceReadsNull)
{
    foreach_vector<int> v{1, 2};
    v.set_cursor(1);
    // The cursor's index 1 now equals the size, so there is no element for it to point at.
    v.pop_back();
    EXPECT_EQ(v.cursor(), nullptr);
}
