// State updates of the OSC server: changed values through the output filter,
// the active track as a compressed blob, and the live sign. Main thread.
#include "io/kvl_osc.h"

#include <cfloat>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include <liblzf/lzf.h>
#include <tinyxml.h>
#include <wx/log.h>
#include <wx/tokenzr.h>

#include "utils/kvl_config.h"
#include "utils/kvl_crashhandler.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"

namespace {

// A bundle that holds more than this takes no further values this frame.
constexpr size_t max_value_bundle_bytes = 1399;
// What a receiver decompresses a track blob into.
constexpr size_t max_track_blob_bytes = 32768;
// One nanosecond short of a second: with the <= test in sendlivesign, a call exactly 1 s after the
// last sign sends again.
constexpr int64_t livesign_period_ns = 999999999;
const char* const blob_address = "/kvl/trackmanager";

} // namespace

void kvl_osc::trigger_sending_osc_updates()
{
    m_trackmanager_blob_due = true;
}

// should_send_adresspattern works on the copy in m_output_filter, so a filter changed directly in
// the config takes effect only once it is read here.
wxString kvl_osc::get_osc_output_filter()
{
    kvl_singleton_ref<kvl_config> conf;
    m_output_filter = conf->getString("/osc/sending/", "filter_out", "");
    return m_output_filter;
}

void kvl_osc::set_osc_output_filter(const wxString& filter)
{
    {
        kvl_singleton_ref<kvl_config> conf;
        conf->setString("/osc/sending/", "filter_out", filter);
    }
    m_output_filter = filter;
}

// Each filter line is a sign, a comma and a pattern, which is looked for anywhere in the address.
// With "+,/kvl/track*" and "-,/track/2", "/kvl/track/1/x" passes and "/kvl/track/2/x" does not,
// since an exclude beats an include. Without include lines, whatever is not excluded passes.
bool kvl_osc::should_send_adresspattern(const wxString& address) const
{
    std::vector<wxString> include, exclude;
    wxStringTokenizer lines(m_output_filter, "\n", wxTOKEN_STRTOK);
    while (lines.HasMoreTokens()) {
        wxStringTokenizer fields(lines.GetNextToken(), ",", wxTOKEN_RET_EMPTY_ALL);
        const wxString sign = fields.GetNextToken();
        wxString pattern = fields.GetNextToken();
        if (sign.empty() || pattern.empty())
            continue;
        // Comes after the empty test, so a pattern of just "*" is kept as an empty string, which
        // Contains finds in every address.
        pattern.Replace("*", "");
        if (sign == "+")
            include.push_back(pattern);
        else if (sign == "-")
            exclude.push_back(pattern);
    }
    const auto any = [&address](const std::vector<wxString>& patterns) {
        for (const wxString& p : patterns)
            if (address.Contains(p))
                return true;
        return false;
    };
    if (!include.empty() && !any(include))
        return false;
    return !any(exclude);
}

// Returns true when the request is done, and false when the blob is too large; send_updates then
// leaves it due and tries again on its next call.
bool kvl_osc::send_track_blob()
{
    TiXmlElement root("KorvalithPatch_V2_0");
    TiXmlElement track("Track");
    if (!hooks().store_active_track || !hooks().store_active_track(track))
        return true; // nothing to send: the request is done
    root.InsertEndChild(track);
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    root.Accept(&printer);
    const std::string text = printer.Str();
    // The room beyond the text size lets data that does not shrink still be packed. lzf_compress
    // returns 0 when its output does not fit.
    std::vector<char> packed(text.size() * 2 + 16);
    const unsigned n =
        lzf_compress(text.data(), unsigned(text.size()), packed.data(), unsigned(packed.size()));
    const auto too_large = [this, &text](size_t packet_bytes) {
        // A blob that is too large is retried at each update, so the flag keeps the log to one
        // line.
        if (!m_blob_size_reported)
            KVL_INFO(wxString::Format("IO046: Active track too large to send over OSC: %lu bytes of text, "
                                      "%lu bytes of packet (limits %lu and %d)",
                                      (unsigned long)text.size(), (unsigned long)packet_bytes,
                                      (unsigned long)max_track_blob_bytes, getIPMTUSIZE()));
        m_blob_size_reported = true;
        return false;
    };
    // The receiver takes at most 32 KiB of text, and the packet must fit one buffer.
    if (text.size() > max_track_blob_bytes || n == 0)
        return too_large(n);
    try {
        osc::OutboundPacketStream p(getIPMTU_SIZED_BUFFER(), size_t(getIPMTUSIZE()));
        // Framing takes 48 bytes: 16 for the bundle head, 4 for the message size, 20 for the
        // padded address, 4 for the type tags and 4 for the blob length. The compressed data,
        // padded to a multiple of four, must fit in the rest.
        p << osc::BeginBundle(getKVLOSCTime()) << osc::BeginMessage(blob_address)
          << osc::Blob(packed.data(), osc::osc_bundle_element_size_t(n)) << osc::EndMessage << osc::EndBundle;
        wxLogDebug("packet size after xml blob: %i", int(p.Size()));
        sendPacketUDP(p);
    } catch (const osc::OutOfBufferMemoryException&) {
        return too_large(n);
    }
    return true;
}

