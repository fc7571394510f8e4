// The OSC command cell: its value string read into arguments (one table),
// what a Go sends to a UDP peer on 127.0.0.1 (read back with oscpack's
// receiving side: one bundle tagged with the frame clock holding one
// message), the defaults it starts from, a bundle too large for the send
// buffer, and its editor panel driven through real ImGui frames.
#include "output_cells_fixture.h"
#include "panel_fixture.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <oscpack/osc/OscReceivedElements.h>

#include "io/kvl_osc.h"
#include "playlist/kvl_osc_value_string.h"
#include "playlist/kvl_playlistitem_send_midi.h"
#include "playlist/kvl_playlistitem_send_osc.h"
#include "support/kvl_test_locale.h"

namespace {

using namespace std::chrono_literals;
using kvl_osc_value_string::t_argument;

constexpr const char* defaults = "/windows/misc/playlistgrid/plitemdefault";

// Writes an argument as its type letter, a space and its value, so a wrong type shows up in a
// comparison as clearly as a wrong value. Both the parsed and the received arguments go through
// here.
std::string shown(const t_argument& a)
{
    if (const int32_t* i = std::get_if<int32_t>(&a))
        return "i " + std::to_string(*i);
    if (const float* f = std::get_if<float>(&a)) {
        char text[64];
        // Nine significant digits are enough to tell any two floats apart, and std::to_chars
        // ignores the locale. It writes no terminator, so the string is built from the range up to
        // `r.ptr`. The float nearest to 1e-3 comes out as 0.00100000005.
        const auto r = std::to_chars(text, text + sizeof text, *f, std::chars_format::general, 9);
        return "f " + std::string(text, r.ptr);
    }
    return "s " + std::get<std::string>(a);
}

std::vector<std::string> shown(const std::vector<t_argument>& args)
{
    std::vector<std::string> out;
    for (const t_argument& a : args)
        out.push_back(shown(a));
    return out;
}

// Turns the toolkit's array into plain UTF-8 strings, which GoogleTest can compare and print.
std::vector<std::string> texts_of(const wxArrayString& a)
{
    std::vector<std::string> out;
    for (const wxString& s : a)
        out.push_back(s.utf8_string());
    return out;
}

TEST(OscValueString, PairsGiveTheirTypedArgumentsInOrder)
{
    // Numbers beyond the float range are expected to stop at the largest float. The rows below
    // reuse this text: `substr(2)` cuts off the leading "f " so that a minus sign can be put
    // before the digits.
    const std::string float_max = shown(t_argument(std::numeric_limits<float>::max()));
    // Tokens are taken two at a time, a type and then its value. In ",f,1" the pairs are an empty
    // type with "f", and "1" without a value; neither is a known type, so nothing is left. In
    // ",i,s,x" the second pair is "s" with "x", which gives one string. Types are case sensitive:
    // "I" and "F" give nothing.
    const struct {
        const char* values;
        std::vector<std::string> want;
    } rows[] = {
        {"f,0.5", {"f 0.5"}},
        {"i,3,s,hello,f,1.25", {"i 3", "s hello", "f 1.25"}},
        {"", {}},
        {"x,1,q,2,I,3,F,4", {}},
        {"i", {"i 0"}},
        {"i,12abc", {"i 12"}},
        {"f,word", {"f 0"}},
        {"s,", {"s "}},
        // An empty first type token takes the next token as its value.
        {",f,1", {}},
        {",i,s,x", {"s x"}},
        {"s,,i,3", {"s ", "i 3"}},
        {"i,3,,,", {"i 3"}},
        {"int,5,float,2.5,str,a b", {"i 5", "f 2.5", "s a b"}},
        {"i, -7,f,+2.5,f, 1e-3", {"i -7", "f 2.5", "f 0.00100000005"}},
        {"i,99999999999,i,-99999999999", {"i 2147483647", "i -2147483648"}},
        {"f,1e400,f,-1e400,f,1e-400", {float_max, "f -" + float_max.substr(2), "f 0"}},
        {"f,nan,f,inf,f,-infinity", {"f 0", "f 0", "f 0"}},
        {"s,Grüße 東京", {"s Grüße 東京"}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(shown(kvl_osc_value_string::arguments(wxString::FromUTF8(r.values))), r.want) << r.values;

    // Files carry numbers with a point whatever the machine's locale.
    kvl_test::comma_numeric_locale comma;
    // The locale stays in force to the end of the test, so the reading and the writing of numbers
    // below are both checked under it.
    ASSERT_TRUE(comma.ok()) << "no locale with a decimal comma";
    // The comma only separates tokens here: "f,3,5" is a float 3 followed by a type "5" that is
    // not known, so two arguments come out and not a 3.5.
    EXPECT_EQ(shown(kvl_osc_value_string::arguments("f,1.25,f,3,5")),
              (std::vector<std::string>{"f 1.25", "f 3"}));
    // Writing uses six decimals and a point, the form the editor stores.
    EXPECT_EQ(kvl_osc_value_string::float_text(1.25), "1.250000");
}

TEST(OscValueString, EntriesAreOnePairEachAndAnEmptiedTypeDropsItsPair)
{
    using namespace kvl_osc_value_string;
    // A last type without a value gets an empty one, so "f" becomes the entry "f,".
    EXPECT_EQ(texts_of(string2array("i,3,s,hello,f")), (std::vector<std::string>{"i,3", "s,hello", "f,"}));
    // Splitting keeps pairs whose type is empty or unknown; it is joining them again that drops a
    // pair with an empty type.
    EXPECT_EQ(texts_of(string2array(",f,1")), (std::vector<std::string>{",f", "1,"}));
    EXPECT_TRUE(string2array("").empty());

    wxArrayString entries = string2array("i,3,s,hello,f,1.25");
    entries[1] = ",hello"; // its type removed in the editor
    EXPECT_EQ(array2string(entries), "i,3,f,1.25");
    entries.Add("s,");
    // An empty value is no reason to drop a pair, only an empty type is. "s," therefore stays and
    // reads back as an empty string argument.
    EXPECT_EQ(array2string(entries), "i,3,f,1.25,s,");
    EXPECT_EQ(shown(arguments(array2string(entries))), (std::vector<std::string>{"i 3", "f 1.25", "s "}));
}

// One datagram as a receiver reads it.
struct received_bundle {
    uint64_t time_tag = 0;
    // Counted so that a test can demand exactly one message. With several, `address` would be that
    // of the last one and `args` would hold the arguments of them all.
    int messages = 0;
    std::string address;
    std::vector<std::string> args;
};

// Gives nothing for a datagram that is a bare message, and for a bundle with another bundle
// inside. Bytes that are not valid OSC make oscpack throw.
std::optional<received_bundle> read_bundle(const std::vector<uint8_t>& d)
{
    // oscpack reads in place and copies nothing, so `d` has to outlive the packet and everything
    // iterated from it. The address and the strings are copied into `out` before the function
    // returns.
    const osc::ReceivedPacket p(reinterpret_cast<const char*>(d.data()),
                                osc::osc_bundle_element_size_t(d.size()));
    if (!p.IsBundle())
        return std::nullopt;
    const osc::ReceivedBundle b(p);
    received_bundle out;
    out.time_tag = b.TimeTag();
    for (auto e = b.ElementsBegin(); e != b.ElementsEnd(); ++e) {
        if (!e->IsMessage())
            return std::nullopt;
        ++out.messages;
        const osc::ReceivedMessage m(*e);
        out.address = m.AddressPattern();
        for (auto a = m.ArgumentsBegin(); a != m.ArgumentsEnd(); ++a) {
            // Each value goes through `shown`, so the expected lists can be written in the same
            // form as in the parsing table. A type not handled here is kept as "? " and its tag,
            // which makes the comparison fail visibly instead of losing the argument.
            if (a->IsInt32())
                out.args.push_back(shown(t_argument(int32_t(a->AsInt32()))));
            else if (a->IsFloat())
                out.args.push_back(shown(t_argument(a->AsFloat())));
            else if (a->IsString())
                out.args.push_back(shown(t_argument(std::string(a->AsString()))));
            else
                out.args.push_back(std::string("? ") + a->TypeTag());
        }
    }
    return out;
}

// Sends from real cells to a UDP peer of the test. SetUp does not start the server: each test
// calls `start_server` when it wants one, so the case without a server can be tried too.
class SendOsc : public plcell_test::output_cells {
protected:
    void SetUp() override
    {
        plcell_test::output_cells::SetUp();
        // The server's own sending off and filtered: the cell sends past both.
        (*conf)->setBool("/osc/", "send", false);
        (*conf)->setString("/osc/sending/", "filter_out", "/kvl/render");
    }
    // The published pointer is raw, so it is withdrawn before the server goes; the base then takes
    // down the grid.
    void TearDown() override
    {
        published.restore();
        server.reset();
        plcell_test::output_cells::TearDown();
    }
    void start_server()
    {
        server = std::make_unique<kvl_osc>();
        published.set(kvl_widget::osc, server.get());
    }
    // Makes a cell aimed at the test's own peer. The fields are set directly, past the editor
    // panel, so neither the defaults nor the undo history take part.
    kvl_playlistitem_send_osc& osc_cell(wxPoint p, const char* address, const char* values)
    {
        auto& c = make<kvl_playlistitem_send_osc>(p, kvl_plitem_send_osc);
        c.UdpHostname = "127.0.0.1";
        c.UdpPort = peer.port();
        c.UdpAdresspattern = address;
        c.ValueString = wxString::FromUTF8(values);
        return c;
    }
    // An empty result means either that nothing arrived within the wait or that the datagram was
    // not a bundle `read_bundle` accepts.
    std::optional<received_bundle> next(std::chrono::milliseconds wait = 2000ms)
    {
        const auto d = peer.receive(wait);
        return d ? read_bundle(*d) : std::nullopt;
    }

    kvl_test::udp_peer peer;
    std::unique_ptr<kvl_osc> server;
    kvl_test::services published;
};

TEST_F(SendOsc, ANewCellTakesItsSettingsFromTheDefaultsAndWritesThemThere)
{
    // Nothing has been configured for OSC cells by this test yet, so these are the built-in
    // values. Creating the cell also writes them to the configuration, which the two reads from
    // `defaults` below check.
    auto& fresh = make<kvl_playlistitem_send_osc>({0, 0}, kvl_plitem_send_osc);
    EXPECT_EQ(fresh.UdpHostname, "127.0.0.1");
    EXPECT_EQ(fresh.UdpPort, 7000);
    EXPECT_EQ(fresh.UdpAdresspattern, "/kvl/render");
    EXPECT_EQ(fresh.ValueString, "f,0.5");
    EXPECT_EQ((*conf)->getString(defaults, "osc_udpadresspattern", ""), "/kvl/render");
    EXPECT_EQ((*conf)->getLong(defaults, "osc_udpport", 0), 7000);
    EXPECT_EQ(fresh.get_playlist_item_tooltip(), "This Item will Issue an OSC Command");
    fresh.set_playlist_item_text();
    EXPECT_EQ(fresh.getText(), "OSC Command");

    // The defaults sent to our peer: one float 0.5 to "/kvl/render".
    (*conf)->setLong(defaults, "osc_udpport", peer.port());
    // A cell takes its port from the defaults when it is created, so the peer's port had to be
    // stored before this line. The first cell keeps 7000.
    make<kvl_playlistitem_send_osc>({0, 1}, kvl_plitem_send_osc);
    start_server();
    kvl_test::set_frame_clock(4321);
    fire(1);
    const auto got = next();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->address, "/kvl/render");
    EXPECT_EQ(got->args, std::vector<std::string>{"f 0.5"});
}

TEST_F(SendOsc, EveryGoSendsOneBundleTaggedWithTheFrameClockHoldingOneMessage)
{
    osc_cell({0, 0}, "/kvl/test", "i,3,s,hello,f,1.25");
    // Without a server nothing goes out, and nothing is reported.
    EXPECT_TRUE(errors_of([&] { fire(0); }).empty());
    // The wait has to be short, since it runs to its end whenever the test passes.
    EXPECT_FALSE(peer.receive(100ms));

    start_server();
    // Two different clock values show that the tag is taken anew at each Go and not kept from the
    // first. Both are whole numbers, so the cast to an integer loses nothing.
    for (const double at : {123456.0, 123489.0}) {
        kvl_test::set_frame_clock(at);
        fire(0);
        const auto got = next();
        ASSERT_TRUE(got) << "a bundle at " << at;
        EXPECT_EQ(got->time_tag, uint64_t(at));
        EXPECT_EQ(got->messages, 1);
        EXPECT_EQ(got->address, "/kvl/test");
        EXPECT_EQ(got->args, (std::vector<std::string>{"i 3", "s hello", "f 1.25"}));
    }
    EXPECT_FALSE(peer.receive(100ms)) << "one datagram per Go";
}

TEST_F(SendOsc, ABundleTooLargeForTheBufferIsReportedAndTheRowGoesOn)
{
    start_server();
    // Header, time tag and element size (20 bytes), "/a" and ",s" padded
    // (8 bytes), then the string with its terminator padded to 4.
    const size_t room = size_t(kvl_osc::getIPMTUSIZE()) - 28;
    const std::string fits(room - 1, 'x'), too_long(room, 'x');
    // The joined string is a temporary that lives until the end of the statement; `osc_cell` has
    // made its own copy by then.
    osc_cell({0, 0}, "/a", ("s," + fits).c_str());
    auto& big = osc_cell({1, 0}, "/a", ("s," + too_long).c_str());
    osc_cell({2, 0}, "/b", "i,1");
    // All three cells stand in cue 0, so a single Go plays them as one row, with the oversized one
    // in the middle.
    const std::vector<wxString> errors = errors_of([&] { fire(0); });
    // The message counts from 1: the cell at (1, 0) is reported as column 2, cue 1.
    EXPECT_EQ(errors, std::vector<wxString>{wxString::Format(kvl_playlistitem_send_osc::too_large_format, 2,
                                                             1, kvl_osc::getIPMTUSIZE())});
    std::vector<std::string> arrived;
    // Reads until 300 ms pass without a bundle. Only the length of the first argument is kept,
    // because the strings are as long as the buffer.
    while (const auto got = next(300ms))
        arrived.push_back(got->address + " " + std::to_string(got->args.empty() ? 0 : got->args[0].size()));
    // The lengths include the type letter and the space from `shown`: the string has two
    // characters more than `fits`, and "i 1" has three.
    EXPECT_EQ(arrived, (std::vector<std::string>{"/a " + std::to_string(fits.size() + 2), "/b 3"}))
        << "the buffer's fill and the next cell of the row";
    EXPECT_EQ(list->active_cue, 1) << "the row advanced";
    // Called directly, the send itself also tells its caller that it failed.
    EXPECT_FALSE(big.send_osc());
}

// ---- the editor panel

class SendOscPanel : public plcell_test::panel_frames<plcell_test::output_cells> {
protected:
    // The id of an item of entry i of the value list (drawn under the entry's index).
    ImGuiID entry_item(int i, const std::string& label) const
    {
        // Rebuilds the id the way ImGui does for an item drawn after PushID(i): the index is
        // hashed with the window's id as seed, then the label with that result as seed. If the
        // panel nested its ids differently, no item would be found.
        return ImHashStr(label.c_str(), 0, ImHashData(&i, sizeof i, items.window_id));
    }
    ImVec2 entry_point(int i, const std::string& label)
    {
        // The boxes come from an earlier scan, so the tests call `scan()` again once an edit may
        // have moved the entries. If the item is missing the test is marked as failed but goes on,
        // with a point in the window's corner.
        const std::optional<ImRect> b = items.box_of(entry_item(i, label));
        EXPECT_TRUE(b) << label << " of entry " << i << " not found";
        return b ? b->GetCenter() : ImVec2(1, 1);
    }
    // Drags entry `from` by its handle and lets it go where entry `over` is.
    void drag_entry(int from, int over)
    {
        // The handle's label carries the index as well as the id it is drawn under, so both have
        // to be built from the same entry number.
        const std::optional<ImRect> a = items.box_of(entry_item(from, "##SourceAt" + std::to_string(from)));
        const std::optional<ImRect> b = items.box_of(entry_item(over, "##SourceAt" + std::to_string(over)));
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(a && b) << "entry handles not found";
        // The handle's right end: beside the entry's own fields.
        const ImVec2 start(a->Max.x, a->GetCenter().y);
        // One frame with the pointer resting on the handle comes before the press, so ImGui
        // already knows what is hovered when the button goes down.
        mouse = start;
        draw();
        left = true;
        draw();
        // Three steps of 3 pixels make 9 in all, more than the 6 pixels ImGui needs by default
        // before a press counts as a drag.
        for (int i = 1; i <= 3; ++i) {
            mouse = ImVec2(start.x, start.y + 3.0f * float(i));
            draw();
        }
        for (int i = 0; i < 20; ++i) {
            mouse = ImVec2(b->Max.x, b->GetCenter().y);
            draw();
        }
        // Let go over the target, then away.
        left = false;
        draw();
        mouse = ImVec2(1, 1);
        settle();
    }
    std::string stored_values() { return (*conf)->getString(defaults, "osc_valuestring", "").utf8_string(); }
};

TEST_F(SendOscPanel, EditsReachTheSelectedOscCellsAndBecomeTheDefaults)
{
    auto& a = make<kvl_playlistitem_send_osc>({0, 0}, kvl_plitem_send_osc);
    auto& b = make<kvl_playlistitem_send_osc>({1, 0}, kvl_plitem_send_osc);
    // A cell of another kind in the selection: the edits below must pass it by.
    auto& midi = make<kvl_playlistitem_send_midi>({2, 0}, kvl_plitem_send_midi);
    // Makes the second cell differ from the first beforehand, so 9100 can only get there through
    // the edit.
    b.UdpPort = 1;
    select({{0, 0}, {1, 0}, {2, 0}});
    show(a);
    scan();
    type_into("Address pattern", "/kvl/layer/1");
    type_into("Hostname", "stage.local");
    // The last argument is true for the number fields and left out for the text fields; the `edit`
    // helper in the next test makes the same distinction by label.
    type_into("Port", "9100", true);
    for (auto* c : {&a, &b}) {
        EXPECT_EQ(c->UdpAdresspattern, "/kvl/layer/1");
        EXPECT_EQ(c->UdpHostname, "stage.local");
        EXPECT_EQ(c->UdpPort, 9100);
    }
    EXPECT_EQ(midi.MIDIValue, 0);
    EXPECT_EQ((*conf)->getString(defaults, "osc_udpadresspattern", ""), "/kvl/layer/1");
    EXPECT_EQ((*conf)->getString(defaults, "osc_udphostname", ""), "stage.local");
    EXPECT_EQ((*conf)->getLong(defaults, "osc_udpport", 0), 9100);

    // The next new cell starts from them.
    auto& next = make<kvl_playlistitem_send_osc>({0, 1}, kvl_plitem_send_osc);
    EXPECT_EQ(next.UdpAdresspattern, "/kvl/layer/1");
    EXPECT_EQ(next.UdpPort, 9100);
}

TEST_F(SendOscPanel, ValuesAreEditedRemovedAddedAndReordered)
{
    auto& a = make<kvl_playlistitem_send_osc>({0, 0}, kvl_plitem_send_osc);
    auto& b = make<kvl_playlistitem_send_osc>({1, 0}, kvl_plitem_send_osc);
    // Only the first cell gets these values. The second still has its default, so the comparison
    // after the edits shows that it takes over the whole value string and not just the changed
    // entry.
    a.ValueString = "i,3,s,hello,f,1.25";
    select({{0, 0}, {1, 0}});
    show(a);
    scan();

    // Finds the field, types into it and scans again, so the next call works with current
    // positions.
    const auto edit = [&](int entry, const std::string& label, const std::string& text) {
        type_into(entry_point(entry, label), text, label != "##St");
        scan();
    };
    edit(0, "##In", "42");
    EXPECT_EQ(a.ValueString, "i,42,s,hello,f,1.25");
    edit(1, "##St", "a,b c");
    // A comma is the separator of the value string. Had it been stored, "s,a,b c" would read back
    // as the string "a" followed by a pair of type "b c", and the rest of the text would be lost.
    EXPECT_EQ(a.ValueString, "i,42,s,ab c,f,1.25") << "commas never reach a string value";
    edit(2, "##Fl", "-2.5");
    // Typed as -2.5, but stored with the six decimals that `float_text` writes.
    EXPECT_EQ(a.ValueString, "i,42,s,ab c,f,-2.500000");
    EXPECT_EQ(b.ValueString, a.ValueString);
    EXPECT_EQ(stored_values(), a.ValueString);

    // The type button turns the integer into a string with an empty value.
    click_at(entry_point(0, "Int##il"));
    pick_in_popup(2, "the type popup");
    // The first comma ends the type and the second ends its empty value, so the next pair still
    // starts at the right token.
    EXPECT_EQ(a.ValueString, "s,,s,ab c,f,-2.500000");

    // Removed, then saved: the pair is gone from the file too.
    scan();
    // Entry 1 is the string "ab c"; the two entries around it have to close up without a stray
    // separator.
    click_at(entry_point(1, "X##ff"));
    settle();
    EXPECT_EQ(a.ValueString, "s,,f,-2.500000");
    EXPECT_EQ(std::string(saved(a).Attribute("ValueString")), "s,,f,-2.500000");

    // Dragged to the top: the arguments go out in the new order.
    scan();
    // The entries are now the empty string at 0 and the float at 1, so this swaps them.
    drag_entry(1, 0);
    EXPECT_EQ(a.ValueString, "f,-2.500000,s,");
    EXPECT_EQ(stored_values(), "f,-2.500000,s,");

    // "Add value" appends a pair of the chosen type.
    scan();
    click("Add value");
    pick_in_popup(0, "Add value");
    // The new pair has a type and no value yet, hence the comma at the end.
    EXPECT_EQ(a.ValueString, "f,-2.500000,s,,i,");
    EXPECT_EQ(b.ValueString, a.ValueString);
    EXPECT_EQ(stored_values(), a.ValueString);
}

} // namespace
