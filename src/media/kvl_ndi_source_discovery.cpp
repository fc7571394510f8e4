/*
 * A background thread polls the NDI finder and publishes what it sees as a list of prefixed names
 * and the runtime's own source array, both guarded by one recursive lock. Callers only take
 * copies: the name list, or one source looked up by its bare name. A second mutex with a condition
 * variable serves the pause between passes, so stopping need not wait a pass out. The finder is
 * created, polled and destroyed on the polling thread alone.
 */
#include "media/kvl_ndi_source_discovery.h"

#include "media/kvl_ndilibrary.h"
#include "utils/kvl_config.h"
#include "utils/kvl_crashhandler.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"

#include <wx/string.h>

namespace {
constexpr const char* log_component = "kvl_ndi";
} // namespace

kvl_ndi_source_discovery_thread_t::kvl_ndi_source_discovery_thread_t(t_runtime rt, std::chrono::milliseconds p)
    : runtime(std::move(rt)), pass(p)
{
    // Started in the body, once every member is initialised, because the thread uses them at once.
    thread = std::thread([this] { update_sources(); });
}

kvl_ndi_source_discovery_thread_t::~kvl_ndi_source_discovery_thread_t()
{
    shut_down();
}

void kvl_ndi_source_discovery_thread_t::shut_down()
{
    {
        // Changing the flag under wake_mutex keeps the notify from falling between the waiter's
        // check and its sleep, which would delay the stop by a pass.
        std::lock_guard<std::mutex> l(wake_mutex);
        running = false;
    }
    wake.notify_all();
    // After a first join the thread is no longer joinable, so the destructor may repeat an
    // explicit stop.
    if (thread.joinable())
        thread.join();
}

bool kvl_ndi_source_discovery_thread_t::wait_pass()
{
    std::unique_lock<std::mutex> l(wake_mutex);
    wake.wait_for(l, pass, [this] { return !running.load(); });
    return running;
}

std::vector<std::string> kvl_ndi_source_discovery_thread_t::copy_names()
{
    std::lock_guard<std::recursive_mutex> l(lock);
    return names;
}

std::optional<kvl_ndi_source_discovery_thread_t::t_found>
kvl_ndi_source_discovery_thread_t::find_source(const std::string& ndi_name)
{
    std::lock_guard<std::recursive_mutex> l(lock);
    if (!library || !ndi_sources)
        return std::nullopt;
    for (uint32_t i = 0; i < ndi_source_count; ++i) {
        // The strings are copied under the lock because the next poll may invalidate the runtime's
        // array. A source listed as "NDI:CAM" is matched here by "CAM".
        const kvl_ndi_abi::source_desc& s = ndi_sources[i];
        if (s.ndi_name && ndi_name == s.ndi_name)
            return t_found{s.ndi_name, s.url_address ? s.url_address : "", library};
    }
    return std::nullopt;
}

void kvl_ndi_source_discovery_thread_t::update_sources()
{
    set_exception_handlers();
    set_thread_name("kvl_ndi_source_discovery_thread_t::update_sources");
    try {
        std::string extra_ips;
        {
            // Read once per thread, so a later change to this setting has no effect, unlike
            // ndi_try_receive, which is read again each pass.
            kvl_singleton_ref<kvl_config> conf;
            extra_ips = conf->getString("/media/live/", "ndi_discovery_extra_ips", "").utf8_string();
        }
        while (running) {
            bool try_receive = false;
            {
                kvl_singleton_ref<kvl_config> conf;
                try_receive = conf->getLong("/media/live/", "ndi_try_receive", 0) != 0;
            }
            if (try_receive && !finder && runtime) {
                // The runtime is opened the first time finding is wanted, so a
                // show without NDI never starts it.
                kvl_ndi_receive_library* lib = runtime();
                if (lib) {
                    const kvl_ndi_abi::find_create_desc desc{true, nullptr,
                                                             extra_ips.empty() ? nullptr : extra_ips.c_str()};
                    // A null finder leaves the creation to be tried again next pass.
                    void* f = lib->find_create_v2(&desc);
                    std::lock_guard<std::recursive_mutex> l(lock);
                    library = lib;
                    finder = f;
                }
                if (!lib)
                    runtime = nullptr; // no runtime: nothing to ask again
            }
            if (try_receive && finder) {
                std::lock_guard<std::recursive_mutex> l(lock);
                uint32_t count = 0;
                ndi_sources = library->find_get_current_sources(finder, &count);
                // A null array forces the count to 0, so no loop indexes it.
                ndi_source_count = ndi_sources ? count : 0;
                std::vector<std::string> now;
                for (uint32_t i = 0; i < ndi_source_count; ++i)
                    now.push_back(std::string("NDI:") + (ndi_sources[i].ndi_name ? ndi_sources[i].ndi_name : ""));
                // Rebuilt whenever a name differs, so a swapped source is seen.
                if (now != names) {
                    names = std::move(now);
                    KVL_DEBUG(log_component, "Network sources (%u found)", unsigned(names.size()));
                }
            }
            ++passes;
            if (!wait_pass())
                break;
        }
    } catch (...) {
        // Discovery ends for the rest of the run; the names found stay.
    }
    // Reached after a stop or an exception; clearing the array makes later lookups return empty.
    std::lock_guard<std::recursive_mutex> l(lock);
    if (finder && library)
        library->find_destroy(finder);
    finder = nullptr;
    ndi_sources = nullptr;
    ndi_source_count = 0;
}
