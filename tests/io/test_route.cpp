// Expression routes as widgets: their type code, the route lists of their two
// ends, and what happens to them when either end is destroyed.
#include "io/kvl_route.h"

#include <gtest/gtest.h>

#include "widgets/frame_fixture.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

using plain = kvl_frametest::probe;

class Route : public kvl_frametest::FrameTest {
protected:
    // Deleted through the registry, as the framework does it.
    void destroy(kvl_widget* w)
    {
        owned.erase(w);
        reg->delete_orphaned_widget(kvl_wptr<kvl_widget>(w));
        reg->clear_widgets_marked_for_deletion();
    }
};

} // namespace

TEST_F(Route, RouteWidgetsCarryTheirTypeCode)
{
    plain* a = make<plain>();
    plain* b = make<plain>();
    auto* r = make<kvl_route>(kvl_wptr<kvl_widget>(a), kvl_wptr<kvl_widget>(b));
    EXPECT_EQ(r->getType(), kvl_wt::route);
}

TEST_F(Route, DestroyingTheSourceDetachesAndQueuesItsRoutes)
{
    plain* a = make<plain>();
    plain* b = make<plain>();
    auto* r = new kvl_route(kvl_wptr<kvl_widget>(a), kvl_wptr<kvl_widget>(b));
    a->appendRoute(kvl_wptr<kvl_route>(r), false);
    b->appendRoute(kvl_wptr<kvl_route>(r), true);
    EXPECT_TRUE(a->has_routes());
    EXPECT_TRUE(b->has_routes());
    EXPECT_EQ(a->getRouteOut(0).get(), r);
    EXPECT_EQ(b->getRouteIn(0).get(), r);

    kvl_wptr<kvl_widget> ha(a), hr(r);
    owned.erase(a);
    reg->delete_orphaned_widget(ha);
    // Still there until the registry's pass.
    EXPECT_TRUE(ha);
    reg->clear_widgets_marked_for_deletion();
    EXPECT_FALSE(ha);
    EXPECT_FALSE(hr); // queued by the destructor, deleted in the same pass
    EXPECT_FALSE(b->has_routes());
    EXPECT_FALSE(b->getRouteIn(0));
}

TEST_F(Route, DestroyingTheTargetDetachesItsIncomingRoutes)
{
    plain* a = make<plain>();
    plain* b = make<plain>();
    plain* c = make<plain>();
    auto* ab = new kvl_route(kvl_wptr<kvl_widget>(a), kvl_wptr<kvl_widget>(b));
    auto* cb = new kvl_route(kvl_wptr<kvl_widget>(c), kvl_wptr<kvl_widget>(b));
    for (auto* r : {ab, cb}) {
        r->source->appendRoute(kvl_wptr<kvl_route>(r), false);
        r->target->appendRoute(kvl_wptr<kvl_route>(r), true);
    }
    kvl_wptr<kvl_widget> hab(ab), hcb(cb);
    destroy(b);
    EXPECT_FALSE(hab);
    EXPECT_FALSE(hcb);
    EXPECT_FALSE(a->has_routes());
    EXPECT_FALSE(c->has_routes());
}

TEST_F(Route, RouteFromAWidgetToItselfGoesWithIt)
{
    plain* a = make<plain>();
    auto* r = new kvl_route(kvl_wptr<kvl_widget>(a), kvl_wptr<kvl_widget>(a));
    a->appendRoute(kvl_wptr<kvl_route>(r), false);
    a->appendRoute(kvl_wptr<kvl_route>(r), true);
    kvl_wptr<kvl_widget> hr(r);
    destroy(a);
    EXPECT_FALSE(hr);
}

TEST_F(Route, ReleaseRemovesTheFirstEqualEntryOfEachList)
{
    plain* a = make<plain>();
    plain* b = make<plain>();
    auto* r1 = make<kvl_route>(kvl_wptr<kvl_widget>(a), kvl_wptr<kvl_widget>(b));
    auto* r2 = make<kvl_route>(kvl_wptr<kvl_widget>(b), kvl_wptr<kvl_widget>(a));
    a->appendRoute(kvl_wptr<kvl_route>(r1), false);
    a->appendRoute(kvl_wptr<kvl_route>(r2), true);
    a->appendRoute(kvl_wptr<kvl_route>(r1), false);
    a->release_w(kvl_wptr<kvl_route>(r1));
    EXPECT_EQ(a->getRouteOut(0).get(), r1); // the second entry stays
    EXPECT_FALSE(a->getRouteOut(1));
    EXPECT_EQ(a->getRouteIn(0).get(), r2);
    a->release_w(kvl_wptr<kvl_route>(r2));
    EXPECT_FALSE(a->getRouteIn(0));
}
