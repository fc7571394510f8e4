#include "support/kvl_test_services.h"

#include <gtest/gtest.h>

namespace {

struct registry_like {};
struct skin_like {};

registry_like* g_registry = nullptr;
skin_like* g_skin = nullptr;

TEST(TestServices, SetsForTheScopeAndPutsTheOldValuesBack)
{
    registry_like outer_registry, inner_registry;
    skin_like skin;
    g_registry = &outer_registry;
    g_skin = nullptr;
    {
        kvl_test::services s;
        s.set(g_registry, &inner_registry).set(g_skin, &skin);
        EXPECT_EQ(g_registry, &inner_registry);
        EXPECT_EQ(g_skin, &skin);
        // Cleared for a while inside the scope, as a test of a missing service does.
        s.set(g_skin, nullptr);
        EXPECT_EQ(g_skin, nullptr);
    }
    EXPECT_EQ(g_registry, &outer_registry);
    EXPECT_EQ(g_skin, nullptr);
    g_registry = nullptr;
}

TEST(TestServices, APointerSetTwiceGetsItsFirstValueBack)
{
    registry_like first, second, third;
    g_registry = &first;
    kvl_test::services s;
    s.set(g_registry, &second);
    s.set(g_registry, &third);
    s.restore();
    EXPECT_EQ(g_registry, &first) << "restored last set first";

    // Restored early, nothing is left for the end; the helper can start again.
    g_registry = &second;
    s.restore();
    EXPECT_EQ(g_registry, &second);
    s.set(g_registry, &third);
    s.restore();
    EXPECT_EQ(g_registry, &second);
    g_registry = nullptr;
}

} // namespace
