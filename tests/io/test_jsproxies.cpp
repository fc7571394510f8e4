// What scripts reach through the kvl object: last input values, DMX and MIDI
// sends, OSC bundles as a peer on 127.0.0.1 receives them, screenshot
// requests, widget proxies, and PJLink against a fake projector.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <oscpack/osc/OscReceivedElements.h>
#include <wx/utils.h>

#include "io/duk_proxy_kvl.h"
#include "io/js_test_fixture.h"
#include "io/kvl_iodmx.h"
#include "io/kvl_iokeyboard.h"
#include "io/kvl_iomidi.h"
#include "io/kvl_jsengine.h"
#include "io/kvl_osc.h"
#include "io/kvl_pjlink.h"
#include "io/kvl_pjlink_store.h"
#include "utils/kvl_rendersize.h"
#include "utils/kvl_wholefile.h"
#include "widgets/kvl_valuegenerator.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_pjlink.h"

namespace {

using namespace std::chrono_literals;
using kvl_test::script_test;

using ScriptProxies = script_test;

// A MIDI handler that keeps what it is asked to send.
class sending_midi : public kvl_iomidi {
public:
    bool send_event(int a, int b, float v) override
    {
        sent.emplace_back(a, b, v);
        return true;
    }
    std::vector<std::tuple<int, int, float>> sent;
};

TEST_F(ScriptProxies, LastValuesComeFromTheHandlersAndAreZeroWithoutThem)
{
    // No handlers: every lookup gives 0 and every send false.
    EXPECT_EQ(top_level("print_console(kvl.dmx(0, 10) + kvl.midi(1, 2) + kvl.keyboard(0, 65))"), "0.000000\n");
    EXPECT_EQ(top_level("print_console(kvl.send_dmx(1, 2)); print_console(kvl.send_midi(1, 2, 0.5))"),
              "[false]\n[false]\n");

    kvl_iodmx dmx;
    sending_midi midi;
    kvl_iokeyboard keys;
    pointers.set(kvl_widget::io_dmx, &dmx).set(kvl_widget::io_mid, &midi).set(kvl_widget::io_key, &keys);
    dmx.onevent(0, 10, kvl_test::set_event(0.25f));
    midi.onevent(1, 2, kvl_test::set_event(0.5f));
    keys.onevent(0, 65, kvl_test::set_event(0.75f));
    keys.onevent(0, 340, kvl_test::set_event(1.0f));
    keys.onevent(0, 84, kvl_test::set_event(0.125f));
    struct row {
        const char* expression;
        const char* printed;
    };
    const std::vector<row> rows = {
        // The first DMX argument has no effect.
        {"kvl.dmx(0, 10)", "0.250000"},
        {"kvl.dmx(3, 10)", "0.250000"},
        {"kvl.dmx(0, 11)", "0.000000"},
        {"kvl.midi(1, 2)", "0.500000"},
        {"kvl.midi(2, 1)", "0.000000"},
        {"kvl.keyboard(0, 65)", "0.750000"},
        // The key code is an int: 340 is F1's pair, not 'T' (84).
        {"kvl.keyboard(0, 340)", "1.000000"},
        {"kvl.keyboard(0, 84.9)", "0.125000"},
        {"kvl.send_midi(3, 7, 0.5)", "[true]"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.expression);
        EXPECT_EQ(top_level(wxString("print_console(") + r.expression + ")"), wxString(r.printed) + "\n");
    }
    ASSERT_EQ(midi.sent.size(), 1u);
    EXPECT_EQ(midi.sent[0], std::make_tuple(3, 7, 0.5f));
}

TEST_F(ScriptProxies, FrameAndCanvasValuesAreReadAtEveryCall)
{
    const int64_t old_w = kvl_widget::breite, old_h = kvl_widget::hoehe, old_f = kvl_widget::framecounter;
    kvl_widget::breite = 800;
    kvl_widget::hoehe = 600;
    kvl_widget::framecounter = 1234;
    kvl_test::set_frame_clock(double(int64_t(1) << 31) + 5);
    const wxString out = top_level("print_console(kvl.width + ' ' + kvl.height + ' ' + kvl.framecounter + ' ' + kvl.millis)");
    kvl_widget::breite = old_w;
    kvl_widget::hoehe = old_h;
    kvl_widget::framecounter = old_f;
    // The frame clock past 2^31 ms wraps to negative.
    EXPECT_EQ(out, "800 600 1234 -2147483643\n");
}

struct osc_message {
    std::string address;
    std::string tags;
    std::vector<std::string> values;
};

std::optional<osc_message> read_bundle(const std::vector<uint8_t>& d)
{
    osc::ReceivedPacket packet(reinterpret_cast<const char*>(d.data()), osc::osc_bundle_element_size_t(d.size()));
    if (!packet.IsBundle())
        return std::nullopt;
    osc::ReceivedBundle bundle(packet);
    if (bundle.ElementCount() != 1)
        return std::nullopt;
    const osc::ReceivedMessage m(*bundle.ElementsBegin());
    osc_message out{m.AddressPattern(), m.TypeTags(), {}};
    for (auto a = m.ArgumentsBegin(); a != m.ArgumentsEnd(); ++a) {
        if (a->IsInt32())
            out.values.push_back(std::to_string(a->AsInt32()));
        else if (a->IsFloat())
            out.values.push_back(std::to_string(a->AsFloat()));
        else if (a->IsString())
            out.values.push_back(a->AsString());
        else if (a->IsBlob()) {
            const void* data = nullptr;
            osc::osc_bundle_element_size_t size = 0;
            a->AsBlob(data, size);
            std::string bytes;
            for (osc::osc_bundle_element_size_t i = 0; i < size; ++i)
                bytes += std::to_string(int(static_cast<const uint8_t*>(data)[i])) + ",";
            out.values.push_back(bytes);
        }
    }
    return out;
}

class ScriptOsc : public script_test {
protected:
    void SetUp() override
    {
        script_test::SetUp();
        server = std::make_unique<kvl_osc>();
        pointers.set(kvl_widget::osc, server.get());
    }
    void TearDown() override
    {
        pointers.restore();
        server.reset();
        script_test::TearDown();
    }
    // Runs the call with the peer's port in place of PORT.
    wxString send(std::string call)
    {
        const size_t at = call.find("PORT");
        if (at != std::string::npos)
            call.replace(at, 4, std::to_string(peer.port()));
        return top_level(wxString::FromUTF8(call));
    }
    kvl_test::udp_peer peer;
    std::unique_ptr<kvl_osc> server;
};

TEST_F(ScriptOsc, SendOscWritesOneBundleWithTheLettersValues)
{
    struct row {
        const char* call;
        const char* tags;
        std::vector<std::string> values;
    };
    const std::vector<row> rows = {
        {"kvl.send_osc('127.0.0.1', PORT, '/kvl/render/opacity', 'd', '0.5')", "f", {"0.500000"}},
        {"kvl.send_osc('127.0.0.1', PORT, '/a', 'idc', '42', '2.25', 'text')", "ifs", {"42", "2.250000", "text"}},
        {"kvl.send_osc('127.0.0.1', PORT, '/a', 'i', 'no number')", "i", {"0"}},
        // Blob bytes clamped to 0..255, one per element, non-numbers 0.
        {"kvl.send_osc('127.0.0.1', PORT, '/b', 'b', [1, 300, -5, 'x'])", "b", {"1,255,0,0,"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.call);
        EXPECT_EQ(send(r.call), "");
        const auto got = peer.receive(2000ms);
        ASSERT_TRUE(got);
        const auto m = read_bundle(*got);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->tags, r.tags);
        EXPECT_EQ(m->values, r.values);
    }
}

TEST_F(ScriptOsc, ArgumentsThatDoNotFitAreAScriptErrorAndSendNothing)
{
    const std::string big(size_t(kvl_osc::getIPMTUSIZE()) + 16, 'z');
    const std::vector<std::string> calls = {
        "kvl.send_osc('127.0.0.1', PORT, '/a', 'i')",
        "kvl.send_osc('127.0.0.1', PORT, '/a', 'if', '1')",
        "kvl.send_osc('127.0.0.1', PORT, '/a', 'x', '1')",
        "kvl.send_osc('127.0.0.1', 70000, '/a', 'i', '1')",
        "kvl.send_osc('127.0.0.1', PORT, '/a', 'c', '" + big + "')",
        "kvl.send_osc('127.0.0.1', PORT, '/a', 'b', new Array(" + std::to_string(big.size()) + "))",
    };
    for (const std::string& c : calls) {
        SCOPED_TRACE(c.substr(0, 80));
        EXPECT_TRUE(send(c).StartsWith("javascript compile error: ")) << c.substr(0, 80);
    }
    EXPECT_TRUE(send(calls[4]).Contains(duk_proxy_kvl::osc_too_big_text));
    EXPECT_FALSE(peer.receive(200ms)) << "a refused message was sent";
}

TEST_F(ScriptProxies, ScreenshotsAreRequestedOfTheRenderer)
{
    std::vector<std::pair<wxString, wxRect>> asked;
    kvl_iobase::services.screenshot = [&](const wxString& p, const wxRect& r) { asked.emplace_back(p, r); };
    const int64_t old_f = kvl_widget::framecounter;
    kvl_widget::framecounter = 1234;
    top_level("kvl.makescreenshot('/tmp/x/shot.png'); kvl.makesectionscreenshot('', 10, 20, 30, 40);"
              "kvl.makescreenshot('')");
    kvl_widget::framecounter = old_f;
    const wxSize render = kvl_render_size();
    const wxString desktop = wxGetHomeDir() + "/Desktop/kvl_jsscreenshot_1234.png";
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].first, "/tmp/x/shot.png");
    EXPECT_EQ(asked[0].second, wxRect(0, 0, render.x, render.y));
    EXPECT_EQ(asked[1].first, desktop);
    EXPECT_EQ(asked[1].second, wxRect(10, 20, 30, 40));
    EXPECT_EQ(asked[2].first, desktop);
}

