// The shader management and the stability forms through their launchers,
// answered by the modal runner without being shown: the download settings
// the shader form is given, a rename that fails on OK, the stability form's
// ranges and rules, and its crash-report folder button.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/kvl_settings_launcher.h"
#include "app/kvl_settings_launchers.h"
#include "app/kvl_update_check.h"
#include "dialogs/kvl_dialog_shaders.h"
#include "dialogs/kvl_dialogperfstab.h"
#include "support/kvl_test_fxpack.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_crashhandler.h"
#include "utils/kvl_singleton.h"

namespace {

namespace fs = std::filesystem;
using launchers = kvl_settings_launchers;

// Each test puts settings into conf, registers a callback with answer_with and then calls a
// launcher. The launcher passes its form to the modal runner, which runs the callback on the live
// form and returns the chosen button id as the user's answer. Values needed later are copied out
// of the form inside the callback, and what OK stored is read back from conf once the launcher has
// returned. The callback must therefore be registered before the launcher is called.
class ShaderAndStabilityForms : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
    }
    // The runner is static and would outlive the test, while its callback refers to the test's
    // local variables, so an empty one replaces it here.
    void TearDown() override { kvl_settings_launcher::set_modal_runner({}); }
    // Form has to be named at the call, because it cannot be deduced from a lambda. A dialog of
    // another type fails the expectation and skips operate, but answer is still returned, so the
    // launcher carries on.
    template <class Form> void answer_with(int answer, std::function<void(Form&)> operate)
    {
        // Captured by copy, since the runner is called after answer_with has returned and its
        // parameters are gone.
        kvl_settings_launcher::set_modal_runner([=](wxDialog& shown) {
            Form* form = dynamic_cast<Form*>(&shown);
            EXPECT_NE(form, nullptr);
            if (form)
                operate(*form);
            return answer;
        });
    }
    // Returns the attribute as the text that was written, so "300" is compared as a string. A
    // missing attribute gives nullopt, which differs from a value stored empty.
    std::optional<std::string> stored(const char* section, const char* key)
    {
        // The element stays in a local because v points into it; the string is copied out before e
        // is destroyed.
        const TiXmlElement e = conf->getXMLElement(section);
        const char* v = e.Attribute(key);
        return v ? std::optional<std::string>(v) : std::nullopt;
    }

    // Declared before conf, so the temporary home is set up before the configuration is taken and
    // outlasts this reference to it.
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> conf;
};

TEST_F(ShaderAndStabilityForms, TheShaderFormIsOfferedTheUpdateHostPort80AndTheSystemKey)
{
    kvl_test::temp_dir packs;
    launchers::t_engine engine;
    engine.effects_folder = wxString::FromUTF8(packs.path().string());
    struct row {
        const char* name;
        std::function<void()> before;
        std::string server;
        unsigned short port;
        std::string key;
    };
    const std::string key(64, 'a');
    // The rows run in order on one configuration, and each builds on the last. The port row
    // changes only the port, so it still expects the server and key set by the row before it. That
    // key is stored with a space at both ends and expected without them.
    const std::vector<row> rows = {
        {"fresh", [] {}, kvl_update_check::configured_server().host.utf8_string(), 80, ""},
        {"the update host moved",
         [&] {
             conf->setString("/update/", "host", "updates.example.test");
             conf->remove_entry("/shaders/");
         },
         "updates.example.test", 80, ""},
        {"set",
         [&] {
             conf->setString("/shaders/", "download_server", "127.0.0.1");
             conf->setLong("/shaders/", "download_port", 8080);
             conf->setString("/shaders/", "download_public_key", " " + key + " ");
         },
         "127.0.0.1", 8080, key},
        {"a port out of range", [&] { conf->setLong("/shaders/", "download_port", 70000); }, "127.0.0.1", 80,
         key},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        r.before();
        // Filled in the callback and compared after the launcher returns, so the checks do not
        // need the form to exist any more.
        kvl_dialog_downloading::t_source given;
        wxString title, server;
        answer_with<kvl_dialog_shaders>(wxID_CANCEL, [&](kvl_dialog_shaders& form) {
            given = form.download_source;
            title = form.GetTitle();
            server = form.combo_server->GetValue();
            EXPECT_EQ(form.combo_server->GetCount(), 1u);
        });
        launchers::shaders(engine);
        EXPECT_EQ(title, "Shader Management");
        EXPECT_EQ(server.utf8_string(), r.server);
        // 70000 does not fit an unsigned short; plain narrowing would give 4464. The expected 80
        // shows that an out-of-range port is replaced, not cut down.
        EXPECT_EQ(given.port, r.port);
        EXPECT_EQ(given.public_key.utf8_string(), r.key);
        // The engine was given the folder without the trailing slash; the form's source carries
        // it.
        EXPECT_EQ(given.effects_folder.utf8_string(), packs.path().string() + "/");
    }
}

