// The README's "First show" walked on the running program as a newcomer
// follows it, from a fresh home: the words, menu paths, OSC lines and XML
// snippet are read from the README itself, so a step changed there into
// something the program does not do fails here. OSC switched on in the IO
// dialog by its menu path and keys, the program quit and started again; the
// README's mapping line put in place of the program's own in config.xml;
// media onto a place by OSC and by a drop, Add, the wizard's cues and Go, the
// show saved, quit, started again and loaded; the key's line simulated and
// pressed, and the address table's lines. Each result is read from the output
// window, the canvas or the files the program wrote.
#include "program/program_fixture.h"
#include "program/program_readme.h"

#include <X11/keysym.h>

#include <tinyxml.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace kvl_program_test;

#ifndef KVL_README_PATH
#error "KVL_README_PATH names the README the test walks"
#endif

// The steps the test walks, by their number in the README.
enum step : size_t { osc_on, key_line, media, add, cues_and_save, the_key, steps_walked };

// The IO dialog's tabs from the left; the OSC tab's controls in the order
// its keyboard focus takes them from the page's first control.
const std::vector<std::string> io_dialog_tabs{"DMX/MIDI/Keyboard Events", "DMX/Art-Net", "OSC",
                                              "MIDI/Generators", "Audio Devices", "Wii"};
const std::vector<std::string> osc_tab_controls{"Receive OSC(r)(s)(p)", "Listen on port"};
// Titles of the windows whose words the README does not quote.
constexpr const char* shutdown_question = "Korvalith: Shutdown";
constexpr const char* show_dialog = "Select a Korvalith File";

const kvl_test::rgba red{220, 30, 30, 255};
const kvl_test::rgba green{30, 200, 40, 255};
const kvl_test::rgba black{0, 0, 0, 255};
// A clip trigger's cell on the Playlist tab, maybe shaded by 0.95.
const kvl_test::rgba trigger_green{34, 145, 66, 255};
constexpr int shade_tolerance = 8;

kvl_test::rgba at_opacity(const kvl_test::rgba& c, float o)
{
    const auto f = [&](uint8_t v) { return uint8_t(float(v) * o + 0.5f); };
    return {f(c.r), f(c.g), f(c.b), 255};
}

int largest_patch(const kvl_test::screen_picture& s, const kvl_test::rgba& colour)
{
    int most = 0;
    for (const pixel_box& b : patches(s, [&](const kvl_test::rgba& c) { return near(c, colour, shade_tolerance); }))
        most = std::max(most, b.n);
    return most;
}

std::string describe(const readme_osc_line& l)
{
    std::string s = "oscsend " + l.host + " " + std::to_string(l.port) + " " + l.address + " " + l.types;
    for (const std::string& a : l.args)
        s += " " + a;
    return s;
}

// The place a "/kvl/preload/N..." address names, from 0; -1 for others.
int place_of(const std::string& address)
{
    const std::string lead = "/kvl/preload/";
    if (address.rfind(lead, 0) != 0)
        return -1;
    try {
        return std::stoi(address.substr(lead.size())) - 1;
    } catch (...) {
        return -1;
    }
}

// The entries of a zip archive by name.
std::map<std::string, std::string> zip_entries(const std::filesystem::path& file)
{
    std::map<std::string, std::string> out;
    wxFFileInputStream in(wxString::FromUTF8(file.string()));
    if (!in.IsOk())
        return out;
    wxZipInputStream zip(in);
    for (std::unique_ptr<wxZipEntry> e(zip.GetNextEntry()); e; e.reset(zip.GetNextEntry())) {
        std::string bytes;
        char buf[4096];
        while (zip.Read(buf, sizeof buf).LastRead() > 0)
            bytes.append(buf, zip.LastRead());
        out[e->GetInternalName().utf8_string()] = bytes;
    }
    return out;
}

