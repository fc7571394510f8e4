// Fuzz target of a CITP console connection's receive path: the input's first
// byte picks how the rest, the console's byte stream, is cut into the pieces
// that reach the framer (any size from 1 byte up), and every whole message the
// framer cuts out goes, as a buffer of exactly its length, through the peer's
// header checks to a media server whose hooks check what they are handed.
// The promises: nothing crashes or reads past a message; every message handed
// on starts with "CITP", says its own length and lies within the bounds; the
// messages are the stream's bytes in order; a framing fault ends the stream;
// hooks get counts and numbers inside their message; stored stream requests
// keep their sizes within full HD. Inputs whose first byte has bit 6 set go to the
// media server of the DMX handler's CITP role instead, whose library answers
// (ELIn, MEIn, EThn, ELUp), name answer and layer status run over a small
// library and a stand-in media browser.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <wx/app.h>
#include <wx/socket.h>

#include "citp/CITP_Headers.h"
#include "citp/CITP_Mediaserver.h"
#include "citp/CITP_Peer.h"
#include "citp/CITP_StreamFramer.h"
#include "io/kvl_citp_medialib.h"
#include "io/kvl_iobase.h"
#include "io/kvl_iodmx_citp_mediaserver.h"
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

// The role's server, made once (its crawler idles: start-up never ends here).
kvl_iodmx_citp_mediaserver& the_role_server()
{
    static kvl_iodmx_citp_mediaserver* server = [] {
        kvl_io_services& s = kvl_iobase::services;
        s.browser_fileinfo = [](const wxString& path) {
            kvl_io_media_info m;
            if (path.EndsWith(".mov")) {
                m.valid = true;
                m.width = 1920;
                m.height = 1080;
                m.frames = 100;
                m.fps = 25;
                m.thumb_width = m.thumb_height = 16;
                m.thumbnail = std::make_shared<const std::vector<uint8_t>>(16 * 16 * 3, 90);
            }
            return m;
        };
        s.browser_text_thumbnail = [](const wxString&) {
            kvl_io_media_info m;
            m.valid = true;
            m.thumb_width = m.thumb_height = 256;
            m.thumbnail = std::make_shared<const std::vector<uint8_t>>(256 * 256 * 3, 200);
            return m;
        };
        s.preload_status = [](int index, kvl_io_preload_status& out) {
            out = {};
            out.media = index % 2 == 0;
            out.media_name = "a.mov";
            out.media_frames = 100;
            out.frame_duration_ms = index;
            out.layer = index % 3 == 0;
            return index < 4;
        };
        return new kvl_iodmx_citp_mediaserver(nullptr, &the_peer());
    }();
    return *server;
}

void fill_library()
{
    std::lock_guard<std::recursive_mutex> l(kvl_iodmx_citp_mediaserver::thread_crawl_footage_library_critsect);
    citp_medialib = {{0, {{0, ""}, {1, "/fuzz/A/a.mov"}, {2, "/fuzz/A/b.png"}}}, {1, {{0, ""}, {1, "/dev/video0"}}},
                     {2, {}}};
    citp_foldernames = {{0, "/fuzz/A"}, {1, "/fuzz/live"}};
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
    const bool role = cut & 0x40;
    if (role) {
        fill_library();
        the_role_server().peer_register_with();
    }
    {
        std::unique_ptr<CITP_Mediaserver> checked;
        if (!role)
            checked = std::make_unique<checked_server>(&peer);
        CITP_Mediaserver& server = role ? the_role_server() : *checked;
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
        if (role)
            server.On_Send_LSta();
        server.peer_unregister_with();
    }
    return 0;
}
