// The running program as a CITP media server on 127.0.0.1, used by the
// scripted console as a lighting console uses it: names, layer status, the
// media library with element information and thumbnails, and a stream frame
// of the render output; and a clip whose Folder and File numbers come over
// OSC shows that library element on the output window.
#include "program/program_fixture.h"

#include <FreeImage.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "support/kvl_test_citp_console.h"

namespace {

using namespace std::chrono_literals;
using namespace kvl_program_test;
namespace kc = kvl_test::citp;
namespace fs = std::filesystem;

struct picture_size {
    int width = 0, height = 0;
};

std::optional<picture_size> jpeg_size(const kc::bytes& jpeg)
{
    FIMEMORY* mem = FreeImage_OpenMemory(const_cast<uint8_t*>(jpeg.data()), DWORD(jpeg.size()));
    FIBITMAP* dib = mem ? FreeImage_LoadFromMemory(FIF_JPEG, mem, 0) : nullptr;
    std::optional<picture_size> out;
    if (dib) {
        out = picture_size{int(FreeImage_GetWidth(dib)), int(FreeImage_GetHeight(dib))};
        FreeImage_Unload(dib);
    }
    if (mem)
        FreeImage_CloseMemory(mem);
    return out;
}

std::u16string ucs2_at(const kc::bytes& b, size_t& at)
{
    std::u16string s;
    while (at + 1 < b.size()) {
        const uint16_t c = kc::get16(b, at);
        at += 2;
        if (c == 0)
            break;
        s.push_back(char16_t(c));
    }
    return s;
}

class ProgramCitp : public ProgramStart {
protected:
    void SetUp() override
    {
        ProgramStart::SetUp();
        library = home.path() / "citp library";
        fs::create_directories(library / "Clips");
        ASSERT_TRUE(write_solid_png(library / "Clips" / "green.png", 64, 36, green));
        start_picture = media_picture("stage.png", red);
        ASSERT_FALSE(start_picture.empty());
        write_configuration(home.path(),
                            "<windows><misc><editor last_active_tab=\"0\"/><preload media_base_lib_path=\"" +
                                library.string() +
                                "\"/></misc><out sizeX=\"320\" sizeY=\"180\" posX=\"1240\" posY=\"560\"/></windows>"
                                "<io><dmx><artnet open_citp=\"1\" networkinterface=\"127.0.0.1\" citp_tcp_port=\"" +
                                std::to_string(citp_port) + "\"/></dmx></io>",
                            loopback_osc(receive_port, reply_peer.port(), 0));
    }
    // The next message of the MSEX content type; others are passed over.
    std::optional<kc::message> next(const char* type, std::chrono::milliseconds limit = 20s)
    {
        return next_of("MSEX", type, limit);
    }
    // The next message of the layer and type; others (the layer status the
    // server sends a connected console every few frames) are passed over.
    std::optional<kc::message> next_of(const char* layer, const char* type, std::chrono::milliseconds limit = 20s)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            auto m = console.receive(std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now()));
            if (!m)
                return std::nullopt;
            if (m->is(layer, type))
                return m;
        }
        return std::nullopt;
    }

    const kvl_test::rgba red{220, 30, 30, 255}, green{30, 200, 60, 255};
    fs::path library, start_picture;
    kvl_test::udp_peer reply_peer;
    const uint16_t receive_port = free_udp_port();
    const uint16_t citp_port = kc::free_tcp_port();
    kc::console console;
};

