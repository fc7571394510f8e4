#include "io/kvl_iodmx_citp_mediaserver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>
#include <vector>

#include <wx/datstrm.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>

#include "citp/CITP_PacketCreator.h"
#include "citp/CITP_Peer.h"
#include "io/kvl_citp_medialib.h"
#include "io/kvl_citp_thumbnail.h"
#include "io/kvl_iobase.h"
#include "utils/kvl_config.h"
#include "utils/kvl_crashhandler.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"

namespace {

using lock = std::lock_guard<std::recursive_mutex>;

// How often a sleeping crawler looks whether it is asked to stop.
constexpr int stop_poll_ms = 10;
constexpr uint32_t all_bits_32 = 0xFFFFFFFFu;

void header_space(wxMemoryOutputStream& s, size_t bytes)
{
    const char zeros[sizeof(CITP_MSEX_Header)] = {};
    s.Write(zeros, bytes);
}

void write_ucs2(wxMemoryOutputStream& s, const wxString& text)
{
    const std::vector<char> units = CITP_Mediaserver::sourceNameUtf16(text);
    s.Write(units.data(), units.size());
}

void write_ucs1(wxMemoryOutputStream& s, const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    s.Write(utf8.data(), utf8.length());
    s.PutC(0);
}

uint8_t low_byte(int64_t v)
{
    return uint8_t(v & 0xFF);
}

// The number in a version text "a.b.c": before the first dot, and between
// the last two dots.
void split_version(const wxString& text, uint8_t& major, uint8_t& minor)
{
    long a = 0, b = 0;
    text.BeforeFirst('.').ToLong(&a);
    text.BeforeLast('.').AfterLast('.').ToLong(&b);
    major = low_byte(a);
    minor = low_byte(b);
}

int64_t config_long(const char* section, const char* key, int64_t def)
{
    kvl_singleton_ref<kvl_config> conf;
    return conf->getLong(section, key, def);
}

wxString config_string(const char* section, const char* key, const char* def)
{
    kvl_singleton_ref<kvl_config> conf;
    return conf->getString(section, key, def);
}

int64_t layer_count()
{
    return std::clamp<int64_t>(config_long(kvl_iodmx_citp_mediaserver::section, "citp_layercount",
                                           kvl_iodmx_citp_mediaserver::default_layercount),
                               0, kvl_iodmx_citp_mediaserver::max_layercount);
}

kvl_io_media_info file_record(const wxString& path)
{
    const auto& info = kvl_iobase::services.browser_fileinfo;
    return path.empty() || !info ? kvl_io_media_info() : info(path);
}

uint64_t seconds_since_1970()
{
    const std::time_t now = std::time(nullptr);
    return now == std::time_t(-1) ? ~uint64_t(0) : uint64_t(now);
}

wxString number(long n)
{
    return wxString::Format("%ld", n);
}

} // namespace

kvl_iodmx_citp_mediaserver::kvl_iodmx_citp_mediaserver(kvl_iodmx* owner, CITP_Peer* peer)
    : CITP_Mediaserver(peer), wxThread(wxTHREAD_JOINABLE), m_owner(owner)
{
    if (Create() == wxTHREAD_NO_ERROR) {
        SetPriority(WXTHREAD_MIN_PRIORITY);
        m_started = Run() == wxTHREAD_NO_ERROR;
    }
}

kvl_iodmx_citp_mediaserver::~kvl_iodmx_citp_mediaserver()
{
    m_stop = true;
    // Joined whether it still runs or ended on its own (a crawl that threw).
    if (m_started)
        Wait();
    peer_unregister_with();
}

wxThread::ExitCode kvl_iodmx_citp_mediaserver::Entry()
{
    set_exception_handlers();
    set_thread_name("kvl_iodmx_citp_mediaserver::Entry");
    while (!m_stop && !TestDestroy()) {
        for (int slept = 0; slept < tick_ms && !m_stop; slept += stop_poll_ms)
            std::this_thread::sleep_for(std::chrono::milliseconds(stop_poll_ms));
        if (m_stop)
            break;
        const int64_t ticks = s_ticks += tick_ms;
        if (ticks % crawl_every_ms != 0 || kvl_frameclock::startingup.load())
            continue;
        try {
            lock hold(thread_crawl_footage_library_critsect);
            thread_crawl_footage_library();
            if (citp_foldernames.empty() && !s_told_no_folders.exchange(true))
                KVL_INFO(wxString(no_folders_text));
        } catch (...) {
            // The library stays as it is until the server is made anew.
            return ExitCode(1);
        }
    }
    return ExitCode(0);
}

void kvl_iodmx_citp_mediaserver::thread_crawl_footage_library()
{
    const wxString base = config_string(library_section, "media_base_lib_path", "");
    citp_crawl_library(base, m_stop);
}

