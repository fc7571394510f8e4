// The track mix as the running program shows it: each track's fader scales its
// picture linearly on the output window and in a screenshot, in the crossfade
// pair and out of it, whatever the other track shows.
#include "program/program_fixture.h"
#include "program/program_media_support.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace kvl_program_test;

class ProgramMix : public ProgramStart {
protected:
    // Ctrl+Shift+P, the folder chooser answered as it stands the first time
    // it comes, and the PNG the command wrote that is not among `seen`, once
    // it reads whole; empty when none came.
    kvl_test::screen_picture screenshot(const program_run& run, const started_program& p,
                                        const std::filesystem::path& shots, std::set<std::string>& seen)
    {
        {
            kvl_test::display_lock exclusive; // the keyboard is the display's
            press_keys(disp.d, p.windows.main, {XK_Control_L, XK_Shift_L, XK_p});
            if (!folder_chosen) {
                const Window chooser = wait_for_window(disp.d, run.pid(), chooser_title, 20s);
                if (!chooser)
                    return {};
                {
                    // The chooser fills its folder's list first: ready once it stops drawing.
                    damage_counter drawn(disp.d, chooser);
                    drawn.quiet_for(300ms, 10s);
                }
                press_keys(disp.d, chooser, {XK_Alt_L, XK_o});
                for (int i = 0; i < 100 && find_window(disp.d, run.pid(), chooser_title); ++i)
                    std::this_thread::sleep_for(50ms);
                if (find_window(disp.d, run.pid(), chooser_title))
                    return {};
                folder_chosen = true;
            }
        }
        for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
            for (const auto& entry : std::filesystem::directory_iterator(shots)) {
                const std::string name = entry.path().string();
                if (entry.path().extension() != ".png" || seen.count(name))
                    continue;
                // The file may still be being written: read again until it is whole.
                const kvl_test::screen_picture png = kvl_test::load_png(name);
                if (png.w == output_w && png.h == output_h) {
                    seen.insert(name);
                    return png;
                }
            }
            std::this_thread::sleep_for(50ms);
        }
        return {};
    }

    static constexpr const char* chooser_title = "Select directory for screenshot";
    static constexpr int output_w = 320, output_h = 180;
    bool folder_chosen = false;
};

struct fader_row {
    const char* what;
    bool in_pair; // the two tracks as the start pairs them, else track 2 taken out
    float first;  // the first track's fader
    float second; // the second's, set only out of the pair (in it, 1 - first)
};

// Each channel of a's picture times fa plus b's times fb, as 8 bits hold it.
kvl_test::rgba weighted(const kvl_test::rgba& a, float fa, const kvl_test::rgba& b, float fb)
{
    const auto mix = [&](uint8_t x, uint8_t y) {
        return uint8_t(std::min(255.0f, float(x) * fa + float(y) * fb + 0.5f));
    };
    return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), 255};
}

} // namespace

TEST_F(ProgramMix, ATracksFaderScalesItsPictureLinearlyOnTheOutputAndInAScreenshot)
{
    kvl_test::udp_peer reply_peer;
    const uint16_t receive_port = free_udp_port();
    const auto shots = home.path() / "shots";
    std::filesystem::create_directories(shots);
    // The Preload tab up, for the pictures' places; the output window away from
    // the corner where other windows open.
    write_configuration(home.path(),
                        "<windows><misc><editor last_active_tab=\"0\"/></misc>"
                        "<out sizeX=\"320\" sizeY=\"180\" posX=\"1560\" posY=\"820\"/></windows>"
                        "<render screenshot_directory=\"" +
                            shots.string() + "\"/>",
                        loopback_osc(receive_port, reply_peer.port(), 0));
    // Apart in every channel, and their sum at full faders needs no clamp.
    const kvl_test::rgba first_colour{200, 100, 50, 255}, second_colour{0, 60, 120, 255};
    const auto first_picture = media_picture("first.png", first_colour);
    const auto second_picture = media_picture("second.png", second_colour);
    ASSERT_FALSE(first_picture.empty());
    ASSERT_FALSE(second_picture.empty());
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    osc_sender osc(receive_port);

    // The first picture on track 1, up at the start; the second on track 2,
    // its crossfade partner, made active for the Add.
    ASSERT_TRUE(show_on_output(p, first_picture, first_colour))
        << "the first picture did not reach the output";
    osc.send_float("/kvl/trackmanager", 0.75f);
    ASSERT_TRUE(drop_on_place(p, 1, {second_picture})) << "the drop reached no place";
    ASSERT_TRUE(place_showing(p, 1, second_colour)) << "the second place shows no preview of its picture";
    osc.send_float("/kvl/preload/2/Add", 1);
    osc.send_float("/kvl/preload/2/Add", 0);
    osc.send_float("/kvl/track/1", 0);
    ASSERT_TRUE(output_showing(
        p, [&](const auto& s) { return centre_is(s, second_colour, 3); }, 60s))
        << "the second picture did not reach the output through track 2";

    const fader_row rows[] = {
        {"in the pair, half and half", true, 0.5f, 0},
        {"in the pair, a quarter of the first", true, 0.25f, 0},
        {"in the pair, three quarters of the first", true, 0.75f, 0},
        {"out of the pair, the second down, the first at half", false, 0.5f, 0},
        {"out of the pair, the second down, the first at a quarter", false, 0.25f, 0},
        {"out of the pair, both at a quarter", false, 0.25f, 0.25f},
        {"out of the pair, both at half", false, 0.5f, 0.5f},
        {"out of the pair, the first up, the second at half", false, 1, 0.5f},
        {"out of the pair, the first at a quarter, the second up", false, 0.25f, 1},
        {"out of the pair, both down", false, 0, 0},
    };
    std::set<std::string> seen;
    for (const fader_row& r : rows) {
        SCOPED_TRACE(r.what);
        // Out of the pair for good: the rows in it come first.
        if (!r.in_pair) {
            osc.send_float("/kvl/track/2/Crossfade", 0);
            osc.send_float("/kvl/track/2", r.second);
        }
        osc.send_float("/kvl/track/1", r.first);
        const float second = r.in_pair ? 1 - r.first : r.second;
        const kvl_test::rgba want = weighted(first_colour, r.first, second_colour, second);
        const std::optional<kvl_test::screen_picture> shown = output_showing(
            p, [&](const auto& s) { return centre_is(s, want, 3); }, 20s);
        if (!shown) {
            const kvl_test::screen_picture s = settled_output(p);
            ADD_FAILURE() << "the output's centre shows "
                          << (s.w > 0 ? colour_text(s.at(s.w / 2, s.h / 2)) : std::string("nothing"))
                          << ", wanted " << colour_text(want);
            continue;
        }
        // The screenshot holds the same picture as the window.
        const kvl_test::screen_picture png = screenshot(run, p, shots, seen);
        ASSERT_EQ(png.w, output_w) << "no screenshot came";
        EXPECT_TRUE(centre_is(png, want, 3))
            << "the screenshot's centre is " << colour_text(png.at(png.w / 2, png.h / 2)) << ", wanted "
            << colour_text(want);
    }
    EXPECT_EQ(run.terminate(), 0);
}
