#include "app/kvl_show_hooks.h"

#include "io/kvl_osc.h"
#include "show/kvl_clip.h"
#include "show/kvl_editor.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "widgets/kvl_widget.h"

void kvl_install_show_hooks()
{
    kvl_track::create_clip_hook = [](kvl_cached_media* media) {
        return kvl_widget::ed ? kvl_widget::ed->createClip(media) : kvl_wptr<kvl_clip>();
    };
    kvl_trackmanager::state_update_hook = [] {
        if (kvl_widget::osc)
            kvl_widget::osc->trigger_sending_osc_updates();
    };
}

void kvl_clear_show_hooks()
{
    kvl_trackmanager::state_update_hook = nullptr;
    kvl_track::create_clip_hook = nullptr;
}
