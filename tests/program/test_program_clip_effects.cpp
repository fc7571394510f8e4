// A clip's effect passes in the running program, driven over OSC as a show
// controller drives them: a still far larger than the output keeps the frame
// rate of one of the output's size (the program's own frame count, from its
// live signs), effects that sample their input at offsets keep the picture's
// edges in the picture's colours, whatever the layer's tiling and whichever of
// the two was set first (the edge pixels read from the output), and a pack
// that failed in a slot is taken once it is mended, even within the second of
// its failed check.
#include "program/program_fixture.h"
#include "program/program_media_support.h"
#include "support/kvl_test_fxpack.h"

#include <oscpack/osc/OscReceivedElements.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// After the wx headers: it defines _WINDOWS_, which wx takes for a Windows build.
#include <FreeImage.h>

namespace {

using namespace std::chrono_literals;
using namespace kvl_program_test;
namespace fs = std::filesystem;

constexpr int output_w = 320, output_h = 180;
constexpr const char* layer_clip = "/kvl/track/1/layer/1/clip";
constexpr const char* layer_tiling = "/kvl/track/1/layer/1/Tiling";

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
    std::optional<live_sign> sign;
    read_replies(peer, timeout, [&](const osc::ReceivedMessage& m) {
        auto it = m.ArgumentsBegin();
        if (std::strcmp(it->AsString(), "livesign") != 0)
            return false;
        live_sign s;
        s.millis = (++it)->AsInt64();
        s.frames = (++it)->AsInt64();
        sign = s;
        return true;
    });
    return sign;
}

// A file of the test's own in a folder the program shares with other tests,
// removed when the test ends.
struct removed_at_end {
    fs::path file;
    ~removed_at_end()
    {
        std::error_code ignored;
        fs::remove(file, ignored);
    }
};

