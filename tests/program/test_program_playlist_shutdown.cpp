// The running program with a show whose first row holds a shutdown cue (its
// software part, for real), fired by one Go from another process on
// 127.0.0.1: the program ends by itself, without a question, and has saved
// its configuration on the way out. The power-off program is a stub for the
// whole run, so nothing can switch this machine off.
#include "program/program_fixture.h"

#include <chrono>
#include <filesystem>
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
    std::string s = "<korvalith_playlist_file KorvalithPlaylistVersion2=\"4010\">\n"
                    "<KorvalithPlaylistContainerVersion2>\n";
    for (const std::string& cell : first_row) {
        s += "<PlaylistContainerCol>\n" + cell + "\n";
        for (int r = 1; r < rows; ++r)
            s += "<PlaylistItemNone Type=\"0\"/>\n";
        s += "</PlaylistContainerCol>\n";
    }
    for (const std::string& c : comments)
        s += "<PlaylistContainerRowComment RowComment=\"" + c + "\"/>\n";
    return s + "</KorvalithPlaylistContainerVersion2>\n</korvalith_playlist_file>\n";
}

TEST_F(ProgramStart, AShutdownCueEndsTheProgramByItselfAndTheConfigurationIsSaved)
{
    // The row's cells, one column each.
    const std::vector<std::string> first_row = {
        "<PlaylistItemShutdown SoftwareShutdown=\"500\" SystemShutdown=\"15000\" DoSoftware=\"1\" "
        "DoSystem=\"0\" OnlyDryRun=\"0\" Type=\"18\"/>",
    };
    kvl_test::poweroff_stub stub;
    const kvl_test::scoped_env poweroff(kvl_poweroff::program_variable, stub.path().string());

    const fs::path show = home.path() / "shows" / "end.kvl";
    fs::create_directories(show.parent_path());
    kvl_test::udp_peer reply_peer;
    const uint16_t receive_port = free_udp_port();
    write_configuration(
        home.path(),
        "<stability loglevel=\"0\"/><windows><misc defaultshowfile=\"" + show.string() +
            "\"><editor last_active_tab=\"0\"/><playlistgrid cols=\"" + std::to_string(first_row.size()) +
            "\" cues=\"" + std::to_string(rows) +
            "\"/></misc><out sizeX=\"320\" sizeY=\"180\" posX=\"1240\" posY=\"560\"/></windows>",
        loopback_osc(receive_port, reply_peer.port(), 0));
    const fs::path config = home.path() / ".korvalith" / "config" / "config.xml";
    const std::string written = kvl_test::file_bytes(config);
    ASSERT_EQ(written.find("runcount="), std::string::npos);
    ASSERT_TRUE(write_show(show, "<korvalith_preload_file version=\"4010\" />", written,
                           {{"kvl_saved.kvlplaylist", playlist_of(first_row, {"Start", "End"})}}));

    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    osc_sender osc(receive_port);
    ASSERT_TRUE(first_cue_reads(osc, reply_peer, "Start")) << "the show's playlist was not read";

    osc.send_float("/kvl/playlist/play", 1);
    osc.send_float("/kvl/playlist/play", 0);
    EXPECT_EQ(run.wait_exit(60s), 0) << "the program did not end by itself";
    // The exit's teardown counts the run and saves the configuration.
    const std::string saved = kvl_test::file_bytes(config);
    EXPECT_NE(saved.find("runcount=\"1\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("lastsizeX="), std::string::npos) << "the window's place was not stored";
    EXPECT_TRUE(stub.runs().empty());
}

} // namespace
