// The running program with a show whose first row holds an OSC command, a
// system command and a shutdown cue (its software part, for real), fired by
// one Go from another process on 127.0.0.1: the bundle arrives, the command
// runs in its folder, and the program ends by itself, without a question,
// having saved its configuration on the way out. The power-off program is a stub for the
// whole run, so nothing can switch this machine off. A rehearsed shutdown
// of both parts, with someone there to answer, shows its two boxes one after
// the other, the system's first.
#include "program/program_fixture.h"

#include <X11/Xutil.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/kvl_test_env.h"
#include "support/kvl_test_poweroff_stub.h"
#include "utils/kvl_poweroff.h"

namespace {

using namespace std::chrono_literals;
using namespace kvl_program_test;
namespace fs = std::filesystem;

constexpr int rows = 2;

// A playlist whose first row holds `first_row` (one cell element per
// column) above rows of empty cells, with a comment per row.
std::string playlist_of(const std::vector<std::string>& first_row, const std::vector<std::string>& comments)
{
    std::vector<std::string> columns;
    for (const std::string& cell : first_row) {
        std::string column = cell + "\n";
        for (int r = 1; r < rows; ++r)
            column += "<PlaylistItemNone Type=\"0\"/>\n";
        columns.push_back(column);
    }
    return playlist_file(columns, comments);
}

// Writes the configuration of a run at `loglevel` that opens `show` on the
// Playlist tab, with OSC as `osc` and the further window elements `windows`;
// then the show, whose playlist's first row holds `first_row` (rows "Start"
// and "End") and which carries that configuration.
bool write_row_show(const fs::path& home, const fs::path& show, const std::vector<std::string>& first_row,
                    int loglevel, const std::string& osc, const std::string& windows = "")
{
    fs::create_directories(show.parent_path());
    write_configuration(home,
                        "<stability loglevel=\"" + std::to_string(loglevel) +
                            "\"/><windows><misc defaultshowfile=\"" + show.string() +
                            "\"><editor last_active_tab=\"0\"/><playlistgrid cols=\"" +
                            std::to_string(first_row.size()) + "\" cues=\"" + std::to_string(rows) +
                            "\"/></misc>" + windows + "</windows>",
                        osc);
    return write_show(show, "<korvalith_preload_file version=\"4010\" />",
                      kvl_test::file_bytes(home / ".korvalith" / "config" / "config.xml"),
                      {{"kvl_saved.kvlplaylist", playlist_of(first_row, {"Start", "End"})}});
}

// The message of an OSC bundle's first element, read from the bytes as a
// receiver reads them: "#bundle", the time tag, the element's size, then the
// address, the type tags and one big-endian int32.
struct bundle_message {
    std::string address;
    std::string tags;
    int32_t value = 0;
};

std::optional<bundle_message> first_message(const std::vector<uint8_t>& d)
{
    const auto padded = [](size_t n) { return (n + 4) & ~size_t(3); };
    const auto text_at = [&](size_t at, std::string& out) -> std::optional<size_t> {
        size_t end = at;
        while (end < d.size() && d[end] != 0)
            ++end;
        if (end >= d.size())
            return std::nullopt;
        out.assign(reinterpret_cast<const char*>(d.data() + at), end - at);
        return at + padded(end - at);
    };
    static const char head[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0};
    if (d.size() < 20 || !std::equal(head, head + 8, d.begin()))
        return std::nullopt;
    bundle_message m;
    auto at = text_at(20, m.address);
    if (!at || !(at = text_at(*at, m.tags)) || *at + 4 > d.size())
        return std::nullopt;
    m.value = int32_t(uint32_t(d[*at]) << 24 | uint32_t(d[*at + 1]) << 16 | uint32_t(d[*at + 2]) << 8 | d[*at + 3]);
    return m;
}

TEST_F(ProgramStart, ARowOfOscCommandSystemCommandAndShutdownSendsRunsAndEndsTheProgram)
{
    kvl_test::udp_peer osc_peer;
    const fs::path command_folder = home.path() / "command folder";
    fs::create_directories(command_folder);
    // The row's cells, one column each.
    const std::vector<std::string> first_row = {
        "<PlaylistItemSendOSC UdpHostname=\"127.0.0.1\" UdpPort=\"" + std::to_string(osc_peer.port()) +
            "\" UdpAdresspattern=\"/row/go\" ValueString=\"i,7\" Type=\"15\"/>",
        "<PlaylistItemSysCommand SystemCommandExecutable=\"printf ran &gt; ran.txt\" "
        "SystemCommandWorkingDirectory=\"" +
            command_folder.string() + "\" OnlyDoDryRun=\"0\" Type=\"14\"/>",
        "<PlaylistItemShutdown SoftwareShutdown=\"500\" SystemShutdown=\"15000\" DoSoftware=\"1\" "
        "DoSystem=\"0\" OnlyDryRun=\"0\" Type=\"18\"/>",
    };
    kvl_test::poweroff_stub stub;
    const kvl_test::scoped_env poweroff(kvl_poweroff::program_variable, stub.path().string());

    kvl_test::udp_peer reply_peer;
    const uint16_t receive_port = free_udp_port();
    ASSERT_TRUE(write_row_show(home.path(), home.path() / "shows" / "end.kvl", first_row, 0,
                               loopback_osc(receive_port, reply_peer.port(), 0),
                               "<out sizeX=\"320\" sizeY=\"180\" posX=\"1240\" posY=\"560\"/>"));
    const fs::path config = home.path() / ".korvalith" / "config" / "config.xml";
    ASSERT_EQ(kvl_test::file_bytes(config).find("runcount="), std::string::npos);

    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    osc_sender osc(receive_port);
    ASSERT_TRUE(first_cue_reads(osc, reply_peer, "Start")) << "the show's playlist was not read";

    osc.send_float("/kvl/playlist/play", 1);
    osc.send_float("/kvl/playlist/play", 0);
    const auto datagram = osc_peer.receive(10s);
    ASSERT_TRUE(datagram) << "no OSC bundle arrived";
    const auto message = first_message(*datagram);
    ASSERT_TRUE(message) << "not a bundle with a message";
    EXPECT_EQ(message->address, "/row/go");
    EXPECT_EQ(message->tags, ",i");
    EXPECT_EQ(message->value, 7);
    EXPECT_EQ(run.wait_exit(60s), 0) << "the program did not end by itself";
    EXPECT_TRUE(kvl_test::wait_until([&] { return kvl_test::file_bytes(command_folder / "ran.txt") == "ran"; }, 20s))
        << "the command did not run in its folder";
    EXPECT_FALSE(fs::exists(kvl_test::program_path().parent_path() / "ran.txt")) << "ran in the program's folder";
    // The exit's teardown counts the run and saves the configuration.
    const std::string saved = kvl_test::file_bytes(config);
    EXPECT_NE(saved.find("runcount=\"1\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("lastsizeX="), std::string::npos) << "the window's place was not stored";
    EXPECT_TRUE(stub.runs().empty());
}

// The mapped top-level windows of the process titled `title` (any title
// when empty), each with its height and title, in the server's stacking order.
struct box {
    Window w = 0;
    int height = 0;
    std::string title;
};
std::vector<box> boxes_titled(Display* d, pid_t pid, const std::string& title)
{
    std::vector<box> out;
    for (const mapped_window& m : mapped_top_levels(d)) {
        const std::string name = window_name(d, m.w);
        if (window_pid(d, m.w) == static_cast<unsigned long>(pid) && (title.empty() || name == title))
            out.push_back(box{m.w, m.a.height, name});
    }
    return out;
}

TEST_F(ProgramStart, ARehearsedShutdownOfBothPartsShowsTheSystemBoxThenOnceClosedTheSoftwareBox)
{
    // The box titles its caption after the program's name.
    const char* caption = "Korvalith: Would shutdown system";
    const std::vector<std::string> first_row = {
        "<PlaylistItemShutdown SoftwareShutdown=\"0\" SystemShutdown=\"15000\" DoSoftware=\"1\" "
        "DoSystem=\"1\" OnlyDryRun=\"1\" Type=\"18\"/>",
    };
    kvl_test::poweroff_stub stub;
    const kvl_test::scoped_env poweroff(kvl_poweroff::program_variable, stub.path().string());
    kvl_test::udp_peer reply_peer;
    const uint16_t receive_port = free_udp_port();
    ASSERT_TRUE(write_row_show(home.path(), home.path() / "shows" / "rehearsal.kvl", first_row, 1,
                               loopback_osc(receive_port, reply_peer.port(), 0)));

    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    osc_sender osc(receive_port);
    ASSERT_TRUE(first_cue_reads(osc, reply_peer, "Start")) << "the show's playlist was not read";
    osc.send_float("/kvl/playlist/play", 1);
    osc.send_float("/kvl/playlist/play", 0);

    if (!wait_for_window(disp.d, run.pid(), caption, 30s)) {
        std::string titles;
        for (const box& b : boxes_titled(disp.d, run.pid(), {}))
            titles += " \"" + b.title + "\"";
        FAIL() << "no box came after the Go; the program's windows:" << titles;
    }
    // A second box would come out of the first one's loop at once.
    std::vector<box> shown;
    EXPECT_FALSE(kvl_test::wait_until(
        [&] { return (shown = boxes_titled(disp.d, run.pid(), caption)).size() > 1; }, 5s))
        << shown.size() << " boxes at once";
    shown = boxes_titled(disp.d, run.pid(), caption);
    ASSERT_EQ(shown.size(), 1u);
    const box system_box = shown[0];

    // The operator closes it: the software box, with a line less, follows.
    std::vector<box> after;
    for (int attempt = 0; attempt < 3; ++attempt) {
        close_window(disp.d, system_box.w);
        if (kvl_test::wait_until(
                [&] {
                    after = boxes_titled(disp.d, run.pid(), caption);
                    return after.size() == 1 && after[0].w != system_box.w;
                },
                5s))
            break;
    }
    ASSERT_EQ(after.size(), 1u) << "the second box did not follow the first";
    EXPECT_NE(after[0].w, system_box.w) << "the first box did not close";
    EXPECT_LT(after[0].height, system_box.height) << "the software box came first";

    for (int attempt = 0; attempt < 3 && !boxes_titled(disp.d, run.pid(), caption).empty(); ++attempt) {
        close_window(disp.d, after[0].w);
        kvl_test::wait_until([&] { return boxes_titled(disp.d, run.pid(), caption).empty(); }, 5s);
    }
    EXPECT_TRUE(boxes_titled(disp.d, run.pid(), caption).empty()) << "a third box, or the second did not close";
    EXPECT_TRUE(stub.runs().empty());
    EXPECT_EQ(run.terminate(), 0);
}

} // namespace
