// The running program with a playlist of flow cells, opened from the menu and
// run by a Go from another process on 127.0.0.1: the active cue read back in
// the OSC state bundles follows the Auto Step's delay, the Date Condition's
// jump to a named cue and the Go to Start. An Auto Step edited in its panel on
// the playlist tab jumps as edited, and Undo from the menu gives it back as
// the file had it.
#include "program_fixture.h"

#include <X11/keysym.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace kvl_program_test {
namespace {

constexpr int playlist_menu = 3;
// The File menu and its Undo item (separators are skipped).
constexpr int file_menu = 0;
constexpr int item_undo = 7;
// An Auto Step's teal, maybe shaded by 0.95; the grey of the ImGui buttons
// and of the cell panel's background.
const kvl_test::rgba auto_step_teal{26, 188, 156, 255};
constexpr int shade_tolerance = 10;
const kvl_test::rgba button_grey{100, 100, 100, 255};
const kvl_test::rgba panel_grey{64, 64, 64, 255};

// The first value at `address` that differs from `last`, within 30 s.
std::optional<float> next_value(kvl_test::udp_peer& peer, const char* address, float last)
{
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;)
        if (const std::optional<float> v = receive_state_value(peer, address); v && *v != last)
            return v;
    return std::nullopt;
}

// The largest patch of a colour on the canvas; none when it is missing.
std::optional<pixel_box> largest(const kvl_test::screen_picture& s, const kvl_test::rgba& colour,
                                 int tolerance)
{
    std::optional<pixel_box> best;
    for (const pixel_box& b : patches(s, [&](const kvl_test::rgba& c) { return near(c, colour, tolerance); }))
        if (!best || b.n > best->n)
            best = b;
    return best;
}

// The step-up button of the rightmost number field in the cell panel: the
// rightmost square of button grey inside the panel's background; none while
// no panel is drawn.
std::optional<pixel_box> panel_plus_button(const kvl_test::screen_picture& s)
{
    const std::optional<pixel_box> panel = largest(s, panel_grey, 2);
    if (!panel || panel->n < 2000)
        return std::nullopt;
    std::optional<pixel_box> best;
    for (const pixel_box& b : patches(s, [](const kvl_test::rgba& c) { return near(c, button_grey, 2); })) {
        const int w = b.x2 - b.x1 + 1, h = b.y2 - b.y1 + 1;
        const bool inside = b.x1 > panel->x1 && b.x2 < panel->x2 && b.y1 > panel->y1 && b.y2 < panel->y2;
        if (inside && b.n > 20 && w < 2 * h && h < 2 * w && (!best || b.x2 > best->x2))
            best = b;
    }
    return best;
}

