/*
 * Checks an instance-counting base class through small classes whose static hooks append names to
 * one shared event list, so a test can compare the exact order of hook calls. The constructed and
 * destructed counters keep growing for the whole run, so the fixture notes their values before
 * each test and reports differences. It also requires that no counted object is alive at that
 * point, since a survivor would keep the first hook from running.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "utils/kvl_instancecounted.h"

namespace {

std::vector<std::string> g_events;

class counted : public kvl_instancecounted<counted> {
public:
    static void on_first_instance() { g_events.push_back("first"); }
    static void on_last_instance() { g_events.push_back("last"); }
};

// The base's hooks see the derived object unbuilt and already gone.
class derived_counted : public counted {
public:
    derived_counted() { g_events.push_back("derived body"); }
    ~derived_counted() { g_events.push_back("derived gone"); }
};

// Both bases have counters of the same names, so one of them has to be named when reading, as in
// kvl_instancecounted<also_counted>. The hooks here hide those inherited from counted.
class also_counted : public counted, public kvl_instancecounted<also_counted> {
public:
    static void on_first_instance() { g_events.push_back("also first"); }
    static void on_last_instance() { g_events.push_back("also last"); }
};

class CountedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_events.clear();
        ASSERT_EQ(counted::instance_counter, 0);
        m_made = counted::constructed_counter;
        m_gone = counted::destructed_counter;
    }
    int64_t made() const { return counted::constructed_counter - m_made; }
    int64_t gone() const { return counted::destructed_counter - m_gone; }

    int64_t m_made = 0, m_gone = 0;
};

} // namespace

TEST_F(CountedTest, HooksRunAtEveryRiseFromAndFallToZero)
{
    {
        auto a = std::make_unique<counted>();
        auto b = std::make_unique<counted>();
        EXPECT_EQ(g_events, (std::vector<std::string>{"first"}));
        a.reset();
        EXPECT_EQ(g_events, (std::vector<std::string>{"first"}));
    }
    counted c;
    // Leaving the block destroys b, which drops the count from 1 to 0, and c then raises it again:
    // three objects made, two gone, one alive.
    EXPECT_EQ(g_events, (std::vector<std::string>{"first", "last", "first"}));
    EXPECT_EQ(made(), 3);
    EXPECT_EQ(gone(), 2);
    EXPECT_EQ(counted::instance_counter, 1);
}

TEST_F(CountedTest, CountersFollowConstructionsAndDestructions)
{
    std::vector<std::unique_ptr<counted>> live;
    for (int i = 0; i < 7; ++i)
        live.push_back(std::make_unique<counted>());
    // Shrinking from 7 to 4 destroys three objects. Growth of the vector moved only the pointers,
    // so it added no constructions.
    live.resize(4);
    EXPECT_EQ(made(), 7);
    EXPECT_EQ(gone(), 3);
    EXPECT_EQ(counted::instance_counter, 4);
    live.clear();
    EXPECT_EQ(counted::instance_counter, 0);
    EXPECT_EQ(g_events, (std::vector<std::string>{"first", "last"}));
}

TEST_F(CountedTest, DerivedObjectsRunTheBaseHooksOutsideTheirOwnLife)
{
    {
        derived_counted d;
    }
    EXPECT_EQ(g_events, (std::vector<std::string>{"first", "derived body", "derived gone", "last"}));
}

TEST_F(CountedTest, AClassCountedTwiceRunsBothHooks)
{
    {
        counted plain;
        also_counted both;
        EXPECT_EQ(kvl_instancecounted<also_counted>::instance_counter, 1);
        // The counted part of both takes this count from 1 to 2 and later back to 1, so only
        // plain, destroyed last, triggers the final hook.
        EXPECT_EQ(counted::instance_counter, 2);
    }
    EXPECT_EQ(g_events, (std::vector<std::string>{"first", "also first", "also last", "last"}));
}

// A copy is a live object of its own: the last hook waits for it.
TEST_F(CountedTest, CopiesCountAsObjects)
{
    std::optional<counted> copy;
    {
        counted original;
        copy.emplace(original);
        EXPECT_EQ(counted::instance_counter, 2);
    }
    EXPECT_EQ(g_events, (std::vector<std::string>{"first"}));
    copy.reset();
    EXPECT_EQ(g_events, (std::vector<std::string>{"first", "last"}));
    EXPECT_EQ(made(), 2);
    EXPECT_EQ(gone(), 2);
}

TEST(Counted, BaseAddsNothingToTheSize)
{
    // An empty base takes no room in front of x, which holds only while the counters stay static.
    struct payload : kvl_instancecounted<payload> {
        static void on_first_instance() {}
        static void on_last_instance() {}
        int x;
    };
    EXPECT_EQ(sizeof(payload), sizeof(int));
}