bool kvl_iodmx_citp_mediaserver::rebuild_citp_medialib()
{
    lock hold(thread_crawl_footage_library_critsect);
    citp_medialib.clear();
    return true;
}

wxString kvl_iodmx_citp_mediaserver::get_media_base_library_path(int element, int library)
{
    lock hold(thread_crawl_footage_library_critsect);
    if (config_string(library_section, "media_base_lib_path", "").empty())
        return wxString();
    const auto lib = citp_medialib.find(library);
    if (lib == citp_medialib.end())
        return wxString();
    const auto e = lib->second.find(element);
    return e == lib->second.end() ? wxString() : e->second;
}

void kvl_iodmx_citp_mediaserver::send(wxMemoryOutputStream& stream)
{
    // Without a console the message is dropped: that is no fault.
    if (m_peer)
        m_peer->sendPacket(stream);
}

int64_t kvl_iodmx_citp_mediaserver::lsta_period(int64_t framerate)
{
    return std::max<int64_t>(1, int64_t(double(framerate) * 0.25));
}

uint8_t kvl_iodmx_citp_mediaserver::media_fps(double frame_duration_ms)
{
    if (!(frame_duration_ms > 0) || !std::isfinite(frame_duration_ms))
        return 0;
    return uint8_t(std::min(255.0, std::floor(1000.0 / frame_duration_ms)));
}

void kvl_iodmx_citp_mediaserver::On_Receive_PNam_Message(const CITP_PINF_PNam* message)
{
    KVL_INFO(wxString("CITP: receive PNam from ") + wxString::FromUTF8(message->Name()));
    const wxString name = config_string(section, "citp_name", default_name);
    const int64_t layers = layer_count();
    const int64_t per_layer = config_long(section, "citp_dmxchannelsperlayer", default_channels_per_layer);
    const bool ultra = config_long(section, "citp_ultra", 0) > 0;
    uint8_t major = 0, minor = 0;
    split_version(product_version, major, minor);

    wxMemoryOutputStream pnam;
    header_space(pnam, sizeof(CITP_PINF_Header));
    CITP_PacketCreator::writePinfText(pnam, name);
    CITP_PacketCreator::insert_pinf_header(pnam, COOKIE_PINF_PNAM);
    if (!m_peer || !m_peer->sendPacket(pnam))
        wxLogDebug("kvl_iodmx_citp_mediaserver::On_Receive_PNam_Message send PNam fail");

    std::vector<int64_t> blocks;
    if (ultra) {
        const int64_t track = config_long(section, "citp_dmxchannels_track", default_channels_track);
        blocks = {config_long(section, "citp_dmxchannels_cue", default_channels_cue),
                  config_long(section, "citp_dmxchannels_master", default_channels_master), track, track,
                  config_long(section, "citp_dmxchannels_mapping_soft", default_channels_mapping_soft)};
    }
    blocks.insert(blocks.end(), size_t(layers), per_layer);
    // LayerCount is one byte: the table says no more layers than it can count.
    if (blocks.size() > size_t(max_layercount))
        blocks.resize(size_t(max_layercount));

    wxMemoryOutputStream sinf;
    header_space(sinf, sizeof(CITP_MSEX_Header));
    wxDataOutputStream d(sinf);
    write_ucs2(sinf, name);
    d.Write8(major);
    d.Write8(minor);
    d.Write8(low_byte(int64_t(blocks.size())));
    int64_t first = 1;
    for (const int64_t size : blocks) {
        write_ucs1(sinf, wxString(dmx_source_prefix) + wxString::Format("%lld", (long long)first));
        first += size;
    }
    CITP_PacketCreator::insert_msex_header(sinf, COOKIE_MSEX_SINF);
    if (!m_peer || !m_peer->sendPacket(sinf))
        wxLogDebug("kvl_iodmx_citp_mediaserver::On_Receive_PNam_Message send SInf fail");
}

