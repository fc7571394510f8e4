// The preload bank in the running program, as the operator and a remote
// controller use it: media dropped on a place fill that place and the ones
// after it; a place's Add, clicked or sent to its address, puts its picture on
// the output; a preload file saved from the Preload menu fills the places
// again in the next run; a remote that fills a whole bank at once loses none
// of its loads; a show saved keeps every place as the operator left it, also
// the places still loading and those whose medium is missing, and a layer of
// the last show leaves the places of the show loaded after it alone.
#include "program/program_fixture.h"
#include "support/kvl_test_movies.h"
#include "support/kvl_test_pictures.h"

#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include <oscpack/osc/OscReceivedElements.h>
#include <sys/stat.h>
#include <tinyxml.h>

#include <oscpack/osc/OscReceivedElements.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace kvl_program_test;

// The menu bar's Preload menu and its items.
constexpr int preload_menu = 2;
constexpr int item_load = 0;
constexpr int item_save = 1;
constexpr const char* dialog_title = "Select a Preload File";

struct test_picture {
    const char* file;
    kvl_test::rgba colour;
};
// Named in the order the bank sorts dropped files.
const test_picture red{"a_red.png", {220, 30, 30, 255}};
const test_picture green{"b_green.png", {30, 200, 40, 255}};
const test_picture blue{"c_blue.png", {40, 60, 230, 255}};

class ProgramPreload : public ProgramStart {
protected:
    void SetUp() override
    {
        ProgramStart::SetUp();
        media = home.path() / "media";
        std::filesystem::create_directories(media);
        for (const test_picture& t : {red, green, blue})
            ASSERT_TRUE(write_solid_png(media / t.file, 64, 36, t.colour));
        bank_file = home.path() / "shows" / "bank.kvlpreload";
        std::filesystem::create_directories(bank_file.parent_path());
        // The Preload tab up; the bank's dialog starts at the file the operator keeps.
        write_configuration(home.path(),
                            "<windows><misc><editor last_active_tab=\"0\"/></misc>"
                            "<out sizeX=\"320\" sizeY=\"180\" posX=\"1240\" posY=\"760\"/></windows>"
                            "<filesaving><lastfile><preloadbank lastdirname=\"" +
                                bank_file.parent_path().string() + "/\" lastfilename=\"" +
                                bank_file.filename().string() + "\"/></lastfile></filesaving>",
                            loopback_osc(receive_port, reply_peer.port(), 0));
    }

    std::filesystem::path file_of(const test_picture& t) const { return media / t.file; }

    // The output shows the colour at its centre, or (expect_shown false) it
    // does not, within the time.
    bool output_centre(const started_program& p, const kvl_test::rgba& colour, bool expect_shown = true,
                       std::chrono::milliseconds timeout = 60s)
    {
        return output_showing(
                   p, [&](const auto& s) { return centre_is(s, colour, 8) == expect_shown; }, timeout)
            .has_value();
    }

    // Adds the place's preload and takes its layer away again, through the
    // place's Trigger (press places it, release removes it).
    void trigger(int place, bool press)
    {
        osc.send_float(("/kvl/preload/" + std::to_string(place) + "/Trigger").c_str(), press ? 1.0f : 0.0f);
    }

    std::filesystem::path media, bank_file;
    kvl_test::udp_peer reply_peer;
    const uint16_t receive_port = free_udp_port();
    osc_sender osc{receive_port};
};

TEST_F(ProgramPreload, AddClickedOrSentToItsAddressPutsThePictureOnTheOutput)
{
    for (const bool clicked : {true, false}) {
        SCOPED_TRACE(clicked ? "clicked" : "over OSC");
        program_run run(home);
        started_program p;
        wait_for_first_frame(disp.d, run, p);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(drop_on_place(p, 0, {file_of(green)})) << "the drop reached no place";
        // Filled, the place shows its preview; the output stays empty until Add.
        ASSERT_TRUE(place_showing(p, 0, green.colour)) << "the place shows no preview of its media";
        EXPECT_TRUE(output_centre(p, green.colour, false, 5s));
        if (clicked) {
            ASSERT_TRUE(click_place_button(p, 0, place_button_add)) << "no click reached the place's Add";
        } else {
            osc.send_float("/kvl/preload/1/Add", 1);
            osc.send_float("/kvl/preload/1/Add", 0);
        }
        EXPECT_TRUE(output_centre(p, green.colour)) << "the picture did not reach the output";
        EXPECT_EQ(run.terminate(), 0);
    }
}

