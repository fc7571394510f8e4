// The editor's remote control as the OSC server and the show meet it: its own
// address ("/kvl/editor": tab numbers and "load_keystonefile"), the addresses
// below "/kvl/preload", the three command receivers pressing the buttons of
// real preload places, the keystone file forwarding reaching the editor's own
// keystone manager by path (good, missing, damaged and foreign files, pipes
// and folders) without ever asking, and the same over loopback through a real
// OSC server, whose log names the sender and whose info replies a peer reads.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <wx/tokenzr.h>

#include "documents/kvl_editor.h"
#include "documents/kvl_editor_address_roots.h"
#include "documents/kvl_preloadclip.h"
#include "io/kvl_osc.h"
#include "mapping/kvl_keystone2.h"
#include "mapping/kvl_keystone2element.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_osc.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_event.h"
#include "widgets/kvl_filesaveable.h"
#include "widgets/kvl_oscreply.h"
#include "widgets/kvl_undo.h"
#include "widgets/kvl_widgetregistry.h"
#include "widgets/kvl_widgetresolver.h"
#include "widgets/osc_wire.h"

namespace {

namespace fs = std::filesystem;
using ed_t = kvl_editor;
using names_t = std::vector<std::string>;
using fill_t = std::function<void(osc::OutboundPacketStream&)>;

constexpr uint32_t loopback = 0x7F000001;

// What reaches it as a callback target: "<id>:<kind>" per notice.
class journal : public kvl_widget {
public:
    kvl_wtype getType() override { return kvl_wt::panel; }
    void callback(KVL_CALLBACK cb) override
    {
        // A notice with id 204 and the release kind is kept as "204:" followed by that kind's
        // number, so one string comparison checks the sender, the kind and, through the vector,
        // the order.
        seen.push_back(std::to_string(cb.id_number()) + ":" + std::to_string(cb.kind_number()));
    }
    std::vector<std::string> seen;
};

bool any_contains(const std::vector<wxString>& lines, const wxString& part)
{
    for (const wxString& l : lines)
        if (l.Contains(part))
            return true;
    return false;
}

// Goes into the failure messages, so a missed log text shows what was logged instead.
std::string lines_of(const std::vector<wxString>& lines)
{
    std::string out;
    for (const wxString& l : lines)
        out += "\n  " + l.utf8_string();
    return out;
}

// Gives each test a live editor, a saved mapping in good and a different mapping in memory. A load
// shows as from_file and a refused one as before, so the tests can tell the two apart by names
// alone. Dialogs are replaced by a counter, which lets a test assert that nothing was asked and
// keeps it from waiting for an operator.
class EditorRemote : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The editor is constructed while the ed service is still null and is installed as that
        // service only afterwards.
        services.set(kvl_widget::mr, registry.get())
            .set(kvl_widget::st, nullptr)
            .set(kvl_widget::lu, nullptr)
            .set(kvl_widget::ed, nullptr);
        undomanager_global_clear();
        editor = std::make_unique<ed_t>();
        services.set(kvl_widget::ed, editor.get());
        // Any dialog the code under test opens is counted and cancelled.
        kvl_filesaveable::set_filedialog_runner([this](wxFileDialog&) {
            ++dialogs;
            return t_filedialog_result{};
        });
        // The resolver is a shared singleton, so roots left from elsewhere are dropped before the
        // editor's own are registered.
        resolver->clear_roots();
        kvl_register_editor_address_roots(*resolver);

