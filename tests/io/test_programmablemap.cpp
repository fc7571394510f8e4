// The IO map panel without a map face: the preload bank lays its places out
// below it in what the panel leaves, so an empty panel must leave everything.
#include "io/kvl_programmablemap.h"

#include "support/kvl_test_services.h"
#include "widgets/kvl_widgetregistry.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(ProgrammableMap, TheEmptyPanelTakesNoHeightOpenOrMinimised)
{
    auto registry = std::make_unique<kvl_widgetregistry>();
    kvl_test::services services;
    services.set(kvl_widget::mr, registry.get());
    {
        kvl_programmablemap map;
        EXPECT_EQ(map.get_panel_h(), 0.0f);
        map.go_minimized_vertical();
        EXPECT_EQ(map.get_panel_h(), 0.0f);
    }
    registry->clear_widgets_marked_for_deletion();
    services.restore();
}

} // namespace
