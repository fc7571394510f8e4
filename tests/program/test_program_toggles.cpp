// On/off toggles set from another process over OSC, in the running program:
// each set acts at once, to the state it gives, as a click does, and its
// effect is read from the output window. Three pictures, each one band of
// colour on transparency (red at the top, green in the middle, blue at the
// bottom), on two layers of track 1 and one of track 2, show where each layer
// stands and whether each track is seen.
#include "program/program_fixture.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <wx/image.h>

namespace {

using namespace std::chrono_literals;
using namespace kvl_program_test;
namespace fs = std::filesystem;

constexpr int output_w = 320, output_h = 180;
// Shown pixel for pixel: the output's size.
constexpr int picture_w = output_w, picture_h = output_h;

const kvl_test::rgba red{230, 30, 30, 255}, green{30, 210, 30, 255}, blue{30, 30, 230, 255};

// A transparent picture but for a band of rows [row_from, row_to) in the
// colour, a quarter of the width across the middle.
bool write_band(const fs::path& path, const kvl_test::rgba& c, int row_from, int row_to)
{
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxImage image(picture_w, picture_h, true);
    image.InitAlpha();
    for (int y = 0; y < picture_h; ++y)
        for (int x = 0; x < picture_w; ++x)
            image.SetAlpha(x, y, 0);
    for (int y = row_from; y < row_to; ++y)
        for (int x = 120; x < 200; ++x) {
            image.SetRGB(x, y, c.r, c.g, c.b);
            image.SetAlpha(x, y, 255);
        }
    return image.SaveFile(wxString::FromUTF8(path.string()), wxBITMAP_TYPE_PNG);
}

// The largest patch of the colour on the output; n == 0 when none.
pixel_box largest(const kvl_test::screen_picture& s, const kvl_test::rgba& c)
{
    pixel_box best;
    for (const pixel_box& b : patches(s, [&](const kvl_test::rgba& px) { return near(px, c, 40); }))
        if (b.n > best.n)
            best = b;
    return best;
}

// Big enough to be the band, not a stray edge of it.
constexpr int band_pixels = 300;

class ProgramToggles : public ProgramStart {
protected:
    void SetUp() override
    {
        ProgramStart::SetUp();
        const fs::path media = home.path() / "media";
        fs::create_directories(media);
        ASSERT_TRUE(write_band(media / "red.png", red, 0, 60));
        ASSERT_TRUE(write_band(media / "green.png", green, 60, 120));
        ASSERT_TRUE(write_band(media / "blue.png", blue, 120, 180));
        ASSERT_TRUE(write_preload_show(home.path(), home.path() / "shows" / "toggles.kvl",
                                       {(media / "red.png").string(), (media / "green.png").string(),
                                        (media / "blue.png").string()},
                                       output_w, output_h, loopback_osc(port, reply_peer.port(), 0)));
    }

    // Holds the place's Trigger until the output shows its band: a press
    // that came before the show's places were filled is given again.
    bool trigger_until_shown(osc_sender& osc, started_program& p, int place, const kvl_test::rgba& c)
    {
        return kvl_program_test::trigger_until_shown(
            osc, p, "/kvl/preload/" + std::to_string(place) + "/Trigger",
            [&](const kvl_test::screen_picture& s) { return largest(s, c).n >= band_pixels; }, 15s);
    }

