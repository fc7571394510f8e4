// A stand-in for the FTDI D2XX library with the 14 entry points the Enttec
// transport binds, driven by what the test scripts into its control block:
// one Enttec DMX USB Pro that answers the parameters and serial requests.
// Loaded with dlopen by the tests, from a folder of their own, or by a copy
// of the program beside it: then the file KVL_FAKE_D2XX_INPUT names (when
// set) is what the interface receives, every byte appended to it becoming a
// byte waiting to be read, and every whole message written is appended to
// the file KVL_FAKE_D2XX_OUTPUT names.
#include "io/fake_d2xx/kvl_fake_d2xx_control.h"
#include "io/kvl_d2xx.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace kvl_d2xx;

constexpr FT_STATUS io_error = 4;
constexpr FT_STATUS invalid_handle = 1;
int the_device = 0;
kvl_fake_d2xx_control control;

bool ours(FT_HANDLE h)
{
    return h == &the_device;
}

// Under the lock: what was appended to the input file since the last look.
void pull_input()
{
    static long offset = 0;
    static std::chrono::steady_clock::time_point last;
    const char* path = std::getenv("KVL_FAKE_D2XX_INPUT");
    if (!path || !*path)
        return;
    // The poller asks without pause: the file is looked at once a millisecond.
    const auto now = std::chrono::steady_clock::now();
    if (now - last < std::chrono::milliseconds(1))
        return;
    last = now;
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return;
    if (std::fseek(f, offset, SEEK_SET) == 0) {
        unsigned char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
            control.rx.insert(control.rx.end(), buf, buf + n);
            offset += long(n);
        }
    }
    std::fclose(f);
}

// Under the lock: a whole message written is appended to the file
// KVL_FAKE_D2XX_OUTPUT names, when set (a program copy's writes, for its test).
void record_output(const std::vector<uint8_t>& m)
{
    const char* path = std::getenv("KVL_FAKE_D2XX_OUTPUT");
    if (!path || !*path)
        return;
    if (FILE* f = std::fopen(path, "ab")) {
        std::fwrite(m.data(), 1, m.size(), f);
        std::fclose(f);
    }
}

// Under the lock: a whole message written asks for its reply.
void took_byte(uint8_t b)
{
    if (control.partial.empty() && b != 0x7E)
        return;
    control.partial.push_back(b);
    if (control.partial.size() < 4)
        return;
    const size_t length = size_t(control.partial[2]) | (size_t(control.partial[3]) << 8);
    if (control.partial.size() < length + 5)
        return;
    const std::vector<uint8_t> m = std::move(control.partial);
    control.partial.clear();
    control.messages.push_back(m);
    record_output(m);
    std::vector<uint8_t> reply;
    if (m[1] == 3 && control.answer_params)
        reply = kvl_fake_d2xx_control::message(3, control.params);
    if (m[1] == 10 && control.answer_serial)
        reply = kvl_fake_d2xx_control::message(10, control.serial);
    control.rx.insert(control.rx.end(), reply.begin(), reply.end());
}

} // namespace

extern "C" {

kvl_fake_d2xx_control* kvl_fake_d2xx_control_block()
{
    return &control;
}

FT_STATUS FT_ListDevices(void* arg1, void*, DWORD flags)
{
    std::lock_guard<std::recursive_mutex> l(control.lock);
    if (!(flags & FT_LIST_NUMBER_ONLY) || !arg1)
        return io_error;
    *static_cast<DWORD*>(arg1) = DWORD(control.devices);
    return FT_OK;
}

FT_STATUS FT_Open(int device, FT_HANDLE* handle)
{
    std::lock_guard<std::recursive_mutex> l(control.lock);
    if (device >= control.devices || control.open_failures > 0) {
        --control.open_failures;
        return io_error;
    }
    ++control.opens;
    *handle = &the_device;
    return FT_OK;
}

FT_STATUS FT_OpenEx(void*, DWORD, FT_HANDLE*)
{
    return io_error;
}

FT_STATUS FT_Close(FT_HANDLE h)
{
    std::lock_guard<std::recursive_mutex> l(control.lock);
    if (!ours(h))
        return invalid_handle;
    ++control.closes;
    return FT_OK;
}

FT_STATUS FT_Read(FT_HANDLE h, void* buffer, DWORD wanted, DWORD* got)
{
    std::lock_guard<std::recursive_mutex> l(control.lock);
    *got = 0;
    if (!ours(h))
        return invalid_handle;
    ++control.reads;
    auto* out = static_cast<uint8_t*>(buffer);
    while (*got < wanted && !control.rx.empty()) {
        out[(*got)++] = control.rx.front();
        control.rx.pop_front();
    }
    return FT_OK;
}

FT_STATUS FT_Write(FT_HANDLE h, void* buffer, DWORD count, DWORD* written)
{
    std::lock_guard<std::recursive_mutex> l(control.lock);
    *written = 0;
    if (!ours(h))
        return invalid_handle;
    if (control.fail_writes > 0) {
        --control.fail_writes;
        control.partial.clear();
        return io_error;
    }
    const auto* in = static_cast<const uint8_t*>(buffer);
    for (DWORD i = 0; i < count; ++i)
        took_byte(in[i]);
    *written = count;
    return FT_OK;
}

FT_STATUS FT_Purge(FT_HANDLE h, DWORD mask)
{
    std::lock_guard<std::recursive_mutex> l(control.lock);
    if (!ours(h))
        return invalid_handle;
    if (mask & FT_PURGE_RX) {
        control.rx.clear();
        ++control.purges_rx;
    }
    if (mask & FT_PURGE_TX) {
        control.partial.clear();
        ++control.purges_tx;
    }
    return FT_OK;
}

FT_STATUS FT_SetTimeouts(FT_HANDLE h, DWORD, DWORD)
{
    return ours(h) ? FT_OK : invalid_handle;
}

FT_STATUS FT_SetBaudRate(FT_HANDLE h, DWORD)
{
    return ours(h) ? FT_OK : invalid_handle;
}

FT_STATUS FT_GetLatencyTimer(FT_HANDLE h, unsigned char* ms)
{
    std::lock_guard<std::recursive_mutex> l(control.lock);
    *ms = control.latency;
    return ours(h) ? FT_OK : invalid_handle;
}

FT_STATUS FT_GetDriverVersion(FT_HANDLE h, DWORD* version)
{
    std::lock_guard<std::recursive_mutex> l(control.lock);
    *version = control.driver_version;
    return ours(h) ? FT_OK : invalid_handle;
}

FT_STATUS FT_ResetDevice(FT_HANDLE h)
{
    return ours(h) ? FT_OK : invalid_handle;
}

FT_STATUS FT_GetStatus(FT_HANDLE h, DWORD* rx, DWORD* tx, DWORD* events)
{
    std::lock_guard<std::recursive_mutex> l(control.lock);
    *rx = DWORD(control.rx.size());
    *tx = 0;
    *events = 0;
    return ours(h) ? FT_OK : invalid_handle;
}

FT_STATUS FT_GetQueueStatus(FT_HANDLE h, DWORD* rx)
{
    std::lock_guard<std::recursive_mutex> l(control.lock);
    if (!ours(h))
        return invalid_handle;
    ++control.queue_asks;
    pull_input();
    *rx = DWORD(control.rx.size());
    return FT_OK;
}

} // extern "C"
