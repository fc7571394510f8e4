// A DMX command cue in the running program: a playlist opened from the menu
// and run by Go from another process on 127.0.0.1 sets channel 5 of the first
// output universe, and the byte goes out to the Enttec interface (a copy of
// the program with the stand-in D2XX library beside it, which records what
// the program writes). With the Art-Net tests one at a time, as the DMX
// handler opens port 6454.
#include "program/program_fixture.h"
#include "program_artnet/enttec_program_copy.h"

#include <X11/keysym.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace kvl_program_test;
namespace fs = std::filesystem;

constexpr int playlist_menu = 3;
constexpr int channel = 5;
constexpr int value = 201;

// The data of the last label-6 (output) message in the recorded bytes: the
// start code, then channel 1 on.
std::vector<uint8_t> last_output(const fs::path& written)
{
    std::ifstream in(written, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> last;
    for (size_t i = 0; i + 4 < bytes.size();) {
        if (bytes[i] != 0x7E) {
            ++i;
            continue;
        }
        const size_t length = size_t(bytes[i + 2]) | (size_t(bytes[i + 3]) << 8);
        if (i + 5 + length > bytes.size())
            break;
        if (bytes[i + 1] == 6)
            last.assign(bytes.begin() + long(i) + 4, bytes.begin() + long(i + 4 + length));
        i += length + 5;
    }
    return last;
}

TEST_F(ProgramStart, ADmxCommandCuesByteReachesTheEnttecInterface)
{
    const fs::path program = program_beside_fake_d2xx(home.path() / "installed");
    const fs::path input = home.path() / "enttec-input";
    const fs::path written = home.path() / "enttec-output";
    std::ofstream(input).close();
    const fs::path shows = home.path() / "shows";
    fs::create_directories(shows);
    std::ofstream(shows / "cues.kvlplaylist", std::ios::binary)
        << "<korvalith_playlist_file KorvalithPlaylistVersion2=\"4010\"><KorvalithPlaylistContainerVersion2>"
           "<PlaylistContainerCol><PlaylistItemSendDmx DMXChannel=\""
        << channel << "\" DMXValue=\"" << value
        << "\" Type=\"9\"/><PlaylistItemNone Type=\"0\"/></PlaylistContainerCol>"
           "<PlaylistContainerRowComment RowComment=\"Start\"/><PlaylistContainerRowComment "
           "RowComment=\"End\"/>"
           "</KorvalithPlaylistContainerVersion2></korvalith_playlist_file>";
    kvl_test::udp_peer reply_peer;
    const uint16_t receive_port = free_udp_port();
    write_configuration(
        home.path(),
        "<stability loglevel=\"0\"/><windows><misc><playlistgrid cols=\"1\" cues=\"2\"/></misc>"
        "</windows><io><dmx connectonstart=\"1\" enttec_get_widget_params_reply_delay=\"0\"/></io>"
        "<filesaving><lastfile><playlist lastdirname=\"" +
            shows.string() + "/\" lastfilename=\"cues.kvlplaylist\"/></lastfile></filesaving>",
        loopback_osc(receive_port, reply_peer.port(), 0));
    ASSERT_EQ(::setenv("KVL_FAKE_D2XX_INPUT", input.c_str(), 1), 0);
    ASSERT_EQ(::setenv("KVL_FAKE_D2XX_OUTPUT", written.c_str(), 1), 0);
    program_run run(home, home.path() / "stderr.log", program);
    ::unsetenv("KVL_FAKE_D2XX_INPUT");
    ::unsetenv("KVL_FAKE_D2XX_OUTPUT");
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(file_dialog_from_menu(p, run.pid(), playlist_menu, 0, "Select a Playlist"))
        << "Load Playlist asked for no file";
    ASSERT_TRUE(answer_file_dialog(disp.d, run.pid(), "Select a Playlist", XK_o));
    osc_sender sender(receive_port);
    ASSERT_TRUE(first_cue_reads(sender, reply_peer, "Start")) << "the playlist file was not read";
    std::vector<uint8_t> last = last_output(written);
    EXPECT_FALSE(last.size() > channel && last[channel] == value) << "the byte went out before the cue";

    sender.send_float("/kvl/playlist/play", 1);
    sender.send_float("/kvl/playlist/play", 0);
    EXPECT_TRUE(kvl_test::wait_until(
        [&] {
            last = last_output(written);
            return last.size() > channel && last[0] == 0 && last[channel] == value;
        },
        60s))
        << "the last levels sent hold " << (last.size() > channel ? int(last[channel]) : -1) << " on channel "
        << channel;
    EXPECT_EQ(run.terminate(), 0);
}

} // namespace
