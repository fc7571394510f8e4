// The running program with a show whose playlist holds the output and system
// cells, each fired by one Go from another process on 127.0.0.1: a load-show
// cue switches to another show, whose playlist fires by itself after the
// delay and puts that show's picture on the output; a load-keystone cue puts
// a saved mapping on the output within its Go; a PJLink cue reaches our own
// test projector with the password the user's store holds for its token,
// and neither the password nor the default one ends up in the configuration;
// a system-command cue runs in its own folder while the frames go on, a
// failing one is reported, and the program ends while a command still runs.
#include "program/program_fixture.h"

#include <X11/keysym.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "io/kvl_pjlink_credentials.h"
#include "support/kvl_test_pjlink.h"

namespace {

using namespace std::chrono_literals;
using namespace kvl_program_test;
namespace fs = std::filesystem;

class ProgramSystemCells : public ProgramStart {
protected:
    static constexpr int out_w = 320, out_h = 180;

    void SetUp() override
    {
        ProgramStart::SetUp();
        shows = home.path() / "shows";
        fs::create_directories(shows);
        first_show = shows / "first.kvl";
    }
    // The configuration with the first show as the one opened at the start,
    // and that show written with the playlist.
    void write_first_show(const std::string& preloads, const std::string& playlist, const std::string& more = {})
    {
        write_configuration(home.path(),
                            "<stability loglevel=\"0\"/><windows><misc defaultshowfile=\"" + first_show.string() +
                                "\"><editor last_active_tab=\"0\"/><playlistgrid cols=\"1\" cues=\"3\"/></misc>"
                                "<out sizeX=\"320\" sizeY=\"180\" posX=\"1240\" posY=\"560\"/></windows>" +
                                more,
                            loopback_osc(receive_port, reply_peer.port(), 0));
        ASSERT_TRUE(write_show(first_show, preloads, configuration(), {{"kvl_saved.kvlplaylist", playlist}}));
    }
    std::string configuration() { return kvl_test::file_bytes(home.path() / ".korvalith" / "config" / "config.xml"); }
    void start(program_run& run, started_program& p)
    {
        wait_for_first_frame(disp.d, run, p);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(first_cue_reads(osc, reply_peer, "Start")) << "the show's playlist was not read";
    }
    void go()
    {
        osc.send_float("/kvl/playlist/play", 1);
        osc.send_float("/kvl/playlist/play", 0);
    }

