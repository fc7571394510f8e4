// The CITP media-server messages through a real console connection: the
// dispatch table and its hooks, requests that lie about their length, the
// VSrc answer, stream requests with their expiry (on a clock the test sets)
// and the StFr frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "citp/CITP_Mediaserver.h"
#include "citp_fixture.h"

namespace {

using namespace citp_test;
using kc::bytes;

// Plays a scripted console against a media server on the fixture's peer and checks what the server
// calls, logs, stores and sends back. The recording server turns each hook call into a hook_call,
// which the tests compare with the expected list. Messages that should draw no answer go through
// send_and_settle, which uses a GVSr as a fence behind them. Stream tests store a request that
// way, offer frames with frame() and read them back with next_frame(), while the time comes from a
// number that the test moves by hand.
struct hook_call {
    std::string hook;
    // -1 marks a number that the hook does not deliver. A library or count byte can never equal
    // it.
    int a = -1, b = -1;
    bytes numbers;
    bool operator==(const hook_call&) const = default;
};

std::ostream& operator<<(std::ostream& o, const hook_call& c)
{
    o << c.hook << "(" << c.a << ", " << c.b << ", [";
    // A uint8_t would stream as a character, so the numbers are widened to print readably when a
    // comparison fails.
    for (uint8_t n : c.numbers)
        o << int(n) << " ";
    return o << "])";
}

class recording_server : public CITP_Mediaserver {
public:
    using CITP_Mediaserver::CITP_Mediaserver;
    void On_Get_Media_Library_Information_Message(unsigned char count, const unsigned char* n) override
    {
        // The numbers are copied, because the record is compared long after the hook has returned.
        calls.push_back({"media library", count, -1, bytes(n, n + count)});
    }
    void On_Get_Effects_Library_Information_Message(unsigned char count, const unsigned char* n) override
    {
        calls.push_back({"effects library", count, -1, bytes(n, n + count)});
    }
    void On_Get_Media_Information_Message(unsigned char lib, unsigned char count, const unsigned char* n) override
    {
        // Here a is the library and b the count, while the two library hooks put the count in a:
        // GEIn for library 2 with elements 7, 8 and 9 is recorded as (2, 3, [7 8 9]).
        calls.push_back({"media information", lib, count, bytes(n, n + count)});
    }
    void On_Get_Effects_Information_Message(unsigned char lib, unsigned char count, const unsigned char* n) override
    {
        calls.push_back({"effects information", lib, count, bytes(n, n + count)});
    }
    void On_Get_Element_Thumbnail_Message(const CITP_MSEX_10_GETh* m) override
    {
        calls.push_back({"thumbnail", m->ThumbnailWidth, m->ThumbnailHeight,
                         bytes(m->ElementNumbers(), m->ElementNumbers() + m->ElementCount)});
        // These three have no place in a hook_call, so they are kept aside and hold the latest
        // GETh only.
        thumbnail_library = {m->LibraryType, m->LibraryNumber, m->ThumbnailFlags};
    }
    void On_Receive_PNam_Message(const CITP_PINF_PNam* m) override
    {
        calls.push_back({std::string("name ") + m->Name(), -1, -1, {}});
    }
    std::vector<hook_call> calls;
    std::vector<int> thumbnail_library;
};

class CitpMediaserver : public peer_fixture {
protected:
    void SetUp() override
    {
        peer_fixture::SetUp();
        // A skip or a failed assertion in the base SetUp returns from that function alone, so this
        // one still runs. Without a peer there is nothing to build the server on.
        if (!peer)
            return;
        server = std::make_unique<recording_server>(peer.get());
        // The lambda reads the member at each call, so a test moves the server's time by changing
        // now.
        server->setClock([this] { return now; });
        connect(console);
    }
    void TearDown() override
    {
        // The server was given the peer's raw pointer, so it goes before the base class deletes
        // the peer.
        server.reset();
        peer_fixture::TearDown();
    }
    // Sends a message, then a GVSr: the VSrc that answers it comes once the
    // message before it has been handled, and it must be the next thing the
    // console reads, so the message itself was answered with nothing.
    void send_and_settle(const bytes& m)
    {
        // A failed assertion in here ends only this helper, not the test that called it. On
        // success exactly one answer has been read, so the next receive sees what the test causes
        // afterwards.
        ASSERT_TRUE(console.send(m));
        ASSERT_TRUE(console.send(kc::gvsr()));
        const auto answer = console.receive();
        ASSERT_TRUE(answer.has_value());
        EXPECT_TRUE(answer->is("MSEX", "VSrc")) << "an answer came that should not";
    }
    // The next frame the console reads.
    std::optional<kc::stream_frame> next_frame()
    {
        const auto m = console.receive();
        if (!m)
            return std::nullopt;
        return kc::decode_stfr(*m);
    }
    // Offers the server a frame of the given size and returns whether it was sent. The bytes are a
    // pattern and no real JPEG. They stay in the jpeg member so that a test can compare them with
    // what arrived.
    bool frame(uint16_t source, size_t size, wxSize frame_size = wxSize(64, 48))
    {
        jpeg.assign(size, 0);
        // The step of 7 runs through all 256 byte values before it repeats, so shifted or cut data
        // would show. For source 3, byte 40 is 283, stored as 27.
        for (size_t i = 0; i < size; ++i)
            jpeg[i] = char(i * 7 + source);
        return server->sendJpegToStream(source, jpeg.data(), long(size), frame_size);
    }

