// The bottom-left panel's info line shows the hover help of the widget under
// the pointer.
#include "hoverhelp_fixture.h"

#include "audio/kvl_linksunten.h"

#include <mutex>
#include <thread>

using LinksuntenHoverHelp = kvl_hoverhelptest::panel_scene;

TEST_F(LinksuntenHoverHelp, HoverShowsTheTooltipInBrackets)
{
    kvl_linksunten panel;
    EXPECT_EQ(panel.getType(), kvl_wt::linksunten);
    kvl_test::services s;
    // The panel is registered as the service that hover help writes to; the next test hovers
    // without one.
    s.set(kvl_widget::lu, &panel);
    kvl_scenetest::probe& w = add(kvl_wt::panel, BBOX(20, 20, 120, 80));
    w.tooltip = wxString::FromUTF8("Deckkraft: Überblendung");
    draw_all();
    glcolor(0, 0, 0, 0).set_color();
    frame();
    // The point lies inside the probe's box, so the hover lands on that widget.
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
    // The widget still gets its one hover although there is no info line to write to.
    EXPECT_EQ(w.states(), std::vector<int>{kvl_zs::hover});
}

TEST_F(LinksuntenHoverHelp, MidiClockTicksKeepTheNewestQuarterNoteFromAnotherThread)
{
    kvl_linksunten::add_midi_clock_tick(1); // no panel: nothing kept, nothing breaks
    kvl_linksunten panel;
    std::thread ticker([] {
        for (int i = 0; i < 30; ++i)
            kvl_linksunten::add_midi_clock_tick(float(1000 + 20 * i));
    });
    // Joining first makes the 30 ticks complete before they are counted.
    ticker.join();
    // The lock is declared after the panel, so it is released before the panel destroys the mutex.
    std::lock_guard<std::recursive_mutex> lock(panel.tick_mutex);
    ASSERT_EQ(panel.midi_clock_ticks.size(), kvl_linksunten::most_midi_clock_ticks);
    // Ticks 6 to 29 remain, which is 24, the MIDI clock's count for a quarter note. The oldest
    // sits in front: 1000 + 20 * 6 = 1120.
    EXPECT_FLOAT_EQ(panel.midi_clock_ticks.front(), 1000 + 20 * 6);
    EXPECT_FLOAT_EQ(panel.midi_clock_ticks.back(), 1000 + 20 * 29);
}
