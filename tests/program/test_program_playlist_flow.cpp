// The running program with a playlist of flow cells, opened from the menu and
// run by a Go from another process on 127.0.0.1: the active cue read back in
// the OSC state bundles follows the Auto Step's delay, the Date Condition's
// jump to a named cue and the Go to Start.
#include "program_fixture.h"

#include <X11/keysym.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace kvl_program_test {
namespace {

constexpr int playlist_menu = 3;

// The first value at `address` that differs from `last`, within 30 s.
std::optional<float> next_value(kvl_test::udp_peer& peer, const char* address, float last)
{
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;)
        if (const std::optional<float> v = receive_state_value(peer, address); v && *v != last)
            return v;
    return std::nullopt;
}

// The widget's answer in the reply to the request `id` (within 5 s); empty
// when none came.
std::string reply_text(kvl_test::udp_peer& peer, const std::string& id)
{
    for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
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
            if (std::strcmp(m.AddressPattern(), "/kvl/reply") != 0 || it == m.ArgumentsEnd() || !it->IsString() ||
                it->AsString() != id)
                continue;
            // id, address, frame clock, then the widget's answer.
            for (int skip = 0; skip < 3 && it != m.ArgumentsEnd(); ++skip)
                ++it;
            return it != m.ArgumentsEnd() && it->IsString() ? std::string(it->AsString()) : std::string();
        } catch (const osc::Exception&) {
        }
    }
    return {};
}

TEST_F(ProgramStart, APlaylistOfFlowCellsMovesTheActiveCueByItself)
{
    namespace fs = std::filesystem;
    const fs::path shows = home.path() / "shows";
    fs::create_directories(shows);
    // Row 1 waits 1.5 s, then fires row 2, whose Date Condition (after a
    // date of 1970) jumps to the cue named "Fin" (row 5); that one waits
    // 1.5 s and fires row 6, which goes back to the start.
    {
        std::ofstream(shows / "cues.kvlplaylist", std::ios::binary)
            << R"(<korvalith_playlist_file KorvalithPlaylistVersion2="4010">
<KorvalithPlaylistContainerVersion2>
<PlaylistContainerCol>
<PlaylistItemAdvance FadeTargetTime="1500" CondJumpAmount="1" CondBackforthToken="Go forward" Type="3"/>
<PlaylistItemAdvance CondDateToken="1000" CondSwitchToken="After" CondBackforthToken="Go to" CondJumpName="Fin" Type="8"/>
<PlaylistItemNone Type="0"/>
<PlaylistItemNone Type="0"/>
<PlaylistItemAdvance FadeTargetTime="1500" CondJumpAmount="1" CondBackforthToken="Go forward" Type="3"/>
<PlaylistItemGotoStart IssuePlayCommand="0" Type="20"/>
<PlaylistItemNone Type="0"/>
</PlaylistContainerCol>
<PlaylistContainerRowComment RowComment="Start"/>
<PlaylistContainerRowComment RowComment="Check"/>
<PlaylistContainerRowComment RowComment="Skipped"/>
<PlaylistContainerRowComment RowComment="Skipped too"/>
<PlaylistContainerRowComment RowComment="Fin"/>
<PlaylistContainerRowComment RowComment="Back"/>
<PlaylistContainerRowComment RowComment="End"/>
</KorvalithPlaylistContainerVersion2>
</korvalith_playlist_file>)";
    }
    kvl_test::udp_peer reply_peer, state_peer;
    const uint16_t receive_port = free_udp_port();
    write_configuration(home.path(),
                        "<stability loglevel=\"0\"/><windows><misc><playlistgrid cols=\"1\" cues=\"7\"/></misc></windows>"
                        "<filesaving><lastfile><playlist lastdirname=\"" + shows.string() +
                            "/\" lastfilename=\"cues.kvlplaylist\"/></lastfile></filesaving>",
                        loopback_osc(receive_port, reply_peer.port(), state_peer.port()));
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(file_dialog_from_menu(p, run.pid(), playlist_menu, 0, "Select a Playlist"))
        << "Load Playlist asked for no file";
    ASSERT_TRUE(answer_file_dialog(disp.d, run.pid(), "Select a Playlist", XK_o));

    const char* active_cue = "/kvl/playlist/playlistcontainer0/active_cue";
    osc_sender sender(receive_port);
    // The file is read once the first cue's comment answers with its text.
    bool opened = false;
    for (int attempt = 0; attempt < 20 && !opened; ++attempt) {
        const std::string id = "MSGID" + std::to_string(attempt);
        sender.send(osc_packet([&](auto& o) {
            o << osc::BeginMessage("/kvl/playlist/container/active/column/0/row/1") << id.c_str() << "info"
              << osc::EndMessage;
        }));
        opened = reply_text(reply_peer, id) == "Start";
    }
    ASSERT_TRUE(opened) << "the playlist file was not read";
    sender.send_float("/kvl/playlist/play", 1);
    sender.send_float("/kvl/playlist/play", 0);

    // Go fired row 1; then, by themselves: the delay, the condition's jump
    // past the skipped rows, the second delay and the go to start. Rows
    // passed within a frame or two may show in a bundle or not; row 4
    // ("Skipped too", cue 3 active) is never reached.
    std::vector<float> seen;
    float last = 0;
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::duration> at_five, at_zero;
    while (!at_zero) {
        const std::optional<float> v = next_value(state_peer, active_cue, last);
        if (!v)
            break;
        seen.push_back(*v);
        last = *v;
        if (*v == 5 && !at_five)
            at_five = std::chrono::steady_clock::now() - start;
        if (*v == 0 && at_five)
            at_zero = std::chrono::steady_clock::now() - start;
    }
    std::string shown;
    for (float v : seen)
        shown += std::to_string(int(v)) + " ";
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 1) << shown;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 3.0f), 0) << "the condition did not jump: " << shown;
    ASSERT_TRUE(at_five.has_value()) << shown;
    ASSERT_TRUE(at_zero.has_value()) << "no go to start: " << shown;
    EXPECT_GE(*at_five, 1400ms) << "the Auto Step did not wait its delay";
    EXPECT_GE(*at_zero - *at_five, 1400ms) << "the second Auto Step did not wait its delay";
    EXPECT_EQ(run.terminate(), 0);
}

} // namespace
} // namespace kvl_program_test