    // Counted in seconds, the unit of a request's timeout. Only the differences matter to the
    // tests.
    int64_t now = 1'700'000'000;
    kc::console console;
    std::unique_ptr<recording_server> server;
    std::vector<char> jpeg;
};

TEST_F(CitpMediaserver, SortsEveryMessageToItsReaderAndHook)
{
    // A row with hook calls expects exactly those, and a row with a debug text expects it once. A
    // row with neither stands for a message that is passed over in silence.
    struct row {
        const char* what;
        bytes message;
        std::vector<hook_call> calls;
        const char* debug_text; // or null
    };
    const row rows[] = {
        {"GELI media", kc::geli(1, {3, 4}), {{"media library", 2, -1, {3, 4}}}, nullptr},
        {"GELI effects", kc::geli(2, {5}), {{"effects library", 1, -1, {5}}}, nullptr},
        {"GELI type 3", kc::geli(3, {1}), {}, nullptr},
        {"GEIn media", kc::gein(1, 2, {7, 8, 9}), {{"media information", 2, 3, {7, 8, 9}}}, nullptr},
        {"GEIn effects", kc::gein(2, 1, {}), {{"effects information", 1, 0, {}}}, nullptr},
        {"GEIn type 3", kc::gein(3, 1, {1}), {}, nullptr},
        {"GETh", kc::geth("JPEG", 64, 48, 0, 1, 2, {1, 2}), {{"thumbnail", 64, 48, {1, 2}}}, nullptr},
        {"PNam", kc::pnam("Console One"), {{"name Console One", -1, -1, {}}}, nullptr},
        {"PLoc", kc::ploc(6000, "LightingServer", "Desk", "Running"), {},
         "CITP_Peer::parsePLOCPacket, pnamHeader->Name: Desk"},
        {"PINF other", kc::pinf_message("PXyz", {}), {}, "CITP COOKIE_PINF: unknown ContentType"},
        {"LSta", kc::msex_message("LSta", bytes(20, 0)), {}, "CITP_Mediaserver::parseLSTAPacket received, ignored"},
        {"ELIn", kc::msex_message("ELIn", {}), {}, "CITP_Mediaserver::parseELINPacket received, ignored"},
        {"ELUp", kc::msex_message("ELUp", {}), {}, "CITP_Mediaserver::parseELUPPacket received, ignored"},
        {"MEIn", kc::msex_message("MEIn", {}), {}, "CITP_Mediaserver::parseMEInPacket received, ignored"},
        {"EEIn", kc::msex_message("EEIn", {}), {}, "CITP_Mediaserver::parseEEInPacket received, ignored"},
        {"ELTh", kc::msex_message("ELTh", {}), {}, "CITP_Mediaserver::parseELTHPacket received, ignored"},
        {"EThn", kc::msex_message("EThn", {}), {}, "CITP_Mediaserver::parseETHNPacket received, ignored"},
        {"StFr", kc::msex_message("StFr", bytes(12, 0)), {}, "Stream Frame message"},
        {"unknown", kc::msex_message("Zzzz", {}), {}, "parseMSEXPacket: unknown ContentType"},
        {"SInf", kc::msex_message("SInf", bytes(8, 0)), {}, nullptr},
        {"CInf", kc::msex_message("CInf", bytes(8, 0)), {}, nullptr},
        {"GLEI", kc::msex_message("GLEI", bytes(2, 0)), {}, nullptr},
        {"GELT", kc::msex_message("GELT", bytes(2, 0)), {}, nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        server->calls.clear();
        // Both records are emptied for each row, so the exact counts below belong to this message
        // alone.
        log.clear();
        send_and_settle(r.message);
        EXPECT_EQ(server->calls, r.calls);
        if (r.debug_text) {
            EXPECT_EQ(log.count(wxLOG_Debug, r.debug_text), 1u);
        }
        if (r.calls.empty() && !r.debug_text) {
            EXPECT_FALSE(logged(log, "CITP_Mediaserver::")) << "a reader said something";
        }
    }
    // Only the GETh row fills this and the loop never clears it, so it can be checked at the end:
    // type 1, library 2, flags 0.
    EXPECT_EQ(server->thumbnail_library, (std::vector<int>{1, 2, 0}));
    EXPECT_TRUE(peer->hasConsoleConnection());
}

TEST_F(CitpMediaserver, DropsRequestsWhoseFieldsOrCountsPassTheirEnd)
{
    bytes geli_over = kc::geli(1, {1, 2});
    // Byte 27 is the count, after the 26 header bytes and the library type. The message now claims
    // five elements but carries two.
    kc::set_byte(geli_over, 27, 5);
    bytes gein_over = kc::gein(1, 0, {1});
    // A GEIn has the library number before its count, which moves the count to byte 28.
    kc::set_byte(gein_over, 28, 200);
    bytes geth_over = kc::geth("JPEG", 8, 8, 0, 1, 0, {1});
    // The count of a GETh is at byte 37, its last fixed field, and the element numbers start at
    // 38.
    kc::set_byte(geth_over, 37, 2);
    bytes geth_cut = kc::geth("JPEG", 8, 8, 0, 1, 0, {});
    geth_cut.pop_back();
    // The header's size must follow the cut. Otherwise it would still announce the byte that was
    // taken off, and the test would be about framing instead of fields.
    kc::set_message_size(geth_cut, uint32_t(geth_cut.size()));
    bytes rqst_cut = kc::rqst(0, "JPEG", 64, 48, 25, 0);
    // Takes off the timeout, the last of the 38 bytes.
    rqst_cut.pop_back();
    kc::set_message_size(rqst_cut, uint32_t(rqst_cut.size()));
    bytes pnam_unended = kc::pinf_message("PNam", {'A', 'B'});
    // Two port bytes and a complete type "T" come first, so the reader gets as far as the name
    // before it runs out of data.
    bytes ploc_unended = kc::pinf_message("PLoc", {0x10, 0x00, 'T', 0, 'N'});
    // The content type has three of its four letters, so the message cannot be sorted to any
    // reader.
    bytes msex_cut = kc::citp_message("MSEX", {1, 0, 'G', 'E', 'L'});
    const struct {
        const char* what;
        bytes message;
    } rows[] = {
        {"GELI counting 5 of 2", geli_over},      {"GELI before its count", kc::msex_message("GELI", {1})},
        {"GEIn counting 200 of 1", gein_over},    {"GETh counting 2 of 1", geth_over},
        {"GETh of 37 bytes", geth_cut},           {"RqSt of 37 bytes", rqst_cut},
        {"PNam without its NUL", pnam_unended},   {"PLoc without the Name's NUL", ploc_unended},
        {"MSEX header cut", msex_cut},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        log.clear();
        server->calls.clear();
        // The answered GVSr inside also shows that the server finds the next message after a
        // dropped one.
        send_and_settle(r.message);
        EXPECT_TRUE(server->calls.empty());
        EXPECT_TRUE(logged(log, "message too short for its fields, dropped"));
    }
    // The cut RqSt named source 0, so a partly read request would show up here.
    EXPECT_FALSE(server->isVideoStreamRequested(0));
    EXPECT_EQ(server->getVideoStreamPreferredSize(0), wxSize(0, 0));
    EXPECT_TRUE(peer->hasConsoleConnection());
}

TEST_F(CitpMediaserver, AnswersGvsrWithTheSourceList)
{
    ASSERT_TRUE(console.send(kc::gvsr()));
    auto m = console.receive();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->size(), kc::msex_header_size + 2) << "SourceCount 0 and nothing after it";
    auto sources = kc::decode_vsrc(*m);
    ASSERT_TRUE(sources.has_value());
    EXPECT_TRUE(sources->empty());

    server->setAvailableVideoSources({{"Render", "/kvl/render", 320, 240, 0}, {"Track 1", "/kvl/track/1", 320, 240, 1}});
    ASSERT_TRUE(console.send(kc::gvsr()));
    m = console.receive();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->version_major(), 1);
    EXPECT_EQ(m->data[20], 1) << "MSEX 1.0";
    EXPECT_EQ(m->data[21], 0);
    sources = kc::decode_vsrc(*m);
    ASSERT_TRUE(sources.has_value());
    ASSERT_EQ(sources->size(), 2u);
    const char16_t* names[] = {u"Render", u"Track 1"};
    for (uint16_t i = 0; i < 2; ++i) {
        const kc::vsrc_source& s = (*sources)[i];
        EXPECT_EQ(s.identifier, i);
        EXPECT_EQ(s.name, names[i]);
        EXPECT_EQ(s.physical_output, 0xFF);
        EXPECT_EQ(s.layer_number, 0xFF);
        EXPECT_EQ(s.flags, 0);
        EXPECT_EQ(s.width, 320);
        EXPECT_EQ(s.height, 240);
    }
}

