// The running program's playlist as another process on 127.0.0.1 reaches it:
// the first cue list has the configured columns and cues, each cell and cue
// comment answers at its address, and addresses outside the grid name nothing
// (no answer, and the program goes on answering). A show's playlist run by
// OSC commands exports its state, and the show saved from the menu opens
// again with the same playlist.
#include "program_fixture.h"

#include <X11/keysym.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace kvl_program_test {
namespace {

// The ids of the replies that came, in order, up to and with `last` (at most
// 30 s); other packets are passed over.
std::vector<std::string> reply_ids_until(kvl_test::udp_peer& peer, const std::string& last,
                                         std::vector<std::string>* texts = nullptr)
{
    std::vector<std::string> ids;
    read_replies(
        peer, 30s,
        [&](const osc::ReceivedMessage& m) {
            auto it = m.ArgumentsBegin();
            const std::string id = it->AsString();
            ids.push_back(id);
            if (texts) {
                // id, address, frame clock, then the widget's answer.
                std::string text;
                for (int skip = 0; skip < 3 && it != m.ArgumentsEnd(); ++skip)
                    ++it;
                if (it != m.ArgumentsEnd() && it->IsString())
                    text = it->AsString();
                texts->push_back(text);
            }
            return id == last;
        },
        1000ms);
    return ids;
}

TEST_F(ProgramStart, ThePlaylistHasTheConfiguredSizeAndAnswersAtTheAddressesOfItsGrid)
{
    kvl_test::udp_peer reply_peer;
    const uint16_t receive_port = free_udp_port();
    write_configuration(home.path(), "<windows><misc><playlistgrid cols=\"3\" cues=\"7\"/></misc></windows>",
                        loopback_osc(receive_port, reply_peer.port(), 0));
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());

    osc_sender sender(receive_port);
    // A request id ("MSGID" and a number) asks for a reply.
    const auto ask = [&](const std::string& address, const char* id) {
        sender.send(osc_packet([&](auto& o) {
            o << osc::BeginMessage(address.c_str()) << id << "info" << osc::EndMessage;
        }));
    };
    const std::string list = "/kvl/playlist/container/active/column/";

    // The corners of a 3 x 7 grid and the comments at its first and last rows.
    ask(list + "0/row/1", "MSGID1");
    ask(list + "0/row/7", "MSGID2");
    ask(list + "1/row/1", "MSGID3");
    ask(list + "3/row/7", "MSGID4");
    std::vector<std::string> texts;
    const auto inside = reply_ids_until(reply_peer, "MSGID4", &texts);
    ASSERT_EQ(inside, (std::vector<std::string>{"MSGID1", "MSGID2", "MSGID3", "MSGID4"}))
        << "not every cell and comment of the configured grid answered";
    EXPECT_EQ(texts[0], "1");
    EXPECT_EQ(texts[1], "7");

    // Just past each edge, nothing: no answer comes before the one asked after them.
    ask(list + "4/row/1", "MSGID5");
    ask(list + "1/row/8", "MSGID6");
    ask(list + "0/row/8", "MSGID7");
    ask(list + "1/row/0", "MSGID8");
    ask(list + "99999999999/row/1", "MSGID9");
    ask(list + "-1/row/1", "MSGID10");
    ask(list + "2/row/3", "MSGID11");
    EXPECT_EQ(reply_ids_until(reply_peer, "MSGID11"), std::vector<std::string>{"MSGID11"});

    // The program is still drawing and answering.
    EXPECT_GT(p.frames->count_until(3, 10s), 0);
    ask(list + "0/row/3", "MSGID12");
    EXPECT_EQ(reply_ids_until(reply_peer, "MSGID12"), std::vector<std::string>{"MSGID12"});
    EXPECT_EQ(run.terminate(), 0);
}

constexpr int playlist_menu = 3;

// The state value at `address` once it reads `want` (at most 30 s).
bool state_reaches(kvl_test::udp_peer& peer, const char* address, float want)
{
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;)
        if (const std::optional<float> v = receive_state_value(peer, address); v && *v == want)
            return true;
    return false;
}

