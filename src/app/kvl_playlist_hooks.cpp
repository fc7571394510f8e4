#include "app/kvl_playlist_hooks.h"

#include "ui/playlist/kvl_playlistitem_factory.h"

void kvl_install_playlist_hooks()
{
    kvl_register_playlistitem_kinds();
}

void kvl_clear_playlist_hooks()
{
    for (int type = kvl_plitem_none; type <= kvl_plitem_no_common_kind; ++type)
        kvl_playlistitem_factory::register_kind(type, {});
}
