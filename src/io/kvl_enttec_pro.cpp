/*
 * Frames messages for the serial line and picks them out of what comes back. FTDI_SendData writes
 * one message; FTDI_ReceiveData and FTDI_RxDMX search the input for a start byte and check a
 * message up to its end byte; FTDI_OpenDevice uses the first two for the greeting. Reading goes
 * through kvl_read, which asks the driver's queue first and takes only bytes that have already
 * arrived. The exchanges share one recursive lock, and PRO_Params keeps the last parameters reply.
 */
#include "io/kvl_enttec_pro.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <wx/string.h>

#include "utils/kvl_log.h"

namespace kvl_enttec {

using namespace kvl_d2xx;

namespace {

void pause_ms(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// One byte if one is waiting; false when none is or the read fails.
bool read_one(FT_HANDLE handle, unsigned char* byte)
{
    unsigned int got = 0;
    return kvl_read(handle, byte, 1, &got) == FT_OK && got == 1;
}

bool write_all(FT_HANDLE handle, const unsigned char* data, DWORD count)
{
    DWORD written = 0;
    const FT_STATUS st = kvl_FT_Write(handle, const_cast<unsigned char*>(data), count, &written);
    return st == FT_OK && written == count;
}

} // namespace

// Recursive because FTDI_RxDMX calls FTDI_PurgeBuffer while it holds the lock. The function-local
// static is made on the first call, so it is ready whoever asks first.
std::recursive_mutex& ftdi_rxtx_locker()
{
    static std::recursive_mutex m;
    return m;
}

// The length goes out low byte first: 513 becomes 0x01, 0x02. Head, data and end byte are separate
// writes, so the lock must span all of them; false may mean that a part has already gone out.
bool FTDI_SendData(FT_HANDLE handle, int label, const unsigned char* data, unsigned int length)
{
    const std::lock_guard<std::recursive_mutex> lock(ftdi_rxtx_locker());
    const unsigned char head[4] = {start_byte, uint8_t(label), uint8_t(length & 0xFF), uint8_t(length >> 8)};
    if (!write_all(handle, head, sizeof head))
        return false;
    if (length > 0 && !write_all(handle, data, length))
        return false;
    const unsigned char end = end_byte;
    return write_all(handle, &end, 1);
}

// Asks the driver for no more than is waiting, so the read does not sit out the driver's timeout.
// An empty queue is FT_OK with *got at 0, so callers must compare *got with what they wanted:
// wanting 10 with 4 waiting gives 4.
FT_STATUS kvl_read(FT_HANDLE handle, unsigned char* buffer, unsigned long wanted, unsigned int* got)
{
    *got = 0;
    DWORD waiting = 0;
    const FT_STATUS st = kvl_FT_GetQueueStatus(handle, &waiting);
    if (st != FT_OK)
        return st;
    if (waiting == 0)
        return FT_OK;
    DWORD read = 0;
    const DWORD n = DWORD(wanted < waiting ? wanted : waiting);
    const FT_STATUS rs = kvl_FT_Read(handle, buffer, n, &read);
    *got = read > n ? n : read;
    return rs;
}

// Does not wait for missing bytes: a message still on its way gives false, and what was read of it
// is gone from the queue. This is why FTDI_OpenDevice pauses before it asks for a reply.
bool FTDI_ReceiveData(FT_HANDLE handle, int label, unsigned char* destination, unsigned int length)
{
    const std::lock_guard<std::recursive_mutex> lock(ftdi_rxtx_locker());
    unsigned char byte = 0;
    if (!read_one(handle, &byte))
        return false;
    for (;;) {
        if (byte != start_byte) {
            if (!read_one(handle, &byte))
                return false;
            continue;
        }
        if (!read_one(handle, &byte))
            return false;
        if (byte == start_byte)
            continue; // starts over with the second one
        // With another label the search goes on from this byte, looking for the next start byte.
        if (byte == uint8_t(label))
            break;
    }
    unsigned char len[2] = {};
    if (!read_one(handle, &len[0]) || !read_one(handle, &len[1]))
        return false;
    // 0x01, 0x02 reads as 2 * 256 + 1 = 513, which is one over max_data and refused.
    const unsigned n = unsigned(len[1]) * 256 + len[0];
    if (n > max_data)
        return false;
    unsigned char buffer[max_data];
    unsigned int got = 0;
    if (n > 0 && (kvl_read(handle, buffer, n, &got) != FT_OK || got < n))
        return false;
    if (!read_one(handle, &byte) || byte != end_byte)
        return false;
    // The smaller length counts: a 5-byte destination takes the first 5 bytes of a longer reply,
    // and a shorter reply leaves the remaining bytes as they were.
    std::memcpy(destination, buffer, length < n ? length : n);
    return true;
}

void FTDI_PurgeBuffer(FT_HANDLE handle)
{
    const std::lock_guard<std::recursive_mutex> lock(ftdi_rxtx_locker());
    kvl_FT_Purge(handle, FT_PURGE_TX);
    kvl_FT_Purge(handle, FT_PURGE_RX);
}

// Returns at once when no start byte or no full head is waiting. After the head it waits for the
// rest, up to rx_rest_wait_ms and with the lock held. A message that proves wrong from then on
// empties both driver buffers, so that the next call starts on new input.
bool FTDI_RxDMX(FT_HANDLE handle, unsigned char label, unsigned char* destination, unsigned int* length)
{
    const std::lock_guard<std::recursive_mutex> lock(ftdi_rxtx_locker());
    unsigned char byte = 0;
    int peeked = 0;
    do {
        if (!read_one(handle, &byte))
            return false;
        ++peeked;
    } while (byte != start_byte);
    if (peeked > 1)
        std::printf("kvl_iodmx_enttec::FTDI_RxDMX bytes peeked: %i\n", peeked);
    unsigned char head[3] = {};
    for (unsigned char& h : head)
        if (!read_one(handle, &h))
            return false;
    if (head[0] != label) {
        std::printf("header is not label\n");
        FTDI_PurgeBuffer(handle);
        return false;
    }
    const unsigned data_length = unsigned(head[2]) * 256 + head[1];
    // The end byte is counted too: a full frame has a data length of 514, so n is 515, just
    // max_rx_dmx.
    const unsigned n = data_length + 1;
    if (n > max_rx_dmx) {
        std::printf("len too large\n");
        FTDI_PurgeBuffer(handle);
        return false;
    }
    unsigned char buffer[max_rx_dmx] = {};
    unsigned have = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(rx_rest_wait_ms);
    while (have < n) {
        unsigned int got = 0;
        if (kvl_read(handle, buffer + have, n - have, &got) != FT_OK) {
            FTDI_PurgeBuffer(handle);
            return false;
        }
        have += got;
        if (have < n) {
            // The time is looked at only after a read came up short, so data that is already there
            // is taken even with a wait of 0.
            if (std::chrono::steady_clock::now() > give_up) {
                FTDI_PurgeBuffer(handle);
                return false;
            }
            std::this_thread::yield();
        }
    }
    if (buffer[n - 1] != end_byte) {
        std::printf("end is not DMX_END_CODE\n");
        FTDI_PurgeBuffer(handle);
        return false;
    }
    *length = n;
    // Status byte and start code first; a frame shorter than both has no channels.
    const unsigned channel_bytes = data_length > 2 ? data_length - 2 : 0;
    // The limit on n keeps this at 512 bytes or fewer, the size the destination must have.
    std::memcpy(destination, buffer + 2, channel_bytes);
    return true;
}

// The caller owns an open handle only after true: when the greeting fails, the handle is closed
// here and set to null.
bool FTDI_OpenDevice(int device, FT_HANDLE* handle, int params_reply_delay_ms)
{
    bool opened = false;
    for (int attempt = 0; attempt < open_tries && !opened; ++attempt) {
        KVL_INFO("------ D2XX ------- Opening [Device %d] ------ Try %d", device, attempt);
        opened = kvl_FT_Open(device, handle) == FT_OK;
        // Also runs after a successful try, before the first exchange; three failed tries take
        // about 2.25 seconds.
        pause_ms(open_pause_ms);
    }
    if (!opened)
        return false;
    DWORD version = 0;
    if (kvl_FT_GetDriverVersion(*handle, &version) == FT_OK)
        KVL_INFO("D2XX Driver Version:: %02X.%02X.%02X ", unsigned((version >> 16) & 0xFF),
                 unsigned((version >> 8) & 0xFF), unsigned(version & 0xFF));
    else
        KVL_INFO("Unable to Get D2XX Driver Version");
    unsigned char latency = 0;
    if (kvl_FT_GetLatencyTimer(*handle, &latency) == FT_OK)
        KVL_INFO("Latency Timer:: %d ", int(latency));
    else
        KVL_INFO("Unable to Get Latency Timer");
    kvl_FT_SetTimeouts(*handle, timeout_ms, timeout_ms);
    kvl_FT_Purge(*handle, FT_PURGE_RX);

    const unsigned char zeros[2] = {0, 0};
    if (FTDI_SendData(*handle, label_get_params, zeros, 2)) {
        KVL_INFO("PRO Connected Successfully");
    } else {
        kvl_FT_Purge(*handle, FT_PURGE_TX);
        if (!FTDI_SendData(*handle, label_get_params, zeros, 2)) {
            KVL_INFO("GET_WIDGET_PARAMS: got no response ... ");
            kvl_FT_Close(*handle);
            *handle = nullptr;
            return false;
        }
    }
    pause_ms(params_reply_delay_ms);
    // The second call runs only when the first failed, and searches on from where that one stopped
    // reading.
    if (!FTDI_ReceiveData(*handle, label_get_params, PRO_Params, sizeof PRO_Params) &&
        !FTDI_ReceiveData(*handle, label_get_params, PRO_Params, sizeof PRO_Params)) {
        KVL_INFO("GET_WIDGET_PARAMS_REPLY: got no response, maybe device under load ");
        kvl_FT_Close(*handle);
        *handle = nullptr;
        return false;
    }
    unsigned char serial[4] = {};
    FTDI_SendData(*handle, label_get_serial, zeros, 2);
    pause_ms(serial_pause_ms);
    const bool have_serial = FTDI_ReceiveData(*handle, label_get_serial, serial, sizeof serial);
    // The serial number comes least significant byte first: 78 56 34 12 is shown as 12345678. A
    // missing one is only logged as unknown and does not fail the opening.
    const wxString serial_text =
        have_serial ? wxString::Format("%02X%02X%02X%02X", serial[3], serial[2], serial[1], serial[0])
                    : wxString("unknown");
    KVL_INFO("-----------::PRO Connected [Information Follows]::------------");
    KVL_INFO("\t\t  FIRMWARE VERSION: %d.%d", int(PRO_Params[1]), int(PRO_Params[0]));
    // A stored 9 is shown as 196: 9 * 10.67 cut to 96, plus 100.
    KVL_INFO("\t\t  BREAK TIME: %d micro sec ", int(PRO_Params[2] * 10.67) + 100);
    KVL_INFO("\t\t  MAB TIME: %d micro sec", int(PRO_Params[3] * 10.67));
    KVL_INFO("\t\t  SEND REFRESH RATE: %d packets/sec", int(PRO_Params[4]));
    KVL_INFO(wxString::Format("\t\t  SERIAL: %s \n", serial_text));
    return true;
}

} // namespace kvl_enttec