    kvl_test::udp_peer reply_peer;
    const uint16_t port = free_udp_port();
};

TEST_F(ProgramToggles, EachToggleSetOverOscActsAtOnce)
{
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    osc_sender osc(port);

    // Red and green on two layers of track 1, blue on track 2, seen once
    // track 2 is out of the crossfade pair and up.
    ASSERT_TRUE(trigger_until_shown(osc, p, 1, red)) << "the red picture never reached the output";
    ASSERT_TRUE(trigger_until_shown(osc, p, 2, green)) << "the green picture never reached the output";
    osc.send_float("/kvl/trackmanager", 2);
    osc.send_float("/kvl/track/2/Crossfade", 0);
    osc.send_float("/kvl/track/2/Fader", 1);
    ASSERT_TRUE(trigger_until_shown(osc, p, 3, blue)) << "the blue picture never reached track 2's output";
    osc.send_float("/kvl/trackmanager", 1);

    const auto start = output_showing(
        p,
        [&](const auto& s) {
            return largest(s, red).n >= band_pixels && largest(s, green).n >= band_pixels &&
                   largest(s, blue).n >= band_pixels;
        },
        20s);
    ASSERT_TRUE(start) << "the three bands are not on the output together";
    const int red_x = largest(*start, red).cx(), green_x = largest(*start, green).cx();

    // Each row's messages in order, then where the bands stand: "moved" is
    // away from where it started (or out of the picture); a band of a track
    // that is down is not seen.
    enum band : int { at_start, moved, hidden };
    const struct {
        const char* what;
        std::vector<std::pair<const char*, float>> messages;
        band red, green, blue;
    } rows[] = {
        {"both layers chained: a move of layer 1 carries layer 2",
         {{"/kvl/track/1/layer/1/Chain", 1}, {"/kvl/track/1/layer/2/Chain", 1},
          {"/kvl/track/1/layer/1/TranslationX", 0.75f}},
         moved, moved, at_start},
        {"layer 2 unchained: layer 1 goes back alone",
         {{"/kvl/track/1/layer/2/Chain", 0}, {"/kvl/track/1/layer/1/TranslationX", 0.5f}},
         at_start, moved, at_start},
        {"layer 2 chained again: layer 1's move takes it back",
         {{"/kvl/track/1/layer/2/Chain", 1}, {"/kvl/track/1/layer/1/TranslationX", 0.25f}},
         moved, at_start, at_start},
        {"track 2 in the pair: track 1 down brings it up",
         {{"/kvl/track/2/Crossfade", 1}, {"/kvl/track/1/Fader", 0}},
         hidden, hidden, at_start},
        {"track 2 in the pair: track 1 up takes it down",
         {{"/kvl/track/1/Fader", 1}},
         moved, at_start, hidden},
        {"track 2 out of the pair: its own fader holds",
         {{"/kvl/track/2/Crossfade", 0}, {"/kvl/track/2/Fader", 1}, {"/kvl/track/1/Fader", 0}},
         hidden, hidden, at_start},
        {"track 2 out of the pair: track 1 up leaves it up",
         {{"/kvl/track/1/Fader", 1}},
         moved, at_start, at_start},
    };
    const auto stands = [](const kvl_test::screen_picture& s, const kvl_test::rgba& c, int start_x, band want) {
        const pixel_box b = largest(s, c);
        const bool seen = b.n >= band_pixels;
        switch (want) {
        case at_start:
            return seen && std::abs(b.cx() - start_x) <= 6;
        case moved:
            return !seen || std::abs(b.cx() - start_x) > 20;
        case hidden:
            return b.n == 0;
        }
        return false;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        for (const auto& [address, value] : row.messages)
            osc.send_float(address, value);
        const auto as_wanted = [&](const kvl_test::screen_picture& s) {
            return stands(s, red, red_x, row.red) && stands(s, green, green_x, row.green) &&
                   stands(s, blue, largest(*start, blue).cx(), row.blue);
        };
        const auto seen = output_showing(p, as_wanted, 10s);
        if (!seen) {
            const kvl_test::screen_picture s = settled_output(p);
            const pixel_box r = largest(s, red), g = largest(s, green), b = largest(s, blue);
            ADD_FAILURE() << "red at " << r.cx() << " (" << r.n << " px, from " << red_x << "), green at "
                          << g.cx() << " (" << g.n << " px, from " << green_x << "), blue " << b.n << " px";
        }
    }
    EXPECT_EQ(run.terminate(), 0);
}

} // namespace
