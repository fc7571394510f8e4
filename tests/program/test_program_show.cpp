// The real program and a packed show: the show the program opens at start
// plays its preload on the output window when another process on 127.0.0.1
// adds it, and the show the program saved itself (Ctrl+S) opens again after
// its whole folder moved, to the same output picture; the load progress box
// of a show of many places draws its texts and gauges and moves on while the
// show opens; a save onto a full stick leaves the show marked as changed.
#include "program_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <X11/keysym.h>
#include <tinyxml.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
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
#include "support/kvl_test_tmpfs.h"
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

// Lets X errors pass while it lives: a window read back may go at any moment.
class x_errors_passed {
public:
    explicit x_errors_passed(Display* d)
        : m_d(d), m_before(XSetErrorHandler([](Display*, XErrorEvent*) { return 0; }))
    {
    }
    ~x_errors_passed()
    {
        XSync(m_d, False);
        XSetErrorHandler(m_before);
    }
    x_errors_passed(const x_errors_passed&) = delete;
    x_errors_passed& operator=(const x_errors_passed&) = delete;

private:
    Display* m_d;
    XErrorHandler m_before;
};

// Whether most of the picture is drawn: not the black of a window the
// toolkit never painted.
bool mostly_drawn(const kvl_test::screen_picture& s)
{
    if (s.px.empty())
        return false;
    size_t lit = 0;
    for (const kvl_test::rgba& c : s.px)
        lit += (c.r > 24 || c.g > 24 || c.b > 24) ? 1 : 0;
    return lit * 2 > s.px.size();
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

namespace {

// The layer manager's "Create Patch" button: its buttons are of one grey, the
// slot list the longest column of them, and "Create Patch" the widest button
// of the row just above that column. n is 0 when none was seen.
pixel_box create_patch_button(const kvl_test::screen_picture& s)
{
    const kvl_test::rgba button_grey{115, 115, 115, 255};
    std::vector<pixel_box> buttons;
    for (const pixel_box& b : patches(s, [&](const kvl_test::rgba& c) { return near(c, button_grey, 3); }))
        if (b.x1 >= s.w / 2 && b.y2 - b.y1 + 1 >= 8 && (b.y2 - b.y1 + 1) * 3 < b.x2 - b.x1 + 1)
            buttons.push_back(b);
    pixel_box column;
    int most = 0;
    for (const pixel_box& first : buttons) {
        int count = 0;
        pixel_box c = first;
        for (const pixel_box& b : buttons)
            if (std::abs(b.x1 - first.x1) <= 1 && std::abs((b.x2 - b.x1) - (first.x2 - first.x1)) <= 1) {
                ++count;
                c.y1 = std::min(c.y1, b.y1);
            }
        if (count > most)
            most = count, column = c;
    }
    pixel_box found;
    if (most < 2)
        return found;
    const int row_h = column.y2 - column.y1 + 1;
    for (const pixel_box& b : buttons)
        if (b.y2 < column.y1 && b.y2 >= column.y1 - row_h * 3 && b.x2 - b.x1 > found.x2 - found.x1)
            found = b;
    return found;
}

} // namespace

// Patches made before the show's first save keep their media when the show
// moves: a picture on a place, Add, Create Patch, twice, the show saved as
// Show/show.kvl, its folder moved to a path with blanks and letters beyond
// ASCII, opened there, and each patch played onto the output.
TEST_F(ProgramStart, PatchesMadeBeforeTheFirstSavePlayTheirMediaAfterTheShowMoved)
{
    const kvl_test::rgba red{220, 30, 30, 255}, green{30, 200, 40, 255};
    const fs::path show_dir = home.path() / "Show";
    fs::create_directories(show_dir / "media");
    const fs::path red_png = show_dir / "media" / "red.png", green_png = show_dir / "media" / "green.png";
    ASSERT_TRUE(write_solid_png(red_png, 64, 36, red));
    ASSERT_TRUE(write_solid_png(green_png, 64, 36, green));
    const fs::path show = show_dir / "show.kvl";
    const fs::path log = home.path() / "stderr.txt";
    kvl_test::udp_peer reply_peer;
    const uint16_t port = free_udp_port();
    const std::string osc = loopback_osc(port, reply_peer.port(), 0);
    // The Preload tab up, the output small, and what the misc section adds.
    const auto windows = [](const std::string& misc) {
        return "<windows><misc " + misc +
               "><editor last_active_tab=\"0\"/></misc>"
               "<out sizeX=\"320\" sizeY=\"180\" posX=\"1240\" posY=\"760\"/></windows>";
    };
    write_configuration(home.path(),
                        windows("") + "<filesaving><lastfile><packed_showfile lastdirname=\"" + show_dir.string() +
                            "/\" lastfilename=\"show.kvl\"/></lastfile></filesaving>",
                        osc);
    ASSERT_FALSE(HasFatalFailure());
    {
        program_run run(home, log);
        started_program p;
        wait_for_first_frame(disp.d, run, p);
        ASSERT_FALSE(HasFatalFailure());
        osc_sender sender(port);
        int place = 0;
        for (const auto& [picture, colour] : {std::pair{red_png, red}, std::pair{green_png, green}}) {
            ASSERT_TRUE(drop_on_place(p, place, {picture}) && place_showing(p, place, colour))
                << picture << " filled no place";
            const std::string add = "/kvl/preload/" + std::to_string(place + 1) + "/Add";
            sender.send_float(add.c_str(), 1);
            sender.send_float(add.c_str(), 0);
            ASSERT_TRUE(output_showing(p, [&](const auto& s) { return centre_is(s, colour, 8); }, 60s))
                << "Add did not put " << picture << " on the output";
            ++place;
            pixel_box button;
            {
                kvl_test::display_lock exclusive;
                button = create_patch_button(grab_canvas(p));
                ASSERT_GT(button.n, 0) << "no Create Patch button on the canvas";
                ASSERT_TRUE(click_canvas(p, button.cx(), button.cy()));
            }
            // The patch's name is asked; Return takes the one offered.
            const Window asked = wait_for_window(disp.d, run.pid(), "Enter Patch Name", 20s);
            ASSERT_NE(asked, 0u) << "Create Patch asked for no name";
            for (int attempt = 0; attempt < 3 && find_window(disp.d, run.pid(), "Enter Patch Name"); ++attempt) {
                {
                    kvl_test::display_lock exclusive;
                    press_keys(disp.d, asked, {XK_Return});
                }
                kvl_test::wait_until([&] { return find_window(disp.d, run.pid(), "Enter Patch Name") == 0; }, 5s);
            }
            ASSERT_EQ(find_window(disp.d, run.pid(), "Enter Patch Name"), 0u) << "the name question stayed up";
        }
        ASSERT_TRUE(file_dialog_from_menu(p, run.pid(), 0, 3, "Select a Korvalith File"));
        ASSERT_TRUE(answer_file_dialog(disp.d, run.pid(), "Select a Korvalith File", XK_s));
        ASSERT_TRUE(kvl_test::wait_until([&] { return !entry_names(show).empty(); }, 20s))
            << "nothing was saved at " << show;
        EXPECT_EQ(run.terminate(), 0);
    }

    const fs::path moved = home.path() / "Bühne Nord" / "Show für heute";
    fs::create_directories(moved.parent_path());
    fs::rename(show_dir, moved);
    write_configuration(home.path(),
                        windows("defaultshowfile=\"" + (moved / "show.kvl").string() + "\"") +
                            "<stability loglevel=\"0\"/>",
                        osc);
    fs::remove(log);
    program_run run(home, log);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    osc_sender sender(port);
    int patch = 1;
    for (const kvl_test::rgba& colour : {red, green}) {
        SCOPED_TRACE(patch);
        bool shown = false;
        for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
            sender.send_int("/kvl/set", patch);
            shown = output_showing(p, [&](const auto& s) { return centre_is(s, colour, 8); }, 20s).has_value();
        }
        EXPECT_TRUE(shown) << "patch " << patch << " did not play its picture from the moved show";
        ++patch;
    }
    EXPECT_EQ(run.terminate(), 0);
    const std::string text = kvl_test::file_bytes(log);
    EXPECT_EQ(text.find("ME009: File does not exist\n"), std::string::npos) << text;
}

