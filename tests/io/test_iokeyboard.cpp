// The keyboard handler: canvas keys become events on (modifier set, key
// code), held keys are filtered by the repeat window, and key texts read back
// to their own key pairs.
#include "io/kvl_iokeyboard.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <wx/event.h>

#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

namespace {

// Feeds hand-built wx key events to a kvl_iokeyboard and checks what it queues. key() builds the
// input, at() moves the frame clock against which repeats are judged, and taken() drains the queue
// into strings such as "0/65=1", which stand for modifier set, key code and value. A handler reads
// its events from static dispatchers as well as from direct calls, so each test makes its own one
// after SetUp has created the configuration. The text tests need no events and run eventToString
// and stringToEvent against each other.
kvl_wxkeyevent key(int code, int32_t kind, bool shift = false, bool control = false, bool alt = false)
{
    wxKeyEvent e(kind == kvl_wxkeyevent::key_up ? wxEVT_KEY_UP : wxEVT_KEY_DOWN);
    e.m_keyCode = code;
    e.SetShiftDown(shift);
    e.SetControlDown(control);
    e.SetAltDown(alt);
    return kvl_wxkeyevent(e, kind);
}

class KeyboardInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The optional lets the configuration begin and end inside SetUp and TearDown; home is
        // declared before it and so outlives it.
        conf.emplace();
        kvl_test::set_frame_clock(10000);
    }
    void TearDown() override
    {
        // The services are static, and the kiosk test puts a lambda there that refers to its own
        // local variable; left in place it would be called after that variable is gone.
        kvl_iobase::services = {};
        conf.reset();
        kvl_test::set_frame_clock(0);
    }
    // The key pairs of the events queued since the last call, with values.
    std::vector<std::string> taken(kvl_iokeyboard& k)
    {
        std::vector<std::string> out;
        // Results come in the order of the scan, not of arrival, and an event on a pair outside
        // sets 0 to 3 and the listed codes goes unseen.
        for (int a = 0; a < 4; ++a)
            for (const int b : codes)
                while (k.queued(a, b) != 0) {
                    // The value is read after every pass because only the latest one is kept: a
                    // press and a release waiting on one pair come out as "=1" and then "=0".
                    kvl_iobase::process_events();
                    out.push_back(std::to_string(a) + "/" + std::to_string(b) + "=" +
                                  std::to_string(int(k.get_last_value(a, b))));
                }
        return out;
    }
    static void at(int64_t ms) { kvl_test::set_frame_clock(double(ms)); }

    kvl_test::temp_home home;
    std::optional<kvl_singleton_ref<kvl_config>> conf;
    // A test that sends another key code must add it here, or taken() reports nothing for it.
    std::vector<int> codes = {65, 306, 307, 308, 344, 'X'};
};

} // namespace

TEST_F(KeyboardInput, PressesAndReleasesBecomeEventsOnModifierSetAndCode)
{
    kvl_iokeyboard k;
    // Shift counts 1 and control 2 in the modifier set, so both together give 3, while alt adds
    // nothing: X with alt stays 0/88. Shift (306) and control (308) pressed by themselves make no
    // event, but alt (307) does.
    const struct {
        kvl_wxkeyevent e;
        std::vector<std::string> events;
    } rows[] = {
        {key(65, kvl_wxkeyevent::key_down), {"0/65=1"}},
        {key(65, kvl_wxkeyevent::key_up), {"0/65=0"}},
        {key(65, kvl_wxkeyevent::key_down, true), {"1/65=1"}},
        {key(344, kvl_wxkeyevent::key_down, true, true), {"3/344=1"}},
        {key(65, kvl_wxkeyevent::character), {}},
        {key(306, kvl_wxkeyevent::key_down, true), {}},
        {key(308, kvl_wxkeyevent::key_down, false, true), {}},
        {key(307, kvl_wxkeyevent::key_down, false, false, true), {"0/307=1"}},
        {key('X', kvl_wxkeyevent::key_down, false, false, true), {"0/88=1"}},
    };
    // The rows share one handler and a clock standing at 10000, so each row meets the state left
    // by the rows before it.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.e.GetKeyCode());
        EXPECT_EQ(k.event_happened(r.e), pass_on) << "other receivers still see the key";
        EXPECT_EQ(taken(k), r.events);
    }
}

