// Fuzz target of a CITP console connection's receive path: the input's first
// byte picks how the rest, the console's byte stream, is cut into the pieces
// that reach the framer (any size from 1 byte up), and every whole message the
// framer cuts out goes, as a buffer of exactly its length, through the peer's
// header checks to a media server whose hooks check what they are handed.
// The promises: nothing crashes or reads past a message; every message handed
// on starts with "CITP", says its own length and lies within the bounds; the
// messages are the stream's bytes in order; a framing fault ends the stream;
// hooks get counts and numbers inside their message; stored stream requests
// keep their sizes within full HD.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <wx/app.h>
#include <wx/socket.h>

#include "dmx/citp/CITP_Headers.h"
#include "dmx/citp/CITP_Mediaserver.h"
#include "dmx/citp/CITP_Peer.h"
#include "dmx/citp/CITP_StreamFramer.h"
#include "kvl_fuzz_support.h"

namespace {

const char* current_begin = nullptr;
const char* current_end = nullptr;

void expect_inside(const void* p, size_t n, const char* what)
{
    const char* c = static_cast<const char*>(p);
    kvl_fuzz::expect(c >= current_begin && c + n <= current_end, what);
}

class checked_server : public CITP_Mediaserver {
public:
    using CITP_Mediaserver::CITP_Mediaserver;
    void On_Get_Media_Library_Information_Message(unsigned char count, const unsigned char* n) override
    {
        expect_inside(n, count, "library numbers outside their message");
    }
    void On_Get_Effects_Library_Information_Message(unsigned char count, const unsigned char* n) override
    {
        expect_inside(n, count, "library numbers outside their message");
    }
    void On_Get_Media_Information_Message(unsigned char, unsigned char count, const unsigned char* n) override
    {
        expect_inside(n, count, "element numbers outside their message");
    }
    void On_Get_Effects_Information_Message(unsigned char, unsigned char count, const unsigned char* n) override
    {
        expect_inside(n, count, "element numbers outside their message");
    }
    void On_Get_Element_Thumbnail_Message(const CITP_MSEX_10_GETh* m) override
    {
        expect_inside(m, sizeof *m, "a GETh shorter than its fields");
        expect_inside(m->ElementNumbers(), m->ElementCount, "thumbnail elements outside their message");
    }
    void On_Receive_PNam_Message(const CITP_PINF_PNam* m) override
    {
        const char* name = m->Name();
        expect_inside(name, std::strlen(name) + 1, "a PNam name without its NUL inside");
    }
};

CITP_Peer& the_peer()
{
    static CITP_Peer* peer = [] {
        wxIPV4address at;
        at.Hostname("127.0.0.1");
        at.Service(0);
        return new CITP_Peer(at, 0, "fuzz", "Running");
    }();
    return *peer;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvl_fuzz::environment();
    if (size == 0)
        return 0;
    CITP_Peer& peer = the_peer();
    const unsigned cut = data[0];
    const char* stream = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    {
        checked_server server(&peer);
        CITP_StreamFramer framer;
        size_t fed = 0, handed = 0, piece = 0;
        bool fault = false;
        while (fed < length && !fault) {
            // Piece sizes from 1 byte up, in a pattern the first byte chooses.
            const size_t n = std::min(length - fed, size_t(1 + (cut * 7 + piece * 13) % (cut + 1)) *
                                                        (cut & 0x80 ? 97 : 1));
            ++piece;
            framer.append(stream + fed, n);
            fed += n;
            for (;;) {
                const char* m = nullptr;
                size_t len = 0;
                const CITP_StreamFramer::result r = framer.next(m, len);
                if (r == CITP_StreamFramer::result::need_more)
                    break;
                if (r != CITP_StreamFramer::result::message) {
                    fault = true; // the connection would be closed here
                    break;
                }
                kvl_fuzz::expect(len >= CITP_StreamFramer::min_message_size &&
                                     len <= CITP_StreamFramer::max_message_size,
                                 "a message outside the size bounds");
                kvl_fuzz::expect(std::memcmp(m, "CITP", 4) == 0, "a message without its cookie");
                kvl_fuzz::expect(citp_read32(m + offsetof(CITP_Header, MessageSize)) == len,
                                 "a message of another length than its MessageSize");
                kvl_fuzz::expect(std::memcmp(m, stream + handed, len) == 0, "messages out of the stream's order");
                handed += len;
                // Exactly the message's bytes, so a reader that reads past them is caught.
                const std::vector<char> copy(m, m + len);
                current_begin = copy.data();
                current_end = copy.data() + len;
                peer.parsePacket(copy.data(), len);
                if (len >= CITP_Mediaserver::rqst_size &&
                    citp_read32(m + offsetof(CITP_Header, ContentType)) == COOKIE_MSEX &&
                    citp_read32(m + offsetof(CITP_MSEX_Header, ContentType)) == COOKIE_MSEX_RQST) {
                    const wxSize s = server.getVideoStreamPreferredSize(citp_read16(m + sizeof(CITP_MSEX_Header)));
                    kvl_fuzz::expect((s.x == 0 && s.y == 0) || (s.x >= 1 && s.x <= CITP_Mediaserver::max_stream_width &&
                                                               s.y >= 1 && s.y <= CITP_Mediaserver::max_stream_height),
                                     "a stream size outside 1..1920 x 1..1080");
                }
            }
        }
        kvl_fuzz::expect(fault || handed + framer.buffered() == length, "bytes went missing in the framer");
        server.peer_unregister_with();
    }
    return 0;
}
