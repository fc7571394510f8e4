// The hooks the application installs for the widget library at start-up:
// each hook is the real service, and clearing takes every one away again.
#include <gtest/gtest.h>
#include <wx/defs.h>

#include <functional>
#include <vector>

#include "app/kvl_toolkit_hooks.h"
#include "audio/kvl_linksunten.h"
#include "io/kvl_osc.h"
#include "widgets/kvl_hoverhelp.h"
#include "widgets/kvl_oscreply.h"
#include "widgets/kvl_routebase.h"
#include "widgets/scene_fixture.h"

using kvl_scenetest::probe;

namespace {

// Whether a hook holds exactly that function.
template <class F, class R, class... A> bool holds(const std::function<R(A...)>& hook, F* fn)
{
    F* const* target = hook.template target<F*>();
    return target && *target == fn;
}

class ToolkitHooks : public kvl_scenetest::scene {
protected:
    void SetUp() override
    {
        if (!scene_ready())
            return;
        kvl_install_toolkit_hooks();
    }
    void TearDown() override
    {
        kvl_clear_toolkit_hooks();
        scene::TearDown();
    }
};

} // namespace

TEST_F(ToolkitHooks, EveryHookIsTheRealServiceUntilCleared)
{
    EXPECT_EQ(kvl_oscreply::sink, &kvl_osc::widget_reply_sink());
    EXPECT_TRUE(kvl_routebase::maker.between);
    EXPECT_TRUE(kvl_routebase::maker.to_saved_id);
    EXPECT_TRUE(holds(kvl_hoverhelp_hook, &kvl_linksunten::show_hover_help));

    // The maker makes the input mapping's routes.
    probe& a = add(22, BBOX(0, 0, 1, 1));
    probe& b = add(22, BBOX(0, 0, 1, 1));
    a.store_w(kvl_wptr<kvl_widget>(&b));
    ASSERT_TRUE(a.getRouteOut(0));
    EXPECT_EQ(a.getRouteOut(0)->getType(), kvl_wt::route);

    kvl_clear_toolkit_hooks();
    EXPECT_EQ(kvl_oscreply::sink, nullptr);
    EXPECT_FALSE(kvl_routebase::maker.between);
    EXPECT_FALSE(kvl_routebase::maker.to_saved_id);
    EXPECT_FALSE(kvl_hoverhelp_hook);
}
