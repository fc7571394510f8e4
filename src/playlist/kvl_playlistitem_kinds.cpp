// The system's rows of the cell factory: one class per kind.
#include "playlist/kvl_playlistitem_advance.h"
#include "playlist/kvl_playlistitem_clear.h"
#include "playlist/kvl_playlistitem_cond_date.h"
#include "playlist/kvl_playlistitem_cond_time.h"
#include "playlist/kvl_playlistitem_factory.h"
#include "playlist/kvl_playlistitem_fade.h"
#include "playlist/kvl_playlistitem_frame_step.h"
#include "playlist/kvl_playlistitem_goto_start.h"
#include "playlist/kvl_playlistitem_io.h"
#include "playlist/kvl_playlistitem_javascript.h"
#include "playlist/kvl_playlistitem_keystone.h"
#include "playlist/kvl_playlistitem_load_show.h"
#include "playlist/kvl_playlistitem_none.h"
#include "playlist/kvl_playlistitem_pjlink.h"
#include "playlist/kvl_playlistitem_reset_counter.h"
#include "playlist/kvl_playlistitem_send_dmx.h"
#include "playlist/kvl_playlistitem_send_midi.h"
#include "playlist/kvl_playlistitem_send_osc.h"
#include "playlist/kvl_playlistitem_shutdown.h"
#include "playlist/kvl_playlistitem_sys_command.h"
#include "playlist/kvl_playlistitem_timeline.h"
#include "playlist/kvl_playlistitem_timeline_stop.h"
#include "playlist/kvl_playlistitem_trigger.h"

void kvl_register_playlistitem_kinds()
{
    kvl_playlistitem_factory::register_kind<kvl_playlistitem_none>(kvl_plitem_none);
    kvl_playlistitem_factory::register_kind<kvl_playlistitem_trigger>(kvl_plitem_trigger);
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
    kvl_playlistitem_factory::register_kind<kvl_playlistitem_send_osc>(kvl_plitem_send_osc);
    kvl_playlistitem_factory::register_kind<kvl_playlistitem_reset_counter>(kvl_plitem_reset_counter);
    kvl_playlistitem_factory::register_kind<kvl_playlistitem_javascript>(kvl_plitem_javascript);
    kvl_playlistitem_factory::register_kind<kvl_playlistitem_fade>(kvl_plitem_fade);
    kvl_playlistitem_factory::register_kind<kvl_playlistitem_frame_step>(kvl_plitem_frame_step);
    kvl_playlistitem_factory::register_kind<kvl_playlistitem_keystone>(kvl_plitem_keystone);
    kvl_playlistitem_factory::register_kind<kvl_playlistitem_pjlink>(kvl_plitem_pjlink);
    kvl_playlistitem_factory::register_kind<kvl_playlistitem_load_show>(kvl_plitem_load_show);
    kvl_playlistitem_factory::register_kind<kvl_playlistitem_sys_command>(kvl_plitem_sys_command);
    kvl_playlistitem_factory::register_kind<kvl_playlistitem_shutdown>(kvl_plitem_shutdown);
}
