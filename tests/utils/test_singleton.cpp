/*
 * Checks singletons that live by a reference count: the first request builds the object, later
 * ones return the same one, and the release that drops the last reference destroys it. The small
 * types here count constructions and destructions in static members, which outlive the objects and
 * carry over between tests, so most tests compare against values taken at their start. The object
 * of a type is shared by all tests too, so each test has to give back every reference it takes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

namespace {

// The counters are atomic because one test uses this type from several threads.
struct counted {
    static inline std::atomic<int> made{0};
    static inline std::atomic<int> destroyed{0};
    counted() { ++made; }
    ~counted() { ++destroyed; }
    int value = 0;
};

struct fragile {
    static inline bool fail = true;
    static inline int made = 0;
    // Throws before counting, so made holds completed constructions only.
    fragile()
    {
        if (fail)
            throw std::runtime_error("cannot build");
        ++made;
    }
};

struct inner {
    static inline int made = 0;
    inner() { ++made; }
};

// Its constructor and destructor take another singleton while its own section is held.
struct outer {
    inner* in;
    outer() : in(Singleton<inner>::request()) {}
    ~outer() { Singleton<inner>::release(); }
};

// A type of its own, so that the stray releases meet a singleton that was never requested.
struct unreleased {
    static inline int made = 0;
    static inline int destroyed = 0;
    unreleased() { ++made; }
    ~unreleased() { ++destroyed; }
};

} // namespace

TEST(SingletonTest, LastOfNReleasesDestroysAndNextRequestRebuilds)
{
    const int before_made = counted::made;
    const int before_destroyed = counted::destroyed;
    constexpr int n = 5;
    counted* first = Singleton<counted>::request();
    first->value = 42;
    // Starts at 1 because the first request is already made, giving five references in all. The
    // four releases of the next loop must leave the object alive, and the fifth destroys it.
    for (int i = 1; i < n; ++i)
        EXPECT_EQ(Singleton<counted>::request(), first);
    EXPECT_EQ(counted::made - before_made, 1);
    for (int i = 1; i < n; ++i) {
        Singleton<counted>::release();
        EXPECT_EQ(counted::destroyed - before_destroyed, 0) << "after release " << i;
    }
    Singleton<counted>::release();
    EXPECT_EQ(counted::destroyed - before_destroyed, 1);

    counted* again = Singleton<counted>::request();
    EXPECT_EQ(counted::made - before_made, 2);
    // The old object held 42. A fresh 0 proves a rebuild, which the address could not, since
    // memory may be reused.
    EXPECT_EQ(again->value, 0);
    Singleton<counted>::release();
    EXPECT_EQ(counted::destroyed - before_destroyed, 2);
}

TEST(SingletonTest, ReleaseWithoutReferenceChangesNothing)
{
    const int made = unreleased::made;
    const int destroyed = unreleased::destroyed;
    Singleton<unreleased>::release();
    Singleton<unreleased>::release();
    EXPECT_EQ(unreleased::made, made);
    Singleton<unreleased>::request();
    Singleton<unreleased>::request();
    // Two requests and one release leave one reference. Had the stray releases lowered the count
    // below zero, the object would be gone by now.
    Singleton<unreleased>::release();
    EXPECT_EQ(unreleased::destroyed, destroyed) << "a stray release must not have been counted";
    Singleton<unreleased>::release();
    EXPECT_EQ(unreleased::destroyed, destroyed + 1);
    Singleton<unreleased>::release();
    EXPECT_EQ(unreleased::destroyed, destroyed + 1);
}

TEST(SingletonTest, FailedConstructionLeavesNoObjectAndNoCount)
{
    const int made = fragile::made;
    fragile::fail = true;
    EXPECT_THROW(Singleton<fragile>::request(), std::runtime_error);
    // Throwing a second time shows that the constructor ran again and that the first failure left
    // nothing to hand out.
    EXPECT_THROW(Singleton<fragile>::request(), std::runtime_error);
    fragile::fail = false;
    fragile* f = Singleton<fragile>::request();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fragile::made, made + 1);
    // Had a failed request counted, this release would not destroy the object.
    Singleton<fragile>::release();
    fragile::fail = true;
    // An object still alive would be returned without running the constructor, so the throw proves
    // it was destroyed.
    EXPECT_THROW(Singleton<fragile>::request(), std::runtime_error);
}

TEST(SingletonTest, ConstructorMayRequestAnotherSingleton)
{
    const int made = inner::made;
    outer* o = Singleton<outer>::request();
    // This request adds the test's own reference beside the one outer holds.
    EXPECT_EQ(o->in, Singleton<inner>::request());
    EXPECT_EQ(inner::made, made + 1);
    Singleton<outer>::release();
    // The inner object is still held by this test.
    Singleton<inner>::release();
    // A new construction here shows that the previous release was the last one, so the destructor
    // of outer gave its reference back.
    Singleton<inner>::request();
    EXPECT_EQ(inner::made, made + 2);
    Singleton<inner>::release();
}

TEST(SingletonTest, ConcurrentRequestsShareOneObject)
{
    const int before_made = counted::made;
    const int before_destroyed = counted::destroyed;
    // This reference keeps the count above zero during the 16000 request and release pairs of the
    // threads, so not one of them may destroy or rebuild the object.
    counted* held = Singleton<counted>::request();
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                if (Singleton<counted>::request() != held)
                    ++mismatches;
                Singleton<counted>::release();
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(counted::made - before_made, 1);
    EXPECT_EQ(counted::destroyed - before_destroyed, 0);
    Singleton<counted>::release();
    EXPECT_EQ(counted::destroyed - before_destroyed, 1);
}

TEST(SingletonTest, ScopeReferenceReleasesWhenAnExceptionPasses)
{
    const int before_destroyed = counted::destroyed;
    try {
        kvl_singleton_ref<counted> ref;
        ref->value = 1;
        throw std::runtime_error("leave the scope");
    } catch (const std::runtime_error&) {
    }
    // Unwinding destroys ref before the handler is entered, so the release has already happened
    // here.
    EXPECT_EQ(counted::destroyed - before_destroyed, 1);
}

TEST(SingletonTest, RebuiltConfigurationReadsTheFileAgain)
{
    kvl_test::temp_home home;
    kvl_config* conf = Singleton<kvl_config>::request();
    conf->setLong("/singletontest/", "saved", 5);
    ASSERT_TRUE(conf->save());
    conf->setLong("/singletontest/", "unsaved", 7);
    // Takes a second reference to the same object, hence the two releases below.
    EXPECT_EQ(Singleton<kvl_config>::request(), conf);
    Singleton<kvl_config>::release();
    Singleton<kvl_config>::release();

    // No one else may hold the store here, or the unsaved value would survive.
    conf = Singleton<kvl_config>::request();
    EXPECT_EQ(conf->getLong("/singletontest/", "saved", 0), 5);
    // The default of -1 comes back because 7 was set after the save and went with the old object.
    EXPECT_EQ(conf->getLong("/singletontest/", "unsaved", -1), -1);
    Singleton<kvl_config>::release();
}
