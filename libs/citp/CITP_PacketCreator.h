#pragma once
// Builds CITP messages: stamps the CITP, PINF and MSEX headers onto a message
// whose header space, body and all are already written, and builds the PLoc
// announcement. A message is built as header space (zero bytes), then the body
// through a wxDataOutputStream (little-endian numbers), then the header stamped
// once its size is known. No state; any thread, one stream per thread.
#include <cstdint>

#include <wx/mstream.h>
#include <wx/string.h>

class CITP_PacketCreator {
public:
    CITP_PacketCreator() = delete;

    // The peer type a PLoc announces.
    enum PLocType { LightingServer = 0, MediaServer = 1, Visualizer = 2, OperationHub = 3 };

    // The Type text of a peer type; "unknown" for any other value.
    static const char* plocTypeText(int type);

    // Stamp the header onto the first bytes of the stream (MessageSize: all
    // bytes written so far). A stream shorter than the header is left alone.
    static void insert_citp_header(wxMemoryOutputStream& stream, uint32_t contentType);
    static void insert_pinf_header(wxMemoryOutputStream& stream, uint32_t pinfContentType);
    static void insert_msex_header(wxMemoryOutputStream& stream, uint32_t msexContentType);

    // Appends a whole PLoc to an empty stream: the port as its low 16 bits and
    // the three texts in UTF-8, each with one NUL.
    static void createPLocPacket(PLocType type, int listeningPort, const wxString& name, const wxString& state,
                                 wxMemoryOutputStream& stream);

    // A text as a PINF message carries it: UTF-8 and one NUL.
    static void writePinfText(wxMemoryOutputStream& stream, const wxString& text);
};