TEST_F(ScriptProxies, WidgetProxiesActOnTheirWidgetWhileItLives)
{
    kvl_test::value_widget& w = make("/kvl/test/fader");
    w.kvl_widget::setValue(0.25f);
    w.text = "before";
    EXPECT_EQ(top_level("var p = kvl.widget('/kvl/test/fader'); print_console(p.isvalid());"
                        "print_console(p.getValue()); print_console(p.getStringValue());"
                        "p.setValue(0.75); p.setStringValue('\\u00fcber'); p.setValue(NaN)"),
              "[true]\n0.250000\nbefore\n");
    EXPECT_FLOAT_EQ(w.getValue(), 0.75f);
    EXPECT_EQ(w.text, wxString::FromUTF8("über"));

    // An address that names nothing.
    EXPECT_EQ(top_level("var q = kvl.widget('/kvl/test/none'); print_console(q.isvalid());"
                        "print_console(q.getValue()); print_console(q.getStringValue() === '');"
                        "q.setValue(1); q.setStringValue('x'); q.animate(0, 1, 100, 0, 3)"),
              "[false]\n-1.000000\n[true]\n");

    // A proxy whose widget goes turns invalid.
    kvl_test::value_widget& doomed = make("/kvl/test/doomed");
    (void)doomed;
    handler->add_script(1, 1, "[no receiver]",
                        "var d = kvl.widget('/kvl/test/doomed');"
                        "function on_always() { print_console(d.isvalid() + ' ' + d.getValue()); }");
    take_console();
    frame();
    EXPECT_EQ(take_console(), "true 0\n");
    widgets.pop_back();
    frame();
    EXPECT_EQ(take_console(), "false -1\n");
}

