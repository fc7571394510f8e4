// The output renderer's panel hook the application installs: the renderer's
// panel takes its box from the editor's panel layout in kvl_widget::ed, an
// empty box while there is no editor, and clearing takes the hook away.
#include <gtest/gtest.h>

#include <memory>

#include "app/kvl_render_hooks.h"
#include "documents/kvl_editor.h"
#include "render/kvl_render_panel.h"
#include "show/kvl_trackmanager.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

TEST(RenderHooks, TheRenderersPanelTakesItsBoxFromTheEditorsPanelLayout)
{
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg; // held: the last reference would drop the settings
    auto reg = std::make_unique<kvl_widgetregistry>();
    kvl_test::services services;
    services.set(kvl_widget::mr, reg.get()).set(kvl_widget::ed, nullptr);
    {
        // Any widget of the layout stands for the renderer here: the hook asks
        // the editor for the box of the widget it is given.
        kvl_trackmanager panel;
        kvl_editor editor;
        kvl_install_render_hooks();
        ASSERT_TRUE(kvl_render_panel_area_hook);
        EXPECT_EQ(kvl_render_panel_area_hook(panel), BBOX()) << "no editor, no box";

        // The media browser's place is empty, as the canvas hands it over.
        const BBOX area(650, 10, 1270, 760);
        editor.render_track_layermanager_base_init({nullptr, &panel}, [&] { return area; });
        services.set(kvl_widget::ed, &editor);
        EXPECT_EQ(kvl_render_panel_area_hook(panel), area);

        kvl_clear_render_hooks();
        EXPECT_FALSE(kvl_render_panel_area_hook);
        services.set(kvl_widget::ed, nullptr);
    }
    reg->clear_widgets_marked_for_deletion();
    services.restore();
}

} // namespace
