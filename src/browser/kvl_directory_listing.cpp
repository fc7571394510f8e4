/*
 * Runs one thread that sleeps until a path is requested, reads and sorts that folder without
 * holding the lock, and hands the result back under it. Each request raises a generation number,
 * by which a result that has been overtaken is told from the current one. m_mutex guards the job,
 * the flags, the numbers and the finished result.
 */
#include "browser/kvl_directory_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "utils/kvl_paths.h"

// m_thread is the last member declared, so the mutex, the condition and the flags exist before
// run() uses them.
kvl_directory_listing::kvl_directory_listing() : m_thread([this] { run(); }) {}

kvl_directory_listing::~kvl_directory_listing()
{
    {
        // Set under the lock, so that the thread cannot miss the wake-up between testing its
        // condition and going to sleep.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

uint64_t kvl_directory_listing::request(const wxString& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Overwrites a path the thread has not picked up yet: of two quick requests only the second is
    // listed.
    m_job = path;
    m_job_generation = ++m_requested;
    m_done.reset(); // an older result is of no use any more
    m_wake.notify_all();
    return m_job_generation;
}

std::optional<kvl_directory_listing_result> kvl_directory_listing::take()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_done || m_done->generation != m_requested)
        return std::nullopt;
    std::optional<kvl_directory_listing_result> out = std::move(m_done);
    m_done.reset();
    return out;
}

bool kvl_directory_listing::busy() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_working || m_job.has_value();
}

wxString kvl_directory_listing::join(const wxString& folder, const wxString& name)
{
    return folder.EndsWith("/") ? folder + name : folder + "/" + name;
}

kvl_directory_listing_result kvl_directory_listing::list_now(const wxString& path)
{
    kvl_directory_listing_result r;
    r.path = path;
    DIR* dir = ::opendir(kvl_path_bytes(path).c_str());
    if (!dir)
        return r;
    r.opened = true;
    // Sorted by a key made once per entry, not per comparison.
    std::vector<std::pair<wxString, wxString>> keyed;
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        // A name that is no UTF-8 is listed too, and leads back to its bytes.
        const wxString full = join(path, kvl_path_text(e->d_name));
        keyed.emplace_back(full.Lower(), full);
    }
    ::closedir(dir);
    // Paths that differ only in case share a key, as "A.wav" and "a.wav" do; the original path
    // then decides, which keeps their order the same from one listing to the next.
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    });
    r.entries.reserve(keyed.size());
    for (auto& [key, full] : keyed)
        r.entries.push_back(std::move(full));
    return r;
}

void kvl_directory_listing::run()
{
    for (;;) {
        wxString path;
        uint64_t generation = 0;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || m_job.has_value(); });
            if (m_stop)
                return;
            path = *m_job;
            generation = m_job_generation;
            // The job is cleared and m_working set under one lock, so busy() sees no gap between
            // them.
            m_job.reset();
            m_working = true;
        }
        kvl_directory_listing_result r = list_now(path);
        r.generation = generation;
        if (before_handover)
            before_handover();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_working = false;
        // If request 5 came while 4 was being read, the result of 4 is dropped here and the loop
        // goes on with 5.
        if (generation == m_requested)
            m_done = std::move(r);
    }
}
