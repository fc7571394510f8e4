#pragma once
// The CITP media server's footage-library crawler, as far as the rest of the
// system meets it so far: the lock its crawl holds, which anyone who empties
// the folders it reads (the cache clearing) takes for the duration.
// Any thread.
#include <mutex>

class kvl_iodmx_citp_mediaserver {
public:
    static inline std::mutex thread_crawl_footage_library_critsect;
};