        set_mapping({"file one", "file two"});
        good = path("good.kvlkeystone2");
        ASSERT_TRUE(ks().save_to_filename(good));
        // Replaces the mapping that was just saved; without a different one in memory a load that
        // did nothing would look like a success.
        set_mapping({"before"});
        own = path("own.kvlkeystone2");
        // Only the name is set here, no file is written. It differs from good, so a load that
        // wrongly changes the current file is noticed.
        ks().current_file = wxFileName(own);
    }
    void TearDown() override
    {
        // The runner's lambda captures this fixture, so it is taken out before the fixture goes.
        kvl_filesaveable::set_filedialog_runner(nullptr);
        // The addresses lead to the editor and its parts, so the roots go before the editor does.
        resolver->clear_roots();
        editor.reset();
        registry->clear_widgets_marked_for_deletion();
        services.restore();
        undomanager_global_clear();
    }

    kvl_keystone2& ks() { return editor->keystone; }
    wxString path(const std::string& name) const { return wxString::FromUTF8((dir.path() / name).string()); }

    // Fills the element list directly, without a file or the undo history being asked for, and
    // leaves current_file and is_new as they are. Tests that depend on those two set them
    // separately.
    void set_mapping(const names_t& names)
    {
        ks().clear_elements();
        for (const std::string& n : names) {
            kvl_keystone2element* e = kvl_keystone2element::create(
                BBOX(-0.5f, -0.5f, 0.5f, 0.5f), BBOX(0, 0, 1, 1), 2, 8, kvl_keystone2element::kind_element);
            e->keystone_element_name = wxString::FromUTF8(n);
            ks().elements.push_back(kvl_wptr<kvl_keystone2element>(e));
        }
    }
    // Names come out in list order, so comparing two results checks order and number as well as
    // the names.
    names_t mapping() const
    {
        names_t out;
        for (const auto& e : editor->keystone.elements)
            out.push_back(e->keystone_element_name.utf8_string());
        return out;
    }

    // Members are constructed in the order written: the temporary home exists before the
    // configuration is first referenced and outlasts it.
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg;
    kvl_singleton_ref<kvl_widgetresolver> resolver;
    std::unique_ptr<kvl_widgetregistry> registry = std::make_unique<kvl_widgetregistry>();
    kvl_test::services services;
    kvl_test::temp_dir dir;
    std::unique_ptr<ed_t> editor;
    // Runs on through a whole test and is not reset between rows, so a check at the end covers
    // each row before it.
    int dialogs = 0;
    wxString good, own;
    // Has to match the names SetUp saves into good; the two lists are compared element by element.
    const names_t from_file{"file one", "file two"};
    const names_t before{"before"};
};

TEST_F(EditorRemote, KeystoneFilesByPathLoadOnlyWhenTheyReadAndNeverAsk)
{
    // The first half of a good file, a file of another kind, a folder and a
    // pipe (opening it would wait for a writer for ever) beside a missing one.
    const std::string text = kvl_test::file_bytes(fs::path(good.utf8_string()));
    // Guards the next step: half of an almost empty file would not be a convincing truncation.
    ASSERT_GT(text.size(), 40u);
    // Keeps the beginning, so the file starts like a real keystone file and breaks off in the
    // middle. It tests the reader, where the missing file tests only the lookup.
    std::ofstream(dir.path() / "cut.kvlkeystone2", std::ios::binary) << text.substr(0, text.size() / 2);
    std::ofstream(dir.path() / "set.kvlkeystone2", std::ios::binary) << "<KorvalithSet_V2_0/>";
    fs::create_directory(dir.path() / "folder.kvlkeystone2");
    // No writer ever opens this pipe, so code that tried to read it would hang the test instead of
    // failing it.
    ASSERT_EQ(mkfifo((dir.path() / "pipe.kvlkeystone2").c_str(), 0600), 0);

    const struct {
        const char* what;
        wxString path;
        bool ok;
        // Null stands for a load that succeeds and must log no failure. The truncated file asks
        // only for a colon, which leaves the wording of the parser's message open.
        const char* said; // part of the log, after "Could not load keystone: <path>"
    } rows[] = {
        {"a good file", good, true, nullptr},
        {"no such file", path("missing.kvlkeystone2"), false, ": no such file"},
        {"a folder", path("folder.kvlkeystone2"), false, ": no such file"},
        {"a pipe", path("pipe.kvlkeystone2"), false, ": no such file"},
        {"an empty path", wxString(), false, ": no such file"},
        {"a truncated file", path("cut.kvlkeystone2"), false, ":"},
        {"another kind of file", path("set.kvlkeystone2"), false, ": root element is \"KorvalithSet_V2_0\""},
    };
    // Both entry points run through the same rows and have to agree on result, mapping, current
    // file and log.
    const struct {
        const char* what;
        std::function<bool(const wxString&)> open;
    } callers[] = {
        {"by path", [this](const wxString& p) { return editor->correction_openfile(p); }},
        {"the cue's cached load", [this](const wxString& p) { return editor->correction_load_cached(p); }},
    };
    for (const auto& c : callers) {
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(c.what) + ", " + r.what);
            // The good row leaves its own mapping and file name behind, so both are put back
            // before each row.
            set_mapping(before);
            ks().current_file = wxFileName(own);
            kvl_test::log_capture log;
            // Declared after the log it fills, so it ends first and the log outlives the
            // capturing.
            kvl_test::log_capture::scope scope(log);
            EXPECT_EQ(c.open(r.path), r.ok);
            const std::vector<wxString> lines = log.take_texts();
            EXPECT_EQ(mapping(), r.ok ? from_file : before);
            // A file that failed never becomes the file a later save writes to.
            EXPECT_EQ(ks().current_file.GetFullPath(), r.ok ? good : own);
            // Only a failure is said, and with the path.
            const wxString said = "Could not load keystone" + (r.said ? ": " + r.path + r.said : wxString());
            // Compares two truths, so it fails on a missing message and on an unwanted one. For
            // the missing file the text sought is "Could not load keystone: ", the path, then ":
            // no such file"; for the good file the bare beginning must not occur at all.
            EXPECT_EQ(any_contains(lines, said), r.said != nullptr) << lines_of(lines);
        }
    }
    EXPECT_EQ(dialogs, 0) << "a load by path never asks";
    EXPECT_EQ(ks().is_new, 0);
}

