// A DMX command cue in the running program: a playlist opened from the menu
// and run by Go from another process on 127.0.0.1 sets channel 5 of the first
// output universe, and the byte goes out to the Enttec interface (a copy of
// the program with the stand-in D2XX library beside it, which records what
// the program writes). With Art-Net open and no Enttec interface, nothing
// sends that universe: the cues' levels are said unsent, once. With the
// Art-Net tests one at a time, as the DMX handler opens port 6454.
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

// The position of the playlist menu, which the first test hands to file_dialog_from_menu together
// with item 0 to get the "Select a Playlist" dialog.
constexpr int playlist_menu = 3;
// Also used as an index into what last_output returns: byte 0 there is the start code, so channel
// 5 is byte 5 with nothing subtracted.
constexpr int channel = 5;
// Compared with a recorded byte, so it must stay within 0 to 255, and non-zero, so that a universe
// of zeros cannot pass for the cue's level.
constexpr int value = 201;
// Counted in the program's standard error: the first test wants none, the second none before the
// cues and exactly one after both.
constexpr const char* unsent_code = "IO061: ";

// The whole file as bytes. One that cannot be opened gives an empty string, so a poll may start
// before the log exists.
std::string file_text(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Counts occurrences, not lines: a part found twice on one line counts as two. The search resumes
// one character further on, so "aa" is found twice in "aaa".
size_t lines_with(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The data of the last label-6 (output) message in the recorded bytes: the
// start code, then channel 1 on.
std::vector<uint8_t> last_output(const fs::path& written)
{
    // Read from the start on each call, since the program goes on writing while the test polls.
    std::ifstream in(written, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> last;
    for (size_t i = 0; i + 4 < bytes.size();) {
        // Not the start of a message: move on one byte until the next 0x7E.
        if (bytes[i] != 0x7E) {
            ++i;
            continue;
        }
        // The length is low byte first: 0x01 then 0x02 is 0x0201, 513 bytes, which is the start
        // code and 512 channels.
        const size_t length = size_t(bytes[i + 2]) | (size_t(bytes[i + 3]) << 8);
        // A message takes four header bytes, its data and one end byte. If the file ends inside
        // one, it is still being written, and the last whole message stands.
        if (i + 5 + length > bytes.size())
            break;
        // Later output messages replace earlier ones; other labels are stepped over. The end byte
        // is left out of the copy.
        if (bytes[i + 1] == 6)
            last.assign(bytes.begin() + long(i) + 4, bytes.begin() + long(i + 4 + length));
        i += length + 5;
    }
    // Empty when no whole output message was recorded, which is why callers check the size before
    // they index.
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
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the program starts. It holds one column of two cells, the DMX command in row "Start"
    // and nothing in row "End".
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
    // The one-column, two-cue grid matches the playlist file. The lastfile entry is the only place
    // where the file's name is given: the test answers the dialog without typing one.
    write_configuration(
        home.path(),
        "<stability loglevel=\"0\"/><windows><misc><playlistgrid cols=\"1\" cues=\"2\"/></misc>"
        "</windows><io><dmx connectonstart=\"1\" enttec_get_widget_params_reply_delay=\"0\"/></io>"
        "<filesaving><lastfile><playlist lastdirname=\"" +
            shows.string() + "/\" lastfilename=\"cues.kvlplaylist\"/></lastfile></filesaving>",
        loopback_osc(receive_port, reply_peer.port(), 0));
    // Set before the program starts so that it inherits both paths, and unset right after so that
    // later runs from this process do not.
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
    // Holds also when nothing has been recorded yet; only the cue's own value on the channel fails
    // it.
    EXPECT_FALSE(last.size() > channel && last[channel] == value) << "the byte went out before the cue";

    // A 1 and then a 0, like a button pressed and let go.
    sender.send_float("/kvl/playlist/play", 1);
    sender.send_float("/kvl/playlist/play", 0);
    EXPECT_TRUE(kvl_test::wait_until(
        [&] {
            // Kept outside the lambda so that the failure message can show the last levels read,
            // or -1 when there were none.
            last = last_output(written);
            return last.size() > channel && last[0] == 0 && last[channel] == value;
        },
        60s))
        << "the last levels sent hold " << (last.size() > channel ? int(last[channel]) : -1) << " on channel "
        << channel;
    EXPECT_EQ(lines_with(file_text(home.path() / "stderr.log"), unsent_code), 0u)
        << "said unsent while the interface sends it";
    EXPECT_EQ(run.terminate(), 0);
}

TEST_F(ProgramStart, DmxCommandCuesWithArtNetAloneSayOnceThatNothingSendsTheirUniverse)
{
    // Bound before the playlist is built, as its port goes into the OSC cells.
    kvl_test::udp_peer witness;
    const std::string dmx_cell = "<PlaylistItemSendDmx DMXChannel=\"" + std::to_string(channel) +
                                 "\" DMXValue=\"" + std::to_string(value) + "\" Type=\"9\"/>\n";
    // Each row's OSC command, in the column after the DMX cell, says the row fired.
    const auto osc_cell = [&](int row) {
        return "<PlaylistItemSendOSC UdpHostname=\"127.0.0.1\" UdpPort=\"" + std::to_string(witness.port()) +
               "\" UdpAdresspattern=\"/row\" ValueString=\"i," + std::to_string(row) + "\" Type=\"15\"/>\n";
    };
    const fs::path show = home.path() / "shows" / "artnet.kvl";
    fs::create_directories(show.parent_path());
    kvl_test::udp_peer reply_peer;
    const uint16_t receive_port = free_udp_port();
    write_configuration(
        home.path(),
        "<stability loglevel=\"0\"/><windows><misc defaultshowfile=\"" + show.string() +
            "\"><playlistgrid cols=\"2\" cues=\"3\"/></misc></windows>"
            "<io><dmx><artnet open_artnet=\"1\" networkinterface=\"127.0.0.1\" receive_local=\"1\" "
            "firstuniverse=\"1\" universe_count=\"1\" subnet=\"0\"/></dmx></io>",
        loopback_osc(receive_port, reply_peer.port(), 0));
    const std::string config = file_text(home.path() / ".korvalith" / "config" / "config.xml");
    // The playlist is given by columns: DMX cells in the first, OSC cells in the second, three
    // each for the rows Start, Again and End, as in the 2 by 3 grid.
    ASSERT_TRUE(write_show(show, "<korvalith_preload_file version=\"4010\" />", config,
                           {{"kvl_saved.kvlplaylist",
                             playlist_file({dmx_cell + dmx_cell + "<PlaylistItemNone Type=\"0\"/>\n",
                                            osc_cell(1) + osc_cell(2) + "<PlaylistItemNone Type=\"0\"/>\n"},
                                           {"Start", "Again", "End"})}}));
    const fs::path log = home.path() / "stderr.log";
    program_run run(home, log);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    osc_sender sender(receive_port);
    ASSERT_TRUE(first_cue_reads(sender, reply_peer, "Start")) << "the show's playlist was not read";
    // Wait until Art-Net is open; otherwise the cues could fire before it and the test would not
    // cover that state.
    ASSERT_TRUE(kvl_test::wait_until([&] { return file_text(log).find("Started artnet on") != std::string::npos; },
                                     20s))
        << file_text(log);
    EXPECT_EQ(lines_with(file_text(log), unsent_code), 0u) << "said before any cue";

    // The DMX cell fires before the OSC command of its row: once the row's
    // message came, what the cell said is on standard error.
    for (int row = 1; row <= 2; ++row) {
        sender.send_float("/kvl/playlist/play", 1);
        sender.send_float("/kvl/playlist/play", 0);
        // Each row must report before the next Go, so two commands cannot merge into one firing.
        ASSERT_TRUE(witness.receive(20s)) << "row " << row << " did not fire";
    }
    const std::string said = file_text(log);
    // Two cues have fired by now, so a count of one shows that the second stayed quiet.
    EXPECT_EQ(lines_with(said, unsent_code), 1u) << said;
    const size_t at = said.find(unsent_code);
    ASSERT_NE(at, std::string::npos);
    // From the code to the end of its line; without a newline after it, substr takes the rest of
    // the text.
    const std::string line = said.substr(at, said.find('\n', at) - at);
    EXPECT_NE(line.find("universe 1"), std::string::npos) << line;
    EXPECT_NE(line.find("Enttec"), std::string::npos) << line;
    EXPECT_EQ(run.terminate(), 0);
}

} // namespace
