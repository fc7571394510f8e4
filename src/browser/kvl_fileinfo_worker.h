#pragma once
// The media browser's info worker: one thread of its own that makes the
// file-info records (kvl_fileinfo) of the paths asked for, smallest path first,
// and keeps them in a map for the run. Callers never wait: get_fileinfo answers
// at once with the known record or an empty one and a queued request.
//
// Owned by the browser (made by it, destroyed by it: the destructor stops the
// thread and waits for it before anything it uses goes). get_fileinfo may be
// called from any thread (the main thread's items, the CITP server's threads);
// everything shared sits behind `fileinfo_mutex`, which is held only for map
// and set operations, never while a file is probed, read or written.
//
// Bounds: paths that cannot be generated (failed or ignored) enter the map as
// known failures, so that nobody asks again and the worker sleeps; pending
// requests are held to `max_requests`; at most `pixel_limit` records keep their
// pixels in memory, the oldest leaving the map (asked again, it is read back
// from its cache file). An exception ends one pass, is logged once, and the
// worker goes on.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <wx/string.h>

#include "browser/kvl_fileinfo.h"

class kvl_fileinfo_worker {
public:
    // The path that drops every pending request.
    static constexpr const char* clear_request = "clear_fileinfo_request";
    static constexpr size_t max_requests = 4096;
    // About 200 MB of thumbnails.
    static constexpr size_t default_pixel_limit = 1024;
    static constexpr std::chrono::milliseconds idle_sleep{200};

    // Fills a record for a path; the result says whether it is valid. The
    // default probes the file (kvl_fileinfo::generate_fileinfo).
    using generator = std::function<bool(const wxString& path, kvl_fileinfo& record)>;

    // Starts the thread at once; it first cleans the cache folder `cache_dir`
    // (nothing when empty).
    explicit kvl_fileinfo_worker(wxString cache_dir, generator gen = {}, size_t pixel_limit = default_pixel_limit);
    ~kvl_fileinfo_worker();
    kvl_fileinfo_worker(const kvl_fileinfo_worker&) = delete;
    kvl_fileinfo_worker& operator=(const kvl_fileinfo_worker&) = delete;

    // A copy of the known record (sharing its pixels), else an empty record
    // with the path queued; an empty path queues nothing, `clear_request`
    // empties the queue. Any thread.
    kvl_fileinfo get_fileinfo(const wxString& path);

    // Passes that took a request (for tests and the idle check).
    uint64_t work_passes() const { return m_work_passes.load(); }
    // True once the cleanup pass is over.
    bool cleaned_up() const { return m_cleaned.load(); }
    size_t pending() const;
    size_t known() const;
    size_t records_with_pixels() const;
    // Exceptions that ended a pass.
    uint64_t faults() const { return m_faults.load(); }

    mutable std::recursive_mutex fileinfo_mutex;
    std::map<wxString, kvl_fileinfo> fileinfo_map;
    std::set<wxString> fileinfo_requests;

private:
    void entry();
    void one_pass();
    void remember(const wxString& path, kvl_fileinfo&& record);

    wxString m_cache_dir;
    generator m_generate;
    size_t m_pixel_limit;
    // Paths in the map that hold pixels, oldest first.
    std::deque<wxString> m_pixel_order;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_cleaned{false};
    std::atomic<uint64_t> m_work_passes{0};
    std::atomic<uint64_t> m_faults{0};
    std::mutex m_wake_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
};