// A touch screen or a remote desktop moves the pointer and presses in one
// go: the press acts on the button under its own position, not on the one the
// pointer rested on in the frames before.
TEST_F(ProgramPreload, APressRightAfterAJumpActsOnTheButtonUnderIt)
{
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(drop_on_place(p, 0, {file_of(red)}));
    ASSERT_TRUE(place_showing(p, 0, red.colour));
    ASSERT_TRUE(drop_on_place(p, 1, {file_of(green)}));
    ASSERT_TRUE(place_showing(p, 1, green.colour));

    bool jumped = false;
    for (int attempt = 0; attempt < 5 && !jumped; ++attempt) {
        kvl_test::display_lock exclusive;
        const kvl_test::screen_picture canvas = grab_canvas(p);
        if (canvas.w == 0)
            continue;
        // The Add buttons of the first two places, at the cells' lower left.
        auto add_of = [&](int place) {
            const pixel_box cell = place_cell(canvas, place);
            const int u = (cell.x2 - cell.x1 + 1) / 5;
            int rx = 0, ry = 0;
            Window child = 0;
            XTranslateCoordinates(disp.d, p.canvas, DefaultRootWindow(disp.d),
                                  cell.x1 + place_button_add * u + u / 2, cell.y2 - u / 2, &rx, &ry, &child);
            return std::pair<int, int>(rx, ry);
        };
        const auto [from_x, from_y] = add_of(0);
        const auto [to_x, to_y] = add_of(1);
        // Resting on the first place's Add while frames are drawn.
        if (!pointer_over(disp.d, p.windows.main, from_x, from_y))
            continue;
        frames_after_input(p);
        // The jump and the press sent together, no frame between them.
        XTestFakeMotionEvent(disp.d, -1, to_x, to_y, CurrentTime);
        XTestFakeButtonEvent(disp.d, 1, True, CurrentTime);
        XSync(disp.d, False);
        std::this_thread::sleep_for(100ms);
        XTestFakeButtonEvent(disp.d, 1, False, CurrentTime);
        XSync(disp.d, False);
        frames_after_input(p);
        jumped = true;
    }
    ASSERT_TRUE(jumped) << "the pointer could not be put on the first place's Add";
    EXPECT_TRUE(output_centre(p, green.colour, true, 20s)) << "the second place's Add did not run";
    EXPECT_TRUE(output_centre(p, red.colour, false, 3s)) << "the first place's Add ran";
    EXPECT_EQ(run.terminate(), 0);
}

// A remote controller's load never waits on a question at the server's
// screen: a sequence with no stored answer opens as a sequence, said with its
// message code, and the show goes on.
TEST_F(ProgramPreload, ASequenceSentOverOscOpensWithoutAQuestionAndSaysSo)
{
    const std::filesystem::path log = home.path() / "program.log";
    const std::filesystem::path folder = home.path() / "sequence";
    std::filesystem::create_directories(folder);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(write_solid_png(folder / kvl_test::series_name("f_", 4, i, "png"), 64, 36, blue.colour));
    const std::filesystem::path first = folder / "f_0000.png";
    program_run run(home, log);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    osc.send_string("/kvl/preload/1", first.string());
    EXPECT_TRUE(kvl_test::wait_until(
        [&] {
            const std::string said = kvl_test::file_bytes(log);
            const size_t at = said.find("ME037: ");
            return at != std::string::npos &&
                   said.find("the default taken: a sequence: " + first.string(), at) != std::string::npos;
        },
        30s))
        << "the load did not say which answer it took";
    EXPECT_TRUE(place_showing(p, 0, blue.colour, 20s)) << "the place shows no preview of the sequence";
    EXPECT_EQ(find_window(disp.d, run.pid(), "Korvalith: Image Sequence detected"), 0u) << "the load asked at the screen";
    osc.send_float("/kvl/preload/1/Add", 1);
    osc.send_float("/kvl/preload/1/Add", 0);
    EXPECT_TRUE(output_centre(p, blue.colour, true, 20s)) << "the sequence did not reach the output";
    EXPECT_EQ(find_window(disp.d, run.pid(), "Korvalith: Image Sequence detected"), 0u);
    EXPECT_EQ(run.terminate(), 0);
}

