// The TUIO handler: "alive" lists give touches their tap index, "set" values
// become events on (tap, parameter), and every malformed message is reported
// exactly as the operator reads it, queues nothing it cannot name, and never
// reads an argument as a type it is not.
#include "io/kvl_iotuio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "support/kvl_test_log.h"
#include "support/kvl_test_osc.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

using fill = std::function<void(osc::OutboundPacketStream&)>;

// A handler with a line on every pair it names and on the "no key" pair, so
// that every event it queues is applied and journalled whole:
// "<name> <keyA>/<keyB> <value> <raw> <kind> <source>".
class journal_tuio : public kvl_iotuio {
public:
    // The iomap lines are built from the handler's own event list, so their number follows the tap
    // count it was constructed with. With a count of 0 only the "no key" line is left.
    journal_tuio()
    {
        TiXmlElement table("config0");
        const auto line = [&table](int a, int b) {
            TiXmlElement l("iomapline");
            l.SetAttribute("keyA", a);
            l.SetAttribute("keyB", b);
            // The tests here put no widget into the registry, so an applied event shows up in the
            // journal and moves nothing else.
            l.SetAttribute("receiver", "/kvl/test/none");
            l.SetAttribute("type", 1);
            table.InsertEndChild(l);
        };
        for (const wxString& name : giveEventSuggestions()) {
            int a = 0, b = 0;
            stringToEvent(name, &a, &b);
            line(a, b);
        }
        // An event queued under a pair without a name meets this line and is journalled as "?".
        // Without it such an event would leave no trace, and a row that expects no events could
        // pass wrongly.
        line(no_key, no_key);
        reload(table);
    }
    // Records one event for each line it is applied to. The name comes from the line's keys, the
    // numbers from the event. %g prints six significant digits, so 0.1f reads "0.1" and the
    // expected texts can be written as plain decimals.
    void log_event(const t_event& e, const t_eventmap& l) override
    {
        const wxString name = eventToString(l.keyA, l.keyB);
        journal.push_back(
            std::string(wxString::Format("%s %d/%d %g %g %d %d", name.empty() ? wxString("?") : name, l.keyA,
                                         l.keyB, e.value, e.raw, e.kind, e.source)
                            .utf8_str()));
    }
    // Drains until nothing is queued; the events in the order applied.
    std::vector<std::string> take()
    {
        // The number of rounds is fixed: rounds after the queue has run dry add nothing, and an
        // event that kept queueing others could not hang the test.
        for (int round = 0; round < 100; ++round)
            kvl_iobase::process_events();
        std::vector<std::string> out;
        // The swap also empties the journal, so the next call returns only what was applied since
        // this one.
        out.swap(journal);
        return out;
    }

    std::vector<std::string> journal;
};

// One OSC message to build. The address is a borrowed pointer, here to string literals, and args
// streams the arguments in the order they are sent.
struct message {
    const char* address;
    fill args;
};

// Gives each test a fresh configuration and an empty widget registry. Handlers are locals of the
// test bodies, so they are gone before TearDown takes both away.
class TuioInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The configuration has to exist before a handler is constructed, because the tap count is
        // read from it at that moment.
        conf.emplace();
        reg = new kvl_widgetregistry();
        services.set(kvl_widget::mr, reg);
    }
    void TearDown() override
    {
        // The former registry pointer goes back in place before the delete, so kvl_widget::mr does
        // not point at freed memory.
        services.restore();
        delete reg;
        conf.reset();
    }
    // Hands the messages to the handler one by one; the reports they made,
    // "error: <text>" or "info: <text>".
    std::vector<std::string> hand(kvl_iotuio& h, const std::vector<message>& messages)
    {
        kvl_test::log_capture capture;
        {
            // Only what is logged inside this block is captured. The block ends before
            // capture.take(), so the list is complete when it is read.
            kvl_test::log_capture::scope scope(capture);
            for (const message& m : messages) {
                // A repeated error text is shown only so many times in a row.
                (*conf)->setString("/stability/", "lasterror", "noerror");
                // The built message must stay alive during the call, since handle_tuio gets a
                // reference into it. No socket is involved: the handler is called directly with a
                // default endpoint.
                kvl_test::osc_message built(m.address, m.args);
                h.handle_tuio(*built.message, IpEndpointName());
            }
            // Flushed while the capture is still installed, so text that wxLog holds back lands in
            // it and not in a later one.
            wxLog::FlushActive();
        }
        std::vector<std::string> reports;
        // Other log levels are dropped, which lets the rows compare the whole list exactly. Errors
        // and status lines stay in the order they were logged.
        for (const auto& r : capture.take())
            if (r.level == wxLOG_Error || r.level == wxLOG_Status)
                reports.push_back((r.level == wxLOG_Error ? "error: " : "info: ") + r.text.utf8_string());
        return reports;
    }

    // Declared before conf, so the temporary home exists when SetUp opens the configuration and is
    // removed after TearDown has released it.
    kvl_test::temp_home home;
    std::optional<kvl_singleton_ref<kvl_config>> conf;
    kvl_widgetregistry* reg = nullptr;
    kvl_test::services services;
};

