// The system's rows of the cell factory. Kinds that get their own class swap
// their row here.
#include "ui/playlist/kvl_playlistitem_advance.h"
#include "ui/playlist/kvl_playlistitem_clear.h"
#include "ui/playlist/kvl_playlistitem_cond_date.h"
#include "ui/playlist/kvl_playlistitem_cond_time.h"
#include "ui/playlist/kvl_playlistitem_factory.h"
#include "ui/playlist/kvl_playlistitem_goto_start.h"
#include "ui/playlist/kvl_playlistitem_keystone.h"
#include "ui/playlist/kvl_playlistitem_load_show.h"
#include "ui/playlist/kvl_playlistitem_none.h"
#include "ui/playlist/kvl_playlistitem_pjlink.h"
#include "ui/playlist/kvl_playlistitem_standin.h"
#include "ui/playlist/kvl_playlistitem_trigger.h"

void kvl_register_playlistitem_kinds()
{
    kvl_playlistitem_factory::register_kind<kvl_playlistitem_none>(kvl_plitem_none);
    kvl_playlistitem_factory::register_kind<kvl_playlistitem_trigger>(kvl_plitem_trigger);
    for (int type = kvl_plitem_fade; type <= kvl_plitem_javascript; ++type) {
        if (type == kvl_plitem_nothing_selected || type == kvl_plitem_clear)
            continue;
        const auto t = static_cast<t_playlist_item_type>(type);
        kvl_playlistitem_factory::register_kind(type, [t](kvl_playlistcontainer* c, wxPoint p) {
            return std::make_shared<kvl_playlistitem_standin>(c, p, t);
        });
    }
    kvl_playlistitem_factory::register_kind<kvl_playlistitem_clear>(kvl_plitem_clear);
    kvl_playlistitem_factory::register_kind<kvl_playlistitem_advance>(kvl_plitem_advance);
    kvl_playlistitem_factory::register_kind<kvl_playlistitem_cond_time>(kvl_plitem_cond_time);
    kvl_playlistitem_factory::register_kind<kvl_playlistitem_cond_date>(kvl_plitem_cond_date);
    kvl_playlistitem_factory::register_kind<kvl_playlistitem_goto_start>(kvl_plitem_goto_start);
    kvl_playlistitem_factory::register_kind<kvl_playlistitem_keystone>(kvl_plitem_keystone);
    kvl_playlistitem_factory::register_kind<kvl_playlistitem_pjlink>(kvl_plitem_pjlink);
    kvl_playlistitem_factory::register_kind<kvl_playlistitem_load_show>(kvl_plitem_load_show);
}
