// The DMX handler's Enttec DMX USB Pro transport: opening the interface when
// the handler is made, the poller (the handler's own thread) and the
// frame-end send of universe index 0.
#include "io/kvl_iodmx.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "io/kvl_d2xx.h"
#include "io/kvl_enttec_pro.h"
#include "utils/kvl_config.h"
#include "utils/kvl_crashhandler.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"

namespace {

// About two whole frames must wait before one is read, so that every read
// finds a whole message.
constexpr kvl_d2xx::DWORD enttec_read_threshold = 1024;
constexpr auto unpublished_pause = std::chrono::milliseconds(10);

} // namespace

bool kvl_iodmx::enttec_init()
{
    kvl_singleton_ref<kvl_config> conf;
    if (!conf->getBool(dmx_section, "connectonstart", default_connectonstart))
        return true;
    const int delay =
        int(conf->getLong(dmx_section, "enttec_get_widget_params_reply_delay", default_params_reply_delay));
    if (!kvl_d2xx::init_ftdi_function_pointers_from_dylib())
        return false;
    KVL_INFO("Enttec Pro Search - FTDI Driver Lookup - If there are probems, please disable VCOM Drivers");
    kvl_d2xx::DWORD count = 0;
    if (kvl_d2xx::kvl_FT_ListDevices(&count, nullptr, kvl_d2xx::FT_LIST_NUMBER_ONLY) != kvl_d2xx::FT_OK ||
        uint8_t(count) == 0) {
        KVL_INFO("Looking for Devices  - 0 Found");
        return false;
    }
    KVL_INFO("Looking for Devices  - %d Found", int(uint8_t(count)));
    if (!kvl_enttec::FTDI_OpenDevice(0, &ftdi_handle, delay < 0 ? 0 : delay))
        return false;
    enttec_open = true;
    start_receving_thread();
    KVL_INFO("Opened enttec device");
    return true;
}

void kvl_iodmx::enttec_handle_input()
{
    if (!enttec_open)
        return;
    kvl_d2xx::DWORD waiting = 0;
    if (kvl_d2xx::kvl_FT_GetQueueStatus(ftdi_handle, &waiting) != kvl_d2xx::FT_OK ||
        waiting < enttec_read_threshold)
        return;
    std::memset(enttec_in, 0, sizeof enttec_in);
    unsigned int length = 0;
    if (!kvl_enttec::FTDI_RxDMX(ftdi_handle, kvl_enttec::label_received_dmx, enttec_in, &length) ||
        length == 0)
        return;
    // Only the channel bytes came into enttec_in; the rest of the frame reads 0.
    uint8_t frame[row_bytes] = {};
    std::memcpy(frame, enttec_in, channels);
    if (kvl_iodmx* dmx = kvl_widget::io_dmx.load())
        dmx->receive_dmxframe_and_queue(0, frame);
}

void kvl_iodmx::Entry()
{
    set_exception_handlers();
    set_thread_name("kvl_iodmx::Entry");
    while (!poller_stop) {
        try {
            if (!kvl_widget::io_dmx.load()) {
                std::this_thread::sleep_for(unpublished_pause);
                continue;
            }
            enttec_handle_input();
            std::this_thread::yield();
        } catch (...) {
        }
    }
}

void kvl_iodmx::start_receving_thread()
{
    if (poller.joinable())
        return;
    poller_stop = false;
    poller = std::thread([this] { Entry(); });
}

void kvl_iodmx::stop_receving_thread()
{
    if (!poller.joinable())
        return;
    poller_stop = true;
    poller.join();
}

void kvl_iodmx::enttec_on_frame_end()
{
    if (!enttec_open || !dmx_out_dirty)
        return;
    uint8_t data[1 + channels] = {};
    std::memcpy(data + 1, dmx_out[0], channels);
    // Cleared only after the whole message went out: a failed write sends
    // the levels again next frame.
    if (kvl_enttec::FTDI_SendData(ftdi_handle, kvl_enttec::label_send_dmx, data, sizeof data))
        dmx_out_dirty = false;
}

bool kvl_iodmx::enttec_close()
{
    enttec_open = false;
    stop_receving_thread();
    if (ftdi_handle) {
        const std::lock_guard<std::recursive_mutex> lock(kvl_enttec::ftdi_rxtx_locker());
        kvl_enttec::FTDI_PurgeBuffer(ftdi_handle);
        kvl_d2xx::kvl_FT_Close(ftdi_handle);
        ftdi_handle = nullptr;
    }
    return true;
}