TEST_F(EditorRemote, TheMainFramesKeystoneCommandsReachTheEditorsManager)
{
    // Save: to the document's own file while it has one, else a name is asked.
    ASSERT_TRUE(ks().save_to_filename(own));
    // With a current file and is_new at 0 the save has a known target, which is why no dialog is
    // expected below.
    ks().current_file = wxFileName(own);
    ks().is_new = 0;
    set_mapping({"saved"});
    EXPECT_TRUE(editor->correction_save2file(0));
    EXPECT_EQ(dialogs, 0);
    // The mapping in memory is changed first, so "saved" can only come back from the file.
    set_mapping(before);
    ASSERT_TRUE(editor->correction_openfile(own));
    EXPECT_EQ(mapping(), names_t{"saved"});

    // The asking forms ask once each; cancelled, nothing changes.
    const std::string saved_bytes = kvl_test::file_bytes(fs::path(own.utf8_string()));
    // From here on the mapping in memory differs from the file, so a cancelled save that wrote
    // anyway would change the bytes compared below.
    set_mapping(before);
    EXPECT_FALSE(editor->correction_openfile());
    // The counter adds up: one for this open, two after the save under another name, three after
    // the save of a new document.
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(editor->correction_save2file_as());
    EXPECT_EQ(dialogs, 2);
    ks().is_new = 1;
    EXPECT_FALSE(editor->correction_save2file(1)) << "a new document asks for its name";
    EXPECT_EQ(dialogs, 3);
    EXPECT_EQ(mapping(), before);
    EXPECT_EQ(kvl_test::file_bytes(fs::path(own.utf8_string())), saved_bytes);

    // Delete takes the element off the list; reset gives the single default.
    set_mapping({"a", "b"});
    // The front element is "a", so "b" has to be the one left.
    editor->correction_delete_element(ks().elements.front());
    EXPECT_EQ(mapping(), names_t{"b"});
    editor->correction_reset();
    EXPECT_EQ(ks().elements.size(), 1u);
    // The default element's name is left open; it only has to differ from the one that was there.
    EXPECT_NE(mapping(), names_t{"b"});
}