void kvl_iodmx_citp_mediaserver::On_Send_LSta()
{
    const int64_t layers = layer_count();
    wxMemoryOutputStream s;
    header_space(s, sizeof(CITP_MSEX_Header));
    wxDataOutputStream d(s);
    d.Write8(low_byte(layers));
    const auto& status = kvl_iobase::services.preload_status;
    for (int64_t i = 0; i < layers; ++i) {
        kvl_io_preload_status p;
        const bool place = status && status(int(i), p);
        if (!place)
            p = {};
        const bool media = place && p.media;
        uint32_t position = 0, length = media ? uint32_t(std::min<uint64_t>(p.media_frames, all_bits_32)) : 0;
        if (p.layer && media && p.layer_clip) {
            // A clip's position outside 0..1 (or not a number) counts as its ends.
            const double at = std::isfinite(p.layer_position) ? std::clamp(p.layer_position, 0.0, 1.0) : 0.0;
            position = uint32_t(double(length) * at);
        }
        d.Write8(low_byte(i));
        d.Write8(0);
        d.Write8(place ? low_byte(p.library) : 0);
        d.Write8(place ? low_byte(p.element) : 0);
        write_ucs2(s, media ? p.media_name : wxString(no_visual));
        d.Write32(position);
        d.Write32(length);
        d.Write8(media ? media_fps(p.frame_duration_ms) : 0);
        d.Write32(p.layer && p.layer_opacity > 0 ? 1 : 0);
    }
    CITP_PacketCreator::insert_msex_header(s, COOKIE_MSEX_LSTA);
    send(s);
}

void kvl_iodmx_citp_mediaserver::send_elup(CITP_MSEX_10_ELUp message)
{
    wxMemoryOutputStream s;
    s.Write(&message, sizeof message);
    CITP_PacketCreator::insert_msex_header(s, COOKIE_MSEX_ELUP);
    wxLogDebug("kvl_iodmx_citp_mediaserver::send_elup for %d", int(message.LibraryNumber));
    send(s);
}

void kvl_iodmx_citp_mediaserver::send_elup_general()
{
    lock hold(thread_crawl_footage_library_critsect);
    const long libraries = long(citp_medialib.size());
    for (long i = 0; i < libraries; ++i) {
        CITP_MSEX_10_ELUp e;
        e.LibraryType = library_media;
        e.LibraryNumber = low_byte(i);
        e.UpdateFlags = elup_crawled;
        send_elup(e);
    }
}

void kvl_iodmx_citp_mediaserver::On_Get_Media_Library_Information_Message(unsigned char, const unsigned char*)
{
    lock hold(thread_crawl_footage_library_critsect);
    if (citp_medialib.empty()) {
        thread_crawl_footage_library();
        send_elup_general();
    }
    wxMemoryOutputStream s;
    header_space(s, sizeof(CITP_MSEX_Header));
    wxDataOutputStream d(s);
    d.Write8(library_media);
    d.Write8(low_byte(int64_t(citp_medialib.size())));
    for (const auto& [library, elements] : citp_medialib) {
        d.Write8(low_byte(library));
        d.Write8(low_byte(library));
        d.Write8(low_byte(library));
        wxString name = "(empty)";
        if (!elements.empty()) {
            const auto folder = citp_foldernames.find(library);
            name = folder == citp_foldernames.end() ? wxString() : folder->second.AfterLast('/');
        }
        write_ucs2(s, name);
        d.Write8(low_byte(int64_t(elements.size())));
    }
    CITP_PacketCreator::insert_msex_header(s, COOKIE_MSEX_ELIN);
    wxLogDebug("CITP_Mediaserver::parseCINFPacket send ELin");
    send(s);
}

void kvl_iodmx_citp_mediaserver::On_Get_Media_Information_Message(unsigned char library, unsigned char count,
                                                                  const unsigned char*)
{
    lock hold(thread_crawl_footage_library_critsect);
    const auto fail = [&] {
        wxLogDebug("MEin fail for %d", int(library));
        CITP_MSEX_10_ELUp e;
        e.LibraryType = library_media;
        e.LibraryNumber = library;
        e.UpdateFlags = elup_not_ready;
        send_elup(e);
    };
    const auto lib = citp_medialib.find(library);
    if (lib == citp_medialib.end()) {
        KVL_INFO(wxString(unknown_library_text) + number(library));
        fail();
        return;
    }
    if (count != 0) {
        KVL_INFO(wxString(particular_elements_text) + number(library));
        return;
    }
    const std::map<long, wxString>& elements = lib->second;
    const bool live = is_live_media_dummy_folder(int(library));
    const long n = long(low_byte(int64_t(elements.size())));
    wxMemoryOutputStream s;
    header_space(s, sizeof(CITP_MSEX_Header));
    wxDataOutputStream d(s);
    d.Write8(library);
    d.Write8(uint8_t(n));
    for (long e = 0; e < n; ++e) {
        const auto it = elements.find(e);
        if (it == elements.end()) {
            fail();
            return;
        }
        kvl_io_media_info record;
        wxString name;
        if (live) {
            wxLogDebug("CITP: GEin for Live Media");
        } else if (!it->second.empty()) {
            record = file_record(it->second);
            if (!record.valid) {
                wxLogDebug("CITP: No GEin, !me.initialized");
                fail();
                return;
            }
            name = it->second.AfterLast('/');
        }
        d.Write8(uint8_t(e));
        d.Write8(uint8_t(e));
        d.Write8(uint8_t(e));
        write_ucs2(s, name);
        d.Write64(wxUint64(seconds_since_1970()));
        d.Write16(uint16_t(std::min<uint64_t>(record.width, 0xFFFF)));
        d.Write16(uint16_t(std::min<uint64_t>(record.height, 0xFFFF)));
        d.Write32(uint32_t(std::min<uint64_t>(record.frames, all_bits_32)));
        d.Write8(uint8_t(std::min<uint64_t>(record.fps, 0xFF)));
    }
    CITP_PacketCreator::insert_msex_header(s, COOKIE_MSEX_MEIN);
    wxLogDebug("CITP_Mediaserver::parseCINFPacket send MEin for %d", int(library));
    send(s);
}

