#include "show/kvl_clip_prediction_install.h"

#include <list>

#include "media/kvl_globalmediacache.h"
#include "media/kvl_medialoader.h"
#include "show/kvl_clip.h"

namespace {

// Called under the media's clip mutex and the seam's mutex: the clip cannot
// leave the media's clip set meanwhile.
int ask_clip(kvl_clip& clip, std::list<int>& blocks, int seconds)
{
    return clip.predict_frame_access(blocks, seconds);
}

// A clip still on the replaced object joins the new one, which then counts it.
void rebind_clip(kvl_clip& clip, kvl_cached_media* from, kvl_cached_media* to)
{
    if (clip.getMedia() == from)
        clip.setMedia(to, 0);
}

} // namespace

void kvl_clip_prediction_install::on_first_instance()
{
    kvl_clip_prediction::install(&ask_clip);
    kvl_globalmediacache::rebind_clip_hook = &rebind_clip;
}

void kvl_clip_prediction_install::on_last_instance()
{
    kvl_globalmediacache::rebind_clip_hook = nullptr;
    kvl_clip_prediction::uninstall();
}