// The active cue of the playlist's active list, as its "info" answer gives
// it; nothing when no answer came.
std::optional<float> active_cue_of(osc_sender& sender, kvl_test::udp_peer& reply_peer, int& request)
{
    // Ids apart from those of the opening requests.
    const std::string id = "MSGID" + std::to_string(1000 + ++request);
    sender.send(osc_packet([&](auto& o) {
        o << osc::BeginMessage("/kvl/playlist/container/active") << id.c_str() << "info" << osc::EndMessage;
    }));
    const std::optional<std::vector<char>> d = receive_reply_data(reply_peer, id.c_str());
    if (!d)
        return std::nullopt;
    try {
        const osc::ReceivedPacket p(d->data(), osc::osc_bundle_element_size_t(d->size()));
        const osc::ReceivedMessage m(*osc::ReceivedBundle(p).ElementsBegin());
        auto it = m.ArgumentsBegin();
        // id, address, frame clock, then the list's answer.
        for (int skip = 0; skip < 3 && it != m.ArgumentsEnd(); ++skip)
            ++it;
        if (it != m.ArgumentsEnd() && it->IsFloat())
            return it->AsFloat();
    } catch (const osc::Exception&) {
    }
    return std::nullopt;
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
            << playlist_file({R"(<PlaylistItemAdvance FadeTargetTime="1500" CondJumpAmount="1" CondBackforthToken="Go forward" Type="3"/>
<PlaylistItemAdvance CondDateToken="1000" CondSwitchToken="After" CondBackforthToken="Go to" CondJumpName="Fin" Type="8"/>
<PlaylistItemNone Type="0"/>
<PlaylistItemNone Type="0"/>
<PlaylistItemAdvance FadeTargetTime="1500" CondJumpAmount="1" CondBackforthToken="Go forward" Type="3"/>
<PlaylistItemGotoStart IssuePlayCommand="0" Type="20"/>
<PlaylistItemNone Type="0"/>
)"},
                             {"Start", "Check", "Skipped", "Skipped too", "Fin", "Back", "End"});
    }
    kvl_test::udp_peer reply_peer, state_peer;
    const uint16_t receive_port = free_udp_port();
    write_configuration(
        home.path(),
        "<stability loglevel=\"0\"/><windows><misc><playlistgrid cols=\"1\" cues=\"7\"/></misc></windows>"
        "<filesaving><lastfile><playlist lastdirname=\"" +
            shows.string() + "/\" lastfilename=\"cues.kvlplaylist\"/></lastfile></filesaving>",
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
    ASSERT_TRUE(first_cue_reads(sender, reply_peer, "Start")) << "the playlist file was not read";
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

TEST_F(ProgramStart, UndoFromTheMenuGivesBackAnAutoStepEditedInItsPanel)
{
    namespace fs = std::filesystem;
    const fs::path shows = home.path() / "shows";
    fs::create_directories(shows);
    // Row 1 waits 300 ms and fires the row its jump amount (2, not a fresh
    // cell's 1) below it; the rows below do nothing, so the active cue stays
    // on the one after that.
    {
        std::ofstream(shows / "step.kvlplaylist", std::ios::binary)
            << R"(<korvalith_playlist_file KorvalithPlaylistVersion2="4010">
<KorvalithPlaylistContainerVersion2>
<PlaylistContainerCol>
<PlaylistItemAdvance FadeTargetTime="300" CondJumpAmount="2" CondBackforthToken="Go forward" Type="3"/>
<PlaylistItemNone Type="0"/>
<PlaylistItemNone Type="0"/>
<PlaylistItemNone Type="0"/>
<PlaylistItemNone Type="0"/>
<PlaylistItemNone Type="0"/>
</PlaylistContainerCol>
<PlaylistContainerRowComment RowComment="Start"/>
<PlaylistContainerRowComment RowComment="One"/>
<PlaylistContainerRowComment RowComment="Two"/>
<PlaylistContainerRowComment RowComment="Three"/>
<PlaylistContainerRowComment RowComment="Four"/>
<PlaylistContainerRowComment RowComment="Five"/>
</KorvalithPlaylistContainerVersion2>
</korvalith_playlist_file>)";
    }
    kvl_test::udp_peer reply_peer;
    const uint16_t receive_port = free_udp_port();
    write_configuration(home.path(),
                        "<stability loglevel=\"0\"/><windows><misc><editor last_active_tab=\"1\"/>"
                        "<playlistgrid cols=\"1\" cues=\"6\"/></misc></windows>"
                        "<filesaving><lastfile><playlist lastdirname=\"" +
                            shows.string() +
                            "/\" lastfilename=\"step.kvlplaylist\"/></lastfile></filesaving>",
                        loopback_osc(receive_port, reply_peer.port(), 0));
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(file_dialog_from_menu(p, run.pid(), playlist_menu, 0, "Select a Playlist"))
        << "Load Playlist asked for no file";
    ASSERT_TRUE(answer_file_dialog(disp.d, run.pid(), "Select a Playlist", XK_o));

    osc_sender sender(receive_port);
    ASSERT_TRUE(first_cue_reads(sender, reply_peer, "Start")) << "the playlist file was not read";

    int request = 0;
    // Back at the start, a Go fires row 1, whose Auto Step fires its target:
    // the active cue ends on the one after the target.
    const auto cue_after_go = [&]() -> std::optional<float> {
        sender.send_float("/kvl/playlist/GoToStart", 1);
        sender.send_float("/kvl/playlist/GoToStart", 0);
        if (!kvl_test::wait_until([&] { return active_cue_of(sender, reply_peer, request) == 0.0f; }, 20s))
            return std::nullopt;
        sender.send_float("/kvl/playlist/play", 1);
        sender.send_float("/kvl/playlist/play", 0);
        // 1 while row 1 waits. The jump sets the target cue, whose firing a
        // frame later moves the active cue on: a later value is the answer
        // once frames later it still stands.
        std::optional<float> cue;
        const bool stood = kvl_test::wait_until(
            [&] {
                const std::optional<float> first = active_cue_of(sender, reply_peer, request);
                if (!first || *first < 2)
                    return false;
                frames_after_input(p);
                cue = active_cue_of(sender, reply_peer, request);
                return cue == first;
            },
            20s);
        if (!stood)
            return std::nullopt;
        return cue;
    };

    const auto click_plus = [&]() -> ::testing::AssertionResult {
        // A click on the Auto Step makes it the active cell: its panel opens.
        std::optional<pixel_box> cell, plus;
        for (int attempt = 0; attempt < 5 && !plus; ++attempt) {
            {
                kvl_test::display_lock exclusive;
                cell = largest(grab_canvas(p), auto_step_teal, shade_tolerance);
                if (!cell || cell->n < 100)
                    continue;
                click_canvas(p, cell->cx(), cell->cy());
            }
            frames_after_input(p);
            kvl_test::wait_until(
                [&] {
                    kvl_test::display_lock exclusive;
                    plus = panel_plus_button(grab_canvas(p));
                    return plus.has_value();
                },
                5s);
        }
        if (!cell)
            return ::testing::AssertionFailure() << "no Auto Step drawn on the playlist tab";
        if (!plus)
            return ::testing::AssertionFailure() << "the Auto Step's panel did not open";
        kvl_test::display_lock exclusive;
        if (!click_canvas(p, plus->cx(), plus->cy()))
            return ::testing::AssertionFailure() << "the click did not land on the step button";
        return ::testing::AssertionSuccess();
    };

    const auto undo_from_menu = [&]() -> ::testing::AssertionResult {
        for (int attempt = 0; attempt < 5; ++attempt) {
            kvl_test::display_lock exclusive;
            if (pick_menu_item(disp.d, p, file_menu, item_undo))
                return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "the click never reached the menu bar";
    };

    struct step {
        const char* name;
        std::function<::testing::AssertionResult()> act; // empty: nothing
        float cue_after_go;
    };
    const std::vector<step> steps = {
        {"as loaded: two rows on", {}, 3},
        {"the step button clicked: three rows on", click_plus, 4},
        {"Undo from the menu: two rows on again", undo_from_menu, 3},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.act) {
            ASSERT_TRUE(s.act());
        }
        frames_after_input(p);
        const std::optional<float> cue = cue_after_go();
        ASSERT_TRUE(cue.has_value()) << "the Go made no jump that the active cue's answer showed";
        EXPECT_EQ(*cue, s.cue_after_go);
    }
    EXPECT_EQ(run.terminate(), 0);
}

} // namespace
} // namespace kvl_program_test
