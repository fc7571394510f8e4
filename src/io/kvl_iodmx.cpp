/*
 * Received frames are copied into dmx_in, compared with dmx_last and passed to batchevent as one
 * event per changed channel. Outgoing levels take the other path, through send_event into dmx_out,
 * with a dirty flag marking a difference. dmx_in_mutex guards the input tables during copy and
 * comparison, while send_event writes dmx_out without a lock and so has to stay on one thread. The
 * frame end runs the base class first and the three transports after it.
 */
#include "io/kvl_iodmx.h"

#include <wx/intl.h>

#include <cstring>

#include "io/kvl_artnet_node.h"
#include "io/kvl_artnet_receiver.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"

namespace {

// Single precision, as the levels are formed.
constexpr float coarse_factor = 1.0f / 255.0f;
// 65025 is 255 x 255, so one fine step is 1/255 of a coarse step.
constexpr float fine_factor = 1.0f / 65025.0f;

// A whole decimal number and nothing else.
bool whole_number(const wxString& text, long* out)
{
    if (text.empty())
        return false;
    // ToLong alone would also accept a sign or leading blanks, such as "+5". Its own result still
    // counts, since it fails on a number too large for a long.
    for (const wxUniChar c : text)
        if (c < '0' || c > '9')
            return false;
    return text.ToLong(out);
}

} // namespace

kvl_iodmx::kvl_iodmx() : kvl_iobase("dmx", t_event::source_dmx)
{
    // Each transport has its own block, so a throw from one leaves the others to be opened and
    // lets the constructor finish. The returned bools are ignored; only exceptions are logged
    // here.
    try {
        artnet_init();
    } catch (...) {
        KVL_ERROR("IO001:Severe error when opening Art-Net");
    }
    try {
        enttec_init();
    } catch (...) {
        KVL_ERROR("IO007:Severe error when opening Enttec");
    }
    try {
        citp_init();
    } catch (...) {
        KVL_ERROR("IO008:Severe error when opening CITP");
    }
}

kvl_iodmx::~kvl_iodmx()
{
    try {
        artnet_close();
        enttec_close();
        citp_close();
    } catch (...) {
        KVL_ERROR("IO003:Severe error iodmx shutdown");
    }
    // Whatever happened above, no thread may outlive the handler.
    stop_receving_thread();
    // Reset here, while the mutexes and buffers among the members still exist.
    artnet_thread.reset();
}

void kvl_iodmx::publish(kvl_iodmx* handler)
{
    kvl_widget::io_dmx = handler;
}

void kvl_iodmx::unpublish()
{
    kvl_widget::io_dmx = nullptr;
}

wxString kvl_iodmx::eventToString(int keyA, int keyB)
{
    if (keyA == no_key || keyB == no_key)
        return "-/-";
    // Only the universe is shifted, because queue_dmx_changes already counts channels from 1.
    return wxString::Format("%d/%d", keyA + 1, keyB);
}

// The keys are unset first, so every refusal leaves both at no_key. "2/17" gives 1 and 17; "0/5",
// "2" and "1/2/3" are refused. The second number is bounded by the int range, not by 512.
void kvl_iodmx::stringToEvent(const wxString& text, int* keyA, int* keyB)
{
    *keyA = no_key;
    *keyB = no_key;
    const int slash = text.Find('/');
    const wxString before = slash == wxNOT_FOUND ? text : text.Left(size_t(slash));
    const wxString after = slash == wxNOT_FOUND ? wxString() : text.Mid(size_t(slash) + 1);
    long a = 0, b = 0;
    if (!whole_number(before, &a) || !whole_number(after, &b) || a < 1 || a > long(INT32_MAX) ||
        b > long(INT32_MAX))
        return;
    *keyA = int(a - 1);
    *keyB = int(b);
}

void kvl_iodmx::log_event(const t_event& e, const t_eventmap& line)
{
    kvl_singleton_ref<kvl_config> conf;
    if (!conf->getBool(dmx_section, "log_dmx_input", default_log_dmx_input))
        return;
    KVL_INFO(wxString::Format("DMX Input: (%03i) %s, %f, %3.0f", int(line.keyB), line.receiver,
                              double(e.value), double(e.raw)));
}

bool kvl_iodmx::can_reindex_and_serve_dialog_traits(wxString& nameA, wxString& nameB, wxRect& rangeA,
                                                    wxRect& rangeB)
{
    nameA = _("Universe Index");
    nameB = _("First DMX Channel");
    rangeA = wxRect(1, 4, 1, -1);
    rangeB = wxRect(1, 512, 1, 0);
    return true;
}

void kvl_iodmx::on_frame_end()
{
    // Input is applied before the transports run, so a level it causes to be written can still
    // leave in this frame.
    kvl_iobase::on_frame_end();
    enttec_on_frame_end();
    artnet_on_frame_end();
    citp_on_frame_end();
}