TEST_F(ProgramPreload, FilesDroppedOnAPlaceFillItAndTheFollowingPlacesInOrder)
{
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    // On the sixth place: several files into existing places ask where to start.
    ASSERT_TRUE(drop_on_place(p, 5, {file_of(blue), file_of(red), file_of(green)}));
    const Window question = wait_for_window(disp.d, run.pid(), "Import Multiple Clips", 20s);
    ASSERT_NE(question, 0u) << "dropping several files asked nothing";
    {
        // The dialog offers the dropped-on place and resetting: the operator takes it.
        kvl_test::display_lock exclusive;
        press_keys(disp.d, question, {XK_Return});
    }
    ASSERT_TRUE(
        kvl_test::wait_until([&] { return !find_window(disp.d, run.pid(), "Import Multiple Clips"); }, 20s));
    // The places from the sixth on hold the files in their sorted order; the
    // places before and after them stay empty.
    EXPECT_TRUE(place_showing(p, 5, red.colour));
    EXPECT_TRUE(place_showing(p, 6, green.colour));
    EXPECT_TRUE(place_showing(p, 7, blue.colour));
    struct row {
        int place; // as the address counts, from 1
        const test_picture* shown;
    };
    const row rows[] = {{6, &red}, {7, &green}, {8, &blue}, {5, nullptr}, {9, nullptr}};
    for (const row& r : rows) {
        SCOPED_TRACE("place " + std::to_string(r.place));
        trigger(r.place, true);
        if (r.shown) {
            EXPECT_TRUE(output_centre(p, r.shown->colour));
        } else {
            for (const test_picture* t : {&red, &green, &blue})
                EXPECT_TRUE(output_centre(p, t->colour, false, 3s)) << "an empty place showed " << t->file;
        }
        trigger(r.place, false);
        if (r.shown) {
            EXPECT_TRUE(output_centre(p, r.shown->colour, false)) << "the release left the picture up";
        }
    }
    EXPECT_EQ(run.terminate(), 0);
}

TEST_F(ProgramPreload, ASavedPreloadFileFillsThePlacesAgainAfterARestart)
{
    {
        program_run run(home);
        started_program p;
        wait_for_first_frame(disp.d, run, p);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(drop_on_place(p, 0, {file_of(red)}));
        ASSERT_TRUE(place_showing(p, 0, red.colour));
        ASSERT_TRUE(drop_on_place(p, 6, {file_of(blue)}));
        ASSERT_TRUE(place_showing(p, 6, blue.colour));
        ASSERT_TRUE(file_dialog_from_menu(p, run.pid(), preload_menu, item_save, dialog_title))
            << "Save Preload asked for no file";
        ASSERT_TRUE(answer_file_dialog(disp.d, run.pid(), dialog_title, XK_s));
        ASSERT_TRUE(kvl_test::wait_until([&] { return std::filesystem::exists(bank_file); }, 20s))
            << "nothing was saved at " << bank_file;
        ASSERT_EQ(run.terminate(), 0);
    }
    // The file names the two filled places and their media.
    {
        TiXmlDocument doc;
        ASSERT_TRUE(doc.LoadFile(bank_file.string()));
        const TiXmlElement* root = doc.RootElement();
        ASSERT_NE(root, nullptr);
        EXPECT_STREQ(root->Value(), "korvalith_preload_file");
        std::set<int> places;
        for (const TiXmlElement* e = root->FirstChildElement("clipdescription"); e;
             e = e->NextSiblingElement("clipdescription")) {
            int place = -1;
            EXPECT_EQ(e->QueryIntAttribute("place", &place), TIXML_SUCCESS);
            places.insert(place);
        }
        EXPECT_EQ(places, (std::set<int>{0, 6}));
    }
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(place_showing(p, 0, red.colour, 3s)) << "a fresh run starts with empty places";
    // The program kept the file as the bank's last one: its dialog starts there.
    ASSERT_TRUE(file_dialog_from_menu(p, run.pid(), preload_menu, item_load, dialog_title))
        << "Load Preload asked for no file";
    ASSERT_TRUE(answer_file_dialog(disp.d, run.pid(), dialog_title, XK_o));
    EXPECT_TRUE(place_showing(p, 0, red.colour)) << "the first place was not filled again";
    EXPECT_TRUE(place_showing(p, 6, blue.colour)) << "the seventh place was not filled again";
    trigger(7, true);
    EXPECT_TRUE(output_centre(p, blue.colour)) << "the restored place does not show on the output";
    trigger(7, false);
    EXPECT_EQ(run.terminate(), 0);
}