TEST(CitpSourceName, IsCutAtACodePointToFitItsBuffer)
{
    const wxString emoji = wxString::FromUTF8("\xF0\x9F\x98\x80"); // U+1F600, two UTF-16 units
    const struct {
        const char* what;
        wxString name;
        size_t units; // without the NUL
        bool ends_in_pair;
    } rows[] = {
        {"short", wxString::FromUTF8("Bühne"), 5, false},
        {"511 units fit", wxString('a', 511), 511, false},
        {"longer is cut to 511", wxString('a', 600), 511, false},
        {"a pair that fits", wxString('a', 509) + emoji, 511, true},
        {"a pair that would not fit is left out whole", wxString('a', 510) + emoji, 510, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const std::vector<char> b = CITP_Mediaserver::sourceNameUtf16(r.name);
        // The size counts the two NUL bytes: 511 units give 1024 bytes and "Bühne" gives 12.
        ASSERT_EQ(b.size(), (r.units + 1) * 2);
        EXPECT_LE(b.size(), CITP_Mediaserver::source_name_bytes);
        EXPECT_EQ(b[b.size() - 1], 0);
        EXPECT_EQ(b[b.size() - 2], 0);
        // Puts a little-endian unit together: 0x3D, 0xD8 becomes 0xD83D. The casts to uint8_t keep
        // a signed char from spreading its sign bit over the upper byte.
        const auto unit = [&](size_t i) { return uint16_t(uint8_t(b[2 * i]) | uint8_t(b[2 * i + 1]) << 8); };
        if (r.ends_in_pair) {
            // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give 0xD83D, and its lower
            // ten, 0x200, give 0xDE00.
            EXPECT_EQ(unit(r.units - 2), 0xD83D);
            EXPECT_EQ(unit(r.units - 1), 0xDE00);
        } else {
            // No surrogate may come last: 510 letters and the pair need 512 units, and a plain cut
            // at 511 would leave half of the pair.
            EXPECT_TRUE(unit(r.units - 1) < 0xD800 || unit(r.units - 1) > 0xDFFF);
        }
    }
    const std::vector<char> b = CITP_Mediaserver::sourceNameUtf16(wxString::FromUTF8("Bühne"));
    // The B takes bytes 0 and 1, so the ü starts at byte 2.
    EXPECT_EQ(uint8_t(b[2]), 0xFC) << "ü as UTF-16LE";
    EXPECT_EQ(b[3], 0);
}

TEST_F(CitpMediaserver, ASingleFrameRequestIsAnsweredOnce)
{
    EXPECT_EQ(server->getVideoStreamPreferredSize(0), wxSize(0, 0));
    EXPECT_FALSE(frame(0, 100)) << "no request, no frame";
    // The last argument is the timeout, and 0 asks for a single frame.
    send_and_settle(kc::rqst(0, "JPEG", 320, 240, 25, 0));
    EXPECT_TRUE(server->isVideoStreamRequested(0));
    EXPECT_EQ(server->getVideoStreamPreferredSize(0), wxSize(320, 240));

    ASSERT_TRUE(frame(0, 1000, wxSize(320, 240)));
    const auto f = next_frame();
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->source, 0);
    EXPECT_EQ(f->format, kc::fourcc("JPEG"));
    EXPECT_EQ(f->width, 320);
    EXPECT_EQ(f->height, 240);
    EXPECT_EQ(f->buffer_size, 1000);
    EXPECT_EQ(f->jpeg, bytes(jpeg.begin(), jpeg.end()));

    // Sending the frame used the request up, so the same call that worked before is now refused.
    EXPECT_FALSE(server->isVideoStreamRequested(0));
    EXPECT_FALSE(frame(0, 1000));
}