// Both times of the file set to the given one.
bool set_times(const fs::path& file, const timespec& t)
{
    const timespec times[2] = {t, t};
    return ::utimensat(AT_FDCWD, file.c_str(), times, 0) == 0;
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

    // The layer's tiling as its chooser names it, from the program's answer
    // to "info"; empty without one.
    std::string tiling_name()
    {
        const std::string id = "MSGID" + std::to_string(++requests);
        osc.send(osc_packet([&](auto& o) {
            o << osc::BeginMessage(layer_tiling) << id.c_str() << "info" << osc::EndMessage;
        }));
        const auto d = receive_reply_data(reply_peer, id.c_str());
        if (!d)
            return {};
        try {
            const osc::ReceivedPacket p(d->data(), osc::osc_bundle_element_size_t(d->size()));
            const osc::ReceivedMessage m(*osc::ReceivedBundle(p).ElementsBegin());
            // id, address, frame clock, the chosen number, then its name.
            auto it = m.ArgumentsBegin();
            for (int skip = 0; skip < 4 && it != m.ArgumentsEnd(); ++skip)
                ++it;
            return it != m.ArgumentsEnd() && it->IsString() ? std::string(it->AsString()) : std::string();
        } catch (const osc::Exception&) {
            return {};
        }
    }

    // The effect chosen for the clip's first slot.
    void choose(const std::string& effect)
    {
        const std::string slot = std::string(layer_clip) + "/effect/1";
        osc.send(osc_packet([&](auto& o) {
            o << osc::BeginMessage(slot.c_str()) << "select" << effect.c_str() << osc::EndMessage;
        }));
    }

    int requests = 0;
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

// The output's points along the picture's edges, each in its quadrant.
struct edge_point {
    int x, y;
};
const edge_point edge_points[] = {
    {0, 0},
    {output_w / 4, 0},
    {3 * output_w / 4, 0},
    {output_w - 1, 0},
    {0, output_h / 4},
    {output_w - 1, output_h / 4},
    {0, 3 * output_h / 4},
    {output_w - 1, 3 * output_h / 4},
    {0, output_h - 1},
    {output_w / 4, output_h - 1},
    {3 * output_w / 4, output_h - 1},
    {output_w - 1, output_h - 1},
};

const kvl_test::rgba& quadrant_of(int x, int y)
{
    const bool right = 2 * x >= output_w, bottom = 2 * y >= output_h;
    return bottom ? (right ? quadrant_bottom_right : quadrant_bottom_left)
                  : (right ? quadrant_top_right : quadrant_top_left);
}

// Empty when every edge point shows its quadrant's colour; else the first
// that does not.
std::string edge_fault(const kvl_test::screen_picture& s)
{
    if (s.w != output_w || s.h != output_h)
        return "no output picture";
    for (const edge_point& e : edge_points) {
        const kvl_test::rgba got = s.at(e.x, e.y);
        const kvl_test::rgba& want = quadrant_of(e.x, e.y);
        if (!near(got, want, 12))
            return "edge pixel " + std::to_string(e.x) + "," + std::to_string(e.y) + " is " +
                   colour_text(got) + ", wanted " + colour_text(want);
    }
    return {};
}

// An effect shows where the quadrants meet: the top right quadrant's first
// column takes some of the red on its left.
bool effect_shown(const kvl_test::screen_picture& s)
{
    return s.w == output_w && s.h == output_h && s.at(output_w / 2, output_h / 4).r > 30;
}

TEST_F(ProgramClipEffects, EffectsThatSampleAtOffsetsKeepThePicturesEdgesWhateverTheTiling)
{
    // A pack of the test's own: the mean of the input at its point and six
    // pixels away along both axes. Its name is this run's only: the
    // program's effects folder is the build's.
    const std::string cross = "kvltest" + std::to_string(getpid()) + "cross";
    const fs::path effects = kvl_test::program_path().parent_path() / "effects";
    const fs::path pack = effects / (cross + ".fxpack");
    const removed_at_end tidy{pack};
    ASSERT_TRUE(kvl_test::write_simple_fxpack(
        pack.string(),
        kvl_test::fragment_stage("uniform sampler2D kvl_tex_plus_0_kvl;\n"
                                 "uniform float kvl_footagesizeX_kvl;\n"
                                 "uniform float kvl_footagesizeY_kvl;",
                                 "vec2 at = gl_TexCoord[0].st;\n"
                                 "vec2 d = 6.0 / max(vec2(kvl_footagesizeX_kvl, kvl_footagesizeY_kvl), "
                                 "vec2(1.0));\n"
                                 "gl_FragColor = (texture2D(kvl_tex_plus_0_kvl, at) +\n"
                                 "    texture2D(kvl_tex_plus_0_kvl, at + vec2(d.x, 0.0)) +\n"
                                 "    texture2D(kvl_tex_plus_0_kvl, at - vec2(d.x, 0.0)) +\n"
                                 "    texture2D(kvl_tex_plus_0_kvl, at + vec2(0.0, d.y)) +\n"
                                 "    texture2D(kvl_tex_plus_0_kvl, at - vec2(0.0, d.y))) / 5.0;")));
    const fs::path picture = home.path() / "quadrants.png";
    ASSERT_TRUE(write_quadrants_png(picture, output_w, output_h));
    configure();
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    // The output's centre lies in the bottom right quadrant.
    add_to_layer(p, picture, quadrant_bottom_right);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(edge_fault(settled_output(p)), "") << "the picture's edges before any effect";

    const std::string blur = std::string(layer_clip) + "/Blur";
    const struct {
        const char* name;
        std::function<void()> on, off;
    } effect_rows[] = {
        {"Blur 0.25", [&] { osc.send_float(blur.c_str(), 0.25f); }, [&] { osc.send_float(blur.c_str(), 0); }},
        {"Blur 1", [&] { osc.send_float(blur.c_str(), 1); }, [&] { osc.send_float(blur.c_str(), 0); }},
        {"a pack's cross of samples", [&] { choose(cross); }, [&] { choose("0-No-Effect"); }},
    };
    // Tiling choices count from 1: "No rep", "X rep", "Y rep", "XY rep".
    const struct {
        const char* name;
        int first, then;
    } tiling_rows[] = {{"no tiling, then XY repeat", 1, 4}, {"XY repeat, then no tiling", 4, 1}};
    const auto set_tiling = [&](int choice) {
        osc.send_int(layer_tiling, choice);
        EXPECT_EQ(tiling_name(), choice == 4 ? "XY rep" : "No rep") << "the tiling did not change";
        frames_after_input(p);
    };

    for (const auto& e : effect_rows) {
        for (const auto& t : tiling_rows) {
            SCOPED_TRACE(std::string(e.name) + ", " + t.name);
            set_tiling(t.first);
            e.on();
            ASSERT_TRUE(output_showing(p, effect_shown, 20s)) << "the effect never showed";
            EXPECT_EQ(edge_fault(settled_output(p)), "") << "tiling set before the effect";
            set_tiling(t.then);
            EXPECT_EQ(edge_fault(settled_output(p)), "") << "tiling set while the effect runs";
            e.off();
            ASSERT_TRUE(output_showing(
                p, [](const auto& s) { return !effect_shown(s); }, 20s))
                << "the effect never went";
            EXPECT_EQ(edge_fault(settled_output(p)), "") << "after the effect";
        }
    }
    EXPECT_EQ(run.terminate(), 0);
}

TEST_F(ProgramClipEffects, APackMendedWithinTheSecondOfItsFailedCheckIsTaken)
{
    const std::string name = "kvltest" + std::to_string(getpid()) + "mended";
    const fs::path effects = kvl_test::program_path().parent_path() / "effects";
    const fs::path pack = effects / (name + ".fxpack");
    // Written under a name the effect manager passes over, then renamed over
    // the broken pack, as a copy tool finishes its copy.
    const fs::path staged = effects / ("_" + name + ".fxpack");
    const removed_at_end tidy_pack{pack}, tidy_staged{staged};
    // The broken and the mended pack carry times of the same second, set
    // explicitly, whenever the test runs.
    timespec now{};
    ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &now), 0);
    const timespec broken_time{now.tv_sec, 100000000}, mended_time{now.tv_sec, 600000000};
    // A statement without its semicolon does not compile.
    ASSERT_TRUE(kvl_test::write_simple_fxpack(pack.string(),
                                              kvl_test::fragment_stage("", "gl_FragColor = vec4(0.0, 0.8, 0.0, 1.0)")));
    ASSERT_TRUE(set_times(pack, broken_time));
    const kvl_test::rgba red{220, 30, 30, 255}, green{0, 204, 0, 255};
    const fs::path picture = media_picture("red.png", red, output_w, output_h);
    ASSERT_FALSE(picture.empty());
    configure();
    const fs::path log = home.path() / "program.log";
    program_run run(home, log);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    add_to_layer(p, picture, red);
    ASSERT_FALSE(HasFatalFailure());

    choose(name);
    const std::string refused = "FX003: Shader cannot be loaded " + name;
    ASSERT_TRUE(kvl_test::wait_until([&] { return kvl_test::file_bytes(log).find(refused) != std::string::npos; },
                                     30s))
        << "the broken pack was never checked in its slot";
    ASSERT_TRUE(kvl_test::write_simple_fxpack(staged.string(),
                                              kvl_test::fragment_stage("", "gl_FragColor = vec4(0.0, 0.8, 0.0, 1.0);")));
    ASSERT_TRUE(set_times(staged, mended_time));
    fs::rename(staged, pack);
    EXPECT_TRUE(showing(p, green, 20s)) << "the mended pack was never taken: the output shows "
                                        << colour_text(settled_output(p).at(output_w / 2, output_h / 2));
    EXPECT_EQ(run.terminate(), 0);
}

} // namespace
