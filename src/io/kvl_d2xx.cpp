/*
 * Loads the driver library at most once and fills the process-wide function pointers by symbol
 * name. The outcome, good or bad, is kept in one locked record, so later calls return it without
 * touching the disk. The library stays open until a static object closes it at program exit; the
 * test functions can redirect the folder and reset the record.
 */
#include "io/kvl_d2xx.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <mutex>

#include "utils/kvl_log.h"

namespace kvl_d2xx {

namespace {

// tried tells "not attempted yet" from "attempted and failed", which bound alone could not.
struct binding_state {
    std::mutex lock;
    bool tried = false;
    bool bound = false;
    void* handle = nullptr;
    std::string folder_for_tests;
};

// Defined before the unloader in this file, so it is made before and
// destroyed after it.
binding_state g_state;

binding_state& state()
{
    return g_state;
}

// Closes the library at program exit, after every user of it has gone.
struct dylib_unloader_t {
    dylib_unloader_t() = default;
    // The pointers keep their values here, so nothing destroyed later may call through them.
    ~dylib_unloader_t()
    {
        binding_state& s = state();
        if (s.handle)
            ::dlclose(s.handle);
        s.handle = nullptr;
    }
    dylib_unloader_t(const dylib_unloader_t&) = delete;
    dylib_unloader_t& operator=(const dylib_unloader_t&) = delete;
};
dylib_unloader_t dylib_unloader;

// This list and the one in the binding function must name the same pointers; one left out here
// would still point into the library after it is closed.
void clear_pointers()
{
    kvl_FT_ListDevices = nullptr;
    kvl_FT_Open = nullptr;
    kvl_FT_OpenEx = nullptr;
    kvl_FT_Close = nullptr;
    kvl_FT_Read = nullptr;
    kvl_FT_Write = nullptr;
    kvl_FT_Purge = nullptr;
    kvl_FT_SetTimeouts = nullptr;
    kvl_FT_SetBaudRate = nullptr;
    kvl_FT_GetLatencyTimer = nullptr;
    kvl_FT_GetDriverVersion = nullptr;
    kvl_FT_ResetDevice = nullptr;
    kvl_FT_GetStatus = nullptr;
    kvl_FT_GetQueueStatus = nullptr;
}

// The type comes from the slot alone. dlsym knows no signatures, so a wrong declaration would bind
// without an error.
template <class T> bool bind_one(void* handle, const char* name, T& slot)
{
    slot = reinterpret_cast<T>(::dlsym(handle, name));
    return slot != nullptr;
}

// Native code planted by another user must not run with ours: the file must
// be a regular file nobody but its owner may change.
bool safe_to_load(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // Mode 0755 passes, 0775 is refused. stat follows links, so the mode is that of the link's
    // target.
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

std::string program_folder()
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    // readlink writes no terminating zero, so the length has to come from its result.
    std::string path(buf, size_t(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool init_ftdi_function_pointers_from_dylib()
{
    binding_state& s = state();
    const std::lock_guard<std::mutex> lock(s.lock);
    if (s.tried)
        return s.bound;
    // Set before anything can fail, so a failed load is neither repeated nor logged again.
    s.tried = true;
    const std::string folder = s.folder_for_tests.empty() ? program_folder() : s.folder_for_tests;
    const std::string path = folder + "/" + library_name;
    // RTLD_NOW makes unresolved symbols fail here instead of at a first call; RTLD_LOCAL keeps the
    // library's symbols out of later lookups.
    if (!folder.empty() && safe_to_load(path))
        s.handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!s.handle) {
        KVL_ERROR(load_failed_text);
        return false;
    }
    // &= does not short-circuit, so the remaining names are still looked up after a miss. Some
    // pointers can then be set although the result is false: callers must go by the result.
    bool all = true;
    all &= bind_one(s.handle, "FT_ListDevices", kvl_FT_ListDevices);
    all &= bind_one(s.handle, "FT_Open", kvl_FT_Open);
    all &= bind_one(s.handle, "FT_OpenEx", kvl_FT_OpenEx);
    all &= bind_one(s.handle, "FT_Close", kvl_FT_Close);
    all &= bind_one(s.handle, "FT_Read", kvl_FT_Read);
    all &= bind_one(s.handle, "FT_Write", kvl_FT_Write);
    all &= bind_one(s.handle, "FT_Purge", kvl_FT_Purge);
    all &= bind_one(s.handle, "FT_SetTimeouts", kvl_FT_SetTimeouts);
    all &= bind_one(s.handle, "FT_SetBaudRate", kvl_FT_SetBaudRate);
    all &= bind_one(s.handle, "FT_GetLatencyTimer", kvl_FT_GetLatencyTimer);
    all &= bind_one(s.handle, "FT_GetDriverVersion", kvl_FT_GetDriverVersion);
    all &= bind_one(s.handle, "FT_ResetDevice", kvl_FT_ResetDevice);
    all &= bind_one(s.handle, "FT_GetStatus", kvl_FT_GetStatus);
    all &= bind_one(s.handle, "FT_GetQueueStatus", kvl_FT_GetQueueStatus);
    s.bound = all;
    return all;
}

void set_library_folder_for_tests(const std::string& folder)
{
    binding_state& s = state();
    const std::lock_guard<std::mutex> lock(s.lock);
    // Has no effect on a binding already tried until forget_binding_for_tests resets it.
    s.folder_for_tests = folder;
}

void forget_binding_for_tests()
{
    binding_state& s = state();
    const std::lock_guard<std::mutex> lock(s.lock);
    // The pointers go before the library they point into. No other thread may be calling through
    // them, as this lock does not cover such calls.
    clear_pointers();
    if (s.handle)
        ::dlclose(s.handle);
    s.handle = nullptr;
    s.tried = false;
    s.bound = false;
}

} // namespace kvl_d2xx