TEST_F(CitpMediaserver, ATimedRequestSendsUntilItsTimeoutHasPassed)
{
    send_and_settle(kc::rqst(3, "JPEG", 160, 120, 25, 5));
    for (int s = 0; s < 5; ++s) {
        SCOPED_TRACE(s);
        // Each frame has its own size, 50 to 54 bytes, so a repeated or late one would not match
        // its turn.
        ASSERT_TRUE(frame(3, 50 + size_t(s)));
        const auto f = next_frame();
        ASSERT_TRUE(f.has_value());
        EXPECT_EQ(f->buffer_size, 50 + s);
        // Frames go out at 0 to 4 seconds after the request. The last step brings the age to 5,
        // which equals the timeout and already counts as expired.
        now += 1;
    }
    // Five seconds on: the first call removes the request and sends nothing.
    EXPECT_TRUE(server->isVideoStreamRequested(3));
    EXPECT_FALSE(frame(3, 50));
    EXPECT_FALSE(server->isVideoStreamRequested(3));
    // An expired request takes its size with it, unlike one in a format that is not served.
    EXPECT_EQ(server->getVideoStreamPreferredSize(3), wxSize(0, 0));
}

TEST_F(CitpMediaserver, AnotherFormatIsNeverServedNorRendered)
{
    // The format is a four-character code, hence the space that fills up PNG.
    send_and_settle(kc::rqst(1, "PNG ", 200, 100, 25, 0));
    EXPECT_FALSE(server->isVideoStreamRequested(1)) << "nothing would go out for it";
    EXPECT_EQ(server->getVideoStreamPreferredSize(1), wxSize(200, 100));
    EXPECT_FALSE(frame(1, 100));
    EXPECT_EQ(server->getVideoStreamPreferredSize(1), wxSize(200, 100)) << "kept until replaced";

    // A later request for the source replaces it, its size at once.
    send_and_settle(kc::rqst(1, "JPEG", 640, 360, 25, 0));
    EXPECT_TRUE(server->isVideoStreamRequested(1));
    EXPECT_EQ(server->getVideoStreamPreferredSize(1), wxSize(640, 360));
    // The 640 x 360 request has not been served yet. The new one takes its place instead of
    // waiting behind it.
    send_and_settle(kc::rqst(1, "JPEG", 100, 50, 25, 0));
    EXPECT_EQ(server->getVideoStreamPreferredSize(1), wxSize(100, 50));
}