TEST_F(ScriptProxies, AnimateChargesTheWidgetsValueGenerator)
{
    kvl_test::value_widget& w = make("/kvl/test/fader");
    kvl_test::set_frame_clock(1000);
    top_level("kvl.widget('/kvl/test/fader').animate(0.25, 1, 500, 0.1, 3)");
    const kvl_valuegenerator& g = *w.getValueGenerator();
    EXPECT_EQ(g.behaviour, vg_go_to);
    EXPECT_DOUBLE_EQ(g.start_time, 1000);
    EXPECT_DOUBLE_EQ(g.duration, 500);
    // A value that is no number starts nothing.
    top_level("kvl.widget('/kvl/test/fader').animate(0, NaN, 500, 0, 6)");
    EXPECT_EQ(g.behaviour, vg_go_to);
}

// ---- PJLink

class ScriptPjlink : public script_test {
protected:
    void SetUp() override
    {
        script_test::SetUp();
        old_port = duk_proxy_kvl::pjlink_port;
        // Room for the exchange on a loaded machine; the slow case sets the
        // budget back.
        kvl_js_engine::budget = std::chrono::milliseconds(5000);
    }
    void TearDown() override
    {
        kvl_js_engine::budget = kvl_js_engine::call_budget;
        kvl_pjlink::join_workers();
        duk_proxy_kvl::pjlink_port = old_port;
        script_test::TearDown();
    }
    wxString pjlink(const std::string& args) { return top_level(wxString::FromUTF8("print_console(kvl.pjlink(" + args + "))")); }
    int old_port = 0;
};