// Each row: the reply id the server found (or none), the arguments, whether
// the editor took the message, the tab after it (from the Set tab), whether
// the mapping of the good file loaded, and a part of the log.
TEST_F(EditorRemote, TheEditorsOwnAddressSelectsTabsAndLoadsMappings)
{
    // The rows' lambdas pass c_str() of these strings when they are called, so both strings have
    // to outlive the table.
    const std::string g = good.utf8_string();
    const std::string missing = path("missing.kvlkeystone2").utf8_string();
    const struct {
        const char* what;
        // Stands for what the server has already recognised as a reply id. With "MSGID7" given,
        // the handler passes over that argument and reads 0 as the tab. With an empty id, "MSGID9"
        // itself is taken for the command and the message is refused.
        const char* idstring;
        fill_t args;
        bool handled;
        // A number can be an index or a share of the six tabs: 3.0 selects the Keystone tab, and
        // so does 0.5, as 0.5 times 6 is 3. A negative value or NaN is still taken as handled, but
        // the tab stays.
        uint32_t tab;
        bool loaded;
        // Part of the expected log; when empty, the log is not checked for that row.
        std::string said;
    } rows[] = {
        {"an index", "", [](auto& p) { p << 3.0f; }, true, ed_t::tab_keystone, false, ""},
        {"a share of six", "", [](auto& p) { p << 0.5f; }, true, ed_t::tab_keystone, false, ""},
        {"an int32", "", [](auto& p) { p << osc::int32(1); }, true, ed_t::tab_playlist, false, ""},
        {"a double", "", [](auto& p) { p << 2.0; }, true, ed_t::tab_liveeditor, false, ""},
        {"after a reply id", "MSGID7", [](auto& p) { p << "MSGID7" << 0.0f; }, true, ed_t::tab_preload, false,
         ""},
        {"below 0", "", [](auto& p) { p << -1.0f; }, true, ed_t::tab_set, false, ""},
        {"not a number", "", [](auto& p) { p << std::numeric_limits<float>::quiet_NaN(); }, true,
         ed_t::tab_set, false, ""},
        {"load in capitals", "", [&](auto& p) { p << "LOAD_KeystoneFile" << g.c_str(); }, true, ed_t::tab_set,
         true, "OSC load_keystonefile from an unknown sender: " + g},
        {"load after a reply id", "MSGID8",
         [&](auto& p) {
             p << "MSGID8"
               << "load_keystonefile" << g.c_str();
         },
         true, ed_t::tab_set, true, "load_keystonefile from an unknown sender: " + g},
        {"a reply id the server did not find is the command", "",
         [&](auto& p) {
             p << "MSGID9"
               << "load_keystonefile" << g.c_str();
         },
         false, ed_t::tab_set, false, ""},
        {"load without a path", "", [](auto& p) { p << "load_keystonefile"; }, true, ed_t::tab_set, false,
         "load_keystonefile from an unknown sender without a file path"},
        {"load with a number for a path", "", [](auto& p) { p << "load_keystonefile" << 5.0f; }, true,
         ed_t::tab_set, false, "without a file path"},
        {"load of a missing file", "", [&](auto& p) { p << "load_keystonefile" << missing.c_str(); }, true,
         ed_t::tab_set, false, "failed, the mapping is kept: " + missing},
        {"another command", "", [](auto& p) { p << "open"; }, false, ed_t::tab_set, false, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // None of the numeric rows that change the tab leads to the Set tab, so a change always
        // shows and an ignored value leaves tab_set in place.
        editor->select_tab(ed_t::tab_set);
        set_mapping(before);
        kvl_test::osc_message msg("/kvl/editor", r.args);
        kvl_test::log_capture log;
        kvl_test::log_capture::scope scope(log);
        // Calls the handler directly, with no server dispatching, which is why the log lines
        // expected here speak of an unknown sender.
        EXPECT_EQ(editor->osc_handler(*msg.message, wxString(r.idstring)), r.handled);
        const std::vector<wxString> lines = log.take_texts();
        EXPECT_EQ(editor->active_tab, r.tab);
        EXPECT_EQ(mapping(), r.loaded ? from_file : before);
        if (!r.said.empty()) {
            EXPECT_TRUE(any_contains(lines, wxString::FromUTF8(r.said))) << lines_of(lines);
        }
    }
    EXPECT_EQ(dialogs, 0);
}

TEST_F(EditorRemote, PreloadAddressesNameTheEditorsReceiversAndThePlacesChildren)
{
    ASSERT_GE(editor->preload_bank.getPreloadCount(), 3u);
    // Places count from 0 here but from 1 in the addresses: "/kvl/preload/3/Flipflop" is a child
    // of clip(2).
    const auto clip = [this](unsigned i) { return editor->preload_bank.getPreload(i).get(); };
    const auto child = [&](unsigned i, const char* name) { return clip(i)->getChild(name).get(); };
    // The first number past the end: with 8 places this would be "/kvl/preload/9/add".
    const wxString beyond =
        wxString::Format("/kvl/preload/%lu/add", editor->preload_bank.getPreloadCount() + 1);
    const struct {
        wxString address;
        // Null means the address must resolve to nothing. Otherwise the very same object is
        // expected, whichever of place and command comes first and in whatever case the command is
        // written.
        kvl_widget* target;
    } rows[] = {
        {"/kvl/preload/1/add", child(0, "Add")},
        {"/kvl/preload/add/1", child(0, "Add")},
        {"/kvl/preload/ADD/1", child(0, "Add")},
        {"/kvl/preload/3/Flipflop", child(2, "Flipflop")},
        {"/kvl/preload/trigger/2", child(1, "Trigger")},
        {"/kvl/preload/2", clip(1)},
        {"/kvl/preload/add", &editor->add_receiver},
        {"/kvl/preload/SWAP", &editor->swap_receiver},
        {"/kvl/preload/flipflop", &editor->flipflop_receiver},
        {"/kvl/preload/0/add", nullptr},
        {"/kvl/preload/add/0", nullptr},
        {beyond, nullptr},
        {"/kvl/preload/1/swap", nullptr},
        {"/kvl/preload/1/nothing", nullptr},
        {"/kvl/preload/nothing", nullptr},
    };
    // If the child did not exist, the rows that expect it would compare null with null and pass.
    ASSERT_NE(child(0, "Add"), nullptr);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.address.utf8_string());
        EXPECT_EQ(resolver->lookup(r.address).get(), r.target);
    }
}