// Arguments of an "alive" message. The place in the list is what counts: with {12, 7} touch 12 is
// tap 0 and touch 7 is tap 1. The ids are captured by copy because the row tables run the function
// long after this call has returned.
fill alive(std::vector<int32_t> ids)
{
    return [ids](osc::OutboundPacketStream& p) {
        p << "alive";
        for (const int32_t id : ids)
            p << id;
    };
}

// Arguments of a "set" message: the touch id as int32, then the values as floats in the order x,
// y, X, Y, m. A shorter list makes a message that ends early, which is how the rows test missing
// values.
fill set(int32_t id, std::vector<float> values)
{
    return [id, values](osc::OutboundPacketStream& p) {
        p << "set" << id;
        for (const float v : values)
            p << v;
    };
}

constexpr const char* cur = "/tuio/2Dcur";

// Consecutive ids: ids_from(1000, 150) gives 1000 to 1149, so id 1003 is the fourth and therefore
// tap 3.
std::vector<int32_t> ids_from(int32_t first, int n)
{
    std::vector<int32_t> ids;
    for (int i = 0; i < n; ++i)
        ids.push_back(first + i);
    return ids;
}

} // namespace

TEST_F(TuioInput, EachMessageQueuesItsEventsAndReportsExactly)
{
    // The prefixes are the ones hand() writes. The texts come from the handler's constants, so the
    // rows fix which report is made and at which level, not its wording.
    const std::string no_command = std::string("error: ") + kvl_iotuio::no_command_text;
    const std::string no_index = std::string("info: ") + kvl_iotuio::no_index_text;
    const std::string not_number = std::string("info: ") + kvl_iotuio::index_not_number_text;
    const std::string unknown = std::string("info: ") + kvl_iotuio::unknown_id_text;
    const std::string missing = std::string("error: ") + kvl_iotuio::missing_values_text;
    const std::string not_float = std::string("error: ") + kvl_iotuio::value_not_float_text;
    // NaN and infinity arrive as proper OSC floats, so a check of the argument type alone would
    // let them through as values.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct row {
        const char* what;
        // Handed to one handler in this order, so an earlier "alive" decides which tap a later
        // "set" means.
        std::vector<message> messages;
        // For example "2Dcur_Tap01_x 1/0 0.25 0.25 1 7" is tap 1, parameter 0, value and raw 0.25,
        // kind 1, source 7. The last number is not the touch id: it is 7 for touches 5 and 1003 as
        // well. Values read before a bad or missing one stay queued.
        std::vector<std::string> events;
        std::vector<std::string> reports;
    } rows[] = {
        {"a set for the second touch alive",
         {{cur, alive({12, 7})}, {cur, set(7, {0.25f, 0.5f, 0, 0, 0})}},
         {"2Dcur_Tap01_x 1/0 0.25 0.25 1 7", "2Dcur_Tap01_y 1/1 0.5 0.5 1 7", "2Dcur_Tap01_X 1/2 0 0 1 7",
          "2Dcur_Tap01_Y 1/3 0 0 1 7", "2Dcur_Tap01_m 1/4 0 0 1 7"},
         {}},
        {"the touch listed before it went: the same finger is tap 0, velocities keep their sign",
         {{cur, alive({12, 7})}, {cur, alive({7})}, {cur, set(7, {0.1f, 0.2f, -0.75f, 1.5f, -2})}},
         {"2Dcur_Tap00_x 0/0 0.1 0.1 1 7", "2Dcur_Tap00_y 0/1 0.2 0.2 1 7",
          "2Dcur_Tap00_X 0/2 -0.75 -0.75 1 7", "2Dcur_Tap00_Y 0/3 1.5 1.5 1 7",
          "2Dcur_Tap00_m 0/4 -2 -2 1 7"},
         {}},
        {"a touch no longer alive",
         {{cur, alive({7})}, {cur, set(12, {0.1f, 0.2f, 0, 0, 0})}},
         {},
         {unknown}},
        {"a set before any alive", {{cur, set(0, {0.1f, 0.2f, 0, 0, 0})}}, {}, {unknown}},
        {"an empty alive list ends every touch",
         {{cur, alive({7})}, {cur, alive({})}, {cur, set(7, {0.1f, 0.2f, 0, 0, 0})}},
         {},
         {unknown}},
        {"the alive list ends at its first argument that is no int32",
         {{cur, [](auto& p) { p << "alive" << int32_t(7) << "x" << int32_t(8); }},
          {cur, set(8, {0.1f, 0.2f, 0, 0, 0})}},
         {},
         {unknown}},
        {"an id listed twice keeps its later place",
         {{cur, alive({7, 8, 7})}, {cur, set(7, {0.5f, 0.5f, 0, 0, 0})}},
         {"2Dcur_Tap02_x 2/0 0.5 0.5 1 7", "2Dcur_Tap02_y 2/1 0.5 0.5 1 7", "2Dcur_Tap02_X 2/2 0 0 1 7",
          "2Dcur_Tap02_Y 2/3 0 0 1 7", "2Dcur_Tap02_m 2/4 0 0 1 7"},
         {}},
        {"values missing after x and y",
         {{cur, alive({7})}, {cur, set(7, {0.25f, 0.5f})}},
         {"2Dcur_Tap00_x 0/0 0.25 0.25 1 7", "2Dcur_Tap00_y 0/1 0.5 0.5 1 7"},
         {missing}},
        {"no values at all", {{cur, alive({7})}, {cur, set(7, {})}}, {}, {missing}},
        {"an int32 where y belongs",
         {{cur, alive({7})}, {cur, [](auto& p) { p << "set" << int32_t(7) << 0.25f << int32_t(1) << 0.0f; }}},
         {"2Dcur_Tap00_x 0/0 0.25 0.25 1 7"},
         {not_float}},
        {"a double where x belongs",
         {{cur, alive({7})}, {cur, [](auto& p) { p << "set" << int32_t(7) << 0.25 << 0.5f; }}},
         {},
         {not_float}},
        {"a string where X belongs",
         {{cur, alive({7})}, {cur, [](auto& p) { p << "set" << int32_t(7) << 0.25f << 0.5f << "0"; }}},
         {"2Dcur_Tap00_x 0/0 0.25 0.25 1 7", "2Dcur_Tap00_y 0/1 0.5 0.5 1 7"},
         {not_float}},
        {"not a number is no value",
         {{cur, alive({7})}, {cur, set(7, {0.25f, nan, 0, 0, 0})}},
         {"2Dcur_Tap00_x 0/0 0.25 0.25 1 7"},
         {not_float}},
        {"nor is infinity", {{cur, alive({7})}, {cur, set(7, {-inf, 0.5f, 0, 0, 0})}}, {}, {not_float}},
        {"no arguments", {{cur, [](auto&) {}}}, {}, {no_command}},
        {"a first argument that is no string", {{cur, [](auto& p) { p << int32_t(7) << 0.5f; }}}, {}, {}},
        {"other commands",
         {{cur, [](auto& p) { p << "fseq" << int32_t(3); }},
          {cur,
           [](auto& p) {
               // Neither "fseq" nor "source" is a fault: both pass without an event and without a
               // report.
               p << "source"
                 << "x";
           }}},
         {},
         {}},
        {"a set without its touch id", {{cur, [](auto& p) { p << "set"; }}}, {}, {no_index}},
        {"a touch id that is no int32",
         {{cur, alive({7})}, {cur, [](auto& p) { p << "set" << 7.0f << 0.5f << 0.5f; }}},
         {},
         {not_number}},
        {"an alive of another profile ends the cursors too",
         {{cur, alive({7})}, {"/tuio/2Dobj", alive({9})}, {cur, set(7, {0.1f, 0.2f, 0, 0, 0})}},
         {},
         {unknown}},
        {"a set of another profile queues nothing",
         {{"/tuio/2Dobj", alive({9})},
          {"/tuio/2Dobj", set(9, {0.1f, 0.2f, 0, 0, 0})},
          {"/tuio/25Dcur", set(9, {0.1f, 0.2f, 0, 0, 0})}},
         {},
         {}},
        {"addresses too short for a profile",
         {{"/tuio", alive({7})},
          {"/tuio", set(7, {0.1f, 0.2f, 0, 0, 0})},
          {"/tuio/", set(7, {0.1f, 0.2f, 0, 0, 0})},
          {"/tuio/2Dcu", set(7, {0.1f, 0.2f, 0, 0, 0})},
          {"/tuio/2Dcur/x", set(7, {0.1f, 0.2f, 0, 0, 0})}},
         {},
         {}},
        {"the finger past the limit makes no event, the one before it does",
         {{cur, alive({1, 2, 3, 4, 5, 6})},
          {cur, set(6, {0.1f, 0.2f, 0, 0, 0})},
          {cur, set(5, {0.3f, 0.4f, 0, 0, 0})}},
         {"2Dcur_Tap04_x 4/0 0.3 0.3 1 7", "2Dcur_Tap04_y 4/1 0.4 0.4 1 7", "2Dcur_Tap04_X 4/2 0 0 1 7",
          "2Dcur_Tap04_Y 4/3 0 0 1 7", "2Dcur_Tap04_m 4/4 0 0 1 7"},
         {}},
        {"a long id list: the last touch is past the limit, the fourth is tap 3",
         {{cur, alive(ids_from(1000, 150))},
          {cur, set(1149, {0.1f, 0.2f, 0, 0, 0})},
          {cur, set(1003, {0.6f, 0.7f, 0, 0, 0})}},
         {"2Dcur_Tap03_x 3/0 0.6 0.6 1 7", "2Dcur_Tap03_y 3/1 0.7 0.7 1 7", "2Dcur_Tap03_X 3/2 0 0 1 7",
          "2Dcur_Tap03_Y 3/3 0 0 1 7", "2Dcur_Tap03_m 3/4 0 0 1 7"},
         {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // A new handler for each row, so no touch from an earlier row is still alive.
        journal_tuio h;
        // Must come before take(), since this call queues the events. It is an EXPECT, so take()
        // still drains the shared queue after a mismatch and the next row starts clean.
        EXPECT_EQ(hand(h, r.messages), r.reports);
        EXPECT_EQ(h.take(), r.events);
        // No tap count is set in this test, and the list has 5 taps times 5 parameters. A touch
        // past the limit must not lengthen it.
        EXPECT_EQ(h.giveEventSuggestions().size(), 25u) << "the event list grew";
    }
}

TEST_F(TuioInput, EventNamesAndKeyPairsReadBothWaysAndUnknownOnesHaveNoKey)
{
    kvl_iotuio h;
    EXPECT_EQ(h.get_name_of_handler(), "TUIO");
    const wxArrayString names = h.giveEventSuggestions();
    // Has to stop the test on failure, because the next step reads the first six names.
    ASSERT_EQ(names.size(), 25u);
    // Parameter by parameter, tap by tap within one.
    const std::vector<wxString> start(names.begin(), names.begin() + 6);
    // The place in the list is parameter * 5 + tap: entry 5 is tap 0 of y, and entry 24 is tap 4
    // of m.
    EXPECT_EQ(start, (std::vector<wxString>{"2Dcur_Tap00_x", "2Dcur_Tap01_x", "2Dcur_Tap02_x",
                                            "2Dcur_Tap03_x", "2Dcur_Tap04_x", "2Dcur_Tap00_y"}));
    EXPECT_EQ(names.Last(), "2Dcur_Tap04_m");
    for (const wxString& n : names) {
        // Both start without a key, so a name that stringToEvent left unread would not come back
        // as itself below.
        int a = kvl_iobase::no_key, b = kvl_iobase::no_key;
        h.stringToEvent(n, &a, &b);
        EXPECT_EQ(h.eventToString(a, b), n);
    }

    // The first number is the tap and the second the parameter, each valid from 0 to 4 here. Pairs
    // outside that, negative ones included, must give an empty name.
    const struct {
        int a, b;
        const char* name;
    } pairs[] = {
        {1, 4, "2Dcur_Tap01_m"},
        {4, 3, "2Dcur_Tap04_Y"},
        {0, 0, "2Dcur_Tap00_x"},
        {0, 9, ""},
        {5, 0, ""},
        {-33, -33, ""},
        {100, 0, ""},
    };
    for (const auto& p : pairs)
        EXPECT_EQ(h.eventToString(p.a, p.b), p.name) << p.a << "/" << p.b;

    // Near misses: one tap too many, an unknown parameter letter, wrong case, no text and another
    // profile.
    for (const char* text : {"2Dcur_Tap05_x", "2Dcur_Tap00_s", "2dcur_tap00_x", "", "2Dobj_Tap00_x"}) {
        SCOPED_TRACE(text);
        // 0/0 is a real pair, 2Dcur_Tap00_x, so no_key can only come from the call having written
        // it.
        int a = 0, b = 0;
        h.stringToEvent(text, &a, &b);
        EXPECT_EQ(a, kvl_iobase::no_key);
        EXPECT_EQ(b, kvl_iobase::no_key);
    }
    EXPECT_EQ(h.giveEventSuggestions().size(), 25u) << "an unknown name was added";
    // Asking for 2Dcur_Tap05_x above must not have given the pair 5/0 a name.
    EXPECT_EQ(h.eventToString(5, 0), "");
}

TEST_F(TuioInput, SimulatedTextsReachOnlyTheNamedEvents)
{
    // simulate_event is static and finds its handler by the first word of the text, so this
    // handler has to be alive before the calls.
    journal_tuio h;
    kvl_test::log_capture capture;
    {
        kvl_test::log_capture::scope scope(capture);
        kvl_iobase::simulate_event("tuio 2Dcur_Tap01_y 0.5");
        kvl_iobase::simulate_event("tuio 2Dcur_Tap05_x 0.5");
        wxLog::FlushActive();
    }
    // The simulated event carries the same kind and source as one from a message. Had the second
    // text been queued without a key, the "no key" line would have added a "?" entry here.
    EXPECT_EQ(h.take(), (std::vector<std::string>{"2Dcur_Tap01_y 1/1 0.5 0.5 1 7"}));
    EXPECT_EQ(capture.errors(),
              (std::vector<wxString>{"simulate event: cannot read event, copy/paste from I/O panel"}));
}

TEST_F(TuioInput, TheTapCountMakesTheEventListAndIsHeldToItsRange)
{
    const struct {
        int64_t configured;
        // Five events for each tap: 12 taps give 60, and 1000000 is held to 100 taps and gives
        // 500.
        size_t events;
        // Null where the list is empty, since there is no last name to ask for.
        const char* last;
        // A count of 0 or below empties the list silently; only cutting at the upper end is
        // reported.
        std::vector<wxString> reports;
    } rows[] = {
        {0, 0, nullptr, {}},
        {-4, 0, nullptr, {}},
        {1, 5, "2Dcur_Tap00_m", {}},
        {12, 60, "2Dcur_Tap11_m", {}},
        {100, 500, "2Dcur_Tap99_m", {}},
        {1000000, 500, "2Dcur_Tap99_m", {"IO070: TUIO max_tap_count held to 100"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.configured);
        (*conf)->setLong("/io/tuio/", "max_tap_count", r.configured);
        kvl_test::log_capture capture;
        // Left empty at first, so the handler is constructed after the setting is written and
        // inside the capture, where its report about the held count is caught.
        std::optional<journal_tuio> h;
        {
            kvl_test::log_capture::scope scope(capture);
            h.emplace();
            wxLog::FlushActive();
        }
        EXPECT_EQ(capture.texts(wxLOG_Status), r.reports);
        const wxArrayString names = h->giveEventSuggestions();
        // Stops the test on a wrong size, so that Last() is not called on an empty list.
        ASSERT_EQ(names.size(), r.events);
        if (r.last) {
            EXPECT_EQ(names.Last(), r.last);
        }
        // A touch at the last place of a list as long as the limit makes
        // events only while the list fits the taps.
        hand(*h, {{cur, alive(ids_from(1, 100))}, {cur, set(100, {0.5f, 0.5f, 0, 0, 0})}});
        // Touch 100 stands at index 99, so it needs a hundred taps. The last two rows have them
        // and get five events; with 12 taps the same message makes none.
        const std::vector<std::string> events = h->take();
        EXPECT_EQ(events.size(), r.events == 500 ? 5u : 0u);
        if (!events.empty()) {
            EXPECT_EQ(events.front(), "2Dcur_Tap99_x 99/0 0.5 0.5 1 7");
        }
    }
}
