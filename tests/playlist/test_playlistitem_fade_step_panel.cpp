// The clip fade's and the frame step's editor panels in real ImGui frames: an
// edit reaches every selected cell of the kind and no other, and the frame
// step's transition combo keeps a name it does not list.
#include "panel_fixture.h"

#include <memory>

#include "playlist/kvl_playlistitem_fade.h"
#include "playlist/kvl_playlistitem_frame_step.h"
#include "render/kvl_effectmanager.h"

namespace {

using fade = kvl_playlistitem_fade;
using step = kvl_playlistitem_frame_step;
using CellPanel = plcell_test::cell_panels;

TEST_F(CellPanel, AFadeEditReachesEverySelectedFadeAndNoOtherCell)
{
    fade& a = make<fade>(0, 1, kvl_plitem_fade);
    fade& b = make<fade>(1, 1, kvl_plitem_fade);
    step& s = make<step>(2, 1, kvl_plitem_frame_step);
    kvl_playlistitem_trigger& t = make_trigger(0, 0);
    select({wxPoint(0, 1), wxPoint(1, 1), wxPoint(2, 1), wxPoint(0, 0)});
    show(a);
    scan();
    type_into("ms##68", "2500", true);
    EXPECT_EQ(a.FadeTargetTime, 2500);
    EXPECT_EQ(b.FadeTargetTime, 2500);
    EXPECT_EQ(s.Duration, 1000);
    EXPECT_EQ(t.FadeOutTime, 1000);
    click("Clear##87");
    settle();
    EXPECT_EQ(a.ClearAfterFade, 1);
    EXPECT_EQ(b.ClearAfterFade, 1);
    // Both edits are undo steps of each fade.
    EXPECT_EQ(a.history.size(), 3u);
}

TEST_F(CellPanel, AFrameStepEditReachesTheSelectedStepsAndTheComboKeepsAnUnlistedName)
{
    std::unique_ptr<kvl_effectmanager> effects;
    try {
        effects = std::make_unique<kvl_effectmanager>();
    } catch (const std::exception& e) {
        GTEST_SKIP() << "no effect manager here: " << e.what();
    }
    services.set(kvl_widget::fx, effects.get());
    effects->transitionlist.Clear();
    effects->transitionlist.Add("transition_fade");
    effects->transitionlist.Add("transition_wipe");
    step& a = make<step>(0, 1, kvl_plitem_frame_step);
    step& b = make<step>(1, 1, kvl_plitem_frame_step);
    a.Transition = "removed_effect";
    b.Duration = 250;
    select({wxPoint(0, 1), wxPoint(1, 1)});
    show(a);
    scan();
    type_into("Frames##46", "-12", true);
    EXPECT_EQ(a.Frames, -12);
    EXPECT_EQ(b.Frames, -12);
    EXPECT_EQ(b.Duration, 250) << "only the edited field goes to the selection";
    EXPECT_EQ(a.Transition, "removed_effect") << "drawing the combo keeps a name it does not list";
    choose("Transition effect##57", 1);
    EXPECT_EQ(a.Transition, "transition_wipe");
    EXPECT_EQ(b.Transition, "transition_wipe");
    effects.reset();
}

} // namespace