TEST_F(ProgramStart, TheLoadProgressBoxOfAShowOpeningAtStartIsDrawnAndMovesOn)
{
    constexpr int places = 120;
    const fs::path media = home.path() / "media";
    fs::create_directories(media);
    std::vector<std::string> pictures;
    for (int i = 0; i < places; ++i) {
        pictures.push_back((media / ("place_" + std::to_string(i) + ".png")).string());
        ASSERT_TRUE(write_solid_png(pictures.back(), 16, 9,
                                    {uint8_t(30 + i), uint8_t(200 - i), uint8_t(60 + i / 2), 255}));
    }
    const fs::path show = home.path() / "shows" / "many.kvl";
    fs::create_directories(show.parent_path());
    write_configuration(home.path(), configuration(show));
    ASSERT_TRUE(write_show(show, preload_places(pictures),
                           kvl_test::file_bytes(home.path() / ".korvalith" / "config" / "config.xml")));

    program_run run(home);
    ASSERT_GT(run.pid(), 0);
    const Window box = wait_for_window(disp.d, run.pid(), "Load Progress", 60s);
    ASSERT_NE(box, 0u) << "the show opened without its progress box";
    // Read back while it stands, a little apart: drawn, and moving on.
    std::vector<kvl_test::screen_picture> drawn;
    int looks = 0;
    {
        x_errors_passed pass(disp.d);
        for (; looks < 40 && find_window(disp.d, run.pid(), "Load Progress"); ++looks) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(disp.d, box, &a) && a.map_state == IsViewable) {
                kvl_test::screen_picture s = kvl_test::grab_window(disp.d, box, a.width, a.height);
                if (mostly_drawn(s))
                    drawn.push_back(std::move(s));
            }
            // The next look a little apart, or as soon as the box is gone.
            for (const auto next = std::chrono::steady_clock::now() + 400ms;
                 std::chrono::steady_clock::now() < next && find_window(disp.d, run.pid(), "Load Progress");)
                std::this_thread::sleep_for(20ms);
        }
    }
    ASSERT_GE(looks, 2) << "the box went before it could be read twice";
    ASSERT_FALSE(drawn.empty()) << "the box was never drawn in " << looks << " looks";
    bool moved = false;
    for (size_t i = 1; i < drawn.size() && !moved; ++i)
        moved = pixels_differing(drawn[i - 1], drawn[i]) > 0;
    EXPECT_TRUE(moved) << "the box stood still in " << drawn.size() << " drawn looks";
    EXPECT_EQ(run.terminate(), 0);
}

