/*
 * Callers put paths into `fileinfo_requests`; the worker thread takes one per pass, runs the
 * generator without the lock and hands the outcome to `remember`, which moves the path from the
 * set into the map, be it a success or a failure. `fileinfo_mutex` guards the map, the set and the
 * pixel order, `m_wake_mutex` only sleeping and stopping. The worker takes the second and then the
 * first inside its wait, so no code may nest them the other way round.
 */
#include "browser/kvl_fileinfo_worker.h"

#include <exception>

#include <wx/log.h>

#include "utils/kvl_crashhandler.h"
#include "utils/kvl_log.h"

// A limit of 0 becomes 1, or `remember` would evict each thumbnail on arrival and its path would
// be asked for over and over.
kvl_fileinfo_worker::kvl_fileinfo_worker(wxString cache_dir, generator gen, size_t pixel_limit)
    : m_cache_dir(std::move(cache_dir)), m_generate(std::move(gen)), m_pixel_limit(std::max<size_t>(1, pixel_limit))
{
    if (!m_generate)
        m_generate = [](const wxString& path, kvl_fileinfo& record) { return record.generate_fileinfo(path); };
    // Started last, because `entry` uses the generator and the other members at once.
    m_thread = std::thread([this] { entry(); });
}

kvl_fileinfo_worker::~kvl_fileinfo_worker()
{
    {
        // Set under the mutex, so that the worker cannot test the flag, miss the notify and then
        // fall asleep.
        std::lock_guard<std::mutex> lock(m_wake_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard<std::recursive_mutex> lock(fileinfo_mutex);
    for (auto& [path, record] : fileinfo_map)
        record.free_blobdata();
}

kvl_fileinfo kvl_fileinfo_worker::get_fileinfo(const wxString& path)
{
    bool queued = false;
    {
        std::lock_guard<std::recursive_mutex> lock(fileinfo_mutex);
        auto it = fileinfo_map.find(path);
        if (it != fileinfo_map.end())
            return it->second;
        if (path.empty())
            return kvl_fileinfo();
        if (path == clear_request) {
            fileinfo_requests.clear();
            return kvl_fileinfo();
        }
        // With 4096 requests pending a new path is dropped and the caller has to ask again later.
        // A path already in the set gives false here and wakes nobody.
        if (fileinfo_requests.size() < max_requests)
            queued = fileinfo_requests.insert(path).second;
    }
    if (queued)
        m_wake.notify_one();
    return kvl_fileinfo();
}

size_t kvl_fileinfo_worker::pending() const
{
    std::lock_guard<std::recursive_mutex> lock(fileinfo_mutex);
    return fileinfo_requests.size();
}

size_t kvl_fileinfo_worker::known() const
{
    std::lock_guard<std::recursive_mutex> lock(fileinfo_mutex);
    return fileinfo_map.size();
}

size_t kvl_fileinfo_worker::records_with_pixels() const
{
    std::lock_guard<std::recursive_mutex> lock(fileinfo_mutex);
    size_t n = 0;
    for (const auto& [path, record] : fileinfo_map)
        n += record.has_pixels();
    return n;
}

void kvl_fileinfo_worker::entry()
{
    set_thread_name("kvl_filebrowser::Entry");
    if (!m_cache_dir.empty()) {
        try {
            wxLogNull quiet;
            kvl_fileinfo::cleanup_cache_folder(m_cache_dir, kvl_fileinfo::cache_folder_max_bytes);
        } catch (const std::exception& e) {
            KVL_INFO_ONCE(wxString("kvl_filebrowser: the cache cleanup stopped: ") + wxString::FromUTF8(e.what()));
        }
    }
    m_cleaned = true;
    while (!m_stop) {
        try {
            one_pass();
        } catch (const std::exception& e) {
            ++m_faults;
            KVL_INFO_ONCE(wxString("kvl_filebrowser: a file-info pass failed: ") + wxString::FromUTF8(e.what()));
        } catch (...) {
            ++m_faults;
            KVL_INFO_ONCE(wxString("kvl_filebrowser: a file-info pass failed"));
        }
    }
}

void kvl_fileinfo_worker::one_pass()
{
    wxString path;
    {
        std::lock_guard<std::recursive_mutex> lock(fileinfo_mutex);
        // Only copied: the path stays in the set until `remember`, so asking for it meanwhile
        // queues no second run.
        if (!fileinfo_requests.empty())
            path = *fileinfo_requests.begin();
    }
    if (path.empty()) {
        std::unique_lock<std::mutex> lock(m_wake_mutex);
        // `get_fileinfo` notifies without this mutex, so a notify can fall between test and sleep;
        // the timeout then finds the request after 200 ms.
        m_wake.wait_for(lock, idle_sleep, [this] {
            if (m_stop)
                return true;
            std::lock_guard<std::recursive_mutex> l(fileinfo_mutex);
            return !fileinfo_requests.empty();
        });
        return;
    }
    ++m_work_passes;
    kvl_fileinfo record;
    bool ok = false;
    try {
        ok = m_generate(path, record);
    } catch (...) {
        // The path is known to fail from now on, so the next pass goes on with
        // the others instead of meeting it again.
        kvl_fileinfo failed;
        failed.requestable = 0;
        remember(path, std::move(failed));
        throw;
    }
    if (!ok) {
        // A known failure: items stop asking (requestable 0) and the worker sleeps.
        kvl_fileinfo failed;
        failed.requestable = 0;
        failed.filename = path;
        remember(path, std::move(failed));
        return;
    }
    const bool store = record.valid && !record.from_cache;
    kvl_fileinfo stored = record; // shares the pixels; nothing writes them any more
    remember(path, std::move(record));
    if (store)
        stored.store_to_file();
}

void kvl_fileinfo_worker::remember(const wxString& path, kvl_fileinfo&& record)
{
    std::lock_guard<std::recursive_mutex> lock(fileinfo_mutex);
    fileinfo_requests.erase(path);
    const bool pixels = record.has_pixels();
    auto [it, inserted] = fileinfo_map.insert_or_assign(path, std::move(record));
    (void)it;
    if (!pixels)
        return;
    if (inserted || std::find(m_pixel_order.begin(), m_pixel_order.end(), path) == m_pixel_order.end())
        m_pixel_order.push_back(path);
    // The oldest thumbnails leave memory; asked again, they come back from the
    // cache file.
    while (m_pixel_order.size() > m_pixel_limit) {
        // With a limit of 2 and a, b in the order, adding c makes three: a leaves both the order
        // and the map, so the next `get_fileinfo` for a queues it again.
        const wxString oldest = m_pixel_order.front();
        m_pixel_order.pop_front();
        auto old = fileinfo_map.find(oldest);
        if (old != fileinfo_map.end() && old->second.has_pixels())
            fileinfo_map.erase(old);
    }
}