TEST_F(ProgramCitp, AConsoleBrowsesTheLibraryAndAClipTakesAnElementByNumber)
{
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(kvl_test::wait_until([&] { return console.connect(citp_port); }, 30s)) << "no CITP peer listens";
    kc::bytes name;
    kc::put_text(name, "Scripted Desk");
    ASSERT_TRUE(console.send(kc::pinf_message("PNam", name)));
    const auto pnam = next_of("PINF", "PNam");
    ASSERT_TRUE(pnam.has_value()) << "no name came back";
    EXPECT_EQ(std::string(pnam->data.begin() + kc::pinf_header_size, pnam->data.end()),
              std::string("Korvalith Mediaserver") + '\0');
    const auto sinf = next("SInf");
    ASSERT_TRUE(sinf.has_value());
    size_t at = kc::msex_header_size;
    EXPECT_EQ(ucs2_at(sinf->data, at), u"Korvalith Mediaserver");
    ASSERT_LT(at + 2, sinf->data.size());
    EXPECT_EQ(sinf->data[at], 6);
    EXPECT_EQ(sinf->data[at + 2], 8) << "eight layers";

    // The layer status comes on its own, four times a second.
    const auto lsta = next("LSta");
    ASSERT_TRUE(lsta.has_value()) << "no layer status";
    EXPECT_EQ(lsta->data[kc::msex_header_size], 8);

    // The library: one folder of one picture.
    ASSERT_TRUE(console.send(kc::geli(1, {})));
    const auto elin = next("ELIn");
    ASSERT_TRUE(elin.has_value());
    at = kc::msex_header_size;
    EXPECT_EQ(elin->data[at], 1);
    EXPECT_EQ(elin->data[at + 1], 1) << "one library";
    at += 5;
    EXPECT_EQ(ucs2_at(elin->data, at), u"Clips");
    EXPECT_EQ(elin->data[at], 2) << "the empty element and the picture";

    // Element information once the browser has read the file: until then
    // the console is told to ask again.
    std::optional<kc::message> mein;
    ASSERT_TRUE(kvl_test::wait_until([&] {
        if (!console.send(kc::gein(1, 0, {})))
            return false;
        for (;;) {
            auto m = console.receive(10s);
            if (!m)
                return false;
            if (m->is("MSEX", "MEIn")) {
                mein = m;
                return true;
            }
            if (m->is("MSEX", "ELUp"))
                return false;
        }
    }, 60s)) << "no element information";
    at = kc::msex_header_size;
    EXPECT_EQ(mein->data[at + 1], 2);
    at += 2 + 3;
    EXPECT_EQ(ucs2_at(mein->data, at), u"");
    at += 8 + 2 + 2 + 4 + 1 + 3;
    EXPECT_EQ(ucs2_at(mein->data, at), u"green.png");
    at += 8;
    EXPECT_EQ(kc::get16(mein->data, at), 64);
    EXPECT_EQ(kc::get16(mein->data, at + 2), 36);

    // Its thumbnail at the console's size.
    ASSERT_TRUE(console.send(kc::geth("JPEG", 80, 60, 0, 1, 0, {1})));
    const auto ethn = next("EThn");
    ASSERT_TRUE(ethn.has_value());
    const kc::bytes thumb(ethn->data.begin() + 39, ethn->data.end());
    EXPECT_EQ(kc::get16(ethn->data, 37), thumb.size());
    const auto ts = jpeg_size(thumb);
    ASSERT_TRUE(ts.has_value()) << "the thumbnail is no JPEG";
    EXPECT_EQ(ts->width, 80);
    EXPECT_EQ(ts->height, 60);

    // One frame of the render output.
    ASSERT_TRUE(console.send(kc::rqst(0, "JPEG", 160, 120, 25, 0)));
    const auto stfr = next("StFr");
    ASSERT_TRUE(stfr.has_value()) << "no stream frame";
    const auto frame = kc::decode_stfr(*stfr);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->width, 160);
    EXPECT_EQ(frame->height, 120);
    const auto fs_ = jpeg_size(frame->jpeg);
    ASSERT_TRUE(fs_.has_value()) << "the frame is no JPEG";
    EXPECT_EQ(fs_->width, 160);
    EXPECT_EQ(fs_->height, 120);

    // A clip on the output takes element 1 of library 0 by its numbers.
    ASSERT_TRUE(show_on_output(p, start_picture, red)) << "the start picture never reached the output";
    // The layer status names the first preload place's media now.
    bool named = false;
    const auto named_until = std::chrono::steady_clock::now() + 60s;
    while (!named && std::chrono::steady_clock::now() < named_until) {
        const auto l = next("LSta");
        ASSERT_TRUE(l.has_value()) << "no layer status";
        size_t name_at = kc::msex_header_size + 1 + 4;
        named = ucs2_at(l->data, name_at) == u"stage.png";
    }
    EXPECT_TRUE(named) << "the layer status does not name the preload's picture";
    osc_sender osc(receive_port);
    osc.send_float("/kvl/track/1/layer/1/clip/folder", 0);
    osc.send_float("/kvl/track/1/layer/1/clip/file", 1);
    EXPECT_TRUE(output_showing(p, [&](const auto& s) { return centre_is(s, green, 8); }, 60s).has_value())
        << "the library element did not reach the output";

    console.close();
    ASSERT_EQ(run.terminate(), 0);
}

} // namespace