// The entry whose name ends so; empty when there is none.
std::string entry_ending(const std::map<std::string, std::string>& entries, const std::string& ending)
{
    for (const auto& [name, bytes] : entries)
        if (name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            return bytes;
    return {};
}

class ProgramFirstShow : public ProgramStart {
protected:
    void SetUp() override
    {
        ProgramStart::SetUp();
        readme = readme_first_show::read(KVL_README_PATH);
        ASSERT_TRUE(readme.error.empty()) << readme.error;
        ASSERT_GE(readme.steps.size(), size_t(steps_walked)) << "the README's First show has fewer steps";
        red_picture = media_picture("red.png", red);
        green_picture = media_picture("green.png", green);
        ASSERT_FALSE(red_picture.empty() || green_picture.empty());
        show = home.path() / "shows" / "first.kvl";
        std::filesystem::create_directories(show.parent_path());
        config = home.path() / ".korvalith" / "config" / "config.xml";
        // A fresh home: no configuration at all before the first start.
        ASSERT_FALSE(std::filesystem::exists(config));
    }

    const readme_part& at(step s) const { return readme.steps[size_t(s)]; }

    // The step's `n`-th menu path, one of the menu bar's.
    std::optional<readme_menu_path> menu_path(step s, size_t n)
    {
        const std::vector<readme_menu_path> paths = at(s).menu_paths();
        if (n >= paths.size()) {
            ADD_FAILURE() << "step " << s + 1 << " names " << paths.size() << " menu paths, the test needs "
                          << n + 1;
            return std::nullopt;
        }
        if (paths[n].item < 0) {
            ADD_FAILURE() << "step " << s + 1 << " names \"" << paths[n].text << "\", which the menu bar lacks";
            return std::nullopt;
        }
        return paths[n];
    }

    // The step's `n`-th OSC line, checked to be one the test can send.
    std::optional<readme_osc_line> osc_line(const readme_part& part, size_t n, const std::string& what)
    {
        const std::vector<readme_osc_line> lines = part.osc_lines();
        if (n >= lines.size()) {
            ADD_FAILURE() << "the README gives no OSC line for " << what;
            return std::nullopt;
        }
        const readme_osc_line& l = lines[n];
        if (l.host != "localhost" || l.port <= 0 || l.types.size() != l.args.size() ||
            l.types.find_first_not_of("fis") != std::string::npos) {
            ADD_FAILURE() << "the README's line for " << what << " is no OSC message of this machine: "
                          << describe(l);
            return std::nullopt;
        }
        return l;
    }

    // Sends the line as oscsend would, its string arguments replaced by
    // `string_arg` when one is given (a test's own media path).
    void send(const readme_osc_line& l, const std::string& string_arg = {})
    {
        const std::vector<char> packet = osc_packet([&](osc::OutboundPacketStream& o) {
            o << osc::BeginMessage(l.address.c_str());
            for (size_t i = 0; i < l.types.size(); ++i) {
                const std::string& a = l.args[i];
                if (l.types[i] == 'f')
                    o << std::stof(a);
                else if (l.types[i] == 'i')
                    o << osc::int32(std::stoi(a));
                else
                    o << (string_arg.empty() ? a : string_arg).c_str();
            }
            o << osc::EndMessage;
        });
        kvl_test::udp_peer sender;
        sender.send_to(uint16_t(l.port), packet.data(), packet.size());
    }

    // The menu item picked until a window of the program titled `title` is
    // up; that window, 0 when none came.
    Window pick_until_window(const started_program& p, pid_t pid, const readme_menu_path& path,
                             const std::string& title)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            {
                kvl_test::display_lock exclusive;
                if (!pick_menu_item(disp.d, p, path.menu, path.item))
                    continue;
            }
            if (const Window w = wait_for_window(disp.d, pid, title, 10s))
                return w;
            kvl_test::display_lock exclusive;
            press_keys(disp.d, p.windows.main, {XK_Escape});
        }
        ADD_FAILURE() << "\"" << path.text << "\" brought no window \"" << title << "\"";
        return 0;
    }

    bool gone(pid_t pid, const std::string& title)
    {
        return kvl_test::wait_until(
            [&] {
                kvl_test::display_lock exclusive;
                return find_window(disp.d, pid, title) == 0;
            },
            10s);
    }

    // Keys on a window, each handled before the next comes.
    void keys_on(const started_program& p, Window w, std::initializer_list<std::initializer_list<KeySym>> keys)
    {
        for (const auto& k : keys) {
            press_keys(disp.d, w, k);
            frames_after_input(p);
        }
    }

    // The quit as the README gives it: its menu path, the question answered
    // Yes (the default button); the program ends well.
    void quit(program_run& run, const started_program& p, const readme_menu_path& exit)
    {
        const Window question = pick_until_window(p, run.pid(), exit, shutdown_question);
        ASSERT_NE(question, 0u);
        for (int attempt = 0; attempt < 3 && find_window(disp.d, run.pid(), shutdown_question); ++attempt) {
            {
                kvl_test::display_lock exclusive;
                press_keys(disp.d, question, {XK_Return});
            }
            gone(run.pid(), shutdown_question);
        }
        EXPECT_EQ(run.wait_exit(60s), 0) << "the program did not end well after \"" << exit.text << "\", Yes";
    }

    // A path typed into the focused field of a window, character by character.
    bool type_path(Window w, const std::string& path)
    {
        kvl_test::display_lock exclusive;
        for (const char c : path) {
            KeySym k = NoSymbol;
            bool shift = false;
            if (std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)))
                k = XStringToKeysym(std::string(1, c).c_str());
            else if (std::isupper(static_cast<unsigned char>(c)))
                k = XStringToKeysym(std::string(1, char(std::tolower(static_cast<unsigned char>(c)))).c_str()),
                shift = true;
            else if (c == '/')
                k = XK_slash;
            else if (c == '.')
                k = XK_period;
            else if (c == '-')
                k = XK_minus;
            else if (c == '_')
                k = XK_minus, shift = true;
            if (k == NoSymbol) {
                ADD_FAILURE() << "the test cannot type \"" << c << "\" of " << path;
                return false;
            }
            if (shift)
                press_keys(disp.d, w, {XK_Shift_L, k});
            else
                press_keys(disp.d, w, {k});
        }
        return true;
    }

    bool output_centre(const started_program& p, const kvl_test::rgba& want, std::chrono::milliseconds timeout = 30s)
    {
        return output_showing(
                   p, [&](const auto& s) { return centre_is(s, want, 8); }, timeout)
            .has_value();
    }

    bool canvas_showing(started_program& p, const std::function<bool(const kvl_test::screen_picture&)>& shows)
    {
        return kvl_test::wait_until(
            [&] {
                kvl_test::display_lock exclusive;
                const kvl_test::screen_picture c = grab_canvas(p);
                return c.w > 0 && shows(c);
            },
            20s);
    }

    std::string config_text() const
    {
        std::ifstream in(config);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    readme_first_show readme;
    std::filesystem::path red_picture, green_picture, show, config;
};