    fs::path shows, first_show;
    kvl_test::udp_peer reply_peer;
    const uint16_t receive_port = free_udp_port();
    osc_sender osc{receive_port};
};

TEST_F(ProgramSystemCells, ALoadShowCueSwitchesShowsAndTheNewPlaylistFiresAfterTheDelay)
{
    const kvl_test::rgba colour{40, 200, 90, 255};
    const fs::path picture = media_picture("second.png", colour);
    ASSERT_FALSE(picture.empty());
    const fs::path second = shows / "second.kvl";
    write_first_show("<korvalith_preload_file version=\"4010\" />",
                     playlist_file({"<PlaylistItemLoadShow ShowFile=\"" + second.string() +
                                    "\" AutoPlay=\"1\" AutoPlayDelay=\"3000\" Type=\"19\"/>\n"
                                    "<PlaylistItemNone Type=\"0\"/>\n<PlaylistItemNone Type=\"0\"/>\n"},
                                   {"Start", "Two", "Three"}));
    ASSERT_FALSE(HasFatalFailure());
    // The second show's first cue puts its first place on the output.
    ASSERT_TRUE(
        write_show(second, preload_places({picture.string()}), configuration(),
                   {{"kvl_saved.kvlplaylist",
                     playlist_file({"<PlaylistItemTrigger Type=\"1\" PreloadIndex=\"1\" FadeInTime=\"0\"/>\n"
                                    "<PlaylistItemNone Type=\"0\"/>\n<PlaylistItemNone Type=\"0\"/>\n"},
                                   {"Second", "Two", "Three"})}}));
    program_run run(home);
    started_program p;
    start(run, p);
    ASSERT_FALSE(HasFatalFailure());
    const kvl_test::screen_picture empty = settled_output(p);
    ASSERT_EQ(empty.w, out_w);
    ASSERT_FALSE(centre_is(empty, colour, 8));
    go();
    // Only the automatic Go after the load fires the second show's cue.
    EXPECT_TRUE(first_cue_reads(osc, reply_peer, "Second")) << "the second show did not open";
    EXPECT_TRUE(output_showing(p, [&](const auto& s) { return centre_is(s, colour, 8); }, 60s))
        << "the second show's playlist did not fire after its delay";
    EXPECT_EQ(run.terminate(), 0);
}

TEST_F(ProgramSystemCells, ALoadKeystoneCueChangesTheMappingWithinItsGo)
{
    const kvl_test::rgba colour{230, 120, 20, 255};
    const fs::path picture = media_picture("stage.png", colour);
    ASSERT_FALSE(picture.empty());
    const fs::path mapping = shows / "stage.kvlkeystone2";
    write_first_show(preload_places({picture.string()}),
                     playlist_file({"<PlaylistItemKeystone KeystoneFilename=\"" + mapping.string() +
                                    "\" Type=\"6\"/>\n"
                                    "<PlaylistItemKeystone KeystoneFilename=\"" +
                                    (shows / "gone.kvlkeystone2").string() +
                                    "\" Type=\"6\"/>\n<PlaylistItemNone Type=\"0\"/>\n"},
                                   {"Start", "Two", "Three"}),
                     "<filesaving><lastfile><keystone2 lastdirname=\"" + shows.string() +
                         "/\" lastfilename=\"stage.kvlkeystone2\"/></lastfile></filesaving>");
    ASSERT_FALSE(HasFatalFailure());
    program_run run(home);
    started_program p;
    start(run, p);
    ASSERT_FALSE(HasFatalFailure());
    // The picture on the output through its place's Add (pressed again
    // while the place still loads).
    bool up = false;
    for (int attempt = 0; attempt < 5 && !up; ++attempt) {
        osc.send_float("/kvl/preload/1/Add", 1);
        osc.send_float("/kvl/preload/1/Add", 0);
        up = output_showing(p, [&](const auto& s) { return centre_is(s, colour, 8); }, 10s).has_value();
    }
    ASSERT_TRUE(up) << "the picture did not reach the output";
    const char* corner_x = "/kvl/keystone/element/1/pivot/col/1/row/1/xposition";
    const char* corner_y = "/kvl/keystone/element/1/pivot/col/1/row/1/yposition";
    const kvl_test::screen_picture plain = settled_output(p);
    ASSERT_EQ(plain.w, out_w);
    // A moved corner, saved as the mapping the cue names; then the corner back.
    osc.send_float(corner_x, -0.2f);
    osc.send_float(corner_y, -0.1f);
    const kvl_test::screen_picture moved = settled_output(p);
    ASSERT_GT(pixels_differing(plain, moved), out_w * out_h / 50) << "the moved corner did not show";
    ASSERT_TRUE(file_dialog_from_menu(p, run.pid(), keystone_file_menu::menu, keystone_file_menu::save,
                                     keystone_file_menu::dialog_title));
    ASSERT_TRUE(answer_file_dialog(disp.d, run.pid(), keystone_file_menu::dialog_title, XK_s));
    ASSERT_TRUE(kvl_test::wait_until([&] { return fs::exists(mapping); }, 20s)) << "nothing was saved at " << mapping;
    osc.send_float(corner_x, -0.5f);
    osc.send_float(corner_y, -0.5f);
    const kvl_test::screen_picture back = settled_output(p);
    ASSERT_GT(pixels_differing(moved, back), out_w * out_h / 50) << "the corner did not go back";

    go();
    EXPECT_TRUE(output_showing(p, [&](const auto& s) { return pixels_differing(moved, s) == 0; }, 30s))
        << "the cue did not load the saved mapping";
    // A cue naming a file that is gone asks nobody: the frames go on and the
    // mapping stays.
    go();
    EXPECT_GT(p.frames->count_until(30, 20s), 0) << "the output stopped after the cue with the missing file";
    EXPECT_EQ(wait_for_window(disp.d, run.pid(), keystone_file_menu::dialog_title, 1ms), 0u)
        << "the cue asked for a file";
    EXPECT_EQ(pixels_differing(moved, settled_output(p)), 0);
    EXPECT_EQ(run.terminate(), 0);
}

TEST_F(ProgramSystemCells, APjlinkCueReachesTheProjectorWithTheStoredPassword)
{
    // The program's store, in the same home: the cue names only the token.
    const wxString token = kvl_pjlink_credentials::token_for("stage-pw");
    ASSERT_TRUE(kvl_pjlink_credentials::is_token(token));
    kvl_test::fake_pjlink_projector projector("stage-pw", {}, 4352);
    ASSERT_EQ(projector.port(), 4352) << "the projector's port is taken";
    write_first_show("<korvalith_preload_file version=\"4010\" />",
                     playlist_file({"<PlaylistItemPJLINKCommand PJlinkAction=\"Power on\" PJlinkDialog=\"0\" "
                                    "PJlinkPassword=\"" +
                                    token.utf8_string() +
                                    "\" BeamerList=\"127.0.0.1\" Type=\"17\"/>\n"
                                    "<PlaylistItemNone Type=\"0\"/>\n<PlaylistItemNone Type=\"0\"/>\n"},
                                   {"Start", "Two", "Three"}));
    ASSERT_FALSE(HasFatalFailure());
    program_run run(home);
    started_program p;
    start(run, p);
    ASSERT_FALSE(HasFatalFailure());
    go();
    EXPECT_TRUE(kvl_test::wait_until([&] { return !projector.commands().empty(); }, 20s))
        << "no command reached the projector";
    EXPECT_EQ(projector.commands(), std::vector<std::string>{"%1POWR 1"});
    EXPECT_EQ(run.terminate(), 0);
    const std::string config = configuration();
    EXPECT_EQ(config.find("stage-pw"), std::string::npos);
    EXPECT_EQ(config.find(kvl_pjlink_credentials::default_password), std::string::npos)
        << "the default password stands in the configuration";
}

TEST_F(ProgramSystemCells, ASystemCommandCueRunsInItsFolderWhileTheFramesGoOnAndMayOutliveTheProgram)
{
    const fs::path folder = home.path() / "cue folder";
    fs::create_directories(folder);
    const fs::path pipe = folder / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // The test holds the pipe the first command reads; letting go of it ends
    // that command however the test ends.
    struct held {
        int fd;
        ~held()
        {
            if (fd >= 0)
                close(fd);
        }
    } writer{open(pipe.c_str(), O_RDWR | O_CLOEXEC)};
    ASSERT_GE(writer.fd, 0);
    const auto cell = [&](const std::string& line) {
        return "<PlaylistItemSysCommand SystemCommandExecutable=\"" + line +
               "\" SystemCommandWorkingDirectory=\"" + folder.string() +
               "\" OnlyDoDryRun=\"0\" Type=\"14\"/>\n";
    };
    write_first_show("<korvalith_preload_file version=\"4010\" />",
                     playlist_file({cell("exec 3&lt; pipe; pwd &gt; ran.txt; cat &lt;&amp;3 &gt; got.txt") +
                                    cell("exit 3") + "<PlaylistItemNone Type=\"0\"/>\n"},
                                   {"Start", "Two", "Three"}));
    ASSERT_FALSE(HasFatalFailure());
    const fs::path log = home.path() / "program.log";
    program_run run(home, log);
    started_program p;
    start(run, p);
    ASSERT_FALSE(HasFatalFailure());
    const fs::path cwd_link = fs::path("/proc") / std::to_string(run.pid()) / "cwd";
    const fs::path program_dir = fs::read_symlink(cwd_link);

    go();
    EXPECT_TRUE(kvl_test::wait_until([&] { return !kvl_test::file_bytes(folder / "ran.txt").empty(); }, 20s))
        << "the command did not run";
    EXPECT_EQ(kvl_test::file_bytes(folder / "ran.txt"), folder.string() + "\n");
    // The command waits on the pipe: the output goes on, the program stays in its folder.
    EXPECT_GE(p.frames->count_until(30, 20s), 30) << "the output stopped while the command waited";
    EXPECT_EQ(fs::read_symlink(cwd_link), program_dir);
    EXPECT_TRUE(fs::exists(folder / "got.txt"));
    EXPECT_EQ(kvl_test::file_bytes(folder / "got.txt"), "");

    go();
    EXPECT_TRUE(kvl_test::wait_until(
        [&] {
            return kvl_test::file_bytes(log).find(
                       "PL013: System command of the cell at column 1, cue 2 ended with exit status 3") !=
                   std::string::npos;
        },
        20s))
        << "the failing command was not reported";

    // The program ends while the first command still waits, which goes on.
    EXPECT_EQ(run.terminate(), 0);
    const std::string text = "after the program\n";
    ASSERT_EQ(write(writer.fd, text.data(), text.size()), ssize_t(text.size()));
    close(writer.fd);
    writer.fd = -1;
    EXPECT_TRUE(kvl_test::wait_until([&] { return kvl_test::file_bytes(folder / "got.txt") == text; }, 20s));
}

} // namespace
