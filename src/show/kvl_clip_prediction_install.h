#pragma once
// Keeps the cache loader's and the memory governor's question to the clips
// (kvl_clip_prediction) answered by the clips' own predict_frame_access while
// any clip lives, and the media cache's rebinding of the clips of a reloaded
// media (each bound to the new object through setMedia): the first clip
// installs both, the last one clears them. Every clip holds one; it outlives
// the clip's media binding, so once the answer goes no clip is in any media's
// clip set. Made and destroyed with the clips, on the main thread.
#include <cstddef>

#include "utils/kvl_instancecounted.h"

class kvl_clip_prediction_install : public kvl_instancecounted<kvl_clip_prediction_install> {
public:
    kvl_clip_prediction_install() = default;
    kvl_clip_prediction_install(const kvl_clip_prediction_install&) = delete;
    kvl_clip_prediction_install& operator=(const kvl_clip_prediction_install&) = delete;

    // How many clips hold the answer installed.
    static size_t holders() { return size_t(instance_counter); }

    static void on_first_instance();
    static void on_last_instance();
};
