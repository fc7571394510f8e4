// The README's "First show" walked on the running program, with the same OSC
// messages it gives: a picture onto a preload place by its address and one
// by a drop, the place's Add, the playlist made by the wizard and shown by
// the editor's address, Go, the show saved, the program started again and the
// show loaded, a mapping line from the A key to the active layer's opacity,
// and the layer's and the track's addresses. Each step is read back from the
// canvas, the output window or the program's state updates.
#include "program/program_fixture.h"

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace kvl_program_test;

// The menus and items the README names (separators are skipped).
constexpr int file_menu = 0;
constexpr int item_load = 1;
constexpr int item_save_as = 3;
constexpr int playlist_menu = 3;
constexpr int item_wizard = 5;
constexpr const char* show_dialog = "Select a Korvalith File";
constexpr const char* wizard_title = "Playlist Creation Wizard";
// The README's mapping line, as it is put into the configuration: the A key
// (no modifier, its lower-case letter) sets the active layer's opacity.
constexpr const char* readme_mapping =
    "<keyboardmappings currentconfig=\"0\"><config0>"
    "<iomapline keyA=\"0\" keyB=\"97\" receiver=\"/kvl/track/active/layer/active/opacity\" type=\"1\" "
    "delta=\"0\" time=\"0\"/>"
    "</config0></keyboardmappings>";
constexpr const char* layer_opacity = "/kvl/track/active/layer/active/opacity";
constexpr const char* active_cue = "/kvl/playlist/playlistcontainer0/active_cue";

const kvl_test::rgba red{220, 30, 30, 255};
const kvl_test::rgba green{30, 200, 40, 255};

// A clip trigger's cell on the Playlist tab, maybe shaded by 0.95.
const kvl_test::rgba trigger_green{34, 145, 66, 255};
constexpr int shade_tolerance = 8;

int largest_patch(const kvl_test::screen_picture& s, const kvl_test::rgba& colour)
{
    int most = 0;
    for (const pixel_box& b : patches(s, [&](const kvl_test::rgba& c) { return near(c, colour, shade_tolerance); }))
        most = std::max(most, b.n);
    return most;
}

kvl_test::rgba at_opacity(const kvl_test::rgba& c, float o)
{
    const auto f = [&](uint8_t v) { return uint8_t(float(v) * o + 0.5f); };
    return {f(c.r), f(c.g), f(c.b), 255};
}

class ProgramFirstShow : public ProgramStart {
protected:
    void SetUp() override
    {
        ProgramStart::SetUp();
        red_picture = media_picture("red.png", red);
        green_picture = media_picture("green.png", green);
        ASSERT_FALSE(red_picture.empty() || green_picture.empty());
        show = home.path() / "shows" / "first.kvl";
        std::filesystem::create_directories(show.parent_path());
        // OSC on loopback, the Preload tab up, the line of the README's
        // mapping step, and the show's file dialog at the show to save.
        write_configuration(home.path(),
                            "<windows><misc><editor last_active_tab=\"0\"/></misc>"
                            "<out sizeX=\"320\" sizeY=\"180\" posX=\"1240\" posY=\"760\"/></windows>"
                            "<filesaving><lastfile><packed_showfile lastdirname=\"" +
                                show.parent_path().string() + "/\" lastfilename=\"" + show.filename().string() +
                                "\"/></lastfile></filesaving>" +
                                readme_mapping,
                            loopback_osc(receive_port, reply_peer.port(), state_peer.port()));
    }

    bool output_centre(const started_program& p, const kvl_test::rgba& want, std::chrono::milliseconds timeout = 30s)
    {
        return output_showing(
                   p, [&](const auto& s) { return centre_is(s, want, 8); }, timeout)
            .has_value();
    }

    bool canvas_showing(started_program& p, const std::function<bool(const kvl_test::screen_picture&)>& shows)
    {
        return kvl_test::wait_until(
            [&] {
                kvl_test::display_lock exclusive;
                const kvl_test::screen_picture c = grab_canvas(p);
                return c.w > 0 && shows(c);
            },
            20s);
    }

    // A button acts on release: 1, then 0, as the README's two lines send it.
    void press(const std::string& address)
    {
        osc.send_float(address.c_str(), 1);
        osc.send_float(address.c_str(), 0);
    }

    // The state update for `address` reads `want` within 30 s.
    bool state_reaches(const char* address, float want)
    {
        for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;)
            if (const std::optional<float> v = receive_state_value(state_peer, address); v && *v == want)
                return true;
        return false;
    }

    // The Playlist tab by the editor's address shows the wizard's cues, and
    // the Preload tab comes back with its first place.
    void playlist_tab_shows_cues(started_program& p)
    {
        osc.send_int("/kvl/editor", 1);
        EXPECT_TRUE(canvas_showing(p, [](const auto& c) { return largest_patch(c, trigger_green) > 50; }))
            << "/kvl/editor 1 did not show the playlist's cues";
        osc.send_int("/kvl/editor", 0);
        EXPECT_TRUE(place_showing(p, 0, red)) << "/kvl/editor 0 did not show the places again";
    }

    std::filesystem::path red_picture, green_picture, show;
    kvl_test::udp_peer reply_peer, state_peer;
    const uint16_t receive_port = free_udp_port();
    osc_sender osc{receive_port};
};

