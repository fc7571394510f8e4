#pragma once
// Keeps track of the NDI sources on the network in a thread of its own, two
// passes a second while /media/live/ ndi_try_receive is set: the live device
// names "NDI:<name>" the media cache opens, and the runtime's current source
// array an opening looks its source up in. Made by the media cache at engine
// start and stopped when it is deleted. The discovery thread writes `names`
// and `ndi_sources`; the main thread reads them under `lock`.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "media/kvl_ndi_abi.h"

struct kvl_ndi_receive_library;

class kvl_ndi_source_discovery_thread_t {
public:
    using t_runtime = std::function<kvl_ndi_receive_library*()>;
    static constexpr std::chrono::milliseconds pass_time{500};

    // Starts the thread; `runtime` gives the receiving calls when finding is
    // first switched on (empty or null: nothing is ever found).
    explicit kvl_ndi_source_discovery_thread_t(t_runtime runtime, std::chrono::milliseconds pass = pass_time);
    // Stops as shut_down does.
    ~kvl_ndi_source_discovery_thread_t();
    kvl_ndi_source_discovery_thread_t(const kvl_ndi_source_discovery_thread_t&) = delete;
    kvl_ndi_source_discovery_thread_t& operator=(const kvl_ndi_source_discovery_thread_t&) = delete;

    // Ends the thread (within its current pass) and destroys the finder.
    void shut_down();
    // A copy of the names found, taken under the lock.
    std::vector<std::string> copy_names();
    // The runtime's entry for the NDI name (the text after "NDI:"), copied,
    // with the calls to use on it; empty when no current source has that name.
    struct t_found {
        std::string ndi_name;
        std::string url_address;
        kvl_ndi_receive_library* library = nullptr;
    };
    std::optional<t_found> find_source(const std::string& ndi_name);

    // Passes ended so far; a test waits on it to know the thread has looked
    // again since a change, instead of sleeping past a pass.
    uint64_t passes_done() const { return passes.load(); }

    // The thread body.
    void update_sources();

    std::recursive_mutex lock;

private:
    // Waits one pass or until stopped; false when stopped.
    bool wait_pass();

    t_runtime runtime;
    std::chrono::milliseconds pass;
    kvl_ndi_receive_library* library = nullptr;
    void* finder = nullptr;
    std::atomic<bool> running{true};
    std::atomic<uint64_t> passes{0};
    std::vector<std::string> names;
    const kvl_ndi_abi::source_desc* ndi_sources = nullptr;
    uint32_t ndi_source_count = 0;
    std::mutex wake_mutex;
    std::condition_variable wake;
    std::thread thread;
};
