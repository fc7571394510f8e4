// Play-position sync between servers as clips ask for it: nothing unless the
// option is on and a position was stored for the address; positions that are
// no number in 0..1 are never stored; clearing forgets one address.
#include <gtest/gtest.h>

#include <cmath>

#include "io/kvl_osc.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

namespace {

TEST(OscSync, PositionsOnlyWhileTheOptionIsOnAndOneWasStored)
{
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> conf;
    const wxString a("/kvl/track/1/layer/1/clip/position");
    const wxString b("/kvl/track/1/layer/2/clip/position");
    kvl_osc::synced_playback_position_set(a, 0.25);
    EXPECT_EQ(kvl_osc::synced_playback_position_get(a), -33) << "off by default";

    conf->setBool("/osc/broadcast/", "synchronize_clips", true);
    EXPECT_EQ(kvl_osc::synced_playback_position_get(a), 0.25);
    EXPECT_EQ(kvl_osc::synced_playback_position_get(b), -33);
    for (const double bad : {std::nan(""), 1.5, -0.1, HUGE_VAL}) {
        kvl_osc::synced_playback_position_set(a, bad);
        EXPECT_EQ(kvl_osc::synced_playback_position_get(a), 0.25) << bad;
    }
    kvl_osc::synced_playback_position_set(b, 1.0);
    kvl_osc::synced_playback_position_clear(a);
    EXPECT_EQ(kvl_osc::synced_playback_position_get(a), -33);
    EXPECT_EQ(kvl_osc::synced_playback_position_get(b), 1.0);
    kvl_osc::synced_playback_position_clear(b);
    conf->setBool("/osc/broadcast/", "synchronize_clips", false);
}

} // namespace