namespace {

// Takes every free block of the file system `file` lies in, as one file.
bool take_all_space(const fs::path& file)
{
    struct statvfs st {};
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = ::fstatvfs(fd, &st) == 0 && st.f_bavail > 0 &&
              ::posix_fallocate(fd, 0, off_t(st.f_bavail) * off_t(st.f_frsize)) == 0;
    ok = ::fstatvfs(fd, &st) == 0 && st.f_bavail == 0 && ok;
    ::close(fd);
    return ok;
}

} // namespace

// The show on a small stick that is full: the save fails with its message,
// the file stays whole as it was and the title still says the show changed;
// once space is freed the same Ctrl+S saves it and the mark goes.
TEST_F(ProgramStart, ASaveOntoAFullStickLeavesTheShowMarkedChangedUntilASaveIsWhole)
{
    const fs::path stick_dir = home.path() / "stick";
    fs::create_directories(stick_dir);
    KVL_PRIVATE_TMPFS(stick, "512k", stick_dir);
    const fs::path show = stick.path() / "show.kvl";
    const fs::path log = home.path() / "program.log";
    kvl_test::udp_peer reply_peer;
    const uint16_t port = free_udp_port();
    write_configuration(home.path(), configuration(show), loopback_osc(port, reply_peer.port(), 0));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(write_show(show, "<korvalith_preload_file version=\"4010\" />",
                           kvl_test::file_bytes(home.path() / ".korvalith" / "config" / "config.xml")));
    const std::string before = kvl_test::file_bytes(show);

    program_run run(home, log);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    const auto title = [&] { return window_name(disp.d, p.windows.main); };
    const auto marked_changed = [&] {
        const std::string t = title();
        return !t.empty() && t.back() == '*';
    };
    ASSERT_TRUE(kvl_test::wait_until([&] { return title().find(show.string()) != std::string::npos; }, 20s))
        << "the title names no show: " << title();
    ASSERT_FALSE(marked_changed()) << title();
    osc_sender sender(port);
    sender.send_string("/kvl/set", "clear");
    ASSERT_TRUE(kvl_test::wait_until(marked_changed, 20s)) << "the change was not marked: " << title();

    ASSERT_TRUE(take_all_space(stick.path() / "filler")) << "the stick could not be filled";
    const auto refused = [&] {
        return kvl_test::file_bytes(log).find("LS005: Cannot store show") != std::string::npos;
    };
    for (int attempt = 0; attempt < 3 && !refused(); ++attempt) {
        {
            kvl_test::display_lock exclusive;
            press_keys(disp.d, p.windows.main, {XK_Control_L, XK_s});
        }
        kvl_test::wait_until(refused, 10s);
    }
    ASSERT_TRUE(refused()) << "the save onto the full stick was not refused";
    frames_after_input(p);
    EXPECT_TRUE(marked_changed()) << "a failed save took the changed mark away: " << title();
    EXPECT_EQ(kvl_test::file_bytes(show), before) << "the show's file changed";

    fs::remove(stick.path() / "filler");
    const auto saved = [&] { return kvl_test::file_bytes(show) != before; };
    for (int attempt = 0; attempt < 3 && !saved(); ++attempt) {
        {
            kvl_test::display_lock exclusive;
            press_keys(disp.d, p.windows.main, {XK_Control_L, XK_s});
        }
        kvl_test::wait_until(saved, 10s);
    }
    ASSERT_TRUE(saved()) << "the save after space was freed wrote nothing";
    EXPECT_FALSE(entry_names(show).empty()) << "the saved show is no archive";
    EXPECT_TRUE(kvl_test::wait_until([&] { return !marked_changed(); }, 10s)) << title();
    EXPECT_EQ(run.terminate(), 0);
}
