// The six settings commands, run without showing their forms: the gate in
// front, every key of a form created with its default even on Cancel, the
// place and the keys written back in order on OK only, what each form shows
// and what each applies at once, and the frame-drawing stop of the media and
// windows forms on every way out.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/textdlg.h>

#include "app/kvl_frame.h"
#include "app/kvl_password_hash.h"
#include "app/kvl_password_protector.h"
#include "app/kvl_settings_launcher.h"
#include "app/kvl_settings_launchers.h"
#include "canvas/kvl_glcanvas.h"
#include "dialogs/kvl_IOdialog.h"
#include "dialogs/kvl_dialog_livedevice_settings.h"
#include "dialogs/kvl_dialog_shaders.h"
#include "dialogs/kvl_dialogmedia.h"
#include "dialogs/kvl_dialogperfstab.h"
#include "dialogs/kvl_dialogwindows.h"
#include "io/kvl_iodmx.h"
#include "mapping/kvl_keystone2.h"
#include "mapping/kvl_vaultmap_wizard.h"
#include "media/kvl_dialogfilecache.h"
#include "media/kvl_globalmediacache.h"
#include "show/kvl_layer.h"
#include "support/kvl_test_displaylock.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_rendersize.h"
#include "widgets/kvl_question.h"
#include "widgets/kvl_widget.h"

