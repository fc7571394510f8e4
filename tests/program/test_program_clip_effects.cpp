// A clip's effect passes in the running program, driven over OSC as a show
// controller drives them: a still far larger than the output keeps the frame
// rate of one of the output's size (the program's own frame count, from its
// live signs).
#include "program/program_fixture.h"

#include <oscpack/osc/OscReceivedElements.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

// After the wx headers: it defines _WINDOWS_, which wx takes for a Windows build.
#include <FreeImage.h>

namespace {

using namespace std::chrono_literals;
using namespace kvl_program_test;
namespace fs = std::filesystem;

constexpr int output_w = 320, output_h = 180;
constexpr const char* layer_clip = "/kvl/track/1/layer/1/clip";

std::string read_text(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A two-colour palette PNG of w x h in one colour: small on disk however
// large, as a poster or a scanned plan is.
bool write_palette_png(const fs::path& file, unsigned w, unsigned h, const kvl_test::rgba& c)
{
    FIBITMAP* b = FreeImage_Allocate(int(w), int(h), 1);
    if (!b)
        return false;
    RGBQUAD* palette = FreeImage_GetPalette(b);
    palette[0] = {c.b, c.g, c.r, 0};
    palette[1] = {0, 0, 0, 0};
    for (unsigned y = 0; y < h; ++y)
        std::memset(FreeImage_GetScanLine(b, int(y)), 0, FreeImage_GetPitch(b));
    const bool ok = FreeImage_Save(FIF_PNG, b, file.string().c_str(), PNG_Z_BEST_SPEED) != 0;
    FreeImage_Unload(b);
    return ok;
}

// One live sign: the program's frame clock (ms) and its frame count.
struct live_sign {
    int64_t millis = 0;
    int64_t frames = 0;
};

std::optional<live_sign> next_live_sign(kvl_test::udp_peer& peer, std::chrono::milliseconds timeout)
{
    for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
        const auto d = peer.receive(500ms);
        if (!d)
            continue;
        try {
            const osc::ReceivedPacket p(reinterpret_cast<const char*>(d->data()),
                                        osc::osc_bundle_element_size_t(d->size()));
            if (!p.IsBundle())
                continue;
            const osc::ReceivedMessage m(*osc::ReceivedBundle(p).ElementsBegin());
            auto it = m.ArgumentsBegin();
            if (std::strcmp(m.AddressPattern(), "/kvl/reply") != 0 || it == m.ArgumentsEnd() ||
                !it->IsString() || std::strcmp(it->AsString(), "livesign") != 0)
                continue;
            live_sign s;
            s.millis = (++it)->AsInt64();
            s.frames = (++it)->AsInt64();
            return s;
        } catch (const osc::Exception&) {
        }
    }
    return std::nullopt;
}

class ProgramClipEffects : public ProgramStart {
protected:
    void configure()
    {
        std::string osc = loopback_osc(receive_port, reply_peer.port(), 0);
        const std::string off = "sendlivesign=\"0\"";
        osc.replace(osc.find(off), off.size(), "sendlivesign=\"1\"");
        write_configuration(home.path(),
                            "<stability loglevel=\"0\"/><windows><misc><editor last_active_tab=\"0\"/></misc>"
                            "<out sizeX=\"" +
                                std::to_string(output_w) + "\" sizeY=\"" + std::to_string(output_h) +
                                "\" posX=\"1560\" posY=\"820\"/></windows>",
                            osc);
    }

    // The picture sent to the first preload place and put on a layer with
    // its Add, once the output's centre shows `colour`.
    void add_to_layer(started_program& p, const fs::path& picture, const kvl_test::rgba& colour)
    {
        osc.send_string("/kvl/preload/1", picture.string());
        ASSERT_TRUE(place_showing(p, 0, colour, 60s)) << "the picture did not reach its preload place";
        osc.send_float("/kvl/preload/1/Add", 1);
        osc.send_float("/kvl/preload/1/Add", 0);
        ASSERT_TRUE(showing(p, colour, 60s)) << "the picture did not reach the output";
    }
    bool showing(const started_program& p, const kvl_test::rgba& colour, std::chrono::milliseconds timeout)
    {
        return output_showing(
                   p, [&](const auto& s) { return centre_is(s, colour, 8); }, timeout)
            .has_value();
    }

    // Frames a second over at least `span` of the program's frame clock,
    // from its live signs (each second); nothing when they stopped coming.
    std::optional<double> frame_rate(std::chrono::milliseconds span)
    {
        // Signs of earlier seconds wait in the socket: the count starts now.
        while (reply_peer.receive(0ms)) {
        }
        const std::optional<live_sign> first = next_live_sign(reply_peer, 30s);
        if (!first)
            return std::nullopt;
        for (;;) {
            const std::optional<live_sign> last = next_live_sign(reply_peer, 30s);
            if (!last)
                return std::nullopt;
            const int64_t ms = last->millis - first->millis;
            if (ms >= span.count())
                return double(last->frames - first->frames) * 1000.0 / double(ms);
        }
    }

    kvl_test::udp_peer reply_peer;
    const uint16_t receive_port = free_udp_port();
    osc_sender osc{receive_port};
};

TEST_F(ProgramClipEffects, AStillFarLargerThanTheOutputKeepsTheFrameRateOfOneTheOutputsSize)
{
    // The output shows at most 1920 x 1920 of either: the large one is held
    // scaled to that, its passes must not work at its own size.
    const kvl_test::rgba small_colour{40, 90, 200, 255}, large_colour{200, 90, 40, 255};
    const fs::path small = home.path() / "small.png", large = home.path() / "large.png";
    ASSERT_TRUE(write_palette_png(small, 1920, 1920, small_colour));
    ASSERT_TRUE(write_palette_png(large, 16000, 16000, large_colour));
    configure();
    const fs::path log = home.path() / "program.log";
    program_run run(home, log);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());

    add_to_layer(p, small, small_colour);
    ASSERT_FALSE(HasFatalFailure());
    const std::optional<double> small_rate = frame_rate(8s);
    ASSERT_TRUE(small_rate) << "no live signs with the small still";
    ASSERT_GT(*small_rate, 0.0) << "no frames drawn with the small still";

    osc.send_string(layer_clip, large.string());
    ASSERT_TRUE(showing(p, large_colour, 180s)) << "the large still did not reach the output";
    EXPECT_NE(read_text(log).find("ME038: Picture scaled from 16000x16000 to 1920x1920"), std::string::npos)
        << "the large still was not held at the output's size";
    const std::optional<double> large_rate = frame_rate(8s);
    ASSERT_TRUE(large_rate) << "no live signs with the large still";
    // A ratio of two rates of the same run: generous, for a loaded machine.
    EXPECT_GE(*large_rate, 0.5 * *small_rate)
        << "frames a second with the 16000 x 16000 still: " << *large_rate
        << ", with the 1920 x 1920 one: " << *small_rate;
    EXPECT_EQ(run.terminate(), 0);
}

} // namespace
