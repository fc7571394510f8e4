#pragma once
// The media-server side of CITP: the packet handler for PINF and MSEX that
// sorts each received message to its reader, answers GVSr with the video
// sources (VSrc), keeps the console's stream requests and sends stream frames
// (StFr), and hands library, element, thumbnail and name requests to hooks
// that are empty here (the media-server role overrides them). Every reader
// checks its fields against the message's length before use; a message too
// short for them is dropped. The peer is not owned; the role deletes it right
// after its media server. Main thread only, inside the peer's socket events
// and the role's frame end.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include <wx/gdicmn.h>
#include <wx/string.h>

#include "citp/CITP_Headers.h"
#include "citp/CITP_PacketHandler.h"

class CITP_Mediaserver : public CITP_PacketHandler {
public:
    struct t_citp_videosource {
        wxString name;
        wxString address;
        int64_t width = 0;
        int64_t height = 0;
        int64_t streamIdentifier = 0;
    };

    static constexpr size_t rqst_size = 38;

    struct t_streamrequest {
        std::array<char, rqst_size> request{};
        int64_t expiry = 0; // seconds since 1970; 0 for a single frame
        wxSize preferredSize;
    };

    // Stream sizes a console may ask for; larger sides are held to these.
    static constexpr int max_stream_width = 1920;
    static constexpr int max_stream_height = 1080;
    // FrameBufferSize is 16 bits wide.
    static constexpr long max_frame_bytes = 65535;
    // The conversion buffer of a VSrc source name, its 2-byte NUL included.
    static constexpr size_t source_name_bytes = 1024;

    explicit CITP_Mediaserver(CITP_Peer* peer);
    ~CITP_Mediaserver() override;

    void handle_packet(const char* message, size_t length) override;
    void peer_register_with() override;
    void peer_unregister_with() override;

    virtual void On_Get_Media_Library_Information_Message(unsigned char count, const unsigned char* numbers);
    virtual void On_Get_Effects_Library_Information_Message(unsigned char count, const unsigned char* numbers);
    virtual void On_Get_Media_Information_Message(unsigned char library, unsigned char count,
                                                  const unsigned char* numbers);
    virtual void On_Get_Effects_Information_Message(unsigned char library, unsigned char count,
                                                    const unsigned char* numbers);
    virtual void On_Get_Element_Thumbnail_Message(const CITP_MSEX_10_GETh* message);
    virtual void On_Receive_PNam_Message(const CITP_PINF_PNam* message);
    virtual void On_Send_LSta();

    virtual void sendLStaMessage();

    virtual void parseSINFPacket(const char* message, size_t length);
    virtual void parseCINFPacket(const char* message, size_t length);
    virtual void parseGVSRPacket(const char* message, size_t length);
    virtual void parseRQSTPacket(const char* message, size_t length);
    virtual void parseLSTAPacket(const char* message, size_t length);
    virtual void parseGELIPacket(const char* message, size_t length);
    virtual void parseELINPacket(const char* message, size_t length);
    virtual void parseELUPPacket(const char* message, size_t length);
    virtual void parseGEINPacket(const char* message, size_t length);
    virtual void parseMEInPacket(const char* message, size_t length);
    virtual void parseEEInPacket(const char* message, size_t length);
    virtual void parseGLEIPacket(const char* message, size_t length);
    virtual void parseGELTPacket(const char* message, size_t length);
    virtual void parseELTHPacket(const char* message, size_t length);
    virtual void parseGETHPacket(const char* message, size_t length);
    virtual void parseETHNPacket(const char* message, size_t length);
    virtual void parsePNAMPacket(const char* message, size_t length);
    virtual void parsePLOCPacket(const char* message, size_t length);

    void setAvailableVideoSources(std::vector<t_citp_videosource> sources);
    // True when a JPEG stream request for the source is stored (expired or
    // not): a request in another format never gets a frame.
    bool isVideoStreamRequested(uint16_t source) const;
    // The stored request's size, 0 by 0 without one.
    wxSize getVideoStreamPreferredSize(uint16_t source) const;
    // Sends one StFr when a request allows it; true when one went to the peer.
    // Data over max_frame_bytes is refused (FrameBufferSize could not say it).
    bool sendJpegToStream(uint16_t source, const char* data, long size, wxSize frameSize);
    void answer_nack(uint32_t contentType);

    // The wall clock in whole seconds since 1970, for stream expiry.
    void setClock(std::function<int64_t()> clock);

    // A source name as VSrc carries it: UTF-16LE and a 2-byte NUL, cut at a
    // code point so that both fit in source_name_bytes.
    static std::vector<char> sourceNameUtf16(const wxString& name);

private:
    std::vector<t_citp_videosource> m_sources;
    std::map<uint16_t, t_streamrequest> m_streamRequests;
    std::function<int64_t()> m_clock;
    bool m_toldFrameTooLarge = false;
};