namespace {

namespace fs = std::filesystem;
using launchers = kvl_settings_launchers;

// The stored text of a key; none when the key is missing.
std::optional<std::string> stored(const std::string& section, const std::string& key)
{
    // Reads the raw attribute instead of going through a getter with a default, so a missing key
    // (none) stays distinct from a key stored as empty text. The value is copied into a string
    // because the pointer belongs to the local element.
    kvl_singleton_ref<kvl_config> conf;
    const TiXmlElement element = conf->getXMLElement(wxString::FromUTF8(section));
    const char* value = element.Attribute(key.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// "Normal" has to be among these names: it is the default of layer_blitmode, and a stored name
// that the form's choice does not contain comes back as empty text on OK.
const wxArrayString test_blend_modes = [] {
    wxArrayString names;
    names.Add("Normal");
    names.Add("Screen");
    names.Add("Multiply");
    return names;
}();

// For the tests that look at layer_blitmode after OK. Tests that pass an empty engine give the
// windows form no blend modes and do not check that key.
launchers::t_engine engine_with_blend_modes()
{
    launchers::t_engine engine;
    engine.blend_modes = test_blend_modes;
    return engine;
}

// One key of a launcher's table, in the order of writing; no default for a
// key the form writes without filling it (or that is a list).
struct key_row {
    // The section is spelled exactly as the launcher passes it, since the write journal joins it
    // with the key and compares text. "/media/live" and "/media/live/" are different entries
    // there, though both occur in the media table.
    std::string section, key;
    std::optional<std::string> def;
    // What OK stores when the form cannot show the default as it is.
    std::optional<std::string> after_ok = std::nullopt;
    // Whether OK writes it; false for keys the form only reads (or stores at once).
    bool written = true;
};

// What the parameterized tests need to know of one settings command: how to run it, the section
// its place is stored in, and its keys. The number returned by run is the form's answer, or
// gate_refused when the password gate stopped it.
struct launcher_table {
    const char* name;
    std::function<int()> run;
    std::string position_section;
    std::vector<key_row> keys;
};

// Found by the test framework through the type's namespace when it prints a parameter; without it
// the report would show the raw bytes of the object instead of the launcher's name.
void PrintTo(const launcher_table& table, std::ostream* out)
{
    *out << table.name;
}

// The order of the rows is part of the test: OK must write the keys in just this order. A setting
// added to a form belongs at the position where the launcher writes it, with written set to false
// if OK does not store it.
std::vector<launcher_table> launcher_tables()
{
    // These two defaults are asked of kvl_layer rather than spelled out, so the windows table
    // follows the class when its defaults change.
    const std::string scale = std::to_string(kvl_layer::get_default_layerscale_mode());
    const std::string positions = kvl_layer::get_default_layer_predefined_positions().utf8_string();
    // After section and key come the default created on opening, the value OK leaves if it
    // differs, and whether OK writes the key. For sizeX, opening creates 1024, the form can show
    // no less than 1280, and OK stores 1280.
    return {
        {"Shaders", [] { return launchers::shaders({}); }, "/dialogShader/", {}},
        {"Stability",
         [] { return launchers::stability({}); },
         "/dialogStability/",
         {{"/stability/", "power_management", "1"},
          {"/stability/", "loglevel", "1"},
          {"/performance/", "framerate", "30"},
          {"/performance/", "keystone_multisampling_size", "0"},
          {"/performance/", "vsync", "0"},
          {"/performance/", "video_disk_seconds_loadahead", "8"},
          {"/performance/", "checkbox_optimize_ssd", "0"}}},
        {"Filecache",
         [] { return launchers::filecache(); },
         "/dialogFilecache/",
         {{"/filecache/", "usecache", "1"}}},
        {"Media",
         [] { return launchers::media(); },
         "/dialogMedia/",
         {{"/media/avi/", "open", "1", std::nullopt, false},
          {"/media/swf/", "open", "1", std::nullopt, false},
          {"/media/swf/", "handler", "0", std::nullopt, false},
          {"/media/imagesequences/", "open", "1", std::nullopt, false},
          {"/media/images/", "open", "1", std::nullopt, false},
          {"/media/live/", "open", "1", std::nullopt, false},
          {"/media/virtual/", "open", "1", std::nullopt, false},
          {"/media/ffmpeg/", "prefer_external", "1"},
          {"/media/ffmpeg/", "preloaded_decoders", "1"},
          {"/media/ffmpeg/", "use_hardware_acceleration", "1"},
          {"/media/swf/", "ASlimit", "10"},
          {"/media/live/", "ndi_try_receive", "0"},
          {"/media/live/", "spout_try_receive", "0"},
          {"/media/live", "virtual_senders", std::nullopt},
          {"/media/live/", "try_visionrgb_dma", "0"},
          {"/media/live/", "liveframe_quick_redraw", "0"},
          {"/media/virtual/", "pure_internal", "1"},
          {"/media/virtual/", "start_syphon_server", std::nullopt},
          {"/media/virtual/", "syphon_server_name", std::nullopt},
          {"/media/text/", "text_Halignment", "1"},
          {"/media/text/", "text_Valignment", "1"},
          {"/media/text/", "text_bg_alpha", "255"},
          {"/media/text/", "text_anchorH", "0"},
          {"/media/text/", "text_anchorV", "0"},
          {"/media/text/", "line_spacing", "110"},
          {"/media/text/", "create_outline", "0"},
          {"/media/text/", "create_outline_fast", "0"},
          {"/media/text/", "outline_width", "3", std::nullopt, false},
          {"/media/text/", "text_layer_pos", "7"},
          {"/media/text/", "text_track_pos", "0"},
          {"/media/text/", "text_standard_time", "10000"},
          {"/media/pdf/", "pdf_render_resolution_dpi", "96"}}},
        {"Windows",
         [] { return launchers::windows(engine_with_blend_modes()); },
         "/dialogWindows/",
         {// The main and output window defaults are those the start-up reads.
          {"/windows/main/", "rememberorspecify", "1"},
          {"/windows/main/", "lock_window", "0"},
          {"/windows/main/", "posX", "100"},
          {"/windows/main/", "posY", "100"},
          // The start-up's default lies below the form's range: OK stores its minimum.
          {"/windows/main/", "sizeX", "1024", "1280"},
          {"/windows/main/", "sizeY", "650", "800"},
          {"/windows/out/", "showoutwin", "1"},
          {"/windows/out/", "removedecoration", "0"},
          {"/windows/out/", "posX", "50"},
          {"/windows/out/", "posY", "50"},
          {"/windows/out/", "sizeX", "640"},
          {"/windows/out/", "sizeY", "360"},
          {"/windows/out/", "use_different_rendersize", "0"},
          {"/windows/out/", "amd_fullscreen_fix", "1"},
          {"/windows/out/", "rendersizeX", "320"},
          {"/windows/out/", "rendersizeY", "240"},
          {"/windows/misc/", "default_start_io_command", ""},
          {"/windows/misc/", "defaultclip", kvl_globalmediacache::default_clip_path},
          {"/windows/misc/", "defaultshowfile", ""},
          {"/windows/misc/", "showsplash", "1"},
          {"/windows/misc/", "kiosk_mode", "0"},
          {"/windows/misc/", "crossfadeonstart", "1"},
          {"/media/general/", "check_and_ask_for_alternative_path", "0"},
          {"/windows/misc/", "usetranslation", "1"},
          {"/windows/misc/", "reverse_mousewheel", "0"},
          {"/windows/misc/", "clip_affect_preload", "1"},
          {"/windows/misc/", "layer_affect_preload", "1"},
          {"/windows/misc/", "layer_affect_preload_no_opacity", "1"},
          {"/windows/misc/", "scalemode", scale},
          {"/windows/misc/", "repeatmode", "0"},
          {"/windows/misc/", "layer_blitmode", "Normal"},
          {"/windows/misc/", "layer_default_layerpos", positions},
          {"/windows/misc/", "latitude", "52.5"},
          {"/windows/misc/", "longitude", "13.5"},
          {"/windows/misc/", "suntimes_trigger_offset", "0"},
          {"/windows/misc/", "timer_daily_triggertime", "12:00"},
          {"/windows/out/", "hideorusetinyoutwincursor", "1"},
          {"/windows/misc/", "layer_default_fadein", "500"},
          {"/windows/misc/", "layer_default_fadein_value", "1"},
          {"/windows/misc/", "track_default_fadein", "2000"},
          {"/windows/misc/", "track_count", "2"},
          {"/windows/misc/", "layer_count", "8"},
          {"/windows/misc/", "layer_visible_count", "8"},
          {"/windows/misc/preload", "cols", "3"},
          {"/windows/misc/preload", "rows", "5"},
          {"/windows/misc/playlistgrid", "cols", "3"},
          {"/windows/misc/playlistgrid", "cues", "20"},
          {"/windows/misc/playlistgrid", "checkbox_playlist_autoscroll", "1"},
          {"/windows/misc/playlistgrid", "checkbox_playlist_autofollow", "1"},
          {"/windows/vaultmapping/", "open_on_start", "0"}}},
        {"IO",
         [] { return launchers::io(); },
         "/dialogIO/",
         {{"/osc/broadcast/", "timesync", "0"},
          {"/osc/broadcast/", "synchronize_clips", "0"},
          {"/osc/broadcast/", "distribute_io_events", "0"},
          {"/osc/broadcast/", "address", "192.168.0.255"},
          {"/osc/", "receive", "0"},
          {"/osc/", "dump_received", "0"},
          {"/osc/", "silent_resolver_error", "0"},
          {"/osc/receiving/", "port", "7000"},
          {"/osc/sending/", "mtu_size", "8192"},
          {"/osc/", "send", "0"},
          {"/osc/sending/", "port", "7001"},
          {"/osc/sending/", "address", "10.0.0.2"},
          {"/osc/sending/", "filter_out", ""},
          {"/osc/", "sendingreply", "0"},
          {"/osc/sendingreply/", "sendlivesign", "1"},
          {"/osc/sendingreply/", "port", "7002"},
          {"/osc/sendingreply/", "address", "10.0.0.2"},
          {"/osc/rs232/", "receive_osc_rs232", "0"},
          {"/osc/rs232/", "comport_number", "1"},
          {"/osc/rs232/", "translate_int", "0"},
          {"/io/", "translate_active_to_fixture_mode", "0"},
          {"/io/dmx/", "connectonstart", "0"},
          {"/io/dmx/", "log_dmx_input", "0"},
          // No network card of this machine has the default address: it stays as a marked choice.
          {"/io/dmx/artnet/", "networkinterface", "2.0.0.2"},
          {"/io/dmx/artnet/", "shortname", "Korvalith1"},
          {"/io/dmx/artnet/", "longname", "Korvalith Mediaserver Long Name"},
          {"/io/dmx/artnet/", "firstuniverse", "1"},
          {"/io/dmx/artnet/", "subnet", "0"},
          {"/io/dmx/artnet/", "universe_count", "1"},
          {"/io/dmx/artnet/", "open_artnet", "0"},
          {"/io/dmx/artnet/", "receive_local", "1"},
          {"/io/dmx/artnet/", "open_citp", "0"},
          {"/io/dmx/artnet/", "citp_name", "Korvalith Mediaserver"},
          {"/windows/misc/preload/", "media_base_lib_path", ""},
          {"/io/dmx/artnet/", "citp_tcp_port", "60000"},
          {"/io/dmx/artnet/", "citp_layercount", "8"},
          {"/io/dmx/artnet/", "citp_dmxchannelsperlayer", "20"},
          {"/io/dmx/artnet/", "citp_ultra", "0"},
          {"/generators/", "openaudioanalyzer", "1"},
          {"/generators/", "audiocontrols", "16"},
          {"/generators/", "showtimeloop", "1"},
          {"/generators/", "show_bpm_in_statusline", "1"},
          {"/generators/", "beatdetectiontype", "0"},
          {"/audiomanager/out/", "open_audio", "1"},
          {"/audiomanager/clips/", "silent_if_no_layer", "1"},
          {"/audiomanager/clips/", "use_cascading_fade", "1"},
          {"/io/midi/devices/", "active_midi_devices", std::nullopt},
          {"/io/midi/", "translate_note_on_off", "0"},
          {"/io/midi/", "send_to_motorfader", "0"},
          {"/io/midi/", "timesynctomtc", "1"},
          {"/io/midi/", "sendtimecodetoplaylist", "1"},
          {"/io/wii", "open_wii", "0"}}},
    };
}

// A fresh home and configuration per test; every seam given back afterwards.
class SettingsLaunchers : public ::testing::Test {
protected:
    // The seams set here are static members of the classes under test, so they act on each
    // launcher run of the test and stay set until TearDown gives them back.
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
        // Created here and not as a plain member, so that TearDown can release the configuration
        // at a chosen moment while the temporary home still exists.
        conf.emplace();
        // Notes each write the launchers report as "section key", in order. What a form stores by
        // its own handlers, at once, does not pass through here, so an empty journal after Cancel
        // says nothing about those keys.
        kvl_form_fields::on_write = [this](const std::string& section, const std::string& key) {
            written.push_back(section + " " + key);
        };
        // An empty list instead of the MIDI devices of the machine, which would make the IO form
        // differ from one computer to the next.
        launchers::midi_devices = [] { return wxArrayString(); };
    }
    // The runner and the hooks may hold references to locals of the finished test and to this
    // fixture, so they must be gone before the next test opens a form.
    void TearDown() override
    {
        kvl_settings_launcher::set_modal_runner({});
        kvl_form_fields::on_write = nullptr;
        kvl_password_protector::run_modal = nullptr;
        launchers::midi_devices = nullptr;
        launchers::osc_filter = {};
        // A failed test may have left frame drawing stopped; the next one expects to start from 0.
        kvl_frameclock::runlock = 0;
        // Released after the hooks, because an osc_filter set by a test reads through this
        // reference.
        conf.reset();
    }
    // Answers every form with `answer` after `operate` had it.
    template <class Form> void answer_with(int answer, std::function<void(Form&)> operate = {})
    {
        // The answer and the operation are copied into the runner, since it is called after this
        // function has returned. It replaces the runner set before and stays in place for later
        // launcher runs until another one is set.
        kvl_settings_launcher::set_modal_runner([=, this](wxDialog& shown) {
            // Counted before the type is checked, so a form of the wrong type counts too. Tests
            // use the number to prove that their checks inside the operation ran, or that no form
            // was opened.
            ++forms_shown;
            // A form of another type fails the test but is still answered, so the launcher runs to
            // its end and gives back what it holds.
            Form* form = dynamic_cast<Form*>(&shown);
            EXPECT_NE(form, nullptr) << "another form than expected";
            if (form && operate)
                operate(*form);
            return answer;
        });
    }
    // Valid between SetUp and TearDown; outside of that the optional is empty.
    kvl_config& config() { return *conf->get(); }

    // Declared first and therefore destroyed last, after whatever still refers to files in it.
    kvl_test::temp_home home;
    std::optional<kvl_singleton_ref<kvl_config>> conf;
    // Grows over all launcher runs of one test; a test that runs several launchers and looks at
    // one of them has to clear it in between.
    std::vector<std::string> written;
    int forms_shown = 0;
};

// Runs the two tests below once per launcher table, each time with a fresh home and configuration
// from the fixture.
class LauncherTables : public SettingsLaunchers, public ::testing::WithParamInterface<launcher_table> {};

TEST_P(LauncherTables, CancelCreatesEveryKeyWithItsDefaultAndWritesNothing)
{
    const launcher_table& table = GetParam();
    // Closing the window must count as Cancel. The second pass works on the configuration the
    // first one left, so it also shows that a key already present keeps its value.
    for (const int answer : {int(wxID_CANCEL), int(wxID_CLOSE)}) {
        SCOPED_TRACE(answer);
        kvl_settings_launcher::set_modal_runner([&](wxDialog& form) {
            // Moves the form away from its default place: if the launcher stored the place on
            // Cancel, 333 and 222 would show up below instead of 50.
            form.Move(333, 222);
            return answer;
        });
        EXPECT_EQ(table.run(), answer);
        // The message is evaluated when the check fails, and then the journal has an entry, so
        // front() is not called on an empty vector.
        EXPECT_TRUE(written.empty()) << written.front();
        // Reading the place creates it at its default; the form's place is not stored.
        EXPECT_EQ(stored(table.position_section, "posx"), "50");
        EXPECT_EQ(stored(table.position_section, "posy"), "50");
        // Rows without a default are passed over: the form does not fill those keys, so nothing is
        // promised about them before OK.
        for (const key_row& row : table.keys) {
            if (row.def)
                EXPECT_EQ(stored(row.section, row.key), row.def) << row.section << " " << row.key;
        }
    }
}

TEST_P(LauncherTables, OkStoresThePlaceThenEveryKeyInOrder)
{
    const launcher_table& table = GetParam();
    kvl_settings_launcher::set_modal_runner([&](wxDialog& form) {
        // The place is read and applied before the form is run, so the form already stands at the
        // created default of 50, 50 here.
        EXPECT_EQ(form.GetPosition(), wxPoint(50, 50));
        form.Move(321, 123);
        return int(wxID_OK);
    });
    EXPECT_EQ(table.run(), wxID_OK);
    // The two place entries come before the form's keys, also for the shader form, whose table has
    // no keys at all.
    std::vector<std::string> expected = {table.position_section + " posx", table.position_section + " posy"};
    for (const key_row& row : table.keys)
        if (row.written)
            expected.push_back(row.section + " " + row.key);
    // Comparing the whole journal catches a key that is missing, written twice, added without a
    // row here or written out of order.
    EXPECT_EQ(written, expected);
    EXPECT_EQ(stored(table.position_section, "posx"), "321");
    EXPECT_EQ(stored(table.position_section, "posy"), "123");
    // Written back unchanged: what the form showed is what was stored.
    for (const key_row& row : table.keys) {
        // For most rows the default must survive the way through the control unchanged; where
        // after_ok is set the control's range changed it.
        if (row.def)
            EXPECT_EQ(stored(row.section, row.key), row.after_ok ? row.after_ok : row.def)
                << row.section << " " << row.key;
    }
}

// The table's name becomes part of the test's name, so a new table needs a unique one made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(EachLauncher, LauncherTables, ::testing::ValuesIn(launcher_tables()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsLaunchers, ARefusedGateBuildsNoFormAndLeavesTheConfigurationAlone)
{
    // The gate asks once a password is stored; the tests that store none get to their forms
    // without answering it. The lowest iteration count keeps the hashing short.
    ASSERT_TRUE(kvl_password_protector::store_password("secret", kvl_password_hash::min_iterations));
    int gates = 0;
    // The gate is closed with OK but holds a wrong password, so the refusal must come from
    // checking the password and not from the button.
    kvl_password_protector::run_modal = [&](kvl_password_protector& gate) {
        ++gates;
        gate.enter_password("wrong");
        return int(wxID_OK);
    };
    // Typed as the base class so that a form of whichever launcher would be counted; the count at
    // the end must still be 0.
    answer_with<wxDialog>(wxID_OK);
    for (const launcher_table& table : launcher_tables()) {
        SCOPED_TRACE(table.name);
        gates = 0;
        EXPECT_EQ(table.run(), kvl_settings_launcher::gate_refused);
        // One wrong password ends the command; the gate is not shown a second time within the same
        // run.
        EXPECT_EQ(gates, 1);
        EXPECT_EQ(kvl_frameclock::runlock, 0);
        // Even the place is missing. Reading it would have created it at 50, so this shows that
        // the gate stands before the first access to the launcher's settings.
        EXPECT_EQ(stored(table.position_section, "posx"), std::nullopt);
        for (const key_row& row : table.keys)
            EXPECT_EQ(stored(row.section, row.key), std::nullopt) << row.section << " " << row.key;
    }
    EXPECT_EQ(forms_shown, 0);
}

TEST_F(SettingsLaunchers, TheRightPasswordOpensTheForm)
{
    ASSERT_TRUE(kvl_password_protector::store_password("secret", kvl_password_hash::min_iterations));
    kvl_password_protector::run_modal = [](kvl_password_protector& gate) {
        gate.enter_password("secret");
        return int(wxID_OK);
    };
    // The file cache command stands for the others here, as they pass the same gate in the test
    // above. The form's Cancel is returned as it is, which tells it apart from a refused gate.
    answer_with<kvl_dialogfilecache>(wxID_CANCEL);
    EXPECT_EQ(launchers::filecache(), wxID_CANCEL);
    EXPECT_EQ(forms_shown, 1);
}

TEST_F(SettingsLaunchers, OnlyTheMediaAndWindowsFormsStopDrawingAndAlwaysGiveItBack)
{
    struct row {
        const char* name;
        std::function<int()> run;
        // The value of runlock expected while the form is up: 1 stops the drawing of frames, 0
        // lets it go on.
        uint8_t while_open;
    };
    const row rows[] = {
        {"shaders", [] { return launchers::shaders({}); }, 0},
        {"stability", [] { return launchers::stability({}); }, 0},
        {"filecache", [] { return launchers::filecache(); }, 0},
        {"media", [] { return launchers::media(); }, 1},
        {"windows", [] { return launchers::windows({}); }, 1},
        {"io", [] { return launchers::io(); }, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        for (const int answer : {int(wxID_OK), int(wxID_CANCEL)}) {
            // No row expects 99, so a launcher that did not run its form at all fails the check.
            uint8_t seen = 99;
            kvl_settings_launcher::set_modal_runner([&](wxDialog&) {
                seen = kvl_frameclock::runlock;
                return answer;
            });
            r.run();
            EXPECT_EQ(seen, r.while_open);
            EXPECT_EQ(kvl_frameclock::runlock, 0);
        }
        // Also when the form's run ends by an exception.
        kvl_settings_launcher::set_modal_runner(
            [](wxDialog&) -> int { throw std::runtime_error("form failed"); });
        // The exception has to pass through the launcher to the caller, and the lock must be given
        // back on the way. A launcher that reset it after the modal call by an ordinary statement
        // would leave it at 1.
        EXPECT_THROW(r.run(), std::runtime_error);
        EXPECT_EQ(kvl_frameclock::runlock, 0);
    }
}

// Holds Control on the test display's keyboard for the object's lifetime.
class control_held {
public:
    // Opens a connection of its own to the default display. If that fails nothing is pressed, and
    // ok() tells the caller.
    control_held() : m_display(XOpenDisplay(nullptr))
    {
        if (m_display)
            press(True);
    }
    // The key must be released before the connection closes. Otherwise Control would stay down on
    // the display and change how the following tests open their forms.
    ~control_held()
    {
        if (m_display) {
            press(False);
            XCloseDisplay(m_display);
        }
    }
    // A copy would release the key and close the same connection a second time.
    control_held(const control_held&) = delete;
    control_held& operator=(const control_held&) = delete;
    bool ok() const { return m_display != nullptr; }

private:
    void press(Bool down)
    {
        // The test extension takes key codes, which depend on the keyboard layout, so the key
        // symbol is translated first. XSync then waits until the server has handled the request,
        // where a plain return could leave it in the buffer.
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, XK_Control_L), down, CurrentTime);
        XSync(m_display, False);
    }
    Display* m_display;
};

TEST_F(SettingsLaunchers, ControlHeldOpensAtTheMainWindowAndStoresThePlaceOnlyOnOk)
{
    // The keyboard belongs to the whole display: a held Control would also be seen by another test
    // running there at the same time, hence the lock for the length of this one.
    kvl_test::display_lock exclusive;
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "main window", wxPoint(230, 170), wxSize(300, 200));
    frame->Show();
    kvl_test::pump_events(std::chrono::milliseconds(200));
    // Makes this frame the main window whose place the launcher uses when Control is held. It
    // stands away from 50, 50, so the two opening places cannot be mixed up.
    kvl_desktop_set_main_window(frame, nullptr);
    {
        control_held ctrl;
        // The key state becomes visible some time after the event was sent, so it is polled for up
        // to five seconds before the launchers are run.
        if (!ctrl.ok() ||
            !kvl_test::wait_until([] { return kvl_check_modifierkey_pressed(); }, std::chrono::seconds(5))) {
            // The clean-up from the end of the test is repeated here, because skipping leaves the
            // test at this point.
            kvl_desktop_set_main_window(nullptr, nullptr);
            frame->Destroy();
            KVL_SKIP_OR_FAIL("cannot hold Control on the test display");
        }
        // Asked of the frame instead of assuming 230, 170, since a window manager may have put it
        // elsewhere.
        const wxPoint main_place = frame->GetPosition();
        // Cancel has to come first, as OK leaves the place stored. With Control held the stored
        // place is not even read, so after Cancel the key is missing rather than created at 50.
        for (const int answer : {int(wxID_CANCEL), int(wxID_OK)}) {
            wxPoint opened_at;
            kvl_settings_launcher::set_modal_runner([&](wxDialog& form) {
                opened_at = form.GetPosition();
                return answer;
            });
            launchers::stability({});
            EXPECT_EQ(opened_at, main_place);
            EXPECT_EQ(stored("/dialogStability/", "posx"),
                      answer == wxID_OK ? std::optional(std::to_string(main_place.x)) : std::nullopt);
        }
    }
    // The main window is taken back before the frame goes, so no launcher can ask a destroyed
    // frame for its place.
    kvl_desktop_set_main_window(nullptr, nullptr);
    frame->Destroy();
    // Destroy only schedules the deletion of a top-level window; handling events here lets it take
    // place within this test.
    kvl_test::pump_events();
}