TEST_F(ShaderAndStabilityForms, TheSigningKeyComesFromTheSystemConfigurationNeverFromAShow)
{
    // Two different keys, so the final comparison tells which of the two configurations was read.
    const std::string system_key(64, 'a'), show_key(64, 'b');
    conf->setString("/shaders/", "download_public_key", system_key);
    kvl_test::temp_dir work;
    const fs::path show = work.path() / "show.kvl";
    ASSERT_TRUE(kvl_test::write_fxpack(
        show.string(),
        {{"config.xml", "<?xml version=\"1.0\" ?>\n<KorvalithConfiguration20><Configuration0>"
                        "<shaders download_public_key=\"" +
                            show_key + "\"/></Configuration0></KorvalithConfiguration20>\n"}}));
    ASSERT_TRUE(conf->set_projectfile(wxFileName(wxString::FromUTF8(show.string()))));
    // Without a loaded project tree the last check would pass trivially, as the system key would
    // be the only one to find.
    ASSERT_TRUE(conf->has_project_config());
    // Whatever read last left the show's tree current.
    conf->set_current_root(1);
    wxString given;
    answer_with<kvl_dialog_shaders>(
        wxID_CANCEL, [&](kvl_dialog_shaders& form) { given = form.download_source.public_key; });
    launchers::shaders({});
    EXPECT_EQ(given.utf8_string(), system_key);
}

TEST_F(ShaderAndStabilityForms, AFailedRenameOnOkIsReportedAndTheEffectsStillReload)
{
    kvl_test::temp_dir packs;
    for (const char* name : {"Blur.fxpack", "fade.fxpack"})
        std::ofstream(packs.path() / name) << name;
    launchers::t_engine engine;
    engine.effects_folder = wxString::FromUTF8(packs.path().string());
    int reloads = 0;
    engine.reload_effects = [&] { ++reloads; };
    kvl_test::log_capture log;
    kvl_test::log_capture::scope on(log);
    // Both rows are toggled first and Blur.fxpack is deleted afterwards, still inside the
    // callback. The renames follow once the runner has returned wxID_OK, so the first one finds
    // its source gone.
    answer_with<kvl_dialog_shaders>(wxID_OK, [&](kvl_dialog_shaders& form) {
        // The row is looked up by name, so the test does not depend on how the list sorts upper
        // and lower case.
        const long blur = form.list_shaders->FindItem(-1, "Blur.fxpack");
        form.toggle_row(blur);
        form.toggle_row(form.list_shaders->FindItem(-1, "fade.fxpack"));
        EXPECT_EQ(form.list_shaders->GetItemText(blur, 1), "active") << "the state column keeps the folder's";
        // Gone while the form was open.
        fs::remove(packs.path() / "Blur.fxpack");
    });
    launchers::shaders(engine);
    const std::string dir = packs.path().string() + "/";
    EXPECT_EQ(log.count(wxString::FromUTF8("FX012: Cannot rename " + dir + "Blur.fxpack to " + dir +
                                           "_Blur.fxpack")),
              1u);
    EXPECT_TRUE(fs::exists(packs.path() / "_fade.fxpack")) << "the other rows are still renamed";
    // One reload for the whole OK, neither skipped by the failed rename nor repeated for each
    // file.
    EXPECT_EQ(reloads, 1);
}

