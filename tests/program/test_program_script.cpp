// A show's script as the running program meets it: a mapping line whose
// on_always turns into an endless loop once its key is pressed is stopped at
// its time budget, the program names it and keeps drawing frames at the rate
// it drew before; the texts a script sends over OSC reach a peer as UTF-8.
#include "program/program_fixture.h"

#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/kvl_test_support.h"

namespace {

using namespace std::chrono_literals;
using namespace kvl_program_test;

constexpr int no_modifier = 0;
constexpr int key_a = 'a';

class ProgramScript : public ProgramStart {
protected:
    void SetUp() override
    {
        ProgramStart::SetUp();
        io_line line{no_modifier, key_a, "/kvl/render/opacity"};
        line.script = "var go = false; function on_trigger(v) { go = true; }"
                      "function on_always() { if (go) { for (;;) {} } }";
        write_configuration(home.path(), "<windows><misc><editor last_active_tab=\"0\"/></misc></windows>" +
                                             io_table("keyboard", {line}));
    }
};

TEST_F(ProgramScript, AnEndlessScriptIsStoppedNamedAndTheFramesKeepTheirRate)
{
    const std::filesystem::path log = home.path() / "program.log";
    program_run run(home, log);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());

    const int before = p.frames->count_for(2000ms);
    ASSERT_GT(before, 0);
    {
        kvl_test::display_lock exclusive;
        press_keys(disp.d, p.windows.main, {XK_a});
    }
    const std::string named = "IO076: Script stopped: Keyboard a -> /kvl/render/opacity";
    EXPECT_TRUE(kvl_test::wait_until([&] { return kvl_test::file_bytes(log).find(named) != std::string::npos; },
                                     std::chrono::seconds(30)))
        << "no line named the stopped script";
    // Frames come as before: the loop held at most one frame for its budget.
    const int after = p.frames->count_for(2000ms);
    EXPECT_GE(after * 2, before) << "frames before " << before << ", after " << after;
    ASSERT_EQ(run.terminate(), 0);
}

// The bytes as hex pairs, for a failure message.
std::string hex(const std::string& bytes)
{
    std::string out;
    char pair[4];
    for (unsigned char c : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", c);
        out += pair;
    }
    return out;
}

// Texts as a script writes them and the bytes a peer must get for them.
struct text_row {
    const char* script_literal;
    std::string utf8;
};
const std::vector<text_row>& text_rows()
{
    static const std::vector<text_row> rows = {
        {"'plain text'", "plain text"},
        {"'Caf\xc3\xa9 \xc3\xbc \xe2\x82\xac'", "Caf\xc3\xa9 \xc3\xbc \xe2\x82\xac"},
        {"'Caf\\u00e9 \\u00fc \\u20ac'", "Caf\xc3\xa9 \xc3\xbc \xe2\x82\xac"},
        {"'mask \xf0\x9f\x8e\xad end'", "mask \xf0\x9f\x8e\xad end"},
        {"'mask \\ud83c\\udfad end'", "mask \xf0\x9f\x8e\xad end"},
        // A half without its partner, at each place it can stand.
        {"'high \\ud83c alone'", "high \xef\xbf\xbd alone"},
        {"'low \\udfad alone'", "low \xef\xbf\xbd alone"},
        {"'ends \\ud83c'", "ends \xef\xbf\xbd"},
        {"'\\udfad\\ud83c'", "\xef\xbf\xbd\xef\xbf\xbd"},
    };
    return rows;
}

class ProgramScriptText : public ProgramStart {
protected:
    void SetUp() override
    {
        ProgramStart::SetUp();
        std::string rows = "[";
        for (const text_row& r : text_rows())
            rows += std::string(r.script_literal) + ",";
        rows += "]";
        // One message a row at the first press: the row's text in its
        // address and as its string.
        io_line line{no_modifier, key_a, "/kvl/render/opacity"};
        line.script = "var rows = " + rows +
                      "; var sent = false;"
                      "function on_trigger(v) { if (sent) return; sent = true;"
                      "  for (var i = 0; i < rows.length; ++i)"
                      "    kvl.send_osc('127.0.0.1', " +
                      std::to_string(peer.port()) + ", '/row/' + i + '/' + rows[i], 'c', rows[i]); }";
        write_configuration(home.path(), "<windows><misc><editor last_active_tab=\"0\"/></misc></windows>" +
                                             io_table("keyboard", {line}));
    }
    kvl_test::udp_peer peer;
};

TEST_F(ProgramScriptText, SendOscCarriesTheScriptsTextsAsUtf8)
{
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());

    // A press the window did not take (its focus came late) is given again.
    std::optional<std::vector<uint8_t>> first;
    for (int attempt = 0; attempt < 3 && !first; ++attempt) {
        {
            kvl_test::display_lock exclusive;
            press_keys(disp.d, p.windows.main, {XK_a});
        }
        first = peer.receive(10s);
    }
    ASSERT_TRUE(first) << "the script sent nothing";

    std::vector<std::optional<std::string>> address(text_rows().size()), text(text_rows().size());
    std::optional<std::vector<uint8_t>> d = first;
    for (size_t k = 0; k < text_rows().size() && d; ++k) {
        const osc::ReceivedPacket packet(reinterpret_cast<const char*>(d->data()),
                                         osc::osc_bundle_element_size_t(d->size()));
        ASSERT_TRUE(packet.IsBundle());
        const osc::ReceivedMessage m(*osc::ReceivedBundle(packet).ElementsBegin());
        const std::string a = m.AddressPattern();
        const std::string prefix = "/row/";
        ASSERT_EQ(a.compare(0, prefix.size(), prefix), 0) << a;
        const size_t slash = a.find('/', prefix.size());
        ASSERT_NE(slash, std::string::npos) << a;
        const size_t row = std::stoul(a.substr(prefix.size(), slash - prefix.size()));
        ASSERT_LT(row, text_rows().size());
        address[row] = a.substr(slash + 1);
        ASSERT_EQ(m.ArgumentCount(), 1u);
        text[row] = m.ArgumentsBegin()->AsString();
        if (k + 1 < text_rows().size())
            d = peer.receive(5s);
    }
    for (size_t k = 0; k < text_rows().size(); ++k) {
        const text_row& r = text_rows()[k];
        SCOPED_TRACE(r.script_literal);
        ASSERT_TRUE(text[k]) << "no message for the row";
        EXPECT_EQ(hex(*text[k]), hex(r.utf8)) << "the string";
        EXPECT_EQ(hex(*address[k]), hex(r.utf8)) << "the address";
    }
    ASSERT_EQ(run.terminate(), 0);
}

} // namespace