TEST_F(ProgramFirstShow, TheReadmeStepsPutMediaOnTheOutputRunACueSaveReopenAndMapAKey)
{
    {
        program_run run(home);
        started_program p;
        wait_for_first_frame(disp.d, run, p);
        ASSERT_FALSE(HasFatalFailure());

        // Media onto the places: the first by its address with a path, the
        // second dropped from a file manager.
        osc.send_string("/kvl/preload/1", red_picture.string());
        ASSERT_TRUE(place_showing(p, 0, red)) << "/kvl/preload/1 with a path filled no place";
        ASSERT_TRUE(drop_on_place(p, 1, {green_picture})) << "the drop reached no place";
        ASSERT_TRUE(place_showing(p, 1, green)) << "the dropped picture filled no place";

        // Add puts the first place on the output.
        press("/kvl/preload/1/Add");
        ASSERT_TRUE(output_centre(p, red, 60s)) << "Add did not put the first place on the output";

        // The wizard makes a cue of each filled place, the list standing
        // before the first; Go runs it and steps the list on.
        bool picked = false;
        for (int attempt = 0; attempt < 5 && !picked; ++attempt) {
            kvl_test::display_lock exclusive;
            picked = pick_menu_item(disp.d, p, playlist_menu, item_wizard);
        }
        ASSERT_TRUE(picked);
        const Window wizard = wait_for_window(disp.d, run.pid(), wizard_title, 20s);
        ASSERT_TRUE(wizard) << "the wizard did not open";
        for (int attempt = 0; attempt < 5 && find_window(disp.d, run.pid(), wizard_title); ++attempt) {
            {
                kvl_test::display_lock exclusive;
                press_keys(disp.d, wizard, {XK_Return});
            }
            for (int i = 0; i < 40 && find_window(disp.d, run.pid(), wizard_title); ++i)
                std::this_thread::sleep_for(50ms);
        }
        ASSERT_FALSE(find_window(disp.d, run.pid(), wizard_title)) << "the wizard did not close";
        playlist_tab_shows_cues(p);
        press("/kvl/playlist/play");
        EXPECT_TRUE(state_reaches(active_cue, 1)) << "Go did not run the first cue";

        // File > Save as.., its dialog answered at the show's file.
        ASSERT_TRUE(file_dialog_from_menu(p, run.pid(), file_menu, item_save_as, show_dialog));
        ASSERT_TRUE(answer_file_dialog(disp.d, run.pid(), show_dialog, XK_s));
        ASSERT_TRUE(kvl_test::wait_until([&] { return std::filesystem::exists(show); }, 20s))
            << "nothing was saved at " << show;
        EXPECT_EQ(run.terminate(), 0);
    }

    // Started again: empty places until File > Load opens the show.
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(file_dialog_from_menu(p, run.pid(), file_menu, item_load, show_dialog));
    ASSERT_TRUE(answer_file_dialog(disp.d, run.pid(), show_dialog, XK_o));
    EXPECT_TRUE(place_showing(p, 0, red)) << "the reopened show lost its first place";
    EXPECT_TRUE(place_showing(p, 1, green)) << "the reopened show lost its second place";
    playlist_tab_shows_cues(p);
    press("/kvl/preload/2/Add");
    EXPECT_TRUE(output_centre(p, green, 60s)) << "the reopened show's second place did not reach the output";

    // The mapping line: the A key's events set the active layer's opacity,
    // simulated over OSC and pressed on the keyboard.
    osc.send_string("/kvl/io/simulate", "keyboard a 0.25");
    EXPECT_TRUE(output_centre(p, at_opacity(green, 0.25f))) << "the simulated key did not dim the layer";
    osc.send_float(layer_opacity, 1);
    EXPECT_TRUE(output_centre(p, green)) << "the layer's address did not set its opacity";
    osc.send_float("/kvl/track/1/fader", 0.5f);
    EXPECT_TRUE(output_centre(p, at_opacity(green, 0.5f))) << "the track's fader did not dim it";
    osc.send_float("/kvl/track/1/fader", 1);
    EXPECT_TRUE(output_centre(p, green));
    {
        kvl_test::display_lock exclusive;
        press_keys(disp.d, p.windows.main, {XK_a});
    }
    // The press sets 1, the release 0.
    EXPECT_TRUE(output_centre(p, at_opacity(green, 0))) << "the key did not move the layer's opacity";
    EXPECT_EQ(run.terminate(), 0);
}

} // namespace
