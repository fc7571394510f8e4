// The clip trigger with a real track: clearing its running state takes its
// layer off the track, and arming the advance puts the clip-end condition on
// the layer's clip.
#include "playlistitem_fixture.h"

#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "ui/playlist/kvl_playlistitem_trigger.h"

namespace {

// Adds a track manager and one trigger cell to the cells fixture. The trigger pointer does not own
// its cell and must not be used once TearDown has reset the list.
class TriggerOnATrack : public plcell_test::cells {
protected:
    void SetUp() override
    {
        // The base set-up comes first: the configuration, services and list used below are the
        // fixture's.
        plcell_test::cells::SetUp();
        (*conf)->setLong("/windows/misc/", "track_count", 1);
        manager = std::make_unique<kvl_trackmanager>();
        services.set(kvl_widget::tr, manager.get());
        trigger = &dynamic_cast<kvl_playlistitem_trigger&>(*list->grid_create_item_at(wxPoint(1, 1), kvl_plitem_trigger));
    }
    void TearDown() override
    {
        // The cells go before the manager, then the registry deletes the widgets marked on the
        // way. The clip is the test's own and is released after them, so that no layer outlives
        // the clip it was given.
        list.reset();
        manager.reset();
        registry->clear_widgets_marked_for_deletion();
        clip.reset();
        plcell_test::cells::TearDown();
    }

    std::unique_ptr<kvl_trackmanager> manager;
    std::unique_ptr<kvl_clip> clip;
    kvl_playlistitem_trigger* trigger = nullptr;
};

TEST_F(TriggerOnATrack, ClearingItsRunningStateTakesItsLayerOffTheTrack)
{
    // The layer gets an empty clip pointer, as only its place on the track counts here.
    const kvl_wptr<kvl_layer> layer = manager->addLayer(kvl_wptr<kvl_clip>(), kvl_trackmanager::none, kvl_trackmanager::none);
    ASSERT_TRUE(layer);
    const int used = manager->getActiveTrackUsedLayerCount();
    trigger->triggered_layer = layer;
    trigger->clear_running_stuff();
    // Removed widgets are only marked at first; this deletes them, after which the trigger's layer
    // pointer must read as empty.
    registry->clear_widgets_marked_for_deletion();
    EXPECT_FALSE(trigger->get_triggered_layer());
    EXPECT_EQ(manager->getActiveTrackUsedLayerCount(), used - 1);
    // Nothing left to remove: a second clear changes nothing.
    trigger->clear_running_stuff();
    EXPECT_EQ(manager->getActiveTrackUsedLayerCount(), used - 1);
}

TEST_F(TriggerOnATrack, ArmingTheAdvancePutsTheClipEndConditionOnTheLayersClip)
{
    // Held by the fixture and not by a local, so the clip lives on until TearDown has removed the
    // layer.
    clip = std::make_unique<kvl_clip>();
    const kvl_wptr<kvl_layer> layer =
        manager->addLayer(kvl_wptr<kvl_clip>(clip.get()), kvl_trackmanager::none, kvl_trackmanager::none);
    ASSERT_TRUE(layer);
    ASSERT_TRUE(layer->getClip());
    trigger->triggered_layer = layer;
    trigger->FadeOutTime = 400;
    trigger->set_set_callbackforadvancewhenclipend();
    ASSERT_TRUE(clip->has_conditional_callbacks());
    ASSERT_EQ(clip->conditional_callbacks->size(), 1u);
    const kvl_widget::t_cond_cb& cb = (*clip->conditional_callbacks)[0];
    // The fade-out time is taken off the clip's end: with 400 ms the condition becomes true 400 ms
    // before the end, so the advance starts together with the fade.
    EXPECT_EQ(cb.condition, "(position_as_ms)>=(end_as_ms - 400)");
    EXPECT_EQ(cb.id, kvl_playlistitem_trigger::clip_end_callback_id);
    EXPECT_EQ(cb.target.get(), static_cast<kvl_widget*>(trigger));
    EXPECT_EQ(cb.once, 1);
}

} // namespace