TEST_F(EditorRemote, ReceiversPressTheButtonOfTheLastPlaceSentOnceAndSayWhatTheyCannotFind)
{
    // The frame clock is shared beyond this test, so its value is kept and set back at the end.
    const double clock_before = double(kvl_widget::millis);
    journal buttons;
    // Covers the highest place number sent below, which is 5.
    const unsigned places = 5;
    ASSERT_GE(editor->preload_bank.getPreloadCount(), places);
    // The buttons report to the journal, "Add" of place n as 100 + n, "Flipflop" as 200 + n.
    const kvl_wptr<kvl_widget> target(&buttons);
    for (unsigned i = 0; i < places; ++i) {
        const kvl_wptr<kvl_preloadclip> c = editor->preload_bank.getPreload(i);
        // The id carries both button and place, so a press of the wrong button or the wrong place
        // reads differently in the journal.
        c->getChild("Add")->set_callback(target, 100 + int(i) + 1);
        c->getChild("Flipflop")->set_callback(target, 200 + int(i) + 1);
    }

    // Five numbers to the flipflop receiver's address within its settle time,
    // as the server hands them on.
    const kvl_wptr<kvl_widget> flipflop = resolver->lookup(wxString("/kvl/preload/flipflop"));
    ASSERT_EQ(flipflop.get(), &editor->flipflop_receiver);
    // Starting here, the messages arrive at 1000, 1015, 1030, 1045 and 1060, with a frame after
    // each, and the clock stands at 1075 after the loop.
    kvl_test::set_frame_clock(1000);
    for (float v : {3.0f, 1.0f, 5.0f, 2.0f, 4.0f}) {
        kvl_test::osc_message msg("/kvl/preload/flipflop", [v](auto& p) { p << v; });
        EXPECT_TRUE(flipflop->osc_handler(*msg.message, wxString()));
        kvl_test::set_frame_clock(double(kvl_widget::millis) + 15);
        editor->flipflop_receiver.before_render_frame();
    }
    EXPECT_TRUE(buttons.seen.empty()) << "nothing before the settle time";
    // Moves past the settle time in one step; only the last number sent, 4, may still count.
    kvl_test::set_frame_clock(double(kvl_widget::millis) + ed_t::receiver_settle_ms + 1);
    // Several frames after the settle time show that the press happens once and is not repeated on
    // each frame.
    for (int frame = 0; frame < 3; ++frame)
        editor->flipflop_receiver.before_render_frame();
    // Set to 0: the button's release, which is when Flipflop acts.
    EXPECT_EQ(buttons.seen, std::vector<std::string>{"204:" + std::to_string(kvl_zs::release)});

    // The places offer no "swap": each command says so and presses nothing.
    buttons.seen.clear();
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    // Goes to the editor's callback as a receiver would report it, without waiting for a settle
    // time.
    for (unsigned v = 1; v <= 3; ++v)
        editor->callback(KVL_CALLBACK{float(ed_t::id_swap), float(v), 0, float(kvl_cb::value_changed)});
    int said = 0;
    for (const wxString& t : log.take_texts())
        said += t.Contains("Could not resolve command") ? 1 : 0;
    // One line per command: repeating or swallowing a message would change the count.
    EXPECT_EQ(said, 3);
    EXPECT_TRUE(buttons.seen.empty());
    kvl_test::set_frame_clock(clock_before);
}

