/*
 * Handles the PINF and MSEX messages of one CITP peer on the media server's side. handle_packet
 * checks the header length and picks a reader by content type; the readers that use the body check
 * its length first, then call an On_ hook, reply through m_peer or store state. Two pieces of
 * state link the rest: m_sources, listed in the VSrc reply, and m_streamRequests, filled by RqSt
 * messages and used up by sendJpegToStream. Outgoing messages are built in a memory stream that
 * begins with room for the header.
 */
#include "citp/CITP_Mediaserver.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <wx/datetime.h>
#include <wx/datstrm.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "citp/CITP_PacketCreator.h"
#include "citp/CITP_Peer.h"

namespace {

// Bodies start at byte 26 for MSEX and 24 for PINF, so the GELI count lies at 27 with its numbers
// from 28, and the GEIn numbers start at 29.
constexpr size_t msex_body = sizeof(CITP_MSEX_Header);
constexpr size_t pinf_body = sizeof(CITP_PINF_Header);

// GELI: LibraryType, LibraryNumberCount, then the numbers.
constexpr size_t geli_type = msex_body, geli_count = msex_body + 1, geli_numbers = msex_body + 2;
// GEIn: LibraryType, LibraryNumber, ElementNumberCount, then the numbers.
constexpr size_t gein_type = msex_body, gein_library = msex_body + 1, gein_count = msex_body + 2,
                 gein_numbers = msex_body + 3;
// RqSt fields.
constexpr size_t rqst_source = msex_body, rqst_format = msex_body + 2, rqst_width = msex_body + 6,
                 rqst_height = msex_body + 8, rqst_timeout = msex_body + 11;

constexpr unsigned char library_media = 1;
constexpr unsigned char library_effects = 2;
constexpr uint8_t no_output = 0xFF;
constexpr size_t utf16_unit = 2;

// Every caller returns right after this, so a short message reaches no hook, gets no reply and
// changes no state.
void too_short(const char* reader)
{
    wxLogDebug("%s: message too short for its fields, dropped", reader);
}

// Has to be the first write to a new stream: 26 zero bytes, the size of a CITP_MSEX_Header, stand
// before the fields when insert_msex_header is called.
void write_header_space(wxMemoryOutputStream& s)
{
    const char zeros[msex_body] = {};
    s.Write(zeros, sizeof zeros);
}

} // namespace

CITP_Mediaserver::CITP_Mediaserver(CITP_Peer* peer) : CITP_PacketHandler(peer)
{
    // Whole seconds, the unit in which RqSt timeouts are added. Set before the registration, after
    // which the peer knows this object.
    m_clock = [] { return int64_t(wxDateTime::Now().GetTicks()); };
    peer_register_with();
}

CITP_Mediaserver::~CITP_Mediaserver() = default;

// Both cookies lead to the same handler, and handle_packet tells them apart. With a null peer
// nothing is registered.
void CITP_Mediaserver::peer_register_with()
{
    if (!m_peer)
        return;
    m_peer->register_packethandler(COOKIE_MSEX, this);
    m_peer->register_packethandler(COOKIE_PINF, this);
}

// Mirrors peer_register_with: a cookie added there needs its line here too, or it stays
// registered.
void CITP_Mediaserver::peer_unregister_with()
{
    if (!m_peer)
        return;
    m_peer->unregister_packethandler(COOKIE_MSEX, this);
    m_peer->unregister_packethandler(COOKIE_PINF, this);
}

// An empty function is ignored, so m_clock stays callable. A replacement must count in seconds, as
// expiry times are this clock plus the console's timeout.
void CITP_Mediaserver::setClock(std::function<int64_t()> clock)
{
    if (clock)
        m_clock = std::move(clock);
}

