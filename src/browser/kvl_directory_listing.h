#pragma once
// Lists and sorts one folder for the media browser off the main thread, so
// that a folder of ten thousand entries never holds a frame: `request` hands
// the path to a thread of its own and returns at once; `take` (at a frame end,
// on the main thread) gives the newest finished listing once. A listing asked
// for later replaces one still under way; an older result is never given.
//
// Owned by the browser; the destructor waits for a listing under way. Main
// thread for every call; the thread touches only its own job.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <wx/string.h>

struct kvl_directory_listing_result {
    uint64_t generation = 0;
    wxString path;      // as requested
    bool opened = false; // false: the folder could not be opened
    // Full paths (folder + "/" + name), hidden names left out, sorted by the
    // lower-cased path, folders and files mixed.
    std::vector<wxString> entries;
};

class kvl_directory_listing {
public:
    kvl_directory_listing();
    ~kvl_directory_listing();
    kvl_directory_listing(const kvl_directory_listing&) = delete;
    kvl_directory_listing& operator=(const kvl_directory_listing&) = delete;

    // Starts listing `path` (an existing folder); returns its generation.
    uint64_t request(const wxString& path);
    // The newest finished listing, once; nothing while it is under way.
    std::optional<kvl_directory_listing_result> take();
    bool busy() const;

    // The listing itself, on the calling thread.
    static kvl_directory_listing_result list_now(const wxString& path);
    // The full path of `name` in `folder` ("/" + name in the root).
    static wxString join(const wxString& folder, const wxString& name);

    // Test seam: runs on the listing thread before a result is handed over;
    // a test holds a listing back with it.
    static inline std::function<void()> before_handover;

private:
    void run();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::optional<wxString> m_job;
    uint64_t m_job_generation = 0;
    uint64_t m_requested = 0;
    bool m_working = false;
    std::optional<kvl_directory_listing_result> m_done;
    std::thread m_thread;
};
