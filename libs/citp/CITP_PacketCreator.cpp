/*
 * Stamps headers onto the front of a stream that already holds a whole message, taking MessageSize
 * from the stream's length. The three insert functions get the stream's own memory from
 * written_bytes and let stamp write the common CITP part; the PINF and MSEX ones then fill their
 * inner fields behind it. Stamping must come last, since bytes written afterwards would not be
 * counted.
 */
#include "citp/CITP_PacketCreator.h"

#include <cstring>

#include <wx/datstrm.h>

#include "citp/CITP_Headers.h"

namespace {

// The stream's bytes, writable, when at least `need` of them are written.
char* written_bytes(wxMemoryOutputStream& stream, size_t need)
{
    if (size_t(stream.GetSize()) < need)
        return nullptr;
    // This is the stream's own memory, which may move when a later write makes it grow, so the
    // pointer is used at once and never kept.
    return static_cast<char*>(stream.GetOutputStreamBuffer()->GetBufferStart());
}

void stamp(char* at, uint32_t size, uint32_t contentType)
{
    CITP_Header h{};
    h.Cookie = COOKIE_CITP;
    h.VersionMajor = CITP_VERSION_MAJOR;
    h.VersionMinor = CITP_VERSION_MINOR;
    h.RequestIndex = 0;
    h.MessageSize = size;
    // Parts are numbered from 0, so an unsplit message is part 0 of 1.
    h.MessagePartCount = 1;
    h.MessagePart = 0;
    h.ContentType = contentType;
    std::memcpy(at, &h, sizeof h);
}

} // namespace

const char* CITP_PacketCreator::plocTypeText(int type)
{
    switch (type) {
    case LightingServer:
        return "LightingServer";
    case MediaServer:
        return "MediaServer";
    case Visualizer:
        return "Visualizer";
    case OperationHub:
        return "OperationHub";
    default:
        return "unknown";
    }
}

void CITP_PacketCreator::insert_citp_header(wxMemoryOutputStream& stream, uint32_t contentType)
{
    if (char* p = written_bytes(stream, sizeof(CITP_Header)))
        stamp(p, uint32_t(stream.GetSize()), contentType);
}

void CITP_PacketCreator::insert_pinf_header(wxMemoryOutputStream& stream, uint32_t pinfContentType)
{
    char* p = written_bytes(stream, sizeof(CITP_PINF_Header));
    if (!p)
        return;
    // The outer content type names the layer, which a receiving peer picks its handler by; the
    // message's own type goes into the inner field.
    stamp(p, uint32_t(stream.GetSize()), COOKIE_PINF);
    std::memcpy(p + offsetof(CITP_PINF_Header, ContentType), &pinfContentType, sizeof pinfContentType);
}

void CITP_PacketCreator::insert_msex_header(wxMemoryOutputStream& stream, uint32_t msexContentType)
{
    char* p = written_bytes(stream, sizeof(CITP_MSEX_Header));
    if (!p)
        return;
    stamp(p, uint32_t(stream.GetSize()), COOKIE_MSEX);
    p[offsetof(CITP_MSEX_Header, VersionMajor)] = char(MSEX_VERSION_MAJOR);
    p[offsetof(CITP_MSEX_Header, VersionMinor)] = char(MSEX_VERSION_MINOR);
    std::memcpy(p + offsetof(CITP_MSEX_Header, ContentType), &msexContentType, sizeof msexContentType);
}

void CITP_PacketCreator::writePinfText(wxMemoryOutputStream& stream, const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    // Up to an inner NUL at most: the receiver reads each text up to its first.
    const size_t n = utf8.data() ? std::strlen(utf8.data()) : 0;
    // An empty text still gets its NUL below, so the texts after it keep their places.
    if (n)
        stream.Write(utf8.data(), n);
    const char nul = 0;
    stream.Write(&nul, 1);
}

void CITP_PacketCreator::createPLocPacket(PLocType type, int listeningPort, const wxString& name,
                                          const wxString& state, wxMemoryOutputStream& stream)
{
    const char zeros[sizeof(CITP_PINF_Header)] = {};
    stream.Write(zeros, sizeof zeros);
    // The data stream holds nothing back, so texts written straight to the stream land right
    // behind the port.
    wxDataOutputStream data(stream);
    // A port of 70000 would go out as 4464.
    data.Write16(uint16_t(listeningPort & 0xFFFF));
    writePinfText(stream, plocTypeText(type));
    writePinfText(stream, name);
    writePinfText(stream, state);
    insert_pinf_header(stream, COOKIE_PINF_PLOC);
}