// The bounds come from length alone; the header's own MessageSize is not read. The 20-byte check
// comes first because the type is read from bytes 16 to 19.
void CITP_Mediaserver::handle_packet(const char* message, size_t length)
{
    if (!message || length < sizeof(CITP_Header))
        return;
    const uint32_t type = citp_read32(message + offsetof(CITP_Header, ContentType));
    if (type == COOKIE_PINF) {
        if (length < pinf_body) {
            too_short("CITP_Mediaserver::handle_packet");
            return;
        }
        // The second content type sits at byte 20, which the 24-byte check above covers.
        switch (citp_read32(message + offsetof(CITP_PINF_Header, ContentType))) {
        case COOKIE_PINF_PLOC:
            parsePLOCPacket(message, length);
            break;
        case COOKIE_PINF_PNAM:
            parsePNAMPacket(message, length);
            break;
        default:
            wxLogDebug("CITP COOKIE_PINF: unknown ContentType");
        }
        return;
    }
    if (type != COOKIE_MSEX)
        return;
    if (length < msex_body) {
        too_short("CITP_Mediaserver::handle_packet");
        return;
    }
    // Here the second content type starts at byte 22, after the two MSEX version bytes. Readers
    // called from here can count on 26 bytes and must check anything beyond.
    switch (citp_read32(message + offsetof(CITP_MSEX_Header, ContentType))) {
    case COOKIE_MSEX_GELI:
        parseGELIPacket(message, length);
        break;
    case COOKIE_MSEX_GEIN:
        parseGEINPacket(message, length);
        break;
    case COOKIE_MSEX_GETH:
        parseGETHPacket(message, length);
        break;
    case COOKIE_MSEX_GVSR:
        parseGVSRPacket(message, length);
        break;
    case COOKIE_MSEX_RQST:
        parseRQSTPacket(message, length);
        break;
    case COOKIE_MSEX_SINF:
        parseSINFPacket(message, length);
        break;
    case COOKIE_MSEX_CINF:
        parseCINFPacket(message, length);
        break;
    case COOKIE_MSEX_GLEI:
        parseGLEIPacket(message, length);
        break;
    case COOKIE_MSEX_GELT:
        parseGELTPacket(message, length);
        break;
    case COOKIE_MSEX_LSTA:
        parseLSTAPacket(message, length);
        break;
    case COOKIE_MSEX_ELIN:
        parseELINPacket(message, length);
        break;
    case COOKIE_MSEX_ELUP:
        parseELUPPacket(message, length);
        break;
    case COOKIE_MSEX_MEIN:
        parseMEInPacket(message, length);
        break;
    case COOKIE_MSEX_EEIN:
        parseEEInPacket(message, length);
        break;
    case COOKIE_MSEX_ELTH:
        parseELTHPacket(message, length);
        break;
    case COOKIE_MSEX_ETHN:
        parseETHNPacket(message, length);
        break;
    case COOKIE_MSEX_STFR:
        wxLogDebug("Stream Frame message");
        break;
    default:
        // An unknown type is only logged; no Nack goes out from here.
        wxLogDebug("parseMSEXPacket: unknown ContentType");
    }
}

// These bodies do nothing, so a message that ends in one of them has been checked but has no
// effect. Number and record pointers lead into the received message: an override that needs the
// data later must copy it.
void CITP_Mediaserver::On_Get_Media_Library_Information_Message(unsigned char, const unsigned char*) {}
void CITP_Mediaserver::On_Get_Effects_Library_Information_Message(unsigned char, const unsigned char*) {}
void CITP_Mediaserver::On_Get_Media_Information_Message(unsigned char, unsigned char, const unsigned char*) {}
void CITP_Mediaserver::On_Get_Effects_Information_Message(unsigned char, unsigned char, const unsigned char*) {}
void CITP_Mediaserver::On_Get_Element_Thumbnail_Message(const CITP_MSEX_10_GETh*) {}
void CITP_Mediaserver::On_Receive_PNam_Message(const CITP_PINF_PNam*) {}
void CITP_Mediaserver::On_Send_LSta() {}

// Sends nothing by itself; whatever goes out is up to the On_Send_LSta hook.
void CITP_Mediaserver::sendLStaMessage()
{
    On_Send_LSta();
}

// These four drop their message without a log line, the seven below with one. None reads the body,
// so none needs a length check.
void CITP_Mediaserver::parseSINFPacket(const char*, size_t) {}
void CITP_Mediaserver::parseCINFPacket(const char*, size_t) {}
void CITP_Mediaserver::parseGLEIPacket(const char*, size_t) {}
void CITP_Mediaserver::parseGELTPacket(const char*, size_t) {}

