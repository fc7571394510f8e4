// The real program and a packed show: the show the program opens at start
// plays its preload on the output window when another process on 127.0.0.1
// adds it, and the show the program saved itself (Ctrl+S) opens again after
// its whole folder moved, to the same output picture.
#include "program_fixture.h"

#include <signal.h>
#include <sys/stat.h>

#include <X11/keysym.h>
#include <tinyxml.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "documents/kvl_preloadbank.h"
#include "support/kvl_test_displaylock.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_services.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace kvl_program_test;

namespace {

const kvl_test::rgba red{255, 0, 0, 255};

wxString str(const fs::path& p)
{
    return wxString::FromUTF8(p.string());
}

// A preload file whose first place plays the picture, as a bank writes it.
std::string preload_file_of(const fs::path& picture, const fs::path& work)
{
    kvl_widgetregistry reg;
    kvl_test::services services;
    services.set(kvl_widget::mr, &reg).set(kvl_widget::tr, nullptr);
    std::string bytes;
    {
        kvl_singleton_ref<kvl_config> conf;
        conf->setBool("/io/", "translate_active_to_fixture_mode", false);
    }
    kvl_test::solid_media media{32, 32, 1, 40};
    wxString name = str(picture);
    media.openVerifyInit(&name);
    {
        kvl_preloadbank bank;
        bank.init(wxSize(3, 5));
        bank.getPreload(0)->setMedia(&media, 1);
        const fs::path file = work / "bank.kvlpreload";
        if (bank.savePreload(str(file)))
            bytes = kvl_test::file_bytes(file);
        bank.getPreload(0)->setMedia(nullptr, 1);
    }
    reg.clear_widgets_marked_for_deletion();
    return bytes;
}

std::vector<std::string> entry_names(const fs::path& p)
{
    std::vector<std::string> names;
    wxFFileInputStream in(str(p));
    wxZipInputStream zip(in);
    std::unique_ptr<wxZipEntry> e;
    while (e.reset(zip.GetNextEntry()), e)
        names.push_back(e->GetInternalName().utf8_string());
    return names;
}

std::string configuration(const fs::path& show)
{
    return "<stability loglevel=\"0\"/><windows><misc defaultshowfile=\"" + show.string() + "\"/></windows>";
}

} // namespace

TEST_F(ProgramStart, AShowOpenedAtStartPlaysItsPreloadAndTheSavedShowOpensMovedToTheSameOutput)
{
    const fs::path show_dir = home.path() / "shows" / "night";
    const fs::path work = home.path() / "work";
    fs::create_directories(show_dir / "media");
    fs::create_directories(work);
    const fs::path picture = show_dir / "media" / "red.png";
    std::vector<uint8_t> px(32 * 32 * 4, 0);
    for (size_t i = 0; i < px.size(); i += 4)
        px[i] = px[i + 3] = 255;
    ASSERT_TRUE(kvl_test::write_png(picture.string(), px, 32, 32));
    const std::string preloads = preload_file_of(picture, work);
    ASSERT_NE(preloads.find("red.png"), std::string::npos) << preloads;

    kvl_test::udp_peer reply_peer;
    const uint16_t port = free_udp_port();
    const std::string osc = loopback_osc(port, reply_peer.port(), 0);
    const fs::path show = show_dir / "night.kvl";
    write_configuration(home.path(), configuration(show), osc);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(write_show(show, preloads,
                           kvl_test::file_bytes(home.path() / ".korvalith" / "config" / "config.xml")));

    // Adds the first preload to the output and waits for its picture there.
    const auto play_first_preload = [&](started_program& p) {
        osc_sender sender(port);
        std::optional<kvl_test::screen_picture> shown;
        for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
            sender.send_float("/kvl/preload/1/add", 1.0f);
            sender.send_float("/kvl/preload/1/add", 0.0f);
            shown = output_showing(
                p, [](const kvl_test::screen_picture& s) { return centre_is(s, red); }, 20s);
        }
        return shown;
    };

    std::optional<kvl_test::screen_picture> first;
    {
        program_run run(home);
        started_program p;
        wait_for_first_frame(disp.d, run, p);
        ASSERT_FALSE(HasFatalFailure());
        first = play_first_preload(p);
        ASSERT_TRUE(first) << "the show's preload never reached the output";

        // The operator saves the show: it becomes the program's own file.
        bool saved = false;
        for (int attempt = 0; attempt < 3 && !saved; ++attempt) {
            {
                kvl_test::display_lock exclusive;
                press_keys(disp.d, p.windows.main, {XK_Control_L, XK_s});
            }
            for (int i = 0; i < 200 && !saved; ++i) {
                std::this_thread::sleep_for(50ms);
                const std::vector<std::string> names = entry_names(show);
                saved = !names.empty() && names.front() == "kvl_saved.kvt" && names.back() == "config.xml";
            }
        }
        ASSERT_TRUE(saved) << "Ctrl+S wrote no show";
        EXPECT_EQ(run.terminate(), 0);
    }

    // The whole folder moves; the picture is found beside the show again.
    const fs::path moved_dir = home.path() / "moved";
    fs::rename(show_dir, moved_dir);
    const fs::path moved = moved_dir / "night.kvl";
    write_configuration(home.path(), configuration(moved), osc);
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    const std::optional<kvl_test::screen_picture> second = play_first_preload(p);
    ASSERT_TRUE(second) << "the saved show's preload did not reach the output from the moved folder";
    EXPECT_EQ(second->w, first->w);
    EXPECT_EQ(second->h, first->h);
    EXPECT_TRUE(second->px == first->px) << "the reopened show shows another picture";
    EXPECT_EQ(run.terminate(), 0);
}