// Each side is limited by itself, so the aspect ratio is not kept: 4000 x 200 becomes 1920 x 200.
// A size with a zero side is not stored at all.
TEST_F(CitpMediaserver, RequestedSizesAreHeldToFullHd)
{
    const struct {
        uint16_t w, h;
        bool stored;
        wxSize size;
    } rows[] = {
        {65535, 65535, true, wxSize(1920, 1080)},
        {1920, 1080, true, wxSize(1920, 1080)},
        {4000, 200, true, wxSize(1920, 200)},
        {1, 1, true, wxSize(1, 1)},
        {0, 100, false, wxSize(0, 0)},
        {100, 0, false, wxSize(0, 0)},
    };
    // Every row uses a source of its own, 10 to 15, so a row that must store nothing cannot see
    // the request of an earlier one.
    uint16_t source = 10;
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.w << " x " << r.h);
        send_and_settle(kc::rqst(source, "JPEG", r.w, r.h, 25, 0));
        EXPECT_EQ(server->isVideoStreamRequested(source), r.stored);
        EXPECT_EQ(server->getVideoStreamPreferredSize(source), r.size);
        ++source;
    }
}

TEST_F(CitpMediaserver, AFrameOverWhatFrameBufferSizeSaysIsRefusedAndSaidOnce)
{
    send_and_settle(kc::rqst(0, "JPEG", 320, 240, 25, 0));
    EXPECT_FALSE(frame(0, 65536));
    // A second oversized frame is refused without another line in the log, which the next two
    // checks confirm.
    EXPECT_FALSE(frame(0, 70000));
    EXPECT_EQ(log.count(wxLOG_Debug, "CITP_Mediaserver::sendJpegToStream: a frame of 65536 bytes is over 65535, not sent"),
              1u);
    EXPECT_FALSE(logged(log, "a frame of 70000 bytes"));
    // The single-frame request waits for a frame that fits; the largest does.
    ASSERT_TRUE(frame(0, 65535));
    const auto f = next_frame();
    ASSERT_TRUE(f.has_value()) << "the StFr's FrameBufferSize must be its data's length";
    // 65535 is the most that a 16-bit size field can hold, so this is the boundary itself.
    EXPECT_EQ(f->buffer_size, 65535);
    EXPECT_EQ(f->jpeg.size(), 65535u);
}

TEST_F(CitpMediaserver, NackNamesTheRefusedContentType)
{
    // Called directly, since the reader passes over a GELT from the console without an answer.
    server->answer_nack(kc::fourcc("GELT"));
    const auto m = console.receive();
    ASSERT_TRUE(m.has_value());
    EXPECT_TRUE(m->is("MSEX", "Nack"));
    EXPECT_EQ(m->size(), kc::msex_header_size + 4);
    EXPECT_EQ(kc::get32(m->data, kc::msex_header_size), kc::fourcc("GELT"));
    // The code is logged as a little-endian number in hex, so the letters G, E, L, T (47, 45, 4c,
    // 54) appear in reverse.
    EXPECT_EQ(log.count("CITP_Mediaserver::answer_nack for 544c4547"), 1u);
}

} // namespace
