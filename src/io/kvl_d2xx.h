#pragma once
// The FTDI D2XX driver library, bound at run time with dlopen: our own
// declarations of the entry points the Enttec transport calls (written from
// the library's public programmer's guide: every count and status is a
// 32-bit unsigned number, a handle an opaque pointer), and the pointers
// bound to them. The library is "libftd2xx.so.1.4.8" in the program's own
// folder (found through /proc/self/exe, never the working directory), and
// it is refused when the file is writable by its group or by others. Only the
// first binding of the run loads; later calls answer what it found. The
// pointers are process-wide; bind() is called on the main thread, the bound
// pointers are used from any thread under the caller's own lock.
#include <cstdint>
#include <string>

namespace kvl_d2xx {

using FT_HANDLE = void*;
using FT_STATUS = uint32_t;
using DWORD = uint32_t;

constexpr FT_STATUS FT_OK = 0;
constexpr DWORD FT_LIST_NUMBER_ONLY = 0x80000000u;
constexpr DWORD FT_PURGE_RX = 1;
constexpr DWORD FT_PURGE_TX = 2;

using ListDevices_t = FT_STATUS (*)(void* arg1, void* arg2, DWORD flags);
using Open_t = FT_STATUS (*)(int device, FT_HANDLE* handle);
using OpenEx_t = FT_STATUS (*)(void* arg1, DWORD flags, FT_HANDLE* handle);
using Close_t = FT_STATUS (*)(FT_HANDLE handle);
using Read_t = FT_STATUS (*)(FT_HANDLE handle, void* buffer, DWORD wanted, DWORD* got);
using Write_t = FT_STATUS (*)(FT_HANDLE handle, void* buffer, DWORD count, DWORD* written);
using Purge_t = FT_STATUS (*)(FT_HANDLE handle, DWORD mask);
using SetTimeouts_t = FT_STATUS (*)(FT_HANDLE handle, DWORD read_ms, DWORD write_ms);
using SetBaudRate_t = FT_STATUS (*)(FT_HANDLE handle, DWORD rate);
using GetLatencyTimer_t = FT_STATUS (*)(FT_HANDLE handle, unsigned char* ms);
using GetDriverVersion_t = FT_STATUS (*)(FT_HANDLE handle, DWORD* version);
using ResetDevice_t = FT_STATUS (*)(FT_HANDLE handle);
using GetStatus_t = FT_STATUS (*)(FT_HANDLE handle, DWORD* rx, DWORD* tx, DWORD* events);
using GetQueueStatus_t = FT_STATUS (*)(FT_HANDLE handle, DWORD* rx);

inline ListDevices_t kvl_FT_ListDevices = nullptr;
inline Open_t kvl_FT_Open = nullptr;
inline OpenEx_t kvl_FT_OpenEx = nullptr;
inline Close_t kvl_FT_Close = nullptr;
inline Read_t kvl_FT_Read = nullptr;
inline Write_t kvl_FT_Write = nullptr;
inline Purge_t kvl_FT_Purge = nullptr;
inline SetTimeouts_t kvl_FT_SetTimeouts = nullptr;
inline SetBaudRate_t kvl_FT_SetBaudRate = nullptr;
inline GetLatencyTimer_t kvl_FT_GetLatencyTimer = nullptr;
inline GetDriverVersion_t kvl_FT_GetDriverVersion = nullptr;
inline ResetDevice_t kvl_FT_ResetDevice = nullptr;
inline GetStatus_t kvl_FT_GetStatus = nullptr;
inline GetQueueStatus_t kvl_FT_GetQueueStatus = nullptr;

constexpr const char* library_name = "libftd2xx.so.1.4.8";
constexpr const char* load_failed_text = "Cannot load ftdi library";

// The folder of the running program (empty when /proc/self/exe can't be read).
std::string program_folder();

// Binds the library once per run: true exactly when all 14 entry points are
// bound. A library that can't be loaded or is writable by others:
// load_failed_text, once.
bool init_ftdi_function_pointers_from_dylib();

// Test seams: the folder to load from instead of the program's (empty: the
// program's), and a way to forget the binding so that the next call loads
// again (the library is closed).
void set_library_folder_for_tests(const std::string& folder);
void forget_binding_for_tests();

} // namespace kvl_d2xx
