// The system's rows of the cell factory. Kinds that get their own class swap
// their row here.
#include "ui/playlist/kvl_playlistitem_advance.h"
#include "ui/playlist/kvl_playlistitem_clear.h"
#include "ui/playlist/kvl_playlistitem_cond_date.h"
#include "ui/playlist/kvl_playlistitem_cond_time.h"
#include "ui/playlist/kvl_playlistitem_factory.h"
#include "ui/playlist/kvl_playlistitem_fade.h"
#include "ui/playlist/kvl_playlistitem_frame_step.h"
#include "ui/playlist/kvl_playlistitem_goto_start.h"
#include "ui/playlist/kvl_playlistitem_io.h"
#include "ui/playlist/kvl_playlistitem_javascript.h"
#include "ui/playlist/kvl_playlistitem_keystone.h"
#include "ui/playlist/kvl_playlistitem_load_show.h"
#include "ui/playlist/kvl_playlistitem_none.h"
#include "ui/playlist/kvl_playlistitem_pjlink.h"
#include "ui/playlist/kvl_playlistitem_reset_counter.h"
#include "ui/playlist/kvl_playlistitem_send_dmx.h"
#include "ui/playlist/kvl_playlistitem_send_midi.h"
#include "ui/playlist/kvl_playlistitem_shutdown.h"
#include "ui/playlist/kvl_playlistitem_standin.h"
#include "ui/playlist/kvl_playlistitem_timeline.h"
#include "ui/playlist/kvl_playlistitem_timeline_stop.h"
#include "ui/playlist/kvl_playlistitem_trigger.h"

void kvl_register_playlistitem_kinds()
{
    kvl_playlistitem_factory::register_kind<kvl_playlistitem_none>(kvl_plitem_none);
    kvl_playlistitem_factory::register_kind<kvl_playlistitem_trigger>(kvl_plitem_trigger);
    for (int type = kvl_plitem_fade; type <= kvl_plitem_javascript; ++type) {
        // Clear, timeline and timeline stop go straight to their classes below.
        // kvl_plitem_nothing_selected gets no row from this function at all.
        if (type == kvl_plitem_nothing_selected || type == kvl_plitem_clear || type == kvl_plitem_timeline ||
            type == kvl_plitem_timeline_stop)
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
    kvl_playlistitem_factory::register_kind<kvl_playlistitem_timeline>(kvl_plitem_timeline);
    kvl_playlistitem_factory::register_kind<kvl_playlistitem_timeline_stop>(kvl_plitem_timeline_stop);
    kvl_playlistitem_factory::register_kind<kvl_playlistitem_io>(kvl_plitem_io);
    kvl_playlistitem_factory::register_kind<kvl_playlistitem_send_dmx>(kvl_plitem_send_dmx);
    kvl_playlistitem_factory::register_kind<kvl_playlistitem_send_midi>(kvl_plitem_send_midi);
    kvl_playlistitem_factory::register_kind<kvl_playlistitem_reset_counter>(kvl_plitem_reset_counter);
    kvl_playlistitem_factory::register_kind<kvl_playlistitem_javascript>(kvl_plitem_javascript);
    kvl_playlistitem_factory::register_kind<kvl_playlistitem_fade>(kvl_plitem_fade);
    kvl_playlistitem_factory::register_kind<kvl_playlistitem_frame_step>(kvl_plitem_frame_step);
    kvl_playlistitem_factory::register_kind<kvl_playlistitem_keystone>(kvl_plitem_keystone);
    kvl_playlistitem_factory::register_kind<kvl_playlistitem_pjlink>(kvl_plitem_pjlink);
    kvl_playlistitem_factory::register_kind<kvl_playlistitem_load_show>(kvl_plitem_load_show);
    kvl_playlistitem_factory::register_kind<kvl_playlistitem_shutdown>(kvl_plitem_shutdown);
}