void CITP_Mediaserver::parseLSTAPacket(const char*, size_t)
{
    wxLogDebug("CITP_Mediaserver::parseLSTAPacket received, ignored");
}
void CITP_Mediaserver::parseELINPacket(const char*, size_t)
{
    wxLogDebug("CITP_Mediaserver::parseELINPacket received, ignored");
}
void CITP_Mediaserver::parseELUPPacket(const char*, size_t)
{
    wxLogDebug("CITP_Mediaserver::parseELUPPacket received, ignored");
}
void CITP_Mediaserver::parseMEInPacket(const char*, size_t)
{
    wxLogDebug("CITP_Mediaserver::parseMEInPacket received, ignored");
}
void CITP_Mediaserver::parseEEInPacket(const char*, size_t)
{
    wxLogDebug("CITP_Mediaserver::parseEEInPacket received, ignored");
}
void CITP_Mediaserver::parseELTHPacket(const char*, size_t)
{
    wxLogDebug("CITP_Mediaserver::parseELTHPacket received, ignored");
}
void CITP_Mediaserver::parseETHNPacket(const char*, size_t)
{
    wxLogDebug("CITP_Mediaserver::parseETHNPacket received, ignored");
}

void CITP_Mediaserver::parseGELIPacket(const char* message, size_t length)
{
    // The first test makes the count byte readable for the second. The uint8_t cast matters where
    // char is signed: a count of 0xF0 would become -16, and 28 - 16 = 12 would pass although 240
    // numbers are claimed. A count of 3 needs 31 bytes; extra bytes at the end are allowed.
    if (length < geli_numbers || geli_numbers + uint8_t(message[geli_count]) > length) {
        too_short("CITP_Mediaserver::parseGELIPacket");
        return;
    }
    const unsigned char count = uint8_t(message[geli_count]);
    // With a count of 0 this may point just past the message, so hooks must go by the count before
    // reading.
    const auto* numbers = reinterpret_cast<const unsigned char*>(message + geli_numbers);
    switch (uint8_t(message[geli_type])) {
    case library_media:
        On_Get_Media_Library_Information_Message(count, numbers);
        break;
    case library_effects:
        On_Get_Effects_Library_Information_Message(count, numbers);
        break;
    // Other library types are dropped without a reply or a log line.
    default:
        break;
    }
}

void CITP_Mediaserver::parseGEINPacket(const char* message, size_t length)
{
    // Same check as for GELI, one byte later because of the library number: a count of 3 needs 32
    // bytes.
    if (length < gein_numbers || gein_numbers + uint8_t(message[gein_count]) > length) {
        too_short("CITP_Mediaserver::parseGEINPacket");
        return;
    }
    const unsigned char library = uint8_t(message[gein_library]);
    const unsigned char count = uint8_t(message[gein_count]);
    const auto* numbers = reinterpret_cast<const unsigned char*>(message + gein_numbers);
    switch (uint8_t(message[gein_type])) {
    case library_media:
        On_Get_Media_Information_Message(library, count, numbers);
        break;
    case library_effects:
        On_Get_Effects_Information_Message(library, count, numbers);
        break;
    default:
        break;
    }
}

void CITP_Mediaserver::parseGETHPacket(const char* message, size_t length)
{
    constexpr size_t fixed = sizeof(CITP_MSEX_10_GETh);
    // ElementCount is the last of the 38 fixed bytes, so 2 elements need 40. This check is what
    // lets a hook read ElementNumbers() up to ElementCount.
    if (length < fixed ||
        fixed + uint8_t(message[offsetof(CITP_MSEX_10_GETh, ElementCount)]) > length) {
        too_short("CITP_Mediaserver::parseGETHPacket");
        return;
    }
    // Read in place: the record is packed, so the message may start at any address.
    On_Get_Element_Thumbnail_Message(reinterpret_cast<const CITP_MSEX_10_GETh*>(message));
}

void CITP_Mediaserver::parsePNAMPacket(const char* message, size_t length)
{
    // At least one byte must follow the header, and a NUL must lie within length, else Name()
    // would run on past the message. A lone NUL passes as an empty name.
    if (length <= pinf_body || !std::memchr(message + pinf_body, 0, length - pinf_body)) {
        too_short("CITP_Mediaserver::parsePNAMPacket");
        return;
    }
    On_Receive_PNam_Message(reinterpret_cast<const CITP_PINF_PNam*>(message));
}

