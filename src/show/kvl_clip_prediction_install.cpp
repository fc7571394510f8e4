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

kvl_clip_prediction_install::kvl_clip_prediction_install()
{
    std::lock_guard<std::mutex> lock(countmutex);
    if (count++ == 0)
        kvl_clip_prediction::install(&ask_clip);
}

kvl_clip_prediction_install::~kvl_clip_prediction_install()
{
    std::lock_guard<std::mutex> lock(countmutex);
    if (--count == 0)
        kvl_clip_prediction::uninstall();
}

size_t kvl_clip_prediction_install::holders()
{
    std::lock_guard<std::mutex> lock(countmutex);
    return count;
}
