// The application's playlist hooks give the cell factory its rows before the
// first cue list, and take them away again.
#include "app/kvl_playlist_hooks.h"

#include <gtest/gtest.h>

#include "playlist/kvl_playlistitem_factory.h"

TEST(PlaylistKindRows, TheHooksRegisterEveryKindOfTheTableAndClearTakesThemAway)
{
    kvl_clear_playlist_hooks();
    for (int t = 0; t <= 23; ++t)
        EXPECT_FALSE(kvl_playlistitem_factory::has_kind(t)) << t;
    kvl_install_playlist_hooks();
    for (int t = 0; t <= 23; ++t)
        EXPECT_EQ(kvl_playlistitem_factory::has_kind(t), kvl_playlistitem_kind(t) != nullptr) << t;
    EXPECT_FALSE(kvl_playlistitem_factory::has_kind(kvl_plitem_nothing_selected));
    EXPECT_FALSE(kvl_playlistitem_factory::has_kind(kvl_plitem_no_common_kind));
    kvl_clear_playlist_hooks();
    EXPECT_FALSE(kvl_playlistitem_factory::has_kind(kvl_plitem_none));
}