TEST_F(ProgramStart, APlaylistOpenedFromTheMenuRunsByOscAndTheShowSavedFromTheMenuOpensWithIt)
{
    namespace fs = std::filesystem;
    const fs::path shows = home.path() / "shows";
    fs::create_directories(shows);
    const fs::path cues = shows / "cues.kvlplaylist", saved = shows / "saved.kvl";
    {
        std::ofstream(cues, std::ios::binary) << R"(<korvalith_playlist_file KorvalithPlaylistVersion2="4010">
<KorvalithPlaylistContainerVersion2>
<PlaylistContainerCol><PlaylistItemNone Type="0"/><PlaylistItemNone Type="0"/><PlaylistItemNone Type="0"/></PlaylistContainerCol>
<PlaylistContainerCol><PlaylistItemTrigger Type="1" PreloadIndex="7"/><PlaylistItemNone Type="0"/><PlaylistItemNone Type="0"/></PlaylistContainerCol>
<PlaylistContainerRowComment RowComment="Intro" RowColor="1 0 0 1"/>
<PlaylistContainerRowComment RowComment="Finale"/>
</KorvalithPlaylistContainerVersion2>
</korvalith_playlist_file>)";
    }
    kvl_test::udp_peer reply_peer, state_peer;
    const uint16_t receive_port = free_udp_port();
    // The file dialogs start at the playlist and at the show to save.
    const auto configure = [&](const std::string& show) {
        write_configuration(home.path(),
                            "<stability loglevel=\"0\"/><windows><misc defaultshowfile=\"" + show +
                                "\"><playlistgrid cols=\"2\" cues=\"4\"/></misc></windows>"
                                "<filesaving><lastfile><playlist lastdirname=\"" + shows.string() +
                                "/\" lastfilename=\"cues.kvlplaylist\"/><packed_showfile lastdirname=\"" +
                                shows.string() + "/\" lastfilename=\"saved.kvl\"/></lastfile></filesaving>",
                            loopback_osc(receive_port, reply_peer.port(), state_peer.port()));
    };
    configure("");
    ASSERT_FALSE(HasFatalFailure());
    {
        program_run run(home);
        started_program p;
        wait_for_first_frame(disp.d, run, p);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(file_dialog_from_menu(p, run.pid(), playlist_menu, 0, "Select a Playlist"))
            << "Load Playlist asked for no file";
        ASSERT_TRUE(answer_file_dialog(disp.d, run.pid(), "Select a Playlist", XK_o));

        osc_sender sender(receive_port);
        const char* active_cue = "/kvl/playlist/playlistcontainer0/active_cue";
        // The opened playlist names its cues: select stands the list after one.
        bool selected = false;
        for (int attempt = 0; attempt < 3 && !selected; ++attempt) {
            sender.send(osc_packet(
                [](auto& o) { o << osc::BeginMessage("/kvl/playlist") << "select" << "Finale" << osc::EndMessage; }));
            selected = state_reaches(state_peer, active_cue, 2);
        }
        ASSERT_TRUE(selected) << "select did not stand the list after the cue named Finale";
        sender.send(osc_packet(
            [](auto& o) { o << osc::BeginMessage("/kvl/playlist") << "select" << "Intro" << osc::EndMessage; }));
        EXPECT_TRUE(state_reaches(state_peer, active_cue, 1)) << "select did not stand the list after Intro";
        // A transport button acts on release: a remote 1, then 0.
        sender.send_float("/kvl/playlist/play", 1);
        sender.send_float("/kvl/playlist/play", 0);
        EXPECT_TRUE(state_reaches(state_peer, active_cue, 2)) << "Go did not fire the second cue";
        sender.send_float("/kvl/playlist/pause", 1);
        sender.send_float("/kvl/playlist/pause", 0);
        EXPECT_TRUE(state_reaches(state_peer, "/kvl/playlist/pause_state", 1));

        ASSERT_TRUE(file_dialog_from_menu(p, run.pid(), 0, 3, "Select a Korvalith File"))
            << "Save as.. asked for no file";
        ASSERT_TRUE(answer_file_dialog(disp.d, run.pid(), "Select a Korvalith File", XK_s));
        ASSERT_TRUE(kvl_test::wait_until([&] { return !show_entry(saved, "config.xml").empty(); }, 20s))
            << "nothing was saved at " << saved;
        EXPECT_EQ(run.terminate(), 0);
    }
    const std::string entry = show_entry(saved, "kvl_saved.kvlplaylist");
    EXPECT_NE(entry.find("RowComment=\"Finale\""), std::string::npos) << entry;

    configure(saved.string());
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    osc_sender sender(receive_port);
    const std::string list = "/kvl/playlist/container/active/column/";
    for (const auto& [address, id] : {std::pair{list + "0/row/1", "MSGID1"}, std::pair{list + "0/row/2", "MSGID2"},
                                      std::pair{list + "0/row/3", "MSGID3"}})
        sender.send(osc_packet(
            [&](auto& o) { o << osc::BeginMessage(address.c_str()) << id << "info" << osc::EndMessage; }));
    std::vector<std::string> texts;
    EXPECT_EQ(reply_ids_until(reply_peer, "MSGID3", &texts),
              (std::vector<std::string>{"MSGID1", "MSGID2", "MSGID3"}));
    EXPECT_EQ(texts, (std::vector<std::string>{"Intro", "Finale", "3"})) << "the reopened show has another playlist";
    EXPECT_EQ(run.terminate(), 0);
}

} // namespace
} // namespace kvl_program_test
