#pragma once
// The Enttec DMX USB Pro's serial messages over the D2XX library: start byte
// 0x7E, label, data length (least significant byte first), data, end byte
// 0xE7. Every exchange holds ftdi_rxtx_locker, so that the main thread's
// frame-end send never interleaves with the poller's read. The D2XX pointers
// must be bound (kvl_d2xx) before any of these is called. Any thread.
#include <cstdint>
#include <mutex>

#include "io/kvl_d2xx.h"

namespace kvl_enttec {

constexpr uint8_t start_byte = 0x7E;
constexpr uint8_t end_byte = 0xE7;
constexpr uint8_t label_get_params = 3;
constexpr uint8_t label_received_dmx = 5;
constexpr uint8_t label_send_dmx = 6;
constexpr uint8_t label_get_serial = 10;
constexpr unsigned max_data = 512;
// Status byte, start code, 512 channels and the end byte.
constexpr unsigned max_rx_dmx = 515;
constexpr int open_tries = 3;
constexpr int open_pause_ms = 750;
constexpr int serial_pause_ms = 750;
constexpr kvl_d2xx::DWORD timeout_ms = 120;
// How long FTDI_RxDMX waits for the rest of a message whose head came (the
// fuzz target sets it to 0).
inline int rx_rest_wait_ms = 100;

// The parameters reply: firmware low, firmware high, break, mark after
// break (both in units of 10.67 us) and the output rate.
inline uint8_t PRO_Params[5] = {};

std::recursive_mutex& ftdi_rxtx_locker();

bool FTDI_SendData(kvl_d2xx::FT_HANDLE handle, int label, const unsigned char* data, unsigned int length);
kvl_d2xx::FT_STATUS kvl_read(kvl_d2xx::FT_HANDLE handle, unsigned char* buffer, unsigned long wanted,
                             unsigned int* got);
bool FTDI_ReceiveData(kvl_d2xx::FT_HANDLE handle, int label, unsigned char* destination, unsigned int length);
// Reads one received-DMX message: `length` is the data length plus the end
// byte; only the channel bytes (after the status and the start code) are
// copied to `destination`, which must hold 512.
bool FTDI_RxDMX(kvl_d2xx::FT_HANDLE handle, unsigned char label, unsigned char* destination,
                unsigned int* length);
void FTDI_PurgeBuffer(kvl_d2xx::FT_HANDLE handle);
// Opens device `device` and greets it, with the log lines of its answers.
bool FTDI_OpenDevice(int device, kvl_d2xx::FT_HANDLE* handle, int params_reply_delay_ms);

} // namespace kvl_enttec