void kvl_osc::send_updates()
{
    try {
        // The blob goes first because send_track_blob builds in the same per-thread buffer as the
        // values; it has to be sent before the value bundle is begun.
        if (m_trackmanager_blob_due && should_send_adresspattern(blob_address)) {
            if (send_track_blob())
                m_trackmanager_blob_due = false;
        }
        std::map<std::string, float> state;
        if (hooks().store_state)
            hooks().store_state(state);
        osc::OutboundPacketStream p(getIPMTU_SIZED_BUFFER(), size_t(getIPMTUSIZE()));
        p << osc::BeginBundle(getKVLOSCTime());
        int messages = 0;
        for (const auto& [address, value] : state) {
            // Checked before m_last_sent is touched, so values that found no room still count as
            // changed at the next call.
            if (p.Size() > max_value_bundle_bytes)
                break;
            // A new address starts at 0, so a first value of 0 is not sent. Comparing with the
            // last recorded value, not the last frame's, lets slow drift add up until it reaches
            // FLT_EPSILON.
            float& last = m_last_sent[address];
            if (std::fabs(value - last) < FLT_EPSILON)
                continue;
            last = value;
            if (!should_send_adresspattern(wxString::FromUTF8(address.c_str())))
                continue;
            p << osc::BeginMessage(address.c_str()) << value << osc::EndMessage;
            ++messages;
            wxLogDebug("packet size after xml message(%s): %i", address.c_str(), int(p.Size()));
        }
        p << osc::EndBundle;
        if (messages > 0)
            sendPacketUDP(p);
    } catch (const osc::Exception& e) {
        wxLogDebug("osc exception: %s", e.what());
    } catch (const char* e) {
        wxLogDebug("kvl exception when building osc packet: %s", e);
    } catch (...) {
        wxLogDebug("general exception when building osc packet");
    }
}

void kvl_osc::sendlivesign()
{
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    // The first call only starts the clock, so the first sign follows about a second later.
    if (!m_livesign_started) {
        m_livesign_started = true;
        m_last_livesign_ns = now;
        return;
    }
    if (now - m_last_livesign_ns <= livesign_period_ns)
        return;
    // Set before the config is read, so the settings are looked up once per period even while the
    // sign is switched off.
    m_last_livesign_ns = now;
    {
        kvl_singleton_ref<kvl_config> conf;
        if (!conf->getBool("/osc/", "sendingreply", false) ||
            !conf->getBool("/osc/sendingreply/", "sendlivesign", true))
            return;
    }
    int width = 0, height = 0;
    if (hooks().result_size)
        hooks().result_size(width, height);
    try {
        osc::OutboundPacketStream p(getIPMTU_SIZED_BUFFER(), size_t(getIPMTUSIZE()));
        // The arguments carry no names, so a receiver depends on their order and types. The int64
        // casts fix the type tag whatever the C++ type of the source.
        p << osc::BeginBundle(getKVLOSCTime()) << osc::BeginMessage("/kvl/reply") << "livesign"
          << osc::int64(getKVLOSCTimeAsLong()) << osc::int64(kvl_widget::framecounter)
          << osc::int64(hooks().cached_media ? hooks().cached_media() : 0) << float(get_cpu_usage())
          << osc::int64(std::thread::hardware_concurrency()) << osc::int64(width) << osc::int64(height)
          << osc::EndMessage << osc::EndBundle;
        sendoscreply(p);
    } catch (const osc::Exception&) {
    }
}