TEST_F(ScriptPjlink, SendsTheActionsCommandAndAnswersTheChallenge)
{
    kvl_test::fake_pjlink_projector open;
    duk_proxy_kvl::pjlink_port = open.port();
    EXPECT_EQ(pjlink("'ON', '127.0.0.1', ''"), "[true]\n");
    EXPECT_EQ(pjlink("'avmute_on', '127.0.0.1', ''"), "[true]\n");
    EXPECT_EQ(pjlink("'VMute_Off', '127.0.0.1', ''"), "[true]\n");
    // An action not in the table contacts nobody.
    EXPECT_EQ(pjlink("'reboot', '127.0.0.1', ''"), "[false]\n");
    EXPECT_EQ(open.commands(), (std::vector<std::string>{"%1POWR 1", "%1AVMT 31", "%1AVMT 10"}));
    EXPECT_EQ(open.connections(), 3);

    kvl_test::fake_pjlink_projector locked("s3cret");
    duk_proxy_kvl::pjlink_port = locked.port();
    EXPECT_EQ(pjlink("'off', '127.0.0.1', 's3cret'"), "[true]\n");
    EXPECT_EQ(locked.commands(), std::vector<std::string>{"%1POWR 0"});
    kvl_test::log_capture capture;
    {
        kvl_test::log_capture::scope scope(capture);
        EXPECT_EQ(pjlink("'on', '127.0.0.1', 'wrong'"), "[false]\n");
        kvl_pjlink::report_late_answers();
    }
    EXPECT_EQ(locked.commands().size(), 1u);
    bool refused = false;
    for (const auto& r : capture.records())
        refused = refused || r.text.StartsWith("IO072");
    EXPECT_TRUE(refused);
}