// A sound file whose damaged header claims a gigahertz, put into a place by
// its address: it is refused with its media code while the program goes on
// answering OSC and drawing frames, and the place takes a picture after it.
TEST_F(ProgramPreload, ASoundFileNoSoundCardTakesIsRefusedWhileAnswersAndFramesGoOn)
{
    const std::filesystem::path damaged = media / "damaged.wav";
    {
        std::ofstream f(damaged, std::ios::binary);
        // 50 samples of mono 16-bit sound at 1 000 000 000 Hz.
        f << kvl_test::claimed_wav(1000000000, 1, 16, 100);
    }
    ASSERT_EQ(std::filesystem::file_size(damaged), 144u);

    const std::filesystem::path log = home.path() / "program.log";
    program_run run(home, log);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    int query = 0;
    // The output renderer's value, asked with an id of its own; whether the
    // answer came within the time.
    const auto answered = [&](std::chrono::seconds within) {
        const std::string id = "MSGID" + std::to_string(query++);
        osc.send(osc_packet([&](auto& o) { o << osc::BeginMessage("/kvl/render") << id.c_str() << "info"
                                             << osc::EndMessage; }));
        for (auto end = std::chrono::steady_clock::now() + within; std::chrono::steady_clock::now() < end;) {
            const auto d = reply_peer.receive(200ms);
            if (!d)
                continue;
            try {
                const osc::ReceivedPacket packet(reinterpret_cast<const char*>(d->data()),
                                                 osc::osc_bundle_element_size_t(d->size()));
                if (!packet.IsBundle())
                    continue;
                const osc::ReceivedMessage m(*osc::ReceivedBundle(packet).ElementsBegin());
                auto it = m.ArgumentsBegin();
                if (std::strcmp(m.AddressPattern(), "/kvl/reply") == 0 && it != m.ArgumentsEnd() &&
                    it->IsString() && id == it->AsString())
                    return true;
            } catch (const osc::Exception&) {
            }
        }
        return false;
    };
    ASSERT_TRUE(answered(20s)) << "no answer before the file";

    osc.send_string("/kvl/preload/1", damaged.string());
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        EXPECT_TRUE(answered(10s)) << "the program stopped answering";
        EXPECT_GE(p.frames->count_until(3, 10s), 3) << "the frames stopped";
    }
    EXPECT_TRUE(kvl_test::wait_until(
        [&] { return kvl_test::file_bytes(log).find("ME035: Sound stream refused") != std::string::npos; },
        20s))
        << "the refusal was not reported";
    // The place still takes media.
    osc.send_string("/kvl/preload/1", file_of(red).string());
    EXPECT_TRUE(place_showing(p, 0, red.colour)) << "the place took no picture after the refused file";
    EXPECT_EQ(run.terminate(), 0);
}

// The media file the place (from 1) answers on its info query, through the
// reply id `id`: "empty" for a place without media, nothing when no answer
// came (receive_reply_data's wait). Other replies on the way are passed over.
std::string place_media(osc_sender& osc, kvl_test::udp_peer& reply_peer, int place, const std::string& id)
{
    osc.send(osc_packet([&](auto& o) {
        o << osc::BeginBundleImmediate << osc::BeginMessage(("/kvl/preload/" + std::to_string(place)).c_str())
          << id.c_str() << "info" << osc::EndMessage << osc::EndBundle;
    }));
    const auto d = receive_reply_data(reply_peer, id.c_str());
    if (!d)
        return {};
    const osc::ReceivedPacket p(d->data(), osc::osc_bundle_element_size_t(d->size()));
    const osc::ReceivedMessage m(*osc::ReceivedBundle(p).ElementsBegin());
    // id, address, frame clock, then frames, width, height, frame time,
    // cache state and the file.
    std::string last;
    int n = 0;
    for (auto it = m.ArgumentsBegin(); it != m.ArgumentsEnd(); ++it, ++n)
        if (n > 3 && it->IsString())
            last = it->AsString();
    return last;
}

