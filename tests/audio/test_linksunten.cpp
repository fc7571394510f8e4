// The bottom-left panel's info line shows the hover help of the widget under
// the pointer.
#include "hoverhelp_fixture.h"

#include "audio/kvl_linksunten.h"

using LinksuntenHoverHelp = kvl_hoverhelptest::panel_scene;

TEST_F(LinksuntenHoverHelp, HoverShowsTheTooltipInBrackets)
{
    kvl_linksunten panel;
    EXPECT_EQ(panel.getType(), kvl_wt::linksunten);
    kvl_test::services s;
    s.set(kvl_widget::lu, &panel);
    kvl_scenetest::probe& w = add(kvl_wt::panel, BBOX(20, 20, 120, 80));
    w.tooltip = wxString::FromUTF8("Deckkraft: Überblendung");
    draw_all();
    glcolor(0, 0, 0, 0).set_color();
    frame();
    point(50, 50);
    kvl_widget::mouse(-1, kvl_zs::hover);
    EXPECT_EQ(panel.info_button.getText().utf8_string(), "[ Deckkraft: Überblendung ]");
    // A press is no hover: the text stays.
    w.tooltip = "other";
    kvl_widget::mouse(0, kvl_zs::press);
    EXPECT_EQ(panel.info_button.getText().utf8_string(), "[ Deckkraft: Überblendung ]");
}

TEST_F(LinksuntenHoverHelp, WithoutThePanelHoverOnlyTracksTheWidget)
{
    kvl_scenetest::probe& w = add(kvl_wt::panel, BBOX(20, 20, 120, 80));
    w.tooltip = "x";
    draw_all();
    glcolor(0, 0, 0, 0).set_color();
    frame();
    point(50, 50);
    kvl_widget::mouse(-1, kvl_zs::hover);
    EXPECT_EQ(w.states(), std::vector<int>{kvl_zs::hover});
}