TEST_F(ScriptPjlink, AnEmptyCredentialTakesTheStoredPasswordAndNoneIsEverLogged)
{
    kvl_test::fake_pjlink_projector locked("fr0m-store");
    duk_proxy_kvl::pjlink_port = locked.port();
    ASSERT_TRUE(kvl_pjlink_store::set_password("127.0.0.1", "fr0m-store"));
    kvl_test::log_capture capture;
    wxString printed;
    {
        kvl_test::log_capture::scope scope(capture, wxLOG_Max);
        printed += pjlink("'on', '127.0.0.1', ''");
        printed += pjlink("'on', '127.0.0.1', 'given-pw'");
        kvl_pjlink::report_late_answers();
    }
    EXPECT_EQ(locked.commands(), std::vector<std::string>{"%1POWR 1"});
    EXPECT_TRUE(printed.StartsWith("[true]\n[false]\n")) << printed;
    for (const auto& r : capture.records()) {
        EXPECT_FALSE(r.text.Contains("fr0m-store")) << r.text;
        EXPECT_FALSE(r.text.Contains("given-pw")) << r.text;
    }
    EXPECT_FALSE(kvl_IOdialog::js_console_text().Contains("fr0m-store"));
    // The store is the user's alone.
    const auto perms = std::filesystem::status(kvl_pjlink_store::file_path().utf8_string()).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// The digest covers the password's UTF-8 bytes, as the projector's own
// setting holds them: a character beyond the basic plane as one character,
// a half without its partner as U+FFFD.
TEST_F(ScriptPjlink, ACredentialBeyondTheBasicPlaneIsSentAsUtf8)
{
    struct row {
        const char* script;
        const char* password;
    };
    const row rows[] = {
        {"'mask\\ud83c\\udfad'", "mask\xf0\x9f\x8e\xad"},
        {"'mask\xf0\x9f\x8e\xad'", "mask\xf0\x9f\x8e\xad"},
        {"'half\\ud83c'", "half\xef\xbf\xbd"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.script);
        kvl_test::fake_pjlink_projector locked(r.password);
        duk_proxy_kvl::pjlink_port = locked.port();
        EXPECT_EQ(pjlink(std::string("'on', '127.0.0.1', ") + r.script), "[true]\n");
        EXPECT_EQ(locked.commands(), std::vector<std::string>{"%1POWR 1"});
    }
}

TEST_F(ScriptPjlink, UnreachableAndSlowProjectorsGiveFalseWithinTheBudget)
{
    // Nobody listens on the port of a closed server.
    int closed = 0;
    {
        kvl_test::fake_pjlink_projector gone;
        closed = gone.port();
    }
    duk_proxy_kvl::pjlink_port = closed;
    EXPECT_EQ(pjlink("'on', '127.0.0.1', ''"), "[false]\n");

    // Answering later than the call's budget: false now, and logged once it answers.
    kvl_js_engine::budget = kvl_js_engine::call_budget;
    kvl_test::fake_pjlink_projector slow({}, kvl_js_engine::call_budget * 5);
    duk_proxy_kvl::pjlink_port = slow.port();
    kvl_test::log_capture capture;
    {
        kvl_test::log_capture::scope scope(capture);
        EXPECT_EQ(pjlink("'on', '127.0.0.1', ''"), "[false]\n");
        EXPECT_TRUE(kvl_test::wait_until([&] { return slow.commands().size() == 1; }, std::chrono::seconds(10)));
        bool late = false;
        kvl_test::wait_until(
            [&] {
                kvl_pjlink::report_late_answers();
                wxLog::FlushActive();
                for (const auto& r : capture.records())
                    late = late || r.text.StartsWith("IO071");
                return late;
            },
            std::chrono::seconds(10));
        EXPECT_TRUE(late);
    }
    // A projector that sends no greeting of PJLink's form.
    EXPECT_FALSE(kvl_pjlink::command_of("standby"));
}

// ---- the PJLink store

TEST(PjlinkStore, KeepsOnePasswordPerHostAndSetsADamagedFileAside)
{
    kvl_test::temp_home home;
    EXPECT_EQ(kvl_pjlink_store::password_of("10.0.0.1"), "");
    ASSERT_TRUE(kvl_pjlink_store::set_password("10.0.0.1", "one"));
    ASSERT_TRUE(kvl_pjlink_store::set_password("proj-b", "tw\xC3\xB6"));
    EXPECT_EQ(kvl_pjlink_store::password_of("10.0.0.1"), "one");
    EXPECT_EQ(kvl_pjlink_store::password_of("proj-b"), "tw\xC3\xB6");
    ASSERT_TRUE(kvl_pjlink_store::set_password("10.0.0.1", ""));
    EXPECT_EQ(kvl_pjlink_store::password_of("10.0.0.1"), "");
    // Tabs and line breaks would break the file's lines.
    EXPECT_FALSE(kvl_pjlink_store::set_password("a\tb", "x"));
    EXPECT_FALSE(kvl_pjlink_store::set_password("host", "x\ny"));

    const std::string path = kvl_pjlink_store::file_path().utf8_string();
    for (const std::string damaged : {std::string("no tab here\n"), std::string("host\tcut short"),
                                      std::string("\tpw\n"), std::string("h\t\xFF\n")}) {
        SCOPED_TRACE(damaged);
        ASSERT_TRUE(kvl_write_whole_file(path, damaged));
        kvl_test::log_capture capture;
        {
            kvl_test::log_capture::scope scope(capture);
            EXPECT_FALSE(kvl_pjlink_store::read());
        }
        EXPECT_EQ(kvl_test::file_bytes(path + ".damaged"), damaged);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

} // namespace