void CITP_Mediaserver::parsePLOCPacket(const char* message, size_t length)
{
    // ListeningTCPPort, then the Type, Name and State texts; only Name is read.
    const char* at = message + pinf_body + sizeof(uint16_t);
    const char* end = message + length;
    // Each search runs only if the one before found its NUL, so a missing terminator in Type or
    // Name leaves name_end null. State is not checked, as nothing reads it.
    const char* type_end = at < end ? static_cast<const char*>(std::memchr(at, 0, size_t(end - at))) : nullptr;
    const char* name = type_end ? type_end + 1 : nullptr;
    const char* name_end =
        name && name < end ? static_cast<const char*>(std::memchr(name, 0, size_t(end - name))) : nullptr;
    if (!name_end) {
        too_short("CITP_Mediaserver::parsePLOCPacket");
        return;
    }
    wxLogDebug("CITP_Peer::parsePLOCPacket, pnamHeader->Name: %s",
               wxString::FromUTF8(name, size_t(name_end - name)));
}

// Gives UTF-16 bytes, low byte first, ending in a NUL and not padded: "AB" becomes 41 00 42 00 00
// 00. A long name is cut to fit source_name_bytes.
std::vector<char> CITP_Mediaserver::sourceNameUtf16(const wxString& name)
{
    constexpr size_t max_units = source_name_bytes / utf16_unit - 1; // room for the NUL
    std::vector<uint16_t> units;
    for (wxString::const_iterator it = name.begin(); it != name.end(); ++it) {
        uint32_t cp = uint32_t((*it).GetValue());
        if (cp == 0)
            break; // the console reads up to the first NUL
        // Lone surrogates and values beyond Unicode have no valid UTF-16 form, so the replacement
        // character takes their place.
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            cp = 0xFFFD;
        if (cp < 0x10000) {
            if (units.size() + 1 > max_units)
                break;
            units.push_back(uint16_t(cp));
        } else {
            // A pair is kept whole or left out, never cut in two.
            if (units.size() + 2 > max_units)
                break;
            // U+1F600 leaves 0xF600 here: its upper bits 0x3D give 0xD83D, its lower ten bits
            // 0x200 give 0xDE00.
            cp -= 0x10000;
            units.push_back(uint16_t(0xD800 + (cp >> 10)));
            units.push_back(uint16_t(0xDC00 + (cp & 0x3FF)));
        }
    }
    units.push_back(0);
    std::vector<char> out(units.size() * utf16_unit);
    for (size_t i = 0; i < units.size(); ++i) {
        out[2 * i] = char(units[i] & 0xFF);
        out[2 * i + 1] = char(units[i] >> 8);
    }
    return out;
}

// The request's body is not read; each request gets the full list, with a count of 0 when there
// are no sources.
void CITP_Mediaserver::parseGVSRPacket(const char*, size_t)
{
    wxMemoryOutputStream s;
    write_header_space(s);
    wxDataOutputStream d(s);
    d.Write16(uint16_t(m_sources.size()));
    for (size_t i = 0; i < m_sources.size(); ++i) {
        const t_citp_videosource& src = m_sources[i];
        // The id is the position in m_sources, so reordering that list changes which source a
        // console's number means.
        d.Write16(uint16_t(i));
        const std::vector<char> name = sourceNameUtf16(src.name);
        // Written to s directly between writes through d; d does not buffer, so the bytes stay in
        // order.
        s.Write(name.data(), name.size());
        d.Write8(no_output);
        d.Write8(no_output);
        d.Write16(0);
        d.Write16(uint16_t(src.width & 0xFFFF));
        d.Write16(uint16_t(src.height & 0xFFFF));
    }
    CITP_PacketCreator::insert_msex_header(s, COOKIE_MSEX_VSRC);
    if (m_peer)
        m_peer->sendPacket(s);
}