// The editor behind a real OSC server on loopback: the log names the sender
// of every remote load, and a peer reads the editor's info reply.
class EditorRemoteOverLoopback : public EditorRemote {
protected:
    void SetUp() override
    {
        // The base comes first because the show folder below is its temporary directory, which
        // already holds the good file.
        EditorRemote::SetUp();
        cfg->setBool("/osc/", "receive", true);
        cfg->setLong("/osc/receiving/", "address", loopback);
        // Port 0 lets the system choose a free port; deliver() asks the server which one it got.
        cfg->setLong("/osc/receiving/", "port", 0);
        cfg->setBool("/osc/", "sendingreply", true);
        cfg->setString("/osc/sendingreply/", "address", "127.0.0.1");
        // Replies go to this configured port and not back to the socket that sent the message,
        // hence a second peer.
        cfg->setLong("/osc/sendingreply/", "port", reply_peer.port());
        cfg->setBool("/osc/sendingreply/", "sendlivesign", false);
        // Together with the broadcast address below, this keeps outgoing packets on the loopback
        // interface.
        cfg->setString("/osc/sending/", "address", "127.0.0.1");
        cfg->setString("/osc/broadcast/", "address", "127.0.0.1");
        // Files are opened from the network as the master commands are: from
        // a listed sender, inside the show folder.
        cfg->setBool("/osc/master/", "enable_commands", true);
        cfg->setString("/osc/master/", "allowed_senders", "127.0.0.1");
        // The hooks and the reply sink outlive the fixture, and the new folder hook captures it,
        // so the old values are kept for TearDown.
        saved_show_folder = kvl_osc::hooks().show_folder;
        kvl_osc::hooks().show_folder = [this] { return wxString::FromUTF8(dir.path().string()); };
        saved_sink = kvl_oscreply::sink;
        kvl_oscreply::sink = &kvl_osc::widget_reply_sink();
        server = std::make_unique<kvl_osc>();
        kvl_osc::publish(server.get());
        // Receiving starts on its own time after construction; a message sent earlier could be
        // lost, as UDP does not repeat it.
        ASSERT_TRUE(kvl_test::wait_until([&] { return server->is_receiving(); }, std::chrono::seconds(10)));
        // A fixed clock makes the time in the info reply predictable: the test expects exactly
        // 7000.
        kvl_test::set_frame_clock(7000);
    }
    void TearDown() override
    {
        // The server is withdrawn before it is destroyed, so the published pointer never refers to
        // a dead one. The base, with the editor, goes last.
        kvl_osc::unpublish();
        server.reset();
        kvl_oscreply::sink = saved_sink;
        kvl_osc::hooks().show_folder = saved_show_folder;
        cfg->setBool("/osc/master/", "enable_commands", false);
        cfg->setString("/osc/master/", "allowed_senders", "");
        kvl_test::set_frame_clock(0);
        EditorRemote::TearDown();
    }
    // One message from the peer, dispatched at the next frame end; the log of it.
    std::vector<wxString> deliver(const char* address, const fill_t& args)
    {
        // The stream writes into this buffer without owning it, and oscpack throws if a message
        // does not fit.
        std::vector<char> buf(2048);
        osc::OutboundPacketStream p(buf.data(), buf.size());
        p << osc::BeginMessage(address);
        args(p);
        p << osc::EndMessage;
        kvl_test::log_capture log;
        // Capturing begins before the packet leaves, so lines logged on arrival are included as
        // well as those from the dispatch.
        kvl_test::log_capture::scope scope(log);
        EXPECT_TRUE(peer.send_to(uint16_t(server->receive_port()), p.Data(), p.Size()));
        // The packet is only queued on arrival. Waiting for it here and then ending the frame by
        // hand makes the dispatch happen inside this call, so mapping, tab and log are settled
        // when it returns.
        EXPECT_TRUE(kvl_test::wait_until([&] { return server->queued_packet_count() >= 1; },
                                         std::chrono::seconds(10)));
        server->on_frame_end_osc();
        return log.take_texts();
    }