TEST_F(ProgramPreload, ABurstOfLoadsFromARemoteFillsEveryPlace)
{
    constexpr int places = 512;
    // A bank of 16 x 32 places, the Preload tab up.
    write_configuration(
        home.path(),
        "<windows><misc><editor last_active_tab=\"0\"/><preload cols=\"16\" rows=\"32\"/></misc>"
        "<out sizeX=\"320\" sizeY=\"180\" posX=\"1240\" posY=\"760\"/></windows>"
        "<filesaving><lastfile><preloadbank lastdirname=\"" +
            bank_file.parent_path().string() + "/\" lastfilename=\"" + bank_file.filename().string() +
            "\"/></lastfile></filesaving>",
        loopback_osc(receive_port, reply_peer.port(), 0));
    std::vector<std::filesystem::path> pictures;
    for (int i = 0; i < places; ++i) {
        const kvl_test::rgba c{uint8_t(20 + (i % 8) * 30), uint8_t(20 + (i / 8 % 8) * 30),
                               uint8_t(20 + (i / 64) * 28), 255};
        // Each in a folder of its own: numbered pictures side by side would
        // be taken for an image sequence, which asks first.
        const std::filesystem::path folder = media / ("place_" + std::to_string(i));
        std::filesystem::create_directories(folder);
        pictures.push_back(folder / "picture.png");
        ASSERT_TRUE(write_solid_png(pictures.back(), 16, 9, c));
    }
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(place_media(osc, reply_peer, 1, "MSGID1"), "empty")
        << "the bank does not answer its info queries";
    // About a thousand a second, as a remote that fills the bank at once sends them.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < places; ++i) {
        osc.send_string(("/kvl/preload/" + std::to_string(i + 1)).c_str(), pictures[size_t(i)].string());
        std::this_thread::sleep_until(start + std::chrono::microseconds(1000 * (i + 1)));
    }
    // The last place holds its picture once every load before it was handled.
    const std::string last = pictures.back().string();
    bool last_filled = false;
    for (int attempt = 0; attempt < 20 && !last_filled; ++attempt)
        last_filled = place_media(osc, reply_peer, places, "MSGID" + std::to_string(100 + attempt)) == last;
    EXPECT_TRUE(last_filled) << "the last place never held " << last;
    EXPECT_EQ(kvl_test::udp_drops(receive_port).value_or(0), 0u) << "the program's socket dropped loads";
    ASSERT_TRUE(file_dialog_from_menu(p, run.pid(), preload_menu, item_save, dialog_title))
        << "Save Preload asked for no file";
    ASSERT_TRUE(answer_file_dialog(disp.d, run.pid(), dialog_title, XK_s));
    ASSERT_TRUE(kvl_test::wait_until([&] { return std::filesystem::exists(bank_file); }, 20s))
        << "nothing was saved at " << bank_file;
    EXPECT_EQ(run.terminate(), 0);
    TiXmlDocument doc;
    ASSERT_TRUE(doc.LoadFile(bank_file.string()));
    ASSERT_NE(doc.RootElement(), nullptr);
    std::map<int, std::string> filled;
    for (const TiXmlElement* e = doc.RootElement()->FirstChildElement("clipdescription"); e;
         e = e->NextSiblingElement("clipdescription")) {
        int place = -1;
        const TiXmlElement* clip = e->FirstChildElement("Clip");
        if (e->QueryIntAttribute("place", &place) == TIXML_SUCCESS && clip && clip->Attribute("movie"))
            filled[place] = clip->Attribute("movie");
    }
    int right = 0;
    std::string first_wrong;
    for (int i = 0; i < places; ++i) {
        const auto f = filled.find(i);
        // The file may name its media by a relative path: its picture's own
        // folder and name tell them apart.
        const std::string tail = "/place_" + std::to_string(i) + "/picture.png";
        if (f != filled.end() && f->second.size() >= tail.size() &&
            f->second.compare(f->second.size() - tail.size(), tail.size(), tail) == 0)
            ++right;
        else if (first_wrong.empty())
            first_wrong = "place " + std::to_string(i) + ": " + (f == filled.end() ? "empty" : f->second);
    }
    EXPECT_EQ(right, places) << "first wrong " << first_wrong;
}

// A show whose preload file was written by hand or by another program: each
// place's clip names only its media, no widget ids, no template layer, and
// the pictures are numbered files of one folder, as a camera or a render
// names them. Each place's Add puts that place's own picture on the output,
// in every frame the output draws: not the folder's numbered pictures in
// turn, as if the place had been given the whole series as a sequence.
TEST_F(ProgramPreload, EachPlaceOfAPlainPreloadShowsItsOwnPictureInEveryFrame)
{
    const kvl_test::rgba colours[] = {
        {220, 30, 30, 255}, {30, 200, 40, 255}, {40, 60, 230, 255}, {230, 200, 30, 255}, {200, 40, 190, 255},
    };
    std::vector<std::string> files;
    for (size_t i = 0; i < std::size(colours); ++i) {
        const std::filesystem::path f = media / kvl_test::series_name("shot_", 2, int(i + 1), "png");
        ASSERT_TRUE(write_solid_png(f, 64, 36, colours[i]));
        files.push_back(f.string());
    }
    const std::filesystem::path show = home.path() / "shows" / "plain_list.xml";
    const std::filesystem::path bank = home.path() / "shows" / "plain.kvlpreload";
    write_configuration(home.path(),
                        "<windows><misc defaultshowfile=\"" + show.string() +
                            "\"><editor last_active_tab=\"0\"/></misc>"
                            "<out sizeX=\"320\" sizeY=\"180\" posX=\"1240\" posY=\"760\"/></windows>",
                        loopback_osc(receive_port, reply_peer.port(), 0));
    std::ofstream(bank) << preload_places(files);
    std::ofstream(show) << "<kvl_showfile><showfilemembers preloadfile=\"" + bank.string() + "\"/></kvl_showfile>";

    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    for (size_t i = 0; i < std::size(colours); ++i) {
        const kvl_test::rgba& own = colours[i];
        SCOPED_TRACE("place " + std::to_string(i + 1));
        const std::string add = "/kvl/preload/" + std::to_string(i + 1) + "/Add";
        osc.send_float(add.c_str(), 1);
        osc.send_float(add.c_str(), 0);
        // Each Add stacks its layer over the ones before; it fades in.
        ASSERT_TRUE(output_centre(p, own)) << "the place's picture did not reach the output";
        int looks = 0;
        std::string others;
        for (int n = 0; n < 40; ++n) {
            kvl_test::screen_picture s;
            {
                kvl_test::display_lock exclusive;
                s = grab_output(p);
            }
            if (s.w <= 0)
                continue;
            ++looks;
            const kvl_test::rgba c = s.at(s.w / 2, s.h / 2);
            if (!near(c, own, 8))
                others += std::string(others.empty() ? "" : ", ") + "(" + std::to_string(c.r) + "," +
                          std::to_string(c.g) + "," + std::to_string(c.b) + ") at look " + std::to_string(n);
        }
        EXPECT_GE(looks, 20) << "the output drew too few frames to look at";
        EXPECT_TRUE(others.empty()) << "the layer showed other pictures: " << others;
    }
    EXPECT_EQ(run.terminate(), 0);
}