// ---- shader management

// An effects folder of pack files (their content does not matter here).
struct pack_folder {
    kvl_test::temp_dir dir;
    // Each file is filled with its own first name, so that after a rename its content still tells
    // which file it was.
    explicit pack_folder(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            std::ofstream(dir.path() / name) << name;
    }
    bool has(const char* name) const { return fs::exists(dir.path() / name); }
    // Gives empty text for a file that is not there, since a stream that failed to open yields no
    // characters.
    std::string content(const char* name) const
    {
        std::ifstream in(dir.path() / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// Name and state of each row, in the order shown. The texts are copied, so the result can be
// checked after the form is gone.
std::vector<std::pair<std::string, std::string>> rows_of(const wxListCtrl& list)
{
    std::vector<std::pair<std::string, std::string>> rows;
    for (long i = 0; i < list.GetItemCount(); ++i)
        rows.emplace_back(list.GetItemText(i, 0).utf8_string(), list.GetItemText(i, 1).utf8_string());
    return rows;
}

TEST_F(SettingsLaunchers, ShaderListShowsThePacksSortedByCharacterCodeWithTheirStates)
{
    // Five names are packs to be listed. The hidden file, the text file, the backup with a further
    // ending and, below, a folder with a pack's name must all be left out.
    pack_folder packs({"_wave.fxpack", "Blur.fxpack", "sysmix.fxpack", "0-No-Effect.fxpack", "fade.fxpack",
                       ".hidden.fxpack", "notes.txt", "Blur.fxpack.bak"});
    fs::create_directory(packs.dir.path() / "folder.fxpack");
    launchers::t_engine engine;
    engine.effects_folder = wxString::FromUTF8(packs.dir.path().string());
    std::vector<std::pair<std::string, std::string>> shown;
    std::vector<std::string> headings;
    answer_with<kvl_dialog_shaders>(wxID_CANCEL, [&](kvl_dialog_shaders& form) {
        shown = rows_of(*form.list_shaders);
        for (int c = 0; c < form.list_shaders->GetColumnCount(); ++c) {
            wxListItem column;
            // GetColumn fills in the parts named by the mask; without the text flag the heading
            // would come back empty.
            column.SetMask(wxLIST_MASK_TEXT);
            form.list_shaders->GetColumn(c, column);
            headings.push_back(column.GetText().utf8_string());
        }
    });
    launchers::shaders(engine);
    // Order by character code, not by alphabet: the digit 0, then capital B, then the underscore,
    // then small letters. So "_wave" stands between "Blur" and "fade", where sorting without
    // regard to case would put it elsewhere.
    const std::vector<std::pair<std::string, std::string>> expected = {{"0-No-Effect.fxpack", "system"},
                                                                       {"Blur.fxpack", "active"},
                                                                       {"_wave.fxpack", "inactive"},
                                                                       {"fade.fxpack", "active"},
                                                                       {"sysmix.fxpack", "system"}};
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(headings, (std::vector<std::string>{"Shader name", "active/inactive/system"}));
}

TEST_F(SettingsLaunchers, ShaderOkRenamesPacksToggledOnceAndReloadsEveryTime)
{
    struct row {
        const char* name;
        // A toggle renames the row in the list at once, so a second one has to look for the new
        // name: "Blur.fxpack" first, then "_Blur.fxpack". Two toggles end at the first name and
        // leave the file as it was.
        std::vector<const char*> toggled; // row names, in order, each a double click
        int answer;
        std::vector<const char*> present, absent;
        int reloads;
    };
    const row rows[] = {
        {"ok without change", {}, wxID_OK, {"Blur.fxpack", "_wave.fxpack", "fade.fxpack"}, {}, 1},
        {"toggled once",
         {"Blur.fxpack", "_wave.fxpack"},
         wxID_OK,
         {"_Blur.fxpack", "wave.fxpack"},
         {"Blur.fxpack", "_wave.fxpack"},
         1},
        {"toggled twice", {"Blur.fxpack", "_Blur.fxpack"}, wxID_OK, {"Blur.fxpack"}, {"_Blur.fxpack"}, 1},
        {"a system pack refuses", {"sysmix.fxpack"}, wxID_OK, {"sysmix.fxpack"}, {"_sysmix.fxpack"}, 1},
        {"cancel renames nothing", {"Blur.fxpack"}, wxID_CANCEL, {"Blur.fxpack"}, {"_Blur.fxpack"}, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A new folder per row, because the launcher really renames files and the next row expects
        // the first four names again.
        pack_folder packs({"Blur.fxpack", "_wave.fxpack", "fade.fxpack", "sysmix.fxpack"});
        int reloads = 0;
        launchers::t_engine engine;
        engine.effects_folder = wxString::FromUTF8(packs.dir.path().string());
        engine.reload_effects = [&] { ++reloads; };
        // The toggles change the list alone; the files follow when the form is answered with OK.
        // That is why the Cancel row still finds "Blur.fxpack" on disk after its toggle.
        answer_with<kvl_dialog_shaders>(r.answer, [&](kvl_dialog_shaders& form) {
            for (const char* name : r.toggled)
                form.toggle_row(form.list_shaders->FindItem(-1, name));
        });
        launchers::shaders(engine);
        for (const char* name : r.present)
            EXPECT_TRUE(packs.has(name)) << name;
        for (const char* name : r.absent)
            EXPECT_FALSE(packs.has(name)) << name;
        // OK reloads once per run, however many packs were renamed, even none; Cancel does not
        // reload.
        EXPECT_EQ(reloads, r.reloads);
    }
}

TEST_F(SettingsLaunchers, ShaderToggledOntoAnExistingNameLeavesBothFiles)
{
    pack_folder packs({"fade.fxpack", "_fade.fxpack"});
    launchers::t_engine engine;
    engine.effects_folder = wxString::FromUTF8(packs.dir.path().string());
    answer_with<kvl_dialog_shaders>(wxID_OK, [](kvl_dialog_shaders& form) {
        // Taking the underscore off "_fade.fxpack" gives a name that is already in the folder. A
        // plain rename could replace the other file there.
        form.toggle_row(form.list_shaders->FindItem(-1, "_fade.fxpack"));
    });
    launchers::shaders(engine);
    // Checking that both names exist would not be enough, as the files could have been swapped or
    // copied. The content shows that each is still the file it was.
    EXPECT_EQ(packs.content("fade.fxpack"), "fade.fxpack");
    EXPECT_EQ(packs.content("_fade.fxpack"), "_fade.fxpack");
}

TEST_F(SettingsLaunchers, ShaderFolderThatCannotBeOpenedGivesAnEmptyListAndStillReloads)
{
    int reloads = 0;
    launchers::t_engine engine;
    engine.effects_folder = wxString::FromUTF8((home.path() / "no such folder").string());
    engine.reload_effects = [&] { ++reloads; };
    // Starts at a number no list can have, so an empty list is told apart from a form that was not
    // run.
    long rows = -1;
    answer_with<kvl_dialog_shaders>(
        wxID_OK, [&](kvl_dialog_shaders& form) { rows = form.list_shaders->GetItemCount(); });
    launchers::shaders(engine);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(reloads, 1);
    // The missing folder does not stop the launcher early: the form still opened, for which its
    // place was read and created.
    EXPECT_EQ(stored("/dialogShader/", "posx"), "50");
}

// ---- stability and performance

TEST_F(SettingsLaunchers, StabilityOpensOnTheStoredLogLevelStoresTheChoiceAndUpdatesVsyncOnOk)
{
    struct row {
        // The level as found in the configuration, then what the form selects, what the test
        // selects and how it answers. The row with 9 opens on entry 3, and since it is cancelled
        // the 9 stays stored.
        int64_t stored_level;
        int shown, chosen, answer;
        std::string level_after;
        int vsync_updates;
    };
    const row rows[] = {
        {0, 0, 3, wxID_OK, "3", 1},
        {2, 2, 0, wxID_OK, "0", 1},
        {0, 0, 3, wxID_CANCEL, "0", 0},
        // A stored level beyond the choice opens on the nearest entry.
        {9, 3, 3, wxID_CANCEL, "9", 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.stored_level);
        config().setLong("/stability/", "loglevel", r.stored_level);
        int updates = 0;
        launchers::t_engine engine;
        // Counts the requests to apply vsync. OK makes one even when that setting was not touched,
        // Cancel makes none.
        engine.update_vsync = [&] { ++updates; };
        int shown = -1;
        wxString shown_text;
        answer_with<kvl_dialogperfstab>(r.answer, [&](kvl_dialogperfstab& form) {
            shown = form.choice_loglevel->GetSelection();
            shown_text = form.choice_loglevel->GetStringSelection();
            form.choice_loglevel->SetSelection(r.chosen);
        });
        launchers::stability(engine);
        EXPECT_EQ(shown, r.shown);
        // The text is compared for level 0 alone, to tie the first entry to its meaning; the other
        // rows go by the position.
        if (r.stored_level == 0)
            EXPECT_EQ(shown_text, "Show nothing");
        EXPECT_EQ(stored("/stability/", "loglevel"), r.level_after);
        EXPECT_EQ(updates, r.vsync_updates);
    }
}

TEST_F(SettingsLaunchers, StabilityPasswordButtonChangesThePasswordAtOnce)
{
    // Stands in for the password entry dialogs: each one shown gets the same text and OK, so a
    // repeated entry would match the first.
    kvl_password_protector::run_entry = [](wxPasswordEntryDialog& entry, int) {
        entry.SetValue("newsecret");
        return int(wxID_OK);
    };
    // The form itself is cancelled, so a password that works afterwards can only come from the
    // button's handler, which stores it at once.
    answer_with<kvl_dialogperfstab>(wxID_CANCEL, [](kvl_dialogperfstab& form) {
        wxCommandEvent press(wxEVT_BUTTON, kvl_dialogperfstab::id_set_password);
        form.OnSetPassword(press);
    });
    launchers::stability({});
    // Given back here because the fixture's TearDown does not reset this seam.
    kvl_password_protector::run_entry = nullptr;
    EXPECT_TRUE(fs::exists(kvl_password_protector::get_password_filepath().utf8_string()));
    // A newly built gate has to accept the new password, which shows that it was stored in a form
    // the gate can check and not merely written to some file.
    kvl_password_protector gate(nullptr, wxID_ANY);
    gate.enter_password("newsecret");
    EXPECT_TRUE(gate.is_authorized());
}

// ---- file cache

TEST_F(SettingsLaunchers, FilecacheOpensOnTheStoredSchemeWithItsFolderShown)
{
    const std::string folder = (home.path() / "cachefolder").string() + "/";
    // Stored once before the loop: the rows change only the scheme, so the folder must survive
    // both OK and Cancel of the earlier ones.
    config().setString("/filecache/", "abspath", wxString::FromUTF8(folder));
    struct row {
        int64_t stored;
        int shown, chosen, answer;
        std::string after;
    };
    // A stored scheme outside the list opens on the nearest entry, -5 on 0 and 7 on 2. The
    // clamping is for display, so Cancel leaves -5 and 7 in the configuration.
    const row rows[] = {
        {2, 2, 0, wxID_CANCEL, "2"},
        {2, 2, 0, wxID_OK, "0"},
        {1, 1, 1, wxID_OK, "1"},
        // Out of range: the nearest scheme, and nothing stored on Cancel.
        {-5, 0, 0, wxID_CANCEL, "-5"},
        {7, 2, 2, wxID_CANCEL, "7"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.stored);
        config().setLong("/filecache/", "usecache", r.stored);
        int shown = -1;
        wxString path_shown;
        answer_with<kvl_dialogfilecache>(r.answer, [&](kvl_dialogfilecache& form) {
            shown = form.radiobox_scheme->GetSelection();
            path_shown = form.text_path->GetValue();
            form.radiobox_scheme->SetSelection(r.chosen);
        });
        launchers::filecache();
        EXPECT_EQ(shown, r.shown);
        // The folder text is compared only when the form opens on the absolute scheme, the one
        // that uses the stored path.
        if (r.shown == kvl_dialogfilecache::scheme_absolute)
            EXPECT_EQ(path_shown.utf8_string(), folder);
        EXPECT_EQ(stored("/filecache/", "usecache"), r.after);
    }
}

// ---- media

TEST_F(SettingsLaunchers, MediaShowsLayerAndTrackOneBasedAndStoresThemZeroBased)
{
    struct row {
        std::optional<int64_t> layer, track; // none: a fresh configuration
        int shown_layer, shown_track;
        std::optional<int> set_layer, set_track;
        std::string layer_after, track_after;
    };
    // The form counts from 1, the configuration from 0. The fresh row shows the stored 7 and 0 as
    // 8 and 1; the second shows 3 and 2 as 4 and 3, and setting 1 and 4 stores 0 and 3.
    const row rows[] = {
        {std::nullopt, std::nullopt, 8, 1, std::nullopt, std::nullopt, "7", "0"},
        {3, 2, 4, 3, 1, 4, "0", "3"},
    };
    for (const row& r : rows) {
        // An unset value writes nothing, so the first row must stay first: after it the keys exist
        // and the configuration is no longer fresh.
        if (r.layer)
            config().setLong("/media/text/", "text_layer_pos", *r.layer);
        if (r.track)
            config().setLong("/media/text/", "text_track_pos", *r.track);
        int layer = -1, track = -1;
        answer_with<kvl_dialogmedia>(wxID_OK, [&](kvl_dialogmedia& form) {
            layer = form.spin_layer_pos->GetValue();
            track = form.spin_track_pos->GetValue();
            if (r.set_layer)
                form.spin_layer_pos->SetValue(*r.set_layer);
            if (r.set_track)
                form.spin_track_pos->SetValue(*r.set_track);
        });
        launchers::media();
        EXPECT_EQ(layer, r.shown_layer);
        EXPECT_EQ(track, r.shown_track);
        EXPECT_EQ(stored("/media/text/", "text_layer_pos"), r.layer_after);
        EXPECT_EQ(stored("/media/text/", "text_track_pos"), r.track_after);
    }
}

TEST_F(SettingsLaunchers, MediaShowsStoredValuesWithinTheControlsAndOkWritesThemBack)
{
    struct row {
        const char* section;
        const char* key;
        int64_t stored;
        std::function<int(kvl_dialogmedia&)> shown;
        std::string after;
    };
    // Turns a pointer to one of the form's fields into a function reading that field. The rows
    // need this because the form, and so the control, does not exist until the launcher runs.
    const auto spin = [](wxSpinCtrl* kvl_dialogmedia::*field) {
        return [field](kvl_dialogmedia& form) { return (form.*field)->GetValue(); };
    };
    const auto slider = [](wxSlider* kvl_dialogmedia::*field) {
        return [field](kvl_dialogmedia& form) { return (form.*field)->GetValue(); };
    };
    const auto radio = [](wxRadioBox* kvl_dialogmedia::*field) {
        return [field](kvl_dialogmedia& form) { return (form.*field)->GetSelection(); };
    };
    using m = kvl_dialogmedia;
    // Two openings, since a key holds one value at a time: one mostly above the ranges, one mostly
    // below. Number fields and sliders go to the nearest bound, 250 to 100, but the alignment
    // boxes fall back to their first entry, so 7 gives 0 and not 2.
    const std::vector<std::vector<row>> runs = {
        {
            {"/media/ffmpeg/", "preloaded_decoders", 9, spin(&m::spin_preloaded_decoders), "2"},
            {"/media/swf/", "ASlimit", 250, slider(&m::slider_aslimit), "100"},
            {"/media/swf/", "handler", 5, radio(&m::radiobox_flash_handler), "5"},
            {"/media/text/", "text_bg_alpha", 300, slider(&m::slider_text_bg_alpha), "255"},
            {"/media/text/", "text_anchorH", 99999, spin(&m::spin_anchor_h), "4096"},
            {"/media/text/", "text_anchorV", -5000, spin(&m::spin_anchor_v), "-4096"},
            {"/media/text/", "line_spacing", 10, spin(&m::spin_line_spacing), "50"},
            {"/media/text/", "text_layer_pos", 9, spin(&m::spin_layer_pos), "7"},
            {"/media/text/", "text_track_pos", 9, spin(&m::spin_track_pos), "3"},
            {"/media/text/", "text_standard_time", 200000000, spin(&m::spin_standard_time), "100000000"},
            {"/media/text/", "text_Valignment", 7, radio(&m::radiobox_valignment), "0"},
            {"/media/text/", "text_Halignment", -1, radio(&m::radiobox_halignment), "0"},
            // Stored by its handler only: OK leaves it as it was.
            {"/media/text/", "outline_width", 9, spin(&m::spin_outline_width), "9"},
            {"/media/pdf/", "pdf_render_resolution_dpi", 1000, spin(&m::spin_pdf_dpi), "600"},
        },
        {
            {"/media/ffmpeg/", "preloaded_decoders", -3, spin(&m::spin_preloaded_decoders), "0"},
            {"/media/swf/", "ASlimit", 55, slider(&m::slider_aslimit), "55"},
            {"/media/text/", "text_layer_pos", -5, spin(&m::spin_layer_pos), "0"},
            {"/media/text/", "text_Halignment", 2, radio(&m::radiobox_halignment), "2"},
            {"/media/text/", "text_Valignment", 2, radio(&m::radiobox_valignment), "2"},
            {"/media/pdf/", "pdf_render_resolution_dpi", 10, spin(&m::spin_pdf_dpi), "72"},
        },
    };
    for (const std::vector<row>& run : runs) {
        // The whole run is stored first and then shown by a single form, so a key may occur once
        // per run.
        for (const row& r : run)
            config().setLong(r.section, r.key, r.stored);
        std::vector<int> shown;
        answer_with<kvl_dialogmedia>(wxID_OK, [&](kvl_dialogmedia& form) {
            for (const row& r : run)
                shown.push_back(r.shown(form));
        });
        launchers::media();
        // Stops the test if the form was not run, because the loop below reads shown by the index
        // of the row.
        ASSERT_EQ(shown.size(), run.size());
        for (size_t i = 0; i < run.size(); ++i) {
            const row& r = run[i];
            SCOPED_TRACE(std::string(r.section) + " " + r.key);
            const int64_t after = std::stoll(r.after);
            // Shown as stored, within the control (positions one more).
            const bool position = std::string(r.key).find("_pos") != std::string::npos;
            // These two are not written by OK, so their stored value says nothing about what the
            // control showed. For a position the control is one higher: a stored 9 becomes 7,
            // shown as 8.
            if (std::string(r.key) != "handler" && std::string(r.key) != "outline_width")
                EXPECT_EQ(shown[i], after + (position ? 1 : 0));
            EXPECT_EQ(stored(r.section, r.key), r.after);
        }
    }
}

TEST_F(SettingsLaunchers, MediaCancelKeepsOnlyWhatTheFormStoredAtOnce)
{
    // Setting a checkbox from code sends no event, so the events are sent by hand to reach the
    // handlers. Image opening and outline get one and are stored at once; quick redraw and line
    // spacing get none and must be lost on Cancel.
    answer_with<kvl_dialogmedia>(wxID_CANCEL, [](kvl_dialogmedia& form) {
        form.checkbox_open_images->SetValue(false);
        wxCommandEvent images(wxEVT_CHECKBOX, kvl_dialogmedia::id_open_images);
        form.ProcessWindowEvent(images);
        form.checkbox_outline->SetValue(true);
        wxCommandEvent outline(wxEVT_CHECKBOX, kvl_dialogmedia::id_text_outline);
        form.ProcessWindowEvent(outline);
        form.checkbox_quick_redraw->SetValue(true);
        form.spin_line_spacing->SetValue(300);
        form.Move(400, 300);
    });
    EXPECT_EQ(launchers::media(), wxID_CANCEL);
    EXPECT_EQ(stored("/media/images/", "open"), "0");
    EXPECT_EQ(stored("/media/text/", "create_outline"), "1");
    EXPECT_EQ(stored("/media/live/", "liveframe_quick_redraw"), "0");
    EXPECT_EQ(stored("/media/text/", "line_spacing"), "110");
    EXPECT_EQ(stored("/dialogMedia/", "posx"), "50");
    // Although two keys changed, the journal is empty: the handlers store past the launcher's
    // write-back, which did not run.
    EXPECT_TRUE(written.empty());
}

TEST_F(SettingsLaunchers, MediaListsTheHandedInDevicesAndStoresEachStateOnOk)
{
    // Sections are made from the device name: lower case, other characters turned into
    // underscores, and "dev_" put before a leading digit. "2 Cam" is therefore read from dev_2_cam
    // and "NDI:Studio" from ndi_studio.
    config().setString("/media/live/korvalith_01", "opening_state", "unknown");
    config().setString("/media/live/dev_2_cam", "opening_state", "known");
    launchers::t_engine engine;
    for (const char* name : {"Korvalith_01", "2 Cam", "NDI:Studio", "Capture B 2", "cam-c"})
        engine.live_devices.Add(name);
    std::vector<std::string> shown;
    answer_with<kvl_dialogmedia>(wxID_OK, [&](kvl_dialogmedia& form) {
        wxListCtrl* list = form.list_live_devices;
        for (long row = 0; row < list->GetItemCount(); ++row)
            shown.push_back((list->GetItemText(row, 0) + " " + list->GetItemText(row, 1)).utf8_string());
        // Neither text is exactly "known", and both are stored as "unknown" below: another word
        // and another case do not count as permission to open the device.
        list->SetItem(3, kvl_dialogmedia::col_state, "fail");
        list->SetItem(4, kvl_dialogmedia::col_state, "Known");
    });
    launchers::media(engine);
    // Devices without a stored state are listed as unknown. Korvalith_01 is shown as known in
    // spite of the "unknown" stored above, and OK then stores it that way.
    EXPECT_EQ(shown, (std::vector<std::string>{"Korvalith_01 known", "2 Cam known", "NDI:Studio unknown",
                                               "Capture B 2 unknown", "cam-c unknown"}));
    EXPECT_EQ(stored("/media/live/korvalith_01/", "opening_state"), "known");
    EXPECT_EQ(stored("/media/live/dev_2_cam/", "opening_state"), "known");
    EXPECT_EQ(stored("/media/live/ndi_studio/", "opening_state"), "unknown");
    EXPECT_EQ(stored("/media/live/capture_b_2/", "opening_state"), "unknown");
    EXPECT_EQ(stored("/media/live/cam_c/", "opening_state"), "unknown");
    // One section per device: none beside it for a name with a leading digit.
    EXPECT_EQ(stored("/media/live/2_cam/", "opening_state"), std::nullopt);
    // In list order, between the live switches and the virtual output.
    const auto at = [&](const std::string& entry) { return std::find(written.begin(), written.end(), entry); };
    // The entries are compared by their position in the journal, the state writes lying between
    // those of the form's fixed keys.
    EXPECT_LT(at("/media/live/ liveframe_quick_redraw"), at("/media/live/korvalith_01 opening_state"));
    EXPECT_LT(at("/media/live/korvalith_01 opening_state"), at("/media/live/dev_2_cam opening_state"));
    EXPECT_LT(at("/media/live/cam_c opening_state"), at("/media/virtual/ pure_internal"));
    // An entry that is missing gives end(), which lies behind all others and could pass as the
    // later one; so the last device is also checked to be present.
    EXPECT_NE(at("/media/live/cam_c opening_state"), written.end());
    // The media cache's opening rule reads the same sections.
    EXPECT_TRUE(kvl_globalmediacache::live_device_may_open("2 Cam"));
    EXPECT_FALSE(kvl_globalmediacache::live_device_may_open("cam-c"));

    // No devices: no state written.
    written.clear();
    // The states stored above are still in the configuration, so a launcher that walked the stored
    // sections instead of the handed-in names would write some here.
    answer_with<kvl_dialogmedia>(wxID_OK);
    launchers::media();
    EXPECT_EQ(std::count_if(written.begin(), written.end(),
                            [](const std::string& w) { return w.find("opening_state") != std::string::npos; }),
              0);
}

TEST_F(SettingsLaunchers, MediaDeviceFormOpensAtOnceAndItsSizesOutliveACancel)
{
    launchers::t_engine engine;
    engine.live_devices.Add("Cam A");
    std::vector<wxString> opened;
    // Takes the place of really opening a device: it notes the name and reports success. Exactly
    // one call is expected, for the row that was activated.
    engine.open_live_device = [&](const wxString& name) {
        opened.push_back(name);
        return true;
    };
    // Answers the device form that opens on top of the media form. It changes the state, the width
    // and the frame rate, which are kept in different ways, as the checks at the end show.
    kvl_dialog_livedevice_settings::run_modal = [](kvl_dialog_livedevice_settings& form) {
        form.select_state("known");
        form.spin_width->SetValue(800);
        form.spin_fps->SetValue(50);
        return int(wxID_OK);
    };
    std::string state_after;
    answer_with<kvl_dialogmedia>(wxID_CANCEL, [&](kvl_dialogmedia& form) {
        // The event a double click on the first row would send. It goes to the list's own handler
        // so that it takes the usual way up to the form.
        wxListEvent activated(wxEVT_LIST_ITEM_ACTIVATED, kvl_dialogmedia::id_live_list);
        activated.SetIndex(0);
        form.list_live_devices->GetEventHandler()->ProcessEvent(activated);
        // Read while the media form is still open: the chosen state is already in its list, though
        // not yet in the configuration.
        state_after = form.list_live_devices->GetItemText(0, kvl_dialogmedia::col_state).utf8_string();
    });
    launchers::media(engine);
    // Not reset by the fixture's TearDown, so it is given back here.
    kvl_dialog_livedevice_settings::run_modal = nullptr;
    EXPECT_EQ(opened, std::vector<wxString>{"Cam A"});
    EXPECT_EQ(state_after, "known");
    // Width and frame rate were stored by the device form's own OK, so cancelling the media form
    // no longer affects them.
    EXPECT_EQ(stored("/media/live/cam_a/", "size_w"), "800");
    EXPECT_EQ(stored("/media/live/cam_a/", "fps"), "50");
    // The state waits for the media form's OK.
    EXPECT_EQ(stored("/media/live/cam_a/", "opening_state"), "unknown");
}

TEST_F(SettingsLaunchers, MediaCaptureSizeFieldsFollowTheVirtualOutputSwitchStoredEvenOnCancel)
{
    struct row {
        std::optional<bool> stored_open;
        std::string after;
        bool fields_enabled;
    };
    const row rows[] = {{std::nullopt, "1", true}, {false, "0", false}, {true, "1", true}};
    for (const row& r : rows) {
        // Removes the whole section before each row. Otherwise the "open" value of one row would
        // still be there for the next, and the row without a stored value would depend on its
        // position in the table.
        config().remove_entry("/media/virtual/");
        if (r.stored_open)
            config().setBool("/media/virtual/", "open", *r.stored_open);
        // Starts as the opposite of what is expected, so the check fails if the form was not run.
        bool enabled = !r.fields_enabled;
        answer_with<kvl_dialogmedia>(wxID_CANCEL, [&](kvl_dialogmedia& form) {
            enabled = form.spin_capture_width->IsEnabled() && form.spin_capture_height->IsEnabled();
        });
        launchers::media();
        // The fresh row ends with "1" although the form was cancelled: opening it creates the key
        // with its default, and stored values stay as they are.
        EXPECT_EQ(stored("/media/virtual/", "open"), r.after);
        EXPECT_EQ(enabled, r.fields_enabled);
    }
}

TEST_F(SettingsLaunchers, MediaOkStoresTheSyphonSwitchAsTheFormHasIt)
{
    // Both keys start with values the form does not take over: the box opens unchecked, and OK
    // writes the form's state over them.
    config().setBool("/media/virtual/", "start_syphon_server", true);
    config().setString("/media/virtual/", "syphon_server_name", "stage");
    bool checked = true;
    answer_with<kvl_dialogmedia>(
        wxID_OK, [&](kvl_dialogmedia& form) { checked = form.checkbox_syphon_server->GetValue(); });
    launchers::media();
    EXPECT_FALSE(checked);
    EXPECT_EQ(stored("/media/virtual/", "start_syphon_server"), "0");
    EXPECT_EQ(stored("/media/virtual/", "syphon_server_name"), "");
}

TEST_F(SettingsLaunchers, MediaSenderBoxesReachTheListOnOkOrThroughAddButNotOnCancel)
{
    const auto senders = [](std::initializer_list<const char*> entries) {
        wxArrayString list;
        for (const char* e : entries)
            list.Add(e);
        return list;
    };
    // Sets the box of the first listed sender. at() throws if no row was built, so a list that
    // failed to load does not pass unnoticed.
    const auto check_first = [](kvl_dialogmedia& form) { form.sender_rows().at(0).second->SetValue(true); };
    struct row {
        const char* what;
        int answer;
        bool add;
        std::set<std::string> ndi;
    };
    const row rows[] = {
        {"OK", wxID_OK, false, {"/kvl/render"}},
        {"Cancel", wxID_CANCEL, false, {}},
        {"Add, then Cancel", wxID_CANCEL, true, {"/kvl/render"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Puts the list back before each row, as the OK and Add rows store a changed one.
        config().setStringArray("/media/live", "virtual_senders", senders({"/kvl/render;;;"}));
        answer_with<kvl_dialogmedia>(r.answer, [&](kvl_dialogmedia& form) {
            check_first(form);
            // The Add button stores the boxes as they stand at that moment, which is why the last
            // row keeps its sender through the Cancel that follows.
            if (r.add) {
                wxCommandEvent add(wxEVT_BUTTON, wxID_ADD);
                form.ProcessWindowEvent(add);
            }
        });
        launchers::media();
        EXPECT_EQ(kvl_dialogmedia::get_ndi_sinks(), r.ndi);
    }
}

// ---- output windows

TEST_F(SettingsLaunchers, WindowsOpensOnTheDefaultsOfAFreshConfiguration)
{
    answer_with<kvl_dialogwindows>(wxID_CANCEL, [](kvl_dialogwindows& form) {
        // The stored default of 1 for rememberorspecify means the specified place, so the position
        // fields are open for input.
        EXPECT_TRUE(form.radio_specify->GetValue());
        EXPECT_FALSE(form.radio_remember->GetValue());
        EXPECT_TRUE(form.spin_main_x->IsEnabled());
        EXPECT_EQ(form.spin_main_x->GetValue(), 100);
        EXPECT_EQ(form.spin_main_y->GetValue(), 100);
        EXPECT_EQ(form.GetTitle(), "Windows Startup Misc");
        // The created defaults are 1024 by 650, below the form's least size; the form shows its
        // bounds instead and leaves the stored values alone until OK.
        EXPECT_EQ(form.spin_main_w->GetValue(), 1280);
        EXPECT_EQ(form.spin_main_h->GetValue(), 800);
        EXPECT_EQ(form.spin_out_x->GetValue(), 50);
        EXPECT_EQ(form.spin_out_y->GetValue(), 50);
        EXPECT_EQ(form.spin_out_w->GetValue(), 640);
        EXPECT_EQ(form.spin_out_h->GetValue(), 360);
        EXPECT_EQ(form.spin_render_w->GetValue(), 320);
        EXPECT_EQ(form.spin_render_h->GetValue(), 240);
        // The render size is shown but locked, because the switch for a separate render size is
        // off by default.
        EXPECT_FALSE(form.spin_render_w->IsEnabled());
        EXPECT_FALSE(form.spin_render_h->IsEnabled());
        EXPECT_EQ(form.text_latitude->GetValue(), "52.5");
        EXPECT_EQ(form.text_longitude->GetValue(), "13.5");
        EXPECT_EQ(form.text_timer_daily->GetValue(), "12:00");
        EXPECT_EQ(form.text_defaultclip->GetValue(), kvl_globalmediacache::default_clip_path);
        EXPECT_EQ(form.spin_track_count->GetValue(), 2);
        EXPECT_EQ(form.spin_layer_count->GetValue(), 8);
        EXPECT_EQ(form.spin_preload_cols->GetValue(), 3);
        EXPECT_EQ(form.spin_preload_rows->GetValue(), 5);
        EXPECT_EQ(form.spin_playlist_cols->GetValue(), 3);
        EXPECT_EQ(form.spin_playlist_cues->GetValue(), 20);
        // The opacity is stored as a fraction and shown in percent, so the default of 1 appears as
        // 100.
        EXPECT_EQ(form.slider_layer_opacity->GetValue(), 100);
        EXPECT_EQ(form.choice_blitmode->GetStringSelection(), "Normal");
    });
    launchers::windows(engine_with_blend_modes());
    // The checks above run inside the form's operation; this one proves that they ran.
    EXPECT_EQ(forms_shown, 1);
}

TEST_F(SettingsLaunchers, WindowKeysGetTheSameDefaultsWhicheverReadsThemFirst)
{
    for (const bool form_first : {true, false}) {
        SCOPED_TRACE(form_first ? "the form first" : "the start-up readers first");
        // Removes the section so that whoever reads a key first creates it. The form and the
        // start-up functions each bring their own defaults, and both orders must leave the same
        // values.
        config().remove_entry("/windows/");
        answer_with<kvl_dialogwindows>(wxID_CANCEL);
        if (form_first)
            launchers::windows({});
        wxPoint place;
        wxSize size;
        kvlFrame::check_window_position(place, size);
        int out_w = 0, out_h = 0;
        kvl_get_out_win_size(&out_w, &out_h);
        if (!form_first)
            launchers::windows({});
        EXPECT_EQ(place, wxPoint(100, 100));
        // The start-up takes the size as stored. Even when the form came first and showed 1280 by
        // 800, its Cancel must not have raised the stored 1024 by 650.
        EXPECT_EQ(size, wxSize(1024, 650));
        EXPECT_EQ(out_w, 640);
        EXPECT_EQ(out_h, 360);
        EXPECT_EQ(stored("/windows/main/", "sizeX"), "1024");
        EXPECT_EQ(stored("/windows/out/", "posX"), "50");
        EXPECT_EQ(stored("/windows/out/", "posY"), "50");
    }
}

TEST_F(SettingsLaunchers, WindowsDefaultClipNamesTheFootageFolderAsSpelledOnDisk)
{
    // The resource folder is lower case: a case-sensitive file system finds
    // no "Footage".
    EXPECT_EQ(std::string(kvl_globalmediacache::default_clip_path).rfind("./footage/", 0), 0u);
    // Opening and cancelling the form creates the default clip key; the cache must then resolve
    // its default medium to that same path.
    answer_with<kvl_dialogwindows>(wxID_CANCEL);
    launchers::windows({});
    EXPECT_EQ(kvl_globalmediacache::get_default_media(), kvl_globalmediacache::default_clip_path);
}

TEST_F(SettingsLaunchers, WindowsOpacitySliderShowsTheNearestPercentAndStoresOnlyWhenMoved)
{
    struct row {
        // A double, because the point of the rows is what survives: an untouched slider keeps
        // digits it cannot show. 0.495 appears as 50 and stays 0.495, while a move to 49 stores
        // 0.49.
        double stored;
        int shown;
        std::optional<int> moved_to;
        double after;
    };
    const row rows[] = {
        // 0.29 is 28.999... percent: rounded, not cut.
        {0.29, 29, std::nullopt, 0.29},
        // Untouched, the stored value stays; moved, it is hundredths.
        {0.495, 50, std::nullopt, 0.495},
        {0.495, 50, 49, 0.49},
        {1.0, 100, 25, 0.25},
        {0.0, 0, std::nullopt, 0.0},
        {0.999, 100, std::nullopt, 0.999},
        // What the slider cannot show is written back as it shows it.
        {1.7, 100, std::nullopt, 1.0},
        {-0.2, 0, std::nullopt, 0.0},
    };
    // The rows share one key and each stores its own value first, so they do not depend on their
    // order.
    for (const row& r : rows) {
        SCOPED_TRACE(r.stored);
        config().setDouble("/windows/misc/", "layer_default_fadein_value", r.stored);
        int shown = -1;
        answer_with<kvl_dialogwindows>(wxID_OK, [&](kvl_dialogwindows& form) {
            shown = form.slider_layer_opacity->GetValue();
            if (r.moved_to)
                form.slider_layer_opacity->SetValue(*r.moved_to);
        });
        launchers::windows({});
        EXPECT_EQ(shown, r.shown);
        // The fallback of -1 lies outside the range of an opacity, so a key that went missing
        // would not be mistaken for a stored 0.
        EXPECT_DOUBLE_EQ(config().getDouble("/windows/misc/", "layer_default_fadein_value", -1), r.after);
    }
}

TEST_F(SettingsLaunchers, WindowsSelectsTheStoredBlendModeByName)
{
    struct row {
        const char* stored;
        wxString shown;
        std::string after;
    };
    // A name that is no longer among the engine's modes selects nothing, and OK then replaces the
    // stored name by empty text instead of keeping it.
    const row rows[] = {{"Screen", "Screen", "Screen"}, {"Gone", "", ""}};
    for (const row& r : rows) {
        config().setString("/windows/misc/", "layer_blitmode", r.stored);
        wxString shown = "?";
        answer_with<kvl_dialogwindows>(
            wxID_OK, [&](kvl_dialogwindows& form) { shown = form.choice_blitmode->GetStringSelection(); });
        launchers::windows(engine_with_blend_modes());
        EXPECT_EQ(shown, r.shown);
        EXPECT_EQ(stored("/windows/misc/", "layer_blitmode"), r.after);
    }
}

TEST_F(SettingsLaunchers, WindowsFieldsFollowTheirSwitches)
{
    // Both switches are set against their defaults, so the enabled fields must follow the stored
    // values and not a fixed starting state.
    config().setBool("/windows/main/", "rememberorspecify", false);
    config().setBool("/windows/out/", "use_different_rendersize", true);
    answer_with<kvl_dialogwindows>(wxID_OK, [](kvl_dialogwindows& form) {
        EXPECT_TRUE(form.radio_remember->GetValue());
        EXPECT_FALSE(form.spin_main_w->IsEnabled());
        EXPECT_TRUE(form.spin_render_w->IsEnabled());
        form.radio_specify->SetValue(true);
        wxCommandEvent none;
        // Called by hand because setting the radio button from code sends no event. The handler
        // reads the buttons, not the event, so an empty event will do.
        form.OnChooseMainwinType(none);
        EXPECT_TRUE(form.spin_main_w->IsEnabled());
        form.text_latitude->ChangeValue("");
    });
    launchers::windows({});
    EXPECT_EQ(stored("/windows/main/", "rememberorspecify"), "1");
    // An empty latitude is stored empty and read back as its default.
    EXPECT_EQ(stored("/windows/misc/", "latitude"), "");
    // A getter treats empty text like a missing key and returns its default, so clearing the field
    // in the form amounts to going back to 52.5.
    EXPECT_EQ(config().getString("/windows/misc/", "latitude", "52.5"), "52.5");
}

TEST_F(SettingsLaunchers, WindowsShowsStoredValuesWithinTheFormsBoundsAndWritesThemSo)
{
    struct row {
        const char* section;
        const char* key;
        // Kept as text, the way the configuration file holds it, so that numeric keys can be given
        // values the form would not accept.
        const char* stored;
        std::function<std::string(kvl_dialogwindows&)> shown;
        const char* shown_as;
        const char* after_ok;
    };
    // Makes a reader for one number field of the form. The result is text, so number fields and
    // radio boxes fit into the same column of the table.
    const auto number = [](kvl_wxspinctrl* kvl_dialogwindows::*field) {
        return [field](kvl_dialogwindows& form) { return std::to_string((form.*field)->GetValue()); };
    };
    const auto radio = [](wxRadioBox* kvl_dialogwindows::*box) {
        return [box](kvl_dialogwindows& form) { return std::to_string((form.*box)->GetSelection()); };
    };
    // Number fields go to the nearest bound, so a track count of 9 becomes 4 and 0 becomes 1,
    // while a radio box with an unknown value falls back to entry 0. Zero preload rows lie within
    // the range and stay.
    const row rows[] = {
        {"/windows/main/", "sizeX", "1000", number(&kvl_dialogwindows::spin_main_w), "1280", "1280"},
        {"/windows/main/", "sizeY", "600", number(&kvl_dialogwindows::spin_main_h), "800", "800"},
        {"/windows/main/", "posX", "-40", number(&kvl_dialogwindows::spin_main_x), "0", "0"},
        {"/windows/out/", "posX", "50000", number(&kvl_dialogwindows::spin_out_x), "10000", "10000"},
        {"/windows/out/", "posY", "-99999", number(&kvl_dialogwindows::spin_out_y), "-10000", "-10000"},
        {"/windows/out/", "sizeX", "0", number(&kvl_dialogwindows::spin_out_w), "1", "1"},
        {"/windows/misc/", "track_count", "9", number(&kvl_dialogwindows::spin_track_count), "4", "4"},
        {"/windows/misc/", "track_count", "0", number(&kvl_dialogwindows::spin_track_count), "1", "1"},
        {"/windows/misc/", "layer_visible_count", "3", number(&kvl_dialogwindows::spin_layer_visible_count),
         "8", "8"},
        {"/windows/misc/", "suntimes_trigger_offset", "500", number(&kvl_dialogwindows::spin_suntimes_offset),
         "180", "180"},
        {"/windows/misc/preload", "rows", "0", number(&kvl_dialogwindows::spin_preload_rows), "0", "0"},
        {"/windows/misc/playlistgrid", "cues", "5000", number(&kvl_dialogwindows::spin_playlist_cues), "1000",
         "1000"},
        {"/windows/misc/", "repeatmode", "7", radio(&kvl_dialogwindows::radiobox_repeatmode), "0", "0"},
        {"/windows/misc/", "repeatmode", "3", radio(&kvl_dialogwindows::radiobox_repeatmode), "3", "3"},
        {"/windows/misc/", "scalemode", "-3", radio(&kvl_dialogwindows::radiobox_scalemode), "0", "0"},
    };
    // One form per row, because some keys occur twice with different values.
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.section) + r.key + "=" + r.stored);
        config().setString(r.section, r.key, r.stored);
        std::string shown = "?";
        answer_with<kvl_dialogwindows>(wxID_OK, [&](kvl_dialogwindows& form) { shown = r.shown(form); });
        launchers::windows(engine_with_blend_modes());
        EXPECT_EQ(shown, r.shown_as);
        EXPECT_EQ(stored(r.section, r.key), r.after_ok);
    }
}

TEST_F(SettingsLaunchers, WindowsDoMovesTheOutputWindowAtOnceAndCancelStoresNothing)
{
    // The test compares real window geometry, which another test's windows on the same display
    // could disturb.
    kvl_test::display_lock exclusive;
    auto* out = new kvlSlaveframe(nullptr, wxID_ANY, "Output", wxPoint(0, 0), wxSize(320, 200),
                                  wxDEFAULT_FRAME_STYLE);
    out->Show();
    kvl_test::pump_events(std::chrono::milliseconds(100));
    launchers::t_engine engine;
    // Hands the launcher the same function the test later calls with no window, bound to this
    // frame. The size is that of the client area, without the decoration.
    engine.move_output_window = [out](const wxPoint& at, const wxSize& client) {
        launchers::move_output_window(out, at, client);
    };
    answer_with<kvl_dialogwindows>(wxID_CANCEL, [](kvl_dialogwindows& form) {
        form.spin_out_x->SetValue(100);
        form.spin_out_y->SetValue(50);
        form.spin_out_w->SetValue(800);
        form.spin_out_h->SetValue(600);
        // Setting the fields moves nothing by itself; the click on the button does, with the
        // values the fields hold at that moment.
        wxCommandEvent click(wxEVT_BUTTON, kvl_dialogwindows::id_do_resize);
        click.SetEventObject(form.button_do_resize);
        form.button_do_resize->GetEventHandler()->ProcessEvent(click);
    });
    launchers::windows(engine);
    bool placed = false;
    // The window system carries out moves and resizes some time after the request, and not
    // necessarily together. So both are polled in steps of 20 ms, up to about five seconds, before
    // they are checked.
    for (int i = 0; i < 250 && !placed; ++i) {
        kvl_test::pump_events(std::chrono::milliseconds(20));
        placed = out->GetPosition() == wxPoint(100, 50) && out->GetClientSize() == wxSize(800, 600);
    }
    EXPECT_EQ(out->GetPosition(), wxPoint(100, 50));
    EXPECT_EQ(out->GetClientSize(), wxSize(800, 600));
    // The button acts on the window alone; the keys keep the defaults created when the form
    // opened.
    EXPECT_EQ(stored("/windows/out/", "posX"), "50");
    EXPECT_EQ(stored("/windows/out/", "sizeX"), "640");
    EXPECT_TRUE(written.empty());
    out->Destroy();
    kvl_test::pump_events();
    // Without an output window nothing happens.
    launchers::move_output_window(nullptr, wxPoint(1, 1), wxSize(2, 2));
}

TEST_F(SettingsLaunchers, WindowsWizardButtonAsksForARestartOnlyAfterAFinishedWizardWithTheCorrectionOn)
{
    std::vector<std::string> captions;
    // Replaces the fixture's silent default by a recorder of captions. It refers to a local
    // vector, so it is reset at the end of the test.
    kvl_messagebox_hook = [&](const wxString&, const wxString& caption, long) {
        captions.push_back(caption.utf8_string());
        return int(wxID_OK);
    };
    launchers::t_engine engine;
    engine.vaultmap_wizard = [] { return kvl_keystone2::VaultmapFXPackCreatorWizard(); };
    for (const bool finish : {true, false})
        for (const bool correction : {true, false}) {
            SCOPED_TRACE(std::string(finish ? "finished" : "cancelled") + (correction ? ", on" : ", off"));
            // Emptied for each of the four combinations, since a caption left from an earlier one
            // would count as asked.
            captions.clear();
            int wizards = 0;
            // Ends the wizard at once with the wanted result instead of showing its pages; the
            // code around it runs as usual.
            kvl_vaultmap::run_wizard = [&](wxWizard&, kvl_keystone2VaultmapFolderPage&,
                                           kvl_keystone2VaultmapProjectorlayoutWizardPage&) {
                ++wizards;
                return finish;
            };
            answer_with<kvl_dialogwindows>(wxID_CANCEL, [&](kvl_dialogwindows& form) {
                // The switch is changed in the form and not stored, so the button's handler has to
                // go by the checkbox. Cancel then leaves the stored value at 0 even in the two
                // passes with it on.
                form.checkbox_dome_correction->SetValue(correction);
                wxCommandEvent click(wxEVT_BUTTON, kvl_dialogwindows::id_vaultmap_wizard);
                click.SetEventObject(form.button_vaultmap_wizard);
                form.button_vaultmap_wizard->GetEventHandler()->ProcessEvent(click);
            });
            launchers::windows(engine);
            EXPECT_EQ(wizards, 1);
            // A finished wizard without source maps also says which maps it could not write.
            const bool asked = std::find(captions.begin(), captions.end(),
                                         "Restart to activate correction") != captions.end();
            // The restart question needs both conditions: of the four combinations only the
            // finished wizard with the correction on may ask.
            EXPECT_EQ(asked, finish && correction);
            EXPECT_EQ(stored("/windows/vaultmapping/", "open_on_start"), "0") << "Cancel stores nothing";
        }
    kvl_vaultmap::run_wizard = nullptr;
    kvl_messagebox_hook = nullptr;
}

// ---- external IO

TEST_F(SettingsLaunchers, IONetworkCardIsSelectedByTheStoredTextOrKeptAsAMarkedChoice)
{
    // The cards of the machine the test runs on. Only the loopback address can be relied on, and
    // the number of cards is used as the base for the item count below.
    const wxArrayString cards = kvl_IOdialog::network_card_addresses();
    ASSERT_NE(cards.Index("127.0.0.1"), wxNOT_FOUND) << "no loopback interface listed";
    struct row {
        const char* stored;
        wxString shown;
        std::string after;
        unsigned extra_items;
    };
    const row rows[] = {{"127.0.0.1", "127.0.0.1", "127.0.0.1", 0},
                        // A card unplugged now: OK without a change keeps it.
                        {"9.9.9.9", "9.9.9.9 (not present)", "9.9.9.9", 1}};
    for (const row& r : rows) {
        config().setString("/io/dmx/artnet/", "networkinterface", r.stored);
        wxString shown = "?";
        unsigned items = 0;
        answer_with<kvl_IOdialog>(wxID_OK, [&](kvl_IOdialog& form) {
            shown = form.choice_network_interface->GetStringSelection();
            items = form.choice_network_interface->GetCount();
        });
        launchers::io();
        EXPECT_EQ(shown, r.shown);
        // One item more than there are cards for an absent address, none for a present one, so a
        // listed address does not appear twice.
        EXPECT_EQ(items, cards.size() + r.extra_items);
        EXPECT_EQ(stored("/io/dmx/artnet/", "networkinterface"), r.after);
    }
    // Choosing a listed card replaces the absent one.
    answer_with<kvl_IOdialog>(wxID_OK, [&](kvl_IOdialog& form) {
        // The absent address from the last row is still stored at this point; selecting a real
        // card must replace it.
        form.choice_network_interface->SetStringSelection("127.0.0.1");
    });
    launchers::io();
    EXPECT_EQ(stored("/io/dmx/artnet/", "networkinterface"), "127.0.0.1");
}

TEST_F(SettingsLaunchers, IOMidiDevicesThatAreGoneStayStoredOnOk)
{
    launchers::midi_devices = [] {
        wxArrayString names;
        names.Add("Keys A");
        names.Add("Pads B (output)");
        names.Add("Faders C");
        return names;
    };
    // One name is present, one belongs to a device that is gone, and one differs from a listed
    // name in case alone and so counts as gone too.
    wxArrayString active;
    active.Add("Gone D");
    active.Add("Faders C");
    active.Add("pads b (output)"); // another case is another name
    config().setStringArray("/io/midi/devices/", "active_midi_devices", active);
    std::vector<std::string> selected;
    answer_with<kvl_IOdialog>(wxID_OK, [&](kvl_IOdialog& form) {
        // Collects what the form selected by itself, before the test adds a selection of its own.
        for (unsigned i = 0; i < form.list_midi_devices->GetCount(); ++i)
            if (form.list_midi_devices->IsSelected(int(i)))
                selected.push_back(form.list_midi_devices->GetString(i).utf8_string());
        // The list allows several selections, so this adds "Keys A" and leaves "Faders C"
        // selected.
        form.list_midi_devices->SetSelection(0);
    });
    launchers::io();
    EXPECT_EQ(selected, std::vector<std::string>{"Faders C"});
    const wxArrayString after = config().getStringArray("/io/midi/devices/", "active_midi_devices", {});
    std::vector<std::string> names;
    for (const wxString& n : after)
        names.push_back(n.utf8_string());
    // The selected devices come first in the order of the list, then the stored names without a
    // matching device in the order they were stored. Dropping the latter would forget a device
    // that is merely unplugged.
    EXPECT_EQ(names, (std::vector<std::string>{"Keys A", "Faders C", "Gone D", "pads b (output)"}));
}

TEST_F(SettingsLaunchers, IOFreshConfigurationShowsItsDefaultsInEveryControl)
{
    answer_with<kvl_IOdialog>(wxID_CANCEL, [&](kvl_IOdialog& f) {
        // The pairs hold pointers into the form, so they are built and checked while it is open. A
        // checkbox added to the form should get its expected default here.
        const std::pair<wxCheckBox*, bool> checks[] = {
            {f.checkbox_receive_local, true},   {f.checkbox_send_livesign, true},
            {f.checkbox_sync_to_mtc, true},     {f.checkbox_timecode_to_playlist, true},
            {f.checkbox_show_timeloop, true},   {f.checkbox_show_bpm, true},
            {f.checkbox_open_audio, true},      {f.checkbox_open_audio_analyzer, true},
            {f.checkbox_cascading_fade, true},  {f.checkbox_silent_if_no_layer, true},
            {f.checkbox_log_dmx_input, false},  {f.checkbox_enttec_connect, false},
            {f.checkbox_open_artnet, false},    {f.checkbox_open_citp, false},
            {f.checkbox_fixture_mode, false},   {f.checkbox_citp_ultra, false},
            {f.checkbox_osc_receive, false},    {f.checkbox_dump_received, false},
            {f.checkbox_silent_resolver_error, false}, {f.checkbox_osc_timesync, false},
            {f.checkbox_distribute_io_events, false},  {f.checkbox_synchronize_clips, false},
            {f.checkbox_sending_reply, false},  {f.checkbox_osc_rs232, false},
            {f.checkbox_translate_int, false},  {f.checkbox_kastovel, false},
            {f.checkbox_osc_send, false},       {f.checkbox_translate_note_on_off, false},
            {f.checkbox_send_to_motorfader, false}, {f.checkbox_open_wii, false},
        };
        for (const auto& [box, on] : checks)
            EXPECT_EQ(box->GetValue(), on) << box->GetLabel();
        const std::pair<wxSpinCtrl*, int> numbers[] = {
            {f.spin_receive_port, 7000},  {f.spin_reply_port, 7002},     {f.spin_send_port, 7001},
            {f.spin_mtu_size, 8192},      {f.spin_citp_tcp_port, 60000}, {f.spin_citp_layercount, 8},
            {f.spin_citp_channels_per_layer, 20}, {f.spin_first_universe, 1}, {f.spin_subnet, 0},
            {f.spin_universe_count, 1},   {f.spin_audio_controls, 16},   {f.spin_comport_number, 1},
        };
        // The range goes into the message because a control whose bounds exclude the default shows
        // the nearest bound instead.
        for (const auto& [spin, value] : numbers)
            EXPECT_EQ(spin->GetValue(), value) << spin->GetMin() << ".." << spin->GetMax();
        EXPECT_EQ(f.radiobox_beat_detection->GetStringSelection(), "Automatic");
        EXPECT_EQ(f.combo_broadcast_address->GetValue(), "192.168.0.255");
        EXPECT_EQ(f.combo_reply_address->GetValue(), "10.0.0.2");
        EXPECT_EQ(f.combo_send_address->GetValue(), "10.0.0.2");
        EXPECT_EQ(f.text_artnet_shortname->GetValue(), "Korvalith1");
        EXPECT_EQ(f.text_citp_name->GetValue(), "Korvalith Mediaserver");
        EXPECT_EQ(f.text_media_base_lib_path->GetValue(), "");
    });
    EXPECT_EQ(launchers::io(), wxID_CANCEL);
}

TEST_F(SettingsLaunchers, IONumbersOutsideTheirRangeAreShownAndStoredClamped)
{
    struct row {
        const char* section;
        const char* key;
        int64_t stored;
        std::string after;
    };
    // Values on both sides of the ranges: 100 layers are cut to 64, port 80 is raised to 1024. The
    // keys differ, so one opening of the form serves them all.
    const row rows[] = {
        {"/io/dmx/artnet/", "citp_layercount", 100, "64"}, {"/io/dmx/artnet/", "universe_count", 0, "1"},
        {"/io/dmx/artnet/", "subnet", 40, "15"},           {"/osc/receiving/", "port", 80, "1024"},
        {"/osc/sending/", "mtu_size", 10, "68"},           {"/generators/", "audiocontrols", 99, "32"},
    };
    for (const row& r : rows)
        config().setLong(r.section, r.key, r.stored);
    answer_with<kvl_IOdialog>(wxID_OK);
    launchers::io();
    for (const row& r : rows)
        EXPECT_EQ(stored(r.section, r.key), r.after) << r.key;
}

TEST_F(SettingsLaunchers, IOConnectStoresItsKeysAtOnceAndFramesGoOnWhileItsBoxIsUp)
{
    config().setBool("/io/dmx/artnet/", "open_artnet", false);
    kvl_iodmx dmx;
    // The widgets share this static pointer, which here leads to an object on the stack. It is set
    // back to null after the launcher returns, before that object goes.
    kvl_widget::io_dmx = &dmx;
    std::vector<std::string> boxes;
    // Starts at a value the lock does not take here, so a box that was not shown is not mistaken
    // for one shown with frames going on.
    uint8_t runlock_at_box = 99;
    kvl_messagebox_hook = [&](const wxString& message, const wxString& caption, long) {
        runlock_at_box = kvl_frameclock::runlock;
        boxes.push_back((caption + "|" + message).utf8_string());
        return int(wxID_OK);
    };
    // The form is cancelled after the click, so what is found stored below was written by the
    // connect handler.
    answer_with<kvl_IOdialog>(wxID_CANCEL, [&](kvl_IOdialog& form) {
        form.text_artnet_shortname->ChangeValue("Node7");
        form.spin_subnet->SetValue(3);
        form.spin_universe_count->SetValue(2);
        form.checkbox_receive_local->SetValue(false);
        form.choice_network_interface->SetStringSelection("127.0.0.1");
        wxCommandEvent click(wxEVT_BUTTON, kvl_IOdialog::id_connect);
        form.GetEventHandler()->ProcessEvent(click);
    });
    launchers::io();
    kvl_widget::io_dmx = nullptr;
    kvl_messagebox_hook = nullptr;
    // Stops here if there was no box or more than one, as the next check reads the first entry.
    ASSERT_EQ(boxes.size(), 1u);
    // Whether the connection succeeds depends on the network of the machine, so both results are
    // accepted; the test is about the box appearing and the keys being stored.
    EXPECT_TRUE(boxes[0] == "Change Art-Net IP Address|Success" ||
                boxes[0] == "Change Art-Net IP Address|Error: check log window")
        << boxes[0];
    EXPECT_EQ(runlock_at_box, 0);
    EXPECT_EQ(kvl_frameclock::runlock, 0);
    // Kept although the dialog was cancelled.
    EXPECT_EQ(stored("/io/dmx/artnet/", "shortname"), "Node7");
    EXPECT_EQ(stored("/io/dmx/artnet/", "subnet"), "3");
    EXPECT_EQ(stored("/io/dmx/artnet/", "universe_count"), "2");
    EXPECT_EQ(stored("/io/dmx/artnet/", "receive_local"), "0");
    EXPECT_EQ(stored("/io/dmx/artnet/", "networkinterface"), "127.0.0.1");
}

TEST_F(SettingsLaunchers, IOKastovelSwitchHidesTheOtherOscGroupsAcrossPageChanges)
{
    // Two openings, because the switch is not kept: the first leaves it checked and the second
    // must still start with it off.
    for (int opening = 0; opening < 2; ++opening) {
        answer_with<kvl_IOdialog>(wxID_CANCEL, [&](kvl_IOdialog& form) {
            EXPECT_FALSE(form.checkbox_kastovel->GetValue()) << "starts unchecked every time";
            auto shown = [&] {
                std::vector<bool> out;
                // Asks the boxes around the groups, in the order of the form, whether they are
                // visible.
                for (wxStaticBoxSizer* g : form.osc_groups)
                    out.push_back(g->GetStaticBox()->IsShown());
                return out;
            };
            // There are six groups, and the fifth is the one that stays visible while the switch
            // is on.
            const std::vector<bool> all(6, true), kastovel = {false, false, false, false, true, false};
            EXPECT_EQ(shown(), all);
            form.checkbox_kastovel->SetValue(true);
            wxCommandEvent check(wxEVT_CHECKBOX, kvl_IOdialog::id_kastovel);
            form.GetEventHandler()->ProcessEvent(check);
            EXPECT_EQ(shown(), kastovel);
            // Sends the page change without turning a page. Showing a page can bring its hidden
            // children back, so the form has to hide the groups again, or leave them hidden, each
            // time.
            for (const int page : {1, 2}) {
                wxBookCtrlEvent changed(wxEVT_NOTEBOOK_PAGE_CHANGED, kvl_IOdialog::id_notebook, page);
                form.GetEventHandler()->ProcessEvent(changed);
                EXPECT_EQ(shown(), kastovel) << page;
            }
            form.checkbox_kastovel->SetValue(false);
            // The same event object serves for off as for on, so the handler has to read the
            // checkbox itself.
            form.GetEventHandler()->ProcessEvent(check);
            EXPECT_EQ(shown(), all);
            if (opening == 0)
                form.checkbox_kastovel->SetValue(true); // not carried to the next opening
        });
        launchers::io();
    }
}

TEST_F(SettingsLaunchers, IOMapChoiceStoresANewMapAtOnceAndAsksForARestart)
{
    // Not cleared between the rows, so the numbers in the table add up: the first choice brings
    // one box, the same map again none, and another map the second.
    std::vector<std::string> boxes;
    kvl_messagebox_hook = [&](const wxString& message, const wxString&, long) {
        boxes.push_back(message.utf8_string());
        return int(wxID_OK);
    };
    struct row {
        const char* chosen;
        std::string after;
        size_t boxes;
    };
    const row rows[] = {{"stage", "stage", 1}, {"stage", "stage", 1}, {"club", "club", 2}};
    // The form gets no real handlers for its sources, which leaves current_io free for the one the
    // test puts in.
    kvl_IOdialog::handler_of_source = [](int) -> kvl_iobase* { return nullptr; };
    for (const row& r : rows) {
        answer_with<kvl_IOdialog>(wxID_CANCEL, [&](kvl_IOdialog& form) {
            // A minimal handler that offers three maps. Its name "mapcheck" becomes the section
            // the choice is stored in, "/io/mapcheck".
            struct maps_handler : kvl_iobase {
                maps_handler() : kvl_iobase("mapcheck", t_event::source_keyboard) {}
                wxString get_name_of_handler() override { return "Mapcheck"; }
                wxString eventToString(int, int) override { return {}; }
                void stringToEvent(const wxString&, int*, int*) override {}
                wxArrayString get_maps() override
                {
                    wxArrayString m;
                    m.Add("mapcheckmap");
                    m.Add("stage");
                    m.Add("club");
                    return m;
                }
            } handler;
            form.current_io = &handler;
            // Fills the map choice from the current handler, so it has to follow the assignment
            // above and come before the selection below.
            form.refill_io_listbox_from_io_event_list();
            EXPECT_TRUE(form.choice_iomap->IsEnabled());
            form.choice_iomap->SetStringSelection(r.chosen);
            wxCommandEvent chosen(wxEVT_CHOICE, kvl_IOdialog::id_iomap);
            form.GetEventHandler()->ProcessEvent(chosen);
            // The handler dies with this function while the form lives on, so the pointer must be
            // cleared first.
            form.current_io = nullptr;
        });
        launchers::io();
        EXPECT_EQ(stored("/io/mapcheck", "io_map"), r.after);
        EXPECT_EQ(boxes.size(), r.boxes);
    }
    kvl_IOdialog::handler_of_source = nullptr;
    kvl_messagebox_hook = nullptr;
}

TEST_F(SettingsLaunchers, IOOutputFilterIsInForceAtOnceOnOkOnly)
{
    struct row {
        bool with_server;
        int answer;
        std::string after;
        std::vector<std::string> handed;
    };
    // Without a server the form stores the filter itself on OK. With one it hands the new text to
    // the server's function instead; that function only records here, so the stored text stays as
    // it was. Cancel does neither.
    const row rows[] = {
        {false, wxID_OK, "/kvl/layer", {}},
        {false, wxID_CANCEL, "/kvl/render", {}},
        {true, wxID_OK, "/kvl/render", {"/kvl/layer"}},
        {true, wxID_CANCEL, "/kvl/render", {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.with_server);
        config().setString("/osc/sending/", "filter_out", "/kvl/render");
        std::vector<std::string> handed;
        launchers::osc_filter = {};
        if (r.with_server) {
            // The form asks the server for the filter it shows. Here that comes from the
            // configuration, so both kinds of row display the same text.
            launchers::osc_filter.get = [this] {
                return config().getString("/osc/sending/", "filter_out", "");
            };
            launchers::osc_filter.set = [&](const wxString& f) { handed.push_back(f.utf8_string()); };
        }
        wxString shown;
        answer_with<kvl_IOdialog>(r.answer, [&](kvl_IOdialog& form) {
            shown = form.text_filter_out->GetValue();
            form.text_filter_out->ChangeValue("/kvl/layer");
        });
        launchers::io();
        EXPECT_EQ(shown, "/kvl/render");
        EXPECT_EQ(stored("/osc/sending/", "filter_out"), r.after);
        EXPECT_EQ(handed, r.handed);
    }
}

// Works on a form built directly, without launcher, configuration or folder, so it shows what a
// double click does to the list alone.
TEST(ShaderForm, DoubleClickTogglesTheLeadingUnderscoreButNeverASystemPack)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display");
    kvl_dialog_shaders form(nullptr, wxID_ANY, "Shaders");
    // The columns must exist before rows are added, or the texts would have no column to stand in.
    form.list_shaders->InsertColumn(0, "name");
    form.list_shaders->InsertColumn(1, "state");
    struct row {
        const char* name;
        const char* after;
    };
    // One underscore is added or taken off per click, so "__twice" keeps its second one. A pack
    // with "sys" in its name is left as it is, also where the letters stand in the middle.
    const row rows[] = {
        {"Blur.fxpack", "_Blur.fxpack"},     {"_wave.fxpack", "wave.fxpack"},
        {"sysmix.fxpack", "sysmix.fxpack"},  {"my_sys_fx.fxpack", "my_sys_fx.fxpack"},
        {"__twice.fxpack", "_twice.fxpack"},
    };
    for (const row& r : rows) {
        const long at = form.list_shaders->InsertItem(form.list_shaders->GetItemCount(), r.name);
        wxListEvent click(wxEVT_LIST_ITEM_ACTIVATED);
        click.m_itemIndex = at;
        form.OnToggleShader(click);
        EXPECT_EQ(form.list_shaders->GetItemText(at, 0), r.after) << r.name;
    }
    // A row that is not there is left alone.
    form.toggle_row(99);
    // FindItem returns -1 for a name it does not find, and the launcher tests hand its result
    // straight to toggle_row, so this index must be harmless.
    form.toggle_row(-1);
}

} // namespace