// The caller must hold dmx_in_mutex, and batchevent runs under it. All four universes are scanned,
// whichever one received a frame.
bool kvl_iodmx::queue_dmx_changes()
{
    bool queued_any = false;
    t_event e;
    e.kind = t_event::kind_set;
    e.source = t_event::source_dmx;
    for (int u = 0; u < universes; ++u) {
        const uint8_t* in = dmx_in[u];
        uint8_t* last = dmx_last[u];
        for (int c = 1; c <= channels; ++c) {
            // Nothing of this channel or its fine byte moved: no rule can
            // report it, and no mapping table needs to be asked.
            if (in[c - 1] == last[c - 1] && in[c] == last[c])
                continue;
            if (is_double_precision(u, c)) {
                const uint8_t coarse = in[c - 1], fine = in[c];
                if (coarse == last[c - 1] && fine == last[c])
                    continue;
                last[c - 1] = coarse;
                last[c] = fine;
                // Coarse 128 and fine 64 give 128/255 + 64/65025, about 0.5029, and a raw value of
                // 128 x 255 + 64 = 32704.
                e.value = float(coarse) * coarse_factor + float(fine) * fine_factor;
                e.raw = float(int(coarse) * 255 + int(fine));
            } else if (is_double_precision_minor(u, c)) {
                continue;
            } else {
                // The test at the top of the loop also lets a channel through when only the
                // following byte moved; such a channel has nothing to report.
                if (in[c - 1] == last[c - 1])
                    continue;
                last[c - 1] = in[c - 1];
                e.value = float(in[c - 1]) * coarse_factor;
                e.raw = float(in[c - 1]);
            }
            batchevent(u, c, e);
            queued_any = true;
        }
    }
    return queued_any;
}

void kvl_iodmx::receive_dmxframe_and_queue(int universe, const uint8_t* frame)
{
    if (universe < 0 || universe >= universes || !frame)
        return;
    const std::lock_guard<std::mutex> lock(dmx_in_mutex);
    // Always reads row_bytes bytes, so a shorter frame must be padded by the caller.
    std::memcpy(dmx_in[universe], frame, row_bytes);
    // During startup the frame is stored but dmx_last stays behind, so the difference is reported
    // by the first comparison afterwards.
    if (!kvl_frameclock::startingup)
        queue_dmx_changes();
}

bool kvl_iodmx::InputChange()
{
    if (kvl_frameclock::startingup)
        return false;
    const std::lock_guard<std::mutex> lock(dmx_in_mutex);
    return queue_dmx_changes();
}

void kvl_iodmx::init_universes(int n)
{
    if (n <= 0)
        return;
    if (n > universes)
        n = universes;
    // Clearing dmx_in and dmx_last under one lock keeps them equal, so the reset itself queues no
    // events.
    const std::lock_guard<std::mutex> lock(dmx_in_mutex);
    for (int u = 0; u < n; ++u) {
        std::memset(dmx_out[u], 0, row_bytes);
        std::memset(dmx_in[u], 0, row_bytes);
        std::memset(dmx_last[u], 0, row_bytes);
    }
}

bool kvl_iodmx::send_event(int universe, int channel, uint8_t level)
{
    // A negative index becomes a huge unsigned number, so one comparison covers both ends.
    if (unsigned(universe) >= unsigned(universes)) {
        KVL_ERROR((wxString(send_prefix) + first_index_text).utf8_str());
        return false;
    }
    if (unsigned(channel) >= unsigned(channels)) {
        KVL_ERROR((wxString(send_prefix) + second_index_text).utf8_str());
        return false;
    }
    if (universe == 0)
        note_first_universe_unsent();
    // Only a level that differs is a change: a fixture writing the same
    // levels every frame sends nothing.
    if (dmx_out[universe][channel] != level) {
        dmx_out[universe][channel] = level;
        dmx_out_dirty = true;
    }
    return true;
}

// Checked on each valid write to universe index 0, even of an unchanged level. An interface that
// opens and closes between two such writes does not rearm the message.
void kvl_iodmx::note_first_universe_unsent()
{
    // Cells, scripts and fixtures write universe index 0 whatever is open: a
    // show with Art-Net alone would drop their levels without a word.
    if (first_universe_sent()) {
        first_universe_unsent_said = false;
        return;
    }
    if (first_universe_unsent_said)
        return;
    first_universe_unsent_said = true;
    KVL_INFO(wxString(first_universe_unsent_text));
}

bool kvl_iodmx::send_event(int universe, int channel, float value)
{
    // Written as a negated range test so that NaN, which fails every comparison, is refused too.
    if (!(value >= 0.0f && value <= 1.0f)) {
        KVL_ERROR((wxString(send_prefix) + value_range_text).utf8_str());
        return false;
    }
    // The cast picks the byte overload and cuts the fraction: 0.5 gives 127, and only 1.0 reaches
    // 255.
    return send_event(universe, channel, uint8_t(255.0f * value));
}