// One place of a show's preload file as these tests write it: its medium as
// the file names it, its name, its placement and its clip's speed.
struct place_entry {
    int place = 0;
    std::string movie;
    std::string comment;
    int track = 0;
    int layer = 0;
    double speed = 0.5;
};

std::string preload_file_of(const std::vector<place_entry>& entries)
{
    TiXmlDocument doc;
    auto* root = new TiXmlElement("korvalith_preload_file");
    doc.LinkEndChild(root);
    root->SetAttribute("version", 4010);
    for (const place_entry& p : entries) {
        TiXmlElement e("clipdescription");
        e.SetAttribute("place", p.place);
        e.SetAttribute("track_placement_index", p.track);
        e.SetAttribute("layer_placement_index", p.layer);
        e.SetAttribute("comment", p.comment);
        TiXmlElement clip("Clip");
        clip.SetAttribute("movie", p.movie);
        clip.InsertEndChild(TiXmlElement("media"));
        TiXmlElement speed("slider_speed");
        TiXmlElement slider("Slider");
        slider.SetDoubleAttribute("value", p.speed);
        speed.InsertEndChild(slider);
        clip.InsertEndChild(speed);
        e.InsertEndChild(clip);
        root->InsertEndChild(e);
    }
    TiXmlPrinter printer;
    doc.Accept(&printer);
    return printer.CStr();
}