    kvl_test::udp_peer peer, reply_peer;
    std::unique_ptr<kvl_osc> server;
    kvl_oscreply_sink* saved_sink = nullptr;
    std::function<wxString()> saved_show_folder;
};

TEST_F(EditorRemoteOverLoopback, RemoteLoadsAreLoggedWithTheirSenderAndPath)
{
    // The peer's port is not fixed, so the expected sender is built from the real one.
    const wxString from = wxString::Format("from 127.0.0.1:%u", unsigned(peer.port()));
    const wxString missing = path("missing.kvlkeystone2");
    const wxString cut = path("cut.kvlkeystone2");
    // Breaks off inside a tag. The file lies inside the show folder, so it is the reader that
    // fails and not the rule about places.
    std::ofstream(dir.path() / "cut.kvlkeystone2", std::ios::binary)
        << "<KorvalithKeystone2File Version='4010'><Keys";
    const struct {
        const char* what;
        wxString path;
        bool loaded;
    } rows[] = {
        {"a missing file", missing, false},
        {"a damaged file", cut, false},
        {"a good file", good, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        set_mapping(before);
        const std::string p = r.path.utf8_string();
        const std::vector<wxString> lines =
            deliver("/kvl/editor", [&](auto& m) { m << "load_keystonefile" << p.c_str(); });
        EXPECT_EQ(mapping(), r.loaded ? from_file : before);
        // This line is expected for each row, the good file included: the load is logged with its
        // sender whatever comes of it.
        EXPECT_TRUE(any_contains(lines, "OSC load_keystonefile " + from + ": " + r.path)) << lines_of(lines);
        // The second line, with "failed", must appear exactly when the mapping did not load.
        EXPECT_EQ(
            any_contains(lines, "OSC load_keystonefile " + from + " failed, the mapping is kept: " + r.path),
            !r.loaded)
            << lines_of(lines);
    }
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(kvl_osc::dispatching_sender(), "") << "no sender once the dispatch is over";
}

// A load from the network obeys the master commands' rule: refused, with its
// code, while commands are off, from a sender nobody listed, or for a file
// outside the show folder; the mapping stays.
TEST_F(EditorRemoteOverLoopback, RemoteLoadsNeedAListedSenderAndAFileInsideTheShowFolder)
{
    kvl_test::temp_dir elsewhere;
    const std::filesystem::path outside = elsewhere.path() / "outside.kvlkeystone2";
    // A copy of a file that loads, so its place is the only thing that can get it refused.
    std::filesystem::copy_file(std::filesystem::path(good.utf8_string()), outside);
    const struct {
        const char* what;
        // Each row breaks one condition and keeps the others: the first two use the good file, the
        // last two have commands on and the sender listed. The code in the log then tells which
        // rule refused, IO041 for switch or sender and IO042 for the file's place.
        bool enabled;
        const char* senders;
        wxString path;
        const char* code;
    } rows[] = {
        {"commands off", false, "127.0.0.1", good, "IO041"},
        {"sender not listed", true, "10.0.0.7, 127.0.0.2", good, "IO041"},
        {"file outside the show folder", true, "127.0.0.1", wxString::FromUTF8(outside.string()), "IO042"},
        {"a path climbing out of the show folder", true, "127.0.0.1",
         wxString::FromUTF8((dir.path() / ".." / elsewhere.path().filename() / "outside.kvlkeystone2").string()),
         "IO042"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Changed while the server is running; the next message already has to follow the new
        // values.
        cfg->setBool("/osc/master/", "enable_commands", r.enabled);
        cfg->setString("/osc/master/", "allowed_senders", r.senders);
        set_mapping(before);
        const std::string p = r.path.utf8_string();
        const std::vector<wxString> lines =
            deliver("/kvl/editor", [&](auto& m) { m << "load_keystonefile" << p.c_str(); });
        EXPECT_EQ(mapping(), before);
        EXPECT_TRUE(any_contains(lines, r.code)) << lines_of(lines);
    }
    EXPECT_EQ(dialogs, 0);
}

TEST_F(EditorRemoteOverLoopback, APeerReadsTheEditorsInfoAndUnknownCommandsAreSaid)
{
    // The share 0.5 shows the Keystone tab and is the editor's value.
    deliver("/kvl/editor", [](auto& m) { m << 0.5f; });
    EXPECT_EQ(editor->active_tab, uint32_t(ed_t::tab_keystone));
    // The first argument is the reply id, which the server has to find and hand back at the head
    // of the reply.
    deliver("/kvl/editor", [](auto& m) {
        m << "MSGID12"
          << "info";
    });
    kvl_oscwire::osc_reply reply;
    ASSERT_TRUE(reply.receive(reply_peer));
    const osc::ReceivedMessage& m = reply.message();
    EXPECT_STREQ(m.AddressPattern(), "/kvl/reply");
    // The reply is read strictly in order: id, address, frame clock, value. The value is the share
    // 0.5 that was sent and not the tab index 3, and nothing may follow it.
    auto it = m.ArgumentsBegin();
    EXPECT_STREQ((it++)->AsString(), "MSGID12");
    EXPECT_STREQ((it++)->AsString(), "/kvl/editor");
    EXPECT_EQ((it++)->AsInt64(), 7000);
    EXPECT_EQ((it++)->AsFloat(), 0.5f);
    EXPECT_EQ(it, m.ArgumentsEnd());

    const std::vector<wxString> unknown = deliver("/kvl/editor", [](auto& m) { m << "open"; });
    EXPECT_TRUE(any_contains(unknown, "could not handle unknown command to /kvl/editor"))
        << lines_of(unknown);
    // One past the last place, so the address has the right form but leads nowhere.
    const wxString beyond =
        wxString::Format("/kvl/preload/%lu/add", editor->preload_bank.getPreloadCount() + 1);
    const std::string b = beyond.utf8_string();
    const std::vector<wxString> missing = deliver(b.c_str(), [](auto& m) { m << 1.0f; });
    EXPECT_TRUE(any_contains(missing, "could not resolve " + beyond)) << lines_of(missing);
    // The tab is still the one chosen by 0.5 at the start, after an info request, an unknown
    // command and an unresolved address.
    EXPECT_EQ(editor->active_tab, uint32_t(ed_t::tab_keystone)) << "misses change nothing";
}

} // namespace