// Another account that shares the show's folder goes on opening it: a show
// saved over keeps its file's mode, a new one gets the mode the umask gives,
// and the configuration saved with it stays the owner's.
TEST_F(ProgramStart, ASavedShowKeepsItsFilesModeAndANewOneTakesTheUmasks)
{
    const fs::path show_dir = home.path() / "shows";
    fs::create_directories(show_dir);
    const fs::path config = home.path() / ".korvalith" / "config" / "config.xml";
    const auto mode_of = [](const fs::path& p) -> unsigned {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
    };
    const auto inode_of = [](const fs::path& p) -> ino_t {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const struct {
        const char* name;
        unsigned before; // 0: no file there yet
        mode_t umask;
        unsigned after;
    } cases[] = {
        {"saved over a shared show", 0644, 022, 0644},
        {"saved over a show for its group", 0640, 022, 0640},
        {"saved over a show others may write", 0666, 077, 0666},
        {"saved anew", 0, 027, 0640},
        {"saved anew, private umask", 0, 077, 0600},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path show = show_dir / ("show" + std::to_string(n++) + ".kvl");
        write_configuration(home.path(),
                            "<stability loglevel=\"0\"/><windows><misc defaultshowfile=\"" +
                                (c.before ? show.string() : std::string()) +
                                "\"/></windows><filesaving><lastfile><packed_showfile lastdirname=\"" +
                                show_dir.string() + "/\" lastfilename=\"" + show.filename().string() +
                                "\"/></lastfile></filesaving>");
        ASSERT_FALSE(HasFatalFailure());
        if (c.before) {
            ASSERT_TRUE(write_show(show, "<korvalith_preload_file version=\"4010\" />", kvl_test::file_bytes(config)));
            ASSERT_EQ(::chmod(show.c_str(), c.before), 0);
        }
        const ino_t before = inode_of(show);
        const mode_t outer = ::umask(c.umask);
        program_run run(home);
        ::umask(outer);
        started_program p;
        wait_for_first_frame(disp.d, run, p);
        ASSERT_FALSE(HasFatalFailure());
        const auto saved = [&] { return inode_of(show) != 0 && inode_of(show) != before; };
        if (c.before) {
            // Ctrl+S writes the opened show over its file.
            for (int attempt = 0; attempt < 3 && !saved(); ++attempt) {
                {
                    kvl_test::display_lock exclusive;
                    press_keys(disp.d, p.windows.main, {XK_Control_L, XK_s});
                }
                kvl_test::wait_until(saved, 10s);
            }
        } else {
            // File > Save as.., its dialog answered at the new file.
            ASSERT_TRUE(file_dialog_from_menu(p, run.pid(), 0, 3, "Select a Korvalith File"));
            ASSERT_TRUE(answer_file_dialog(disp.d, run.pid(), "Select a Korvalith File", XK_s));
            kvl_test::wait_until(saved, 20s);
        }
        ASSERT_TRUE(saved()) << "the show was not saved";
        EXPECT_EQ(run.terminate(), 0);
        EXPECT_EQ(mode_of(show), c.after) << std::oct << mode_of(show);
        EXPECT_FALSE(entry_names(show).empty()) << "the saved show is no archive";
        EXPECT_EQ(mode_of(config), 0600u) << std::oct << mode_of(config);
    }
}

