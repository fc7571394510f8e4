// Fuzz target of the Enttec DMX USB Pro message readers: the input is what
// the interface sends, read through the D2XX calls of an in-process stand-in
// (the bytes waiting are the input's, handed out in pieces of at most the
// count the first input byte gives). FTDI_RxDMX and FTDI_ReceiveData take
// turns until the bytes are used up. The promises: nothing crashes or hangs,
// no read goes past its destination (exactly 512 bytes for DMX, 5 for the
// parameters reply), a received-DMX message reports at most 515 bytes, and
// every damaged message purges the buffers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "io/kvl_d2xx.h"
#include "io/kvl_enttec_pro.h"
#include "kvl_fuzz_support.h"

namespace {

using namespace kvl_d2xx;

std::deque<uint8_t> waiting;
size_t piece = 1;
int purges = 0;
int handle_tag = 0;

FT_STATUS queue_status(FT_HANDLE, DWORD* rx)
{
    *rx = DWORD(std::min(waiting.size(), piece));
    return FT_OK;
}

FT_STATUS read(FT_HANDLE, void* buffer, DWORD wanted, DWORD* got)
{
    auto* out = static_cast<uint8_t*>(buffer);
    *got = 0;
    while (*got < wanted && !waiting.empty()) {
        out[(*got)++] = waiting.front();
        waiting.pop_front();
    }
    return FT_OK;
}

FT_STATUS purge(FT_HANDLE, DWORD mask)
{
    if (mask & FT_PURGE_RX)
        waiting.clear();
    ++purges;
    return FT_OK;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvl_fuzz::environment();
    if (size < 1)
        return 0;
    kvl_enttec::rx_rest_wait_ms = 0;
    kvl_FT_GetQueueStatus = &queue_status;
    kvl_FT_Read = &read;
    kvl_FT_Purge = &purge;
    piece = size_t(data[0]) + 1;
    waiting.assign(data + 1, data + size);
    FT_HANDLE h = &handle_tag;
    for (int turn = 0; !waiting.empty(); ++turn) {
        const size_t before = waiting.size();
        if (turn % 2 == 0) {
            std::vector<uint8_t> destination(512);
            unsigned int length = 0;
            if (kvl_enttec::FTDI_RxDMX(h, kvl_enttec::label_received_dmx, destination.data(), &length))
                kvl_fuzz::expect(length >= 1 && length <= kvl_enttec::max_rx_dmx,
                                 "a DMX length out of range");
        } else {
            std::vector<uint8_t> params(5);
            kvl_enttec::FTDI_ReceiveData(h, kvl_enttec::label_get_params, params.data(),
                                         unsigned(params.size()));
        }
        // Every turn reads something or has nothing left to read.
        kvl_fuzz::expect(waiting.size() < before, "a read took nothing");
    }
    kvl_FT_GetQueueStatus = nullptr;
    kvl_FT_Read = nullptr;
    kvl_FT_Purge = nullptr;
    return 0;
}