TEST_F(KeyboardInput, TheCanvasDispatchReachesTheHandlerExceptInKioskMode)
{
    kvl_iokeyboard k;
    // The call names no handler; that k exists is enough for it to receive the key.
    kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent>::forward_event(key(65, kvl_wxkeyevent::key_down));
    EXPECT_EQ(taken(k), std::vector<std::string>{"0/65=1"});
    bool kiosk = true;
    // The lambda captures kiosk by reference, so changing the variable below switches the mode
    // without installing the service again.
    kvl_iobase::services.kiosk_mode = [&] { return kiosk; };
    // This release is dropped, not postponed: after kiosk mode ends only the next release shows
    // up.
    kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent>::forward_event(key(65, kvl_wxkeyevent::key_up));
    EXPECT_TRUE(taken(k).empty());
    kiosk = false;
    kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent>::forward_event(key(65, kvl_wxkeyevent::key_up));
    EXPECT_EQ(taken(k), std::vector<std::string>{"0/65=0"});
}

TEST_F(KeyboardInput, AHeldKeyMakesOnePressAndOneRelease)
{
    kvl_iokeyboard k;
    int64_t t = 20000;
    // The presses run from 20000 to 20570 in steps of 30 ms. That is longer than the pause of 501
    // ms that lets a press through further down, so the window must count from the latest press
    // and not from the first.
    for (int i = 0; i < 20; ++i, t += 30) {
        at(t);
        k.event_happened(key(65, kvl_wxkeyevent::key_down));
    }
    at(t);
    k.event_happened(key(65, kvl_wxkeyevent::key_up));
    EXPECT_EQ(taken(k), (std::vector<std::string>{"0/65=1", "0/65=0"}));

    // A release lost: a second press within the window is left out, after a
    // longer pause it is passed on.
    at(t += 100);
    k.event_happened(key(65, kvl_wxkeyevent::key_down));
    at(t += 100);
    k.event_happened(key(65, kvl_wxkeyevent::key_down));
    EXPECT_EQ(taken(k), std::vector<std::string>{"0/65=1"});
    // The clock now stands at 21301, which is 501 ms after the press left out at 20800.
    at(t += 501);
    k.event_happened(key(65, kvl_wxkeyevent::key_down));
    EXPECT_EQ(taken(k), std::vector<std::string>{"0/65=1"});
}

TEST_F(KeyboardInput, KeyTextsReadBackToTheirOwnPairs)
{
    kvl_iokeyboard k;
    const struct {
        int a, b;
        const char* text;
    } rows[] = {
        {1, 65, "(shift+)A"},     {3, 344, "(shift+)(ctrl+)(f5)"}, {0, 307, "(alt)"},   {0, 329, "(num5)"},
        {0, 330, "(num6)"},       {0, 381, "(numpgdown)"},         {0, 340, "(f1)"},    {0, 363, "(f24)"},
        {0, 8, "(back)"},         {2, 127, "(ctrl+)(delete)"},     {0, 392, "(numdivide)"}, {0, 49, "1"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(k.eventToString(r.a, r.b), wxString::FromUTF8(r.text));
        // No row uses -33, so an output that stringToEvent fails to write is noticed.
        int a = -33, b = -33;
        k.stringToEvent(wxString::FromUTF8(r.text), &a, &b);
        EXPECT_EQ(a, r.a);
        EXPECT_EQ(b, r.b);
    }
    EXPECT_EQ(k.eventToString(-33, -33), "--/--");
    int a = -33, b = -33;
    k.stringToEvent("(ctrl+)(shift+)(f5)", &a, &b);
    EXPECT_EQ(a, 1) << "the prefixes only in the written order";
    EXPECT_EQ(b, int('('));
    // Empty text sets both outputs to 0; it neither leaves the earlier values nor gives the -33
    // pair.
    k.stringToEvent("", &a, &b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    // A character beyond Unicode, as the toolkit reads "\xf4\x92\x96\x9d", is no key.
    k.stringToEvent(wxString(wxUniChar(0x11259D)) + " i 2", &a, &b);
    EXPECT_EQ(b, 0);
    // 0x10FFFF is the last Unicode code point and still counts as a key, which fixes the limit
    // exactly.
    k.stringToEvent(wxString(wxUniChar(0x10FFFF)), &a, &b);
    EXPECT_EQ(b, 0x10FFFF);
    const wxArrayString names = k.giveEventSuggestions();
    EXPECT_EQ(names.size(), 99u) << "each of the 99 keys has its own name";
    EXPECT_EQ(names[0], "(add)");
    EXPECT_EQ(k.get_mapname_default(), "Keyboardmap_DE");
}

TEST_F(KeyboardInput, ASimulatedKeyTextDrivesTheKeyboardHandler)
{
    kvl_iokeyboard k;
    // The text holds the handler's word, the key text and the value, here 1 for a press.
    kvl_iobase::simulate_event("keyboard (shift+)(ctrl+)(f5) 1");
    EXPECT_EQ(taken(k), std::vector<std::string>{"3/344=1"});
}