void CITP_Mediaserver::parseRQSTPacket(const char* message, size_t length)
{
    if (length < rqst_size) {
        too_short("CITP_Mediaserver::parseRQSTPacket");
        return;
    }
    const uint16_t source = citp_read16(message + rqst_source);
    const int width = citp_read16(message + rqst_width);
    const int height = citp_read16(message + rqst_height);
    // Refused before anything is stored, so an earlier request for the same source stays in force.
    if (width == 0 || height == 0) {
        wxLogDebug("CITP_Mediaserver::parseRQSTPacket: a stream of %d x %d is ignored", width, height);
        return;
    }
    const int timeout = uint8_t(message[rqst_timeout]);
    t_streamrequest r;
    // The raw request is kept because the format is read from it later, when a frame is to be
    // sent.
    std::memcpy(r.request.data(), message, rqst_size);
    // With the clock at 1000, a timeout of 5 gives 1005. A timeout of 0 gives 0, which marks a
    // request for a single frame.
    r.expiry = timeout > 0 ? m_clock() + timeout : 0;
    // The console's size drives a render and an encode: held to a full HD frame.
    r.preferredSize = wxSize(std::min(width, max_stream_width), std::min(height, max_stream_height));
    // One request per source: a new one replaces the old with its format, size and expiry.
    m_streamRequests[source] = r;
}

void CITP_Mediaserver::setAvailableVideoSources(std::vector<t_citp_videosource> sources)
{
    m_sources = std::move(sources);
}

// Looks at the format but not at the expiry: a timed-out request still counts until
// sendJpegToStream removes it.
bool CITP_Mediaserver::isVideoStreamRequested(uint16_t source) const
{
    const auto it = m_streamRequests.find(source);
    return it != m_streamRequests.end() && citp_read32(it->second.request.data() + rqst_format) == COOKIE_JPEG;
}

// 0 x 0 means that no request is held for the source. The format is not looked at here.
wxSize CITP_Mediaserver::getVideoStreamPreferredSize(uint16_t source) const
{
    const auto it = m_streamRequests.find(source);
    return it == m_streamRequests.end() ? wxSize(0, 0) : it->second.preferredSize;
}

// Sends one frame if the source has a live JPEG request. False covers both a frame that was not
// wanted and one that could not be sent.
bool CITP_Mediaserver::sendJpegToStream(uint16_t source, const char* data, long size, wxSize frameSize)
{
    if (!data || size <= 0)
        return false;
    const auto it = m_streamRequests.find(source);
    if (it == m_streamRequests.end())
        return false;
    if (citp_read32(it->second.request.data() + rqst_format) != COOKIE_JPEG)
        return false;
    const int64_t expiry = it->second.expiry;
    // An expiry of 1005 still lets a frame out at 1004; at 1005 the request is erased.
    if (expiry != 0 && m_clock() >= expiry) {
        m_streamRequests.erase(it);
        return false;
    }
    if (size > max_frame_bytes) {
        // Kept for a frame that fits; said once, as every frame would say it.
        if (!m_toldFrameTooLarge)
            wxLogDebug("CITP_Mediaserver::sendJpegToStream: a frame of %ld bytes is over %ld, not sent", size,
                       max_frame_bytes);
        m_toldFrameTooLarge = true;
        return false;
    }
    // A single-frame request is used up before the send, whatever the send returns. It comes after
    // the size check, so a frame that is too large does not use it up.
    if (expiry == 0)
        m_streamRequests.erase(it);
    wxMemoryOutputStream s;
    write_header_space(s);
    wxDataOutputStream d(s);
    d.Write16(source);
    d.Write32(COOKIE_JPEG);
    d.Write16(uint16_t(frameSize.GetWidth() & 0xFFFF));
    d.Write16(uint16_t(frameSize.GetHeight() & 0xFFFF));
    // The length field has 16 bits, so max_frame_bytes must not exceed 65535, or the field would
    // no longer match the data after it.
    d.Write16(uint16_t(size));
    s.Write(data, size_t(size));
    CITP_PacketCreator::insert_msex_header(s, COOKIE_MSEX_STFR);
    return m_peer && m_peer->sendPacket(s);
}

// The body is the refused content type, written low byte first, so GELT (0x544C4547) goes out as
// its four letters in order.
void CITP_Mediaserver::answer_nack(uint32_t contentType)
{
    wxMemoryOutputStream s;
    write_header_space(s);
    wxDataOutputStream d(s);
    d.Write32(contentType);
    CITP_PacketCreator::insert_msex_header(s, COOKIE_MSEX_NACK);
    wxLogDebug("CITP_Mediaserver::answer_nack for %x", unsigned(contentType));
    if (m_peer)
        m_peer->sendPacket(s);
}
