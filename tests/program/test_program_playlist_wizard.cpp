// The playlist creation wizard as the operator reaches it: "Wizard .." of the
// Playlist menu opens it over a show whose bank holds three text clips, Return
// creates one cue per clip, and the cues survive saving the playlist and
// opening it again in the next run; Escape on a new wizard changes nothing.
#include "program_fixture.h"

#include <X11/keysym.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace kvl_program_test {
namespace {

namespace fs = std::filesystem;

constexpr int playlist_menu = 3;
constexpr int load_playlist = 0;
constexpr int save_playlist = 1;
constexpr int save_playlist_as = 2;
constexpr int wizard_item = 5;
constexpr const char* wizard_title = "Playlist Creation Wizard";
constexpr const char* playlist_dialog = "Select a Playlist";

// The saved clip triggers, each as its place, text kind and play mode.
std::vector<std::string> triggers(const fs::path& file)
{
    const std::string text = kvl_test::file_bytes(file);
    std::vector<std::string> found;
    const std::regex element("<PlaylistItemTrigger[^>]*>");
    const std::regex place("PreloadIndex=\"([^\"]*)\""), kind("PreloadTriggerTextOrMedia=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), element); it != std::sregex_iterator(); ++it) {
        const std::string e = it->str();
        std::smatch p, k;
        std::regex_search(e, p, place);
        std::regex_search(e, k, kind);
        found.push_back(p[1].str() + " " + k[1].str());
    }
    return found;
}

// Save Playlist over a file that holds no cue any more; its cues once it is
// written again. A playlist that was never saved under its name asks for one
// (the dialog proposes it).
std::vector<std::string> saved_again(Display* d, pid_t pid, const started_program& p, const fs::path& file)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "<!-- replaced -->";
    for (int attempt = 0; attempt < 3; ++attempt) {
        {
            kvl_test::display_lock exclusive;
            if (!pick_menu_item(d, p, playlist_menu, save_playlist))
                continue;
        }
        if (wait_for_window(d, pid, playlist_dialog, 3s) && !answer_file_dialog(d, pid, playlist_dialog, XK_s))
            continue;
        if (kvl_test::wait_until([&] { return !triggers(file).empty(); }, 20s))
            return triggers(file);
    }
    return {};
}

TEST_F(ProgramStart, TheWizardFromThePlaylistMenuMakesCuesThatSurviveSavingAndOpeningAgain)
{
    const fs::path shows = home.path() / "shows";
    fs::create_directories(shows);
    const fs::path show = shows / "texts.kvl", cues = shows / "wiz.kvlplaylist", again = shows / "again.kvlplaylist";
    const auto configure = [&](const std::string& default_show, const std::string& playlist_file) {
        write_configuration(home.path(),
                            "<stability loglevel=\"0\"/><windows><misc defaultshowfile=\"" + default_show +
                                "\"><playlistgrid cols=\"2\" cues=\"6\"/></misc></windows>"
                                "<filesaving><lastfile><playlist lastdirname=\"" + shows.string() +
                                "/\" lastfilename=\"" + playlist_file + "\"/></lastfile></filesaving>");
    };
    configure(show.string(), "wiz.kvlplaylist");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(write_show(show, preload_places({"(kvl_text)one", "(kvl_text)two", "(kvl_text)three"}),
                           kvl_test::file_bytes(home.path() / ".korvalith" / "config" / "config.xml")));
    const std::vector<std::string> made = {"1 media", "2 media", "3 media"};
    {
        program_run run(home);
        started_program p;
        wait_for_first_frame(disp.d, run, p);
        ASSERT_FALSE(HasFatalFailure());

        ASSERT_TRUE(file_dialog_from_menu(p, run.pid(), playlist_menu, wizard_item, wizard_title))
            << "Wizard .. opened no wizard";
        const Window wizard = find_window(disp.d, run.pid(), wizard_title);
        ASSERT_NE(wizard, 0u);
        {
            // "Create" has the focus and is the default button.
            kvl_test::display_lock exclusive;
            press_keys(disp.d, wizard, {XK_Return});
        }
        ASSERT_TRUE(kvl_test::wait_until([&] { return find_window(disp.d, run.pid(), wizard_title) == 0; }, 20s));

        ASSERT_TRUE(file_dialog_from_menu(p, run.pid(), playlist_menu, save_playlist_as, playlist_dialog));
        ASSERT_TRUE(answer_file_dialog(disp.d, run.pid(), playlist_dialog, XK_s));
        ASSERT_TRUE(kvl_test::wait_until([&] { return triggers(cues).size() == made.size(); }, 20s))
            << "the saved playlist holds " << triggers(cues).size() << " clip triggers";
        EXPECT_EQ(triggers(cues), made) << "one cue per filled place, from the first";

        // Escape on a new wizard: the playlist saved again is the same.
        ASSERT_TRUE(file_dialog_from_menu(p, run.pid(), playlist_menu, wizard_item, wizard_title));
        ASSERT_TRUE(close_with_escape(disp.d, run, find_window(disp.d, run.pid(), wizard_title), wizard_title));
        EXPECT_EQ(saved_again(disp.d, run.pid(), p, cues), made) << "Escape changed the playlist";
        EXPECT_EQ(run.terminate(), 0);
    }

    // The next run opens the saved playlist and saves it as it read it.
    fs::copy_file(cues, again);
    configure("", "again.kvlplaylist");
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(file_dialog_from_menu(p, run.pid(), playlist_menu, load_playlist, playlist_dialog));
    ASSERT_TRUE(answer_file_dialog(disp.d, run.pid(), playlist_dialog, XK_o));
    frames_after_input(p);
    EXPECT_EQ(saved_again(disp.d, run.pid(), p, again), made) << "the cues read back from the saved playlist";
    EXPECT_EQ(run.terminate(), 0);
}

} // namespace
} // namespace kvl_program_test