TEST_F(ProgramFirstShow, TheReadmeStepsAsWrittenGiveEveryResultTheyPromise)
{
    // Every menu path of the section is one of the menu bar's.
    for (const readme_part* part : {&readme.opening, &readme.rest})
        for (const readme_menu_path& m : part->menu_paths())
            EXPECT_GE(m.item, 0) << "the README names \"" << m.text << "\", which the menu bar lacks";
    for (const readme_part& part : readme.steps)
        for (const readme_menu_path& m : part.menu_paths())
            EXPECT_GE(m.item, 0) << "the README names \"" << m.text << "\", which the menu bar lacks";
    ASSERT_FALSE(HasFailure());

    // 1. OSC on: the dialog by its menu path, the tab, the check box and OK.
    {
        const std::vector<std::string> words = at(osc_on).quoted();
        ASSERT_GE(words.size(), 4u) << "step 1 names no dialog, tab, check box and field";
        const std::string& title = words[0];
        const auto tab = std::find(io_dialog_tabs.begin(), io_dialog_tabs.end(), words[1]);
        ASSERT_NE(tab, io_dialog_tabs.end()) << "the IO dialog has no tab \"" << words[1] << "\"";
        ASSERT_EQ(words[1], "OSC") << "the test knows the OSC tab's controls only";
        EXPECT_EQ(words[2], osc_tab_controls[0]) << "the OSC tab's check box reads otherwise";
        EXPECT_EQ(words[3], osc_tab_controls[1]) << "the OSC tab's port field reads otherwise";
        const std::optional<readme_menu_path> open = menu_path(osc_on, 0), exit = menu_path(osc_on, 1);
        ASSERT_TRUE(open && exit);

        program_run run(home);
        started_program p;
        wait_for_first_frame(disp.d, run, p);
        ASSERT_FALSE(HasFatalFailure());
        const Window dialog = pick_until_window(p, run.pid(), *open, title);
        ASSERT_NE(dialog, 0u);
        {
            // The page changes leave the focus on the OSC page's tab; the
            // page's first control, the check box, comes after it; back from
            // the check box come the tab, Cancel and OK.
            kvl_test::display_lock exclusive;
            frames_after_input(p);
            for (auto t = io_dialog_tabs.begin(); t != tab; ++t)
                keys_on(p, dialog, {{XK_Control_L, XK_Page_Down}});
            keys_on(p, dialog,
                    {{XK_Tab}, {XK_space}, {XK_Shift_L, XK_Tab}, {XK_Shift_L, XK_Tab}, {XK_Shift_L, XK_Tab},
                     {XK_space}});
        }
        ASSERT_TRUE(gone(run.pid(), title)) << "OK did not close \"" << title << "\"";
        // Nothing is written before the exit.
        EXPECT_EQ(config_text().find("receive=\"1\""), std::string::npos)
            << "the OSC setting reached config.xml before the exit";
        quit(run, p, *exit);
        ASSERT_FALSE(HasFatalFailure());
    }
    {
        TiXmlDocument written;
        ASSERT_TRUE(written.LoadFile(config.string())) << "the exit wrote no config.xml";
        const TiXmlElement* osc = TiXmlHandle(&written)
                                      .FirstChildElement("KorvalithConfiguration20")
                                      .FirstChildElement("Configuration0")
                                      .FirstChildElement("osc")
                                      .ToElement();
        ASSERT_NE(osc, nullptr);
        EXPECT_STREQ(osc->Attribute("receive"), "1") << "the exit did not write the OSC setting";
    }

    // 2. The README's mapping line in place of the program's element.
    {
        const std::string snippet = at(key_line).xml_block();
        ASSERT_FALSE(snippet.empty()) << "step 2 gives no XML";
        TiXmlDocument line;
        line.Parse(snippet.c_str());
        ASSERT_FALSE(line.Error()) << "step 2's XML does not parse: " << line.ErrorDesc();
        TiXmlDocument doc;
        ASSERT_TRUE(doc.LoadFile(config.string()));
        TiXmlElement* conf =
            TiXmlHandle(&doc).FirstChildElement("KorvalithConfiguration20").FirstChildElement("Configuration0").ToElement();
        ASSERT_NE(conf, nullptr);
        TiXmlElement* own = conf->FirstChildElement(line.RootElement()->Value());
        ASSERT_NE(own, nullptr) << "the exit wrote no element <" << line.RootElement()->Value() << "> to replace";
        conf->ReplaceChild(own, *line.RootElement());
        ASSERT_TRUE(doc.SaveFile(config.string()));
    }

    const std::optional<readme_osc_line> media_line = osc_line(at(media), 0, "media onto a place");
    const std::optional<readme_osc_line> add_press = osc_line(at(add), 0, "Add's press");
    const std::optional<readme_osc_line> add_release = osc_line(at(add), 1, "Add's release");
    const std::optional<readme_osc_line> go_press = osc_line(at(cues_and_save), 0, "Go's press");
    const std::optional<readme_osc_line> go_release = osc_line(at(cues_and_save), 1, "Go's release");
    const std::optional<readme_osc_line> simulate = osc_line(at(the_key), 0, "the simulated key");
    ASSERT_TRUE(media_line && add_press && add_release && go_press && go_release && simulate);
    const int place = place_of(media_line->address);
    ASSERT_GE(place, 0) << describe(*media_line) << " names no place";
    ASSERT_EQ(media_line->types, "s");
    const auto go = [&] {
        send(*go_press);
        send(*go_release);
    };
    const std::optional<readme_menu_path> wizard = menu_path(cues_and_save, 0), save_as = menu_path(cues_and_save, 1),
                                          exit = menu_path(cues_and_save, 2), load = menu_path(cues_and_save, 3);
    ASSERT_TRUE(wizard && save_as && exit && load);
    const std::vector<std::string> cue_words = at(cues_and_save).quoted();
    ASSERT_FALSE(cue_words.empty()) << "step 5 names no wizard";
    const std::map<std::string, int> wizard_numbers = at(cues_and_save).quoted_numbers();
    for (const char* field : {"Amount", "Start at preload", "Fade In Time (ms)"})
        ASSERT_EQ(wizard_numbers.count(field), 1u) << "step 5 gives no number for \"" << field << "\"";

    {
        program_run run(home);
        started_program p;
        wait_for_first_frame(disp.d, run, p);
        ASSERT_FALSE(HasFatalFailure());

        // 3. Media onto places: one by its address, the next by a drop.
        send(*media_line, red_picture.string());
        ASSERT_TRUE(place_showing(p, place, red)) << describe(*media_line) << " filled no place";
        ASSERT_TRUE(drop_on_place(p, place + 1, {green_picture})) << "the drop reached no place";
        ASSERT_TRUE(place_showing(p, place + 1, green)) << "the dropped picture filled no place";

        // 4. Add puts the place on the output.
        send(*add_press);
        send(*add_release);
        ASSERT_TRUE(output_centre(p, red, 60s)) << "Add did not put the place on the output";

        // 5. The wizard's cues; Go runs the first (the place already shown),
        // the second Go the next place.
        const Window dialog = pick_until_window(p, run.pid(), *wizard, cue_words[0]);
        ASSERT_NE(dialog, 0u);
        for (int attempt = 0; attempt < 5 && find_window(disp.d, run.pid(), cue_words[0]); ++attempt) {
            {
                kvl_test::display_lock exclusive;
                press_keys(disp.d, dialog, {XK_Return});
            }
            gone(run.pid(), cue_words[0]);
        }
        ASSERT_FALSE(find_window(disp.d, run.pid(), cue_words[0])) << "Create did not close the wizard";
        go();
        go();
        EXPECT_TRUE(output_centre(p, green)) << "two Go did not run the second cue";

        const Window save_dialog = pick_until_window(p, run.pid(), *save_as, show_dialog);
        ASSERT_NE(save_dialog, 0u);
        {
            damage_counter drawn(disp.d, save_dialog);
            drawn.quiet_for(300ms, 10s);
        }
        {
            // The name field offers "NewFile.kvl" with the name before the
            // extension selected: the whole of it is replaced by the path.
            kvl_test::display_lock exclusive;
            press_keys(disp.d, save_dialog, {XK_Control_L, XK_a});
        }
        ASSERT_TRUE(type_path(save_dialog, show.string()));
        ASSERT_TRUE(answer_file_dialog(disp.d, run.pid(), show_dialog, XK_s));
        ASSERT_TRUE(kvl_test::wait_until([&] { return std::filesystem::exists(show); }, 20s))
            << "nothing was saved at " << show << "; the folder holds: " << [&] {
                   std::string names;
                   for (const auto& e : std::filesystem::directory_iterator(show.parent_path()))
                       names += " " + e.path().filename().string();
                   return names;
               }();
        quit(run, p, *exit);
        ASSERT_FALSE(HasFatalFailure());
    }

    // The show as written: media paths relative to its folder, the wizard's
    // cues, the mapping line.
    {
        const std::map<std::string, std::string> entries = zip_entries(show);
        const std::string relative =
            std::filesystem::relative(red_picture, show.parent_path()).string();
        EXPECT_NE(entry_ending(entries, ".kvlpreload").find("\"" + relative + "\""), std::string::npos)
            << "the show does not store " << relative << " relative to its folder";
        TiXmlDocument playlist;
        playlist.Parse(entry_ending(entries, ".kvlplaylist").c_str());
        const TiXmlElement* column = TiXmlHandle(&playlist)
                                         .FirstChildElement()
                                         .FirstChildElement("KorvalithPlaylistContainerVersion2")
                                         .FirstChildElement("PlaylistContainerCol")
                                         .ToElement();
        ASSERT_NE(column, nullptr) << "the show holds no playlist column";
        int cues = 0;
        for (const TiXmlElement* c = column->FirstChildElement("PlaylistItemTrigger"); c;
             c = c->NextSiblingElement("PlaylistItemTrigger"), ++cues) {
            int index = -1, fade = -1;
            c->QueryIntAttribute("PreloadIndex", &index);
            c->QueryIntAttribute("FadeInTime", &fade);
            EXPECT_EQ(index, wizard_numbers.at("Start at preload") + cues);
            EXPECT_EQ(fade, wizard_numbers.at("Fade In Time (ms)"));
        }
        EXPECT_EQ(cues, wizard_numbers.at("Amount"))
            << "the wizard made another number of cues:\n" << entry_ending(entries, ".kvlplaylist");
        EXPECT_NE(entry_ending(entries, ".keyboardmappings").find("keyB=\"97\""), std::string::npos)
            << "the show does not hold the mapping line";
    }

    // Started again: empty places until File > Load opens the show; then an
    // empty output until a Go runs the first cue again.
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(pick_until_window(p, run.pid(), *load, show_dialog), 0u);
    ASSERT_TRUE(answer_file_dialog(disp.d, run.pid(), show_dialog, XK_o));
    EXPECT_TRUE(place_showing(p, place, red)) << "the reopened show lost its first place";
    EXPECT_TRUE(place_showing(p, place + 1, green)) << "the reopened show lost the dropped place";
    const kvl_test::screen_picture loaded = settled_output(p);
    EXPECT_TRUE(centre_is(loaded, black, 8)) << "the output was not empty after Load";
    go();
    ASSERT_TRUE(output_centre(p, red)) << "Go after Load did not run the first cue";

    // 6. The key's line, simulated with the README's text.
    const std::vector<std::string> simulated = [&] {
        std::vector<std::string> w;
        std::stringstream s(simulate->args.at(0));
        for (std::string x; s >> x;)
            w.push_back(x);
        return w;
    }();
    ASSERT_EQ(simulated.size(), 3u) << describe(*simulate);
    send(*simulate);
    const float key_value = std::stof(simulated[2]);
    EXPECT_TRUE(output_centre(p, at_opacity(red, key_value))) << describe(*simulate) << " did not set the opacity";

    // The address table: the layer's opacity, the track's fader, the editor's tab.
    const std::vector<readme_osc_line> table = readme.rest.osc_lines();
    const auto row = [&](const std::string& ending) -> std::optional<readme_osc_line> {
        for (size_t i = 0; i < table.size(); ++i)
            if (table[i].address.size() >= ending.size() &&
                table[i].address.compare(table[i].address.size() - ending.size(), ending.size(), ending) == 0)
                return osc_line(readme.rest, i, ending);
        ADD_FAILURE() << "the address table has no line for " << ending;
        return std::nullopt;
    };
    const std::optional<readme_osc_line> layer = row("/opacity"), track = row("/fader"), editor = row("/editor");
    ASSERT_TRUE(layer && track && editor);
    send(*layer);
    const float layer_value = std::stof(layer->args.at(0));
    EXPECT_TRUE(output_centre(p, at_opacity(red, layer_value))) << describe(*layer);
    send(*track);
    EXPECT_TRUE(output_centre(p, at_opacity(red, layer_value * std::stof(track->args.at(0))))) << describe(*track);
    send(*editor);
    EXPECT_TRUE(canvas_showing(p, [](const auto& c) { return largest_patch(c, trigger_green) > 50; }))
        << describe(*editor) << " did not show the playlist's cues";

    // The A key on the main window: pressed sets 1, let go 0.
    ASSERT_EQ(simulated[0], "keyboard");
    ASSERT_EQ(simulated[1].size(), 1u);
    {
        kvl_test::display_lock exclusive;
        press_keys(disp.d, p.windows.main, {XStringToKeysym(simulated[1].c_str())});
    }
    EXPECT_TRUE(output_centre(p, black)) << "the key did not move the layer's opacity";
    quit(run, p, *exit);
}

} // namespace