TEST_F(ShaderAndStabilityForms, StabilityShowsStoredValuesWithinItsRangesAndTheSsdRuleHolds)
{
    struct row {
        const char* name;
        int64_t framerate, multisampling, loadahead, loglevel;
        bool ssd;
        // shown
        int framerate_shown, multisampling_shown, loadahead_shown, loglevel_shown;
        std::function<void(kvl_dialogperfstab&)> operate;
        // stored after OK
        std::string loadahead_after;
    };
    // Makes a callback that flips the given box. SetValue sends no event in wxWidgets, so the
    // checkbox event is built and processed by hand; without it the form's handler would not run
    // and the look-ahead would stay where it was.
    const auto press = [](wxCheckBox* kvl_dialogperfstab::*box) {
        return [box](kvl_dialogperfstab& form) {
            wxCheckBox* b = form.*box;
            b->SetValue(!b->GetValue());
            wxCommandEvent ev(wxEVT_CHECKBOX, b->GetId());
            ev.SetEventObject(b);
            form.GetEventHandler()->ProcessEvent(ev);
        };
    };
    // The first three rows probe the limits: a frame rate of 500 is shown as 300 and one of 0 as
    // 1. The others start from a look-ahead above 2 and toggle a box: if SSD is on afterwards the
    // slider drops to 2, and if it was just switched off 8 stays. The last row moves the slider to
    // 7 after the drop and expects 7 stored, so the rule acts on the toggle and not again on OK.
    const std::vector<row> rows = {
        {"in range", 60, 4, 5, 2, false, 60, 4, 5, 2, {}, "5"},
        {"above", 500, 40, 99, 9, false, 300, 16, 10, 3, {}, "10"},
        {"below", 0, -2, -1, -3, false, 1, 0, 0, 0, {}, "0"},
        {"SSD on, VSync toggled pulls the look-ahead down", 30, 0, 8, 1, true, 30, 0, 8, 1,
         press(&kvl_dialogperfstab::checkbox_vsync), "2"},
        {"SSD checked pulls it down", 30, 0, 8, 1, false, 30, 0, 8, 1,
         press(&kvl_dialogperfstab::checkbox_optimize_ssd), "2"},
        {"SSD unchecked leaves it", 30, 0, 8, 1, true, 30, 0, 8, 1,
         press(&kvl_dialogperfstab::checkbox_optimize_ssd), "8"},
        {"SSD on, the power box toggled", 30, 0, 5, 1, true, 30, 0, 5, 1,
         press(&kvl_dialogperfstab::checkbox_power_management), "2"},
        {"moved up afterwards it stays", 30, 0, 8, 1, true, 30, 0, 8, 1,
         [press](kvl_dialogperfstab& form) {
             press (&kvl_dialogperfstab::checkbox_vsync)(form);
             form.slider_loadahead->SetValue(7);
         },
         "7"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // These five settings are rewritten for each row, so a value stored by the previous OK
        // does not leak in. VSync and power management are not reset; press flips whatever state
        // they are in.
        conf->setLong("/performance/", "framerate", r.framerate);
        conf->setLong("/performance/", "keystone_multisampling_size", r.multisampling);
        conf->setLong("/performance/", "video_disk_seconds_loadahead", r.loadahead);
        conf->setLong("/stability/", "loglevel", r.loglevel);
        conf->setBool("/performance/", "checkbox_optimize_ssd", r.ssd);
        answer_with<kvl_dialogperfstab>(wxID_OK, [&](kvl_dialogperfstab& form) {
            EXPECT_EQ(form.slider_framerate->GetValue(), r.framerate_shown);
            EXPECT_EQ(form.slider_multisampling->GetValue(), r.multisampling_shown);
            EXPECT_EQ(form.slider_loadahead->GetValue(), r.loadahead_shown);
            EXPECT_EQ(form.choice_loglevel->GetSelection(), r.loglevel_shown);
            // Rows without an action hold an empty std::function, which would throw if called.
            if (r.operate)
                r.operate(form);
        });
        EXPECT_EQ(launchers::stability({}), wxID_OK);
        // OK writes back the limited value: a stored 500 becomes "300" even though nobody touched
        // the slider.
        EXPECT_EQ(stored("/performance/", "framerate"), std::to_string(r.framerate_shown));
        EXPECT_EQ(stored("/performance/", "keystone_multisampling_size"),
                  std::to_string(r.multisampling_shown));
        EXPECT_EQ(stored("/stability/", "loglevel"), std::to_string(r.loglevel_shown));
        // Kept apart from the shown value because toggling a box can move the slider in between,
        // for example shown 8 and stored "2".
        EXPECT_EQ(stored("/performance/", "video_disk_seconds_loadahead"), r.loadahead_after);
    }
}

TEST_F(ShaderAndStabilityForms, StabilityFormHasItsTwoPagesAndIdentifiers)
{
    answer_with<kvl_dialogperfstab>(wxID_CANCEL, [](kvl_dialogperfstab& form) {
        EXPECT_EQ(form.GetTitle(), "Stability and Performance");
        // Fatal, because the page texts below need both pages. It leaves only the callback; the
        // runner still answers Cancel.
        ASSERT_EQ(form.notebook->GetPageCount(), 2u);
        EXPECT_EQ(form.notebook->GetPageText(0), "Stability");
        EXPECT_EQ(form.notebook->GetPageText(1), "Performance");
        // The identifiers are compared with literal numbers, so renumbering the constants fails
        // here.
        EXPECT_EQ(form.button_set_password->GetId(), 6999);
        EXPECT_EQ(form.button_open_minidump_dir->GetId(), 7000);
        EXPECT_EQ(form.checkbox_vsync->GetId(), 7001);
        EXPECT_EQ(form.slider_framerate->GetId(), 7002);
        EXPECT_EQ(form.slider_multisampling->GetId(), 7003);
        EXPECT_EQ(form.slider_loadahead->GetId(), 7004);
        EXPECT_EQ(form.slider_framerate->GetMin(), 1);
        EXPECT_EQ(form.slider_framerate->GetMax(), 300);
        EXPECT_EQ(form.slider_multisampling->GetMax(), 16);
        EXPECT_EQ(form.slider_loadahead->GetMax(), 10);
        EXPECT_EQ(form.choice_loglevel->GetString(3), "Show informations");
        EXPECT_EQ(
            form.checkbox_optimize_ssd->GetToolTipText(),
            "When checked memory mapping will be used.\nMuch lower overall memory usage,\nbut fast disc "
            "access time essential");
    });
    launchers::stability({});
}

TEST_F(ShaderAndStabilityForms, TheMinidumpButtonOpensTheCrashFolderInTheFileManager)
{
    kvl_test::temp_dir dir;
    const fs::path record = dir.path() / "opened.txt";
    const fs::path manager = dir.path() / "manager.sh";
    std::ofstream(manager) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
    // A newly written file is not executable, so the script needs the permission before it can be
    // started.
    fs::permissions(manager, fs::perms::owner_all);
    conf->setString("/filesaving/", "platformdefaultexplorer_linux", wxString::FromUTF8(manager.string()));
    answer_with<kvl_dialogperfstab>(wxID_CANCEL, [](kvl_dialogperfstab& form) {
        // The event carries only the button's id and goes straight to the form's handler, so no
        // real click is needed.
        wxCommandEvent press(wxEVT_BUTTON, kvl_dialogperfstab::id_open_minidump_dir);
        form.GetEventHandler()->ProcessEvent(press);
    });
    launchers::stability({});
    // Gives the first recorded line, or an empty string while the file does not exist or is still
    // empty.
    const auto opened = [&] {
        std::ifstream in(record);
        std::string line;
        std::getline(in, line);
        return line;
    };
    // The script runs as its own process and may write after the launcher has returned. A timeout
    // is not checked here; the comparison below then fails with an empty string.
    kvl_test::wait_until([&] { return !opened().empty(); }, std::chrono::seconds(10));
    EXPECT_EQ(opened(), get_postmortem_dump_dir().utf8_string());
    EXPECT_TRUE(fs::is_directory(get_postmortem_dump_dir().utf8_string()));
}

} // namespace
