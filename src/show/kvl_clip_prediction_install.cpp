#include "show/kvl_clip_prediction_install.h"

#include <list>

#include "media/kvl_medialoader.h"
#include "show/kvl_clip.h"

namespace {

// Called under the media's clip mutex and the seam's mutex: the clip cannot
// leave the media's clip set meanwhile.
int ask_clip(kvl_clip& clip, std::list<int>& blocks, int seconds)
{
    return clip.predict_frame_access(blocks, seconds);
}

} // namespace

void kvl_clip_prediction_install::on_first_instance()
{
    kvl_clip_prediction::install(&ask_clip);
}

void kvl_clip_prediction_install::on_last_instance()
{
    kvl_clip_prediction::uninstall();
}