bool kvl_iodmx_citp_mediaserver::send_thumbnail(const CITP_MSEX_10_GETh& request, uint8_t element,
                                                const wxString& path, int width, int height)
{
    kvl_io_media_info record = file_record(path);
    if (!path.empty() && !record.valid)
        wxLogDebug("kvl_iodmx_citp_mediaserver::On_Get_Element_Thumbnail_Message: no %s", path);
    const size_t need = size_t(record.thumb_width) * size_t(record.thumb_height) * 3;
    if (!record.valid || !record.thumbnail || record.thumb_width == 0 || record.thumbnail->size() < need) {
        wxString text;
        if (is_live_media_dummy_folder(int(request.LibraryNumber)))
            text = "Live / " + number(element);
        else if (element == 0)
            text = wxGetTranslation("No\nMedia");
        else
            text = (record.valid ? path.AfterLast('/').AfterLast('.').Upper() : wxString()) + "/" + number(element);
        const auto& make = kvl_iobase::services.browser_text_thumbnail;
        record = make ? make(text) : kvl_io_media_info();
    }
    const size_t have = record.thumbnail ? record.thumbnail->size() : 0;
    std::vector<uint8_t> jpeg;
    wxSize made;
    if (!kvl_citp_thumbnail::encode(have ? record.thumbnail->data() : nullptr, have, int(record.thumb_width),
                                    int(record.thumb_height), wxSize(width, height), jpeg, made)) {
        KVL_INFO_ONCE(wxString::Format("CITP: no thumbnail of element %d of library %d could be made",
                                       int(element), int(request.LibraryNumber)));
        return false;
    }
    wxMemoryOutputStream s;
    header_space(s, sizeof(CITP_MSEX_Header));
    wxDataOutputStream d(s);
    d.Write8(request.LibraryType);
    d.Write8(request.LibraryNumber);
    d.Write8(element);
    d.Write32(COOKIE_JPEG);
    d.Write16(uint16_t(made.x));
    d.Write16(uint16_t(made.y));
    d.Write16(uint16_t(jpeg.size()));
    s.Write(jpeg.data(), jpeg.size());
    CITP_PacketCreator::insert_msex_header(s, COOKIE_MSEX_ETHN);
    wxLogDebug("CITP_Mediaserver::parseCINFPacket send EThn for %d", int(element));
    send(s);
    return true;
}

void kvl_iodmx_citp_mediaserver::On_Get_Element_Thumbnail_Message(const CITP_MSEX_10_GETh* message)
{
    if (!message || message->ElementCount == 0)
        return;
    const CITP_MSEX_10_GETh request = *message;
    if (request.ThumbnailWidth == 0 || request.ThumbnailHeight == 0) {
        wxLogDebug("kvl_iodmx_citp_mediaserver::On_Get_Element_Thumbnail_Message: a %d x %d thumbnail is not made",
                   int(request.ThumbnailWidth), int(request.ThumbnailHeight));
        return;
    }
    // A console's size drives a rescale and an encode: held to a sane side.
    const int width = std::min<int>(request.ThumbnailWidth, max_thumbnail_side);
    const int height = std::min<int>(request.ThumbnailHeight, max_thumbnail_side);
    const std::vector<uint8_t> numbers(message->ElementNumbers(), message->ElementNumbers() + request.ElementCount);
    lock hold(thread_crawl_footage_library_critsect);
    for (const uint8_t element : numbers) {
        CITP_MSEX_10_ELUp e;
        e.LibraryType = library_media;
        e.LibraryNumber = request.LibraryNumber;
        const auto lib = citp_medialib.find(request.LibraryNumber);
        if (lib == citp_medialib.end()) {
            e.UpdateFlags = elup_no_library;
            send_elup(e);
            return;
        }
        const auto it = lib->second.find(element);
        if (it == lib->second.end()) {
            e.UpdateFlags = elup_no_element;
            send_elup(e);
            return;
        }
        send_thumbnail(request, element, it->second, width, height);
    }
}
