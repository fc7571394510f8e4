// The "Render" panel's placement: its height in the draw rectangle, where it
// sits as the window scrolls, and the one section that may be open.
#include <gtest/gtest.h>

#include "render/kvl_render_panel.h"

TEST(RenderPanel, HeightIsFourTenthsOfTheWidthAtMostTheRectangle)
{
    const struct {
        float w, h, panel;
    } rows[] = {
        {1000, 300, 300}, // a short window cuts the panel
        {1000, 600, 400},
        {200, 100, 80},
        {0, 100, 0},
    };
    for (const auto& r : rows)
        EXPECT_FLOAT_EQ(kvl_render_panel_height(r.w, r.h), r.panel) << r.w << " x " << r.h;
}

TEST(RenderPanel, SitsAtTheTopOfTheContentAndScrollsWithIt)
{
    // 1000 x 600 at bottom 50: the 400 high panel leaves 200 below it.
    EXPECT_FLOAT_EQ(kvl_render_panel_bottom(50, 600, 0, 400), 250);
    EXPECT_FLOAT_EQ(kvl_render_panel_bottom(50, 600, 120, 400), 370);
    EXPECT_FLOAT_EQ(kvl_render_panel_bottom(50, 300, 0, 300), 50);
}

TEST(RenderPanel, OneSectionOpenAtATimeTransformsFirst)
{
    EXPECT_EQ(kvl_render_open_section(false, false), kvl_render_section::none);
    EXPECT_EQ(kvl_render_open_section(true, false), kvl_render_section::transforms);
    EXPECT_EQ(kvl_render_open_section(false, true), kvl_render_section::effects);
    EXPECT_EQ(kvl_render_open_section(true, true), kvl_render_section::transforms);
    EXPECT_FLOAT_EQ(kvl_render_transforms_panel_height(6), 2.25f);
    EXPECT_FLOAT_EQ(kvl_render_effects_panel_height(12), 0.25f * 15.3f);
}