// The places the show's saved preload entry holds, by place.
std::map<int, place_entry> saved_places(const std::filesystem::path& show)
{
    std::map<int, place_entry> out;
    TiXmlDocument doc;
    doc.Parse(show_entry(show, "kvl_saved.kvlpreload").c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (!doc.RootElement())
        return out;
    for (const TiXmlElement* e = doc.RootElement()->FirstChildElement("clipdescription"); e;
         e = e->NextSiblingElement("clipdescription")) {
        place_entry p;
        e->QueryIntAttribute("place", &p.place);
        e->QueryIntAttribute("track_placement_index", &p.track);
        e->QueryIntAttribute("layer_placement_index", &p.layer);
        p.comment = e->Attribute("comment") ? e->Attribute("comment") : "";
        TiXmlHandle clip(const_cast<TiXmlElement*>(e->FirstChildElement("Clip")));
        if (const TiXmlElement* c = clip.ToElement(); c && c->Attribute("movie"))
            p.movie = c->Attribute("movie");
        if (const TiXmlElement* s =
                clip.FirstChildElement("slider_speed").FirstChildElement("Slider").ToElement())
            s->QueryDoubleAttribute("value", &p.speed);
        out[p.place] = p;
    }
    return out;
}

// How the saved places differ from those the show was opened with, a line
// each; empty when they are the same. A medium named relative to the show's
// folder is the same file as that file named by its full path.
std::string differences(const std::vector<place_entry>& opened, const std::map<int, place_entry>& saved,
                        const std::filesystem::path& folder)
{
    const auto file = [&](const std::string& movie) {
        const std::filesystem::path m(movie);
        return (m.is_relative() ? folder / m : m).lexically_normal().string();
    };
    std::string out;
    std::set<int> named;
    for (const place_entry& o : opened) {
        named.insert(o.place);
        const std::string where = "place " + std::to_string(o.place) + ": ";
        const auto s = saved.find(o.place);
        if (s == saved.end()) {
            out += where + "not saved\n";
            continue;
        }
        if (file(s->second.movie) != file(o.movie))
            out += where + "medium " + s->second.movie + " for " + o.movie + "\n";
        if (s->second.comment != o.comment)
            out += where + "name " + s->second.comment + " for " + o.comment + "\n";
        if (s->second.track != o.track || s->second.layer != o.layer)
            out += where + "placement " + std::to_string(s->second.track) + "/" +
                   std::to_string(s->second.layer) + " for " + std::to_string(o.track) + "/" +
                   std::to_string(o.layer) + "\n";
        if (std::fabs(s->second.speed - o.speed) > 1e-4)
            out +=
                where + "speed " + std::to_string(s->second.speed) + " for " + std::to_string(o.speed) + "\n";
    }
    for (const auto& [place, entry] : saved)
        if (!named.count(place))
            out += "place " + std::to_string(place) + ": saved, but the show had none\n";
    return out;
}

// The configuration elements of a run that opens `show` at its start: the
// Preload tab up, the output small and out of the way.
std::string show_configuration(const std::filesystem::path& show)
{
    return "<stability loglevel=\"0\"/><windows><misc defaultshowfile=\"" + show.string() +
           "\"><editor last_active_tab=\"0\"/></misc>"
           "<out sizeX=\"320\" sizeY=\"180\" posX=\"1240\" posY=\"760\"/></windows>";
}

// A solid-colour PNG of w x h pixels at `path`, its folders made first.
bool picture_at(const std::filesystem::path& path, int w, int h, const kvl_test::rgba& colour)
{
    std::filesystem::create_directories(path.parent_path());
    return write_solid_png(path, w, h, colour);
}

ino_t inode_of(const std::filesystem::path& p)
{
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

class ProgramPreloadShow : public ProgramPreload {
protected:
    // Writes the configuration of a run that opens `show` at its start, with
    // OSC on (with `master`, also the show loads sent from 127.0.0.1), and the
    // show with these places, carrying that configuration.
    void write_opening_show(const std::filesystem::path& show, const std::vector<place_entry>& places,
                            bool master = false)
    {
        std::string osc = loopback_osc(receive_port, reply_peer.port(), 0);
        if (master)
            osc.insert(osc.rfind("</osc>"), "<master enable_commands=\"1\" allowed_senders=\"127.0.0.1\"/>");
        write_configuration(home.path(), show_configuration(show), osc);
        ASSERT_FALSE(HasFatalFailure());
        write_show_of(show, places);
    }
    // A show of these places carrying the configuration written last.
    void write_show_of(const std::filesystem::path& show, const std::vector<place_entry>& places)
    {
        std::filesystem::create_directories(show.parent_path());
        ASSERT_TRUE(write_show(show, preload_file_of(places),
                               kvl_test::file_bytes(home.path() / ".korvalith" / "config" / "config.xml")));
    }
    // Ctrl+S on the main window until the show's file is written anew.
    bool save_with_ctrl_s(const started_program& p, const std::filesystem::path& show)
    {
        const ino_t before = inode_of(show);
        const auto saved = [&] { return inode_of(show) != 0 && inode_of(show) != before; };
        for (int attempt = 0; attempt < 3 && !saved(); ++attempt) {
            {
                kvl_test::display_lock exclusive;
                press_keys(disp.d, p.windows.main, {XK_Control_L, XK_s});
            }
            kvl_test::wait_until(saved, 10s);
        }
        return saved();
    }
    // Asks the place (from 1) for its medium until it names `file`.
    bool place_holds(int place, const std::filesystem::path& file, std::chrono::milliseconds timeout = 30s)
    {
        for (const auto end = std::chrono::steady_clock::now() + timeout;
             std::chrono::steady_clock::now() < end;)
            if (place_media(osc, reply_peer, place, "MSGID" + std::to_string(++asked)) == file.string())
                return true;
        return false;
    }

    int asked = 0;
};

// Out of habit the operator saves a show the moment it opened, while its
// places are still being filled one a frame: the file keeps every place.
TEST_F(ProgramPreloadShow, AShowSavedTheMomentItOpenedKeepsEveryPlace)
{
    // One a frame: they take seconds to fill, also at full speed.
    constexpr int places = 120;
    const std::filesystem::path folder = home.path() / "shows" / "many";
    std::vector<place_entry> opened;
    for (int i = 0; i < places; ++i) {
        const std::string movie = "media/place_" + std::to_string(i) + ".png";
        ASSERT_TRUE(picture_at(folder / movie, 16, 9,
                               {uint8_t(20 + i % 200), uint8_t(220 - i % 200), uint8_t(60 + i % 100), 255}));
        opened.push_back({i, movie, "Cue " + std::to_string(i + 1), i % 3, i % 4, 0.3 + 0.1 * (i % 5)});
    }
    const std::filesystem::path show = folder / "many.kvl";
    write_opening_show(show, opened);
    ASSERT_FALSE(HasFatalFailure());

    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(save_with_ctrl_s(p, show)) << "Ctrl+S wrote no show";
    EXPECT_EQ(differences(opened, saved_places(show), folder), "");
    // The places the save came before are filled all the same.
    EXPECT_TRUE(place_holds(places, folder / opened.back().movie, 120s)) << "the last place was never filled";
    EXPECT_EQ(run.terminate(), 0);
}

// A show opened while its media drive is not mounted yet: the place whose
// medium cannot be opened keeps its entry through a save, and once the
// medium is back the saved show opens it with the place's settings.
TEST_F(ProgramPreloadShow, APlaceWhoseMediumIsMissingIsSavedAsReadAndOpensOnceTheMediumIsBack)
{
    const std::filesystem::path folder = home.path() / "shows" / "late";
    const std::filesystem::path show = folder / "late.kvl";
    const std::filesystem::path log = home.path() / "program.log";
    ASSERT_TRUE(picture_at(folder / "media" / "red.png", 64, 36, red.colour));
    const std::vector<place_entry> opened{
        {0, "media/red.png", "Red", 2, 3, 0.7},
        {1, "drive/green.png", "Green later", 1, 2, 0.8},
    };
    write_opening_show(show, opened);
    ASSERT_FALSE(HasFatalFailure());
    {
        program_run run(home, log);
        started_program p;
        wait_for_first_frame(disp.d, run, p);
        ASSERT_FALSE(HasFatalFailure());
        // The last place's medium was looked for: the whole show has been read.
        ASSERT_TRUE(kvl_test::wait_until(
            [&] {
                const std::string told = kvl_test::file_bytes(log);
                const size_t at = told.find("Cannot open drive/green.png");
                return at != std::string::npos && told.find("ME009", at) != std::string::npos;
            },
            30s))
            << kvl_test::file_bytes(log);
        ASSERT_TRUE(place_holds(1, folder / "media" / "red.png"));
        ASSERT_TRUE(save_with_ctrl_s(p, show)) << "Ctrl+S wrote no show";
        EXPECT_EQ(differences(opened, saved_places(show), folder), "") << "saved with the medium missing";
        EXPECT_EQ(run.terminate(), 0);
    }

    // The drive is back: the saved show opens the medium in its place.
    ASSERT_TRUE(picture_at(folder / "drive" / "green.png", 64, 36, green.colour));
    program_run run(home, log);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(place_holds(2, folder / "drive" / "green.png")) << "the medium did not open in its place";
    EXPECT_TRUE(trigger_until_shown(osc, p, "/kvl/preload/2/Add", [](const auto& s) {
        return centre_is(s, green.colour, 8);
    })) << "the place's Add did not put its medium on the output";
    ASSERT_TRUE(save_with_ctrl_s(p, show)) << "Ctrl+S wrote no show";
    EXPECT_EQ(differences(opened, saved_places(show), folder), "") << "saved with the medium back";
    EXPECT_EQ(run.terminate(), 0);
}

// Show A's place on the output, its clip changed on the layer; show B loaded
// over OSC while that layer plays, then every layer cleared: B's place holds
// what B's file gave it, on the output, over OSC and in the file saved.
TEST_F(ProgramPreloadShow, ALiveLayerOfTheLastShowLeavesThePlaceOfTheShowLoadedAfterIt)
{
    const std::filesystem::path folder = home.path() / "shows";
    const std::filesystem::path a = folder / "a.kvl", b = folder / "b.kvl";
    const std::filesystem::path pa = folder / "media" / "pa.png", nb = folder / "media" / "nb.png";
    ASSERT_TRUE(picture_at(pa, 64, 36, red.colour));
    ASSERT_TRUE(picture_at(nb, 64, 36, green.colour));
    const std::vector<place_entry> show_b{{0, "media/nb.png", "B one", 0, 0, 0.4}};
    write_opening_show(a, {{0, "media/pa.png", "A one", 0, 0, 0.6}}, true);
    ASSERT_FALSE(HasFatalFailure());
    write_show_of(b, show_b);
    ASSERT_FALSE(HasFatalFailure());

    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(place_holds(1, pa));
    ASSERT_TRUE(trigger_until_shown(osc, p, "/kvl/preload/1/Add", [](const auto& s) {
        return centre_is(s, red.colour, 8);
    })) << "A's place did not reach the output";
    osc.send_float("/kvl/preload/1/Add", 0);
    osc.send_float("/kvl/track/1/layer/1/clip/Speed", 0.8f);

    osc.send_string("/kvl/master/load_showfile", b.string());
    ASSERT_TRUE(place_holds(1, nb)) << "show B did not load";
    osc.send_string("/kvl/trackmanager", "CLEAR");
    ASSERT_TRUE(output_centre(p, red.colour, false, 20s)) << "the layers were not cleared";
    EXPECT_TRUE(place_holds(1, nb)) << "B's place took A's medium";
    EXPECT_TRUE(trigger_until_shown(osc, p, "/kvl/preload/1/Add", [](const auto& s) {
        return centre_is(s, green.colour, 8);
    })) << "B's place does not put B's picture on the output";
    ASSERT_TRUE(save_with_ctrl_s(p, b)) << "Ctrl+S wrote no show";
    EXPECT_EQ(differences(show_b, saved_places(b), folder), "");
    EXPECT_EQ(run.terminate(), 0);
}

} // namespace
