#pragma once
// What every fuzz target shares: the process set-up the parsers expect (a private
// home folder, the toolkit's base library, the configuration store the reports
// read), the input as text, and the way a target says that an input broke a
// promise of the code under test. Process-wide; the fuzzing thread only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TiXmlDocument;
class TiXmlElement;

namespace kvl_fuzz {

// Made once, at the first call: HOME points at a new private folder (removed at
// exit) so that configuration and caches land there and never in the user's,
// the toolkit's base library runs, numbers use the C locale, toolkit log records
// are dropped (report lines on standard error stay) and one reference of the
// configuration store is held for the run, as the engine holds one. Returns the
// home folder, without a trailing separator.
const std::string& environment();
// The same with the toolkit started as a GUI application, as the program starts
// it, for the targets that make widgets. Needs a display, and must be the
// process's first set-up call (else the input fails).
const std::string& gui_environment();

// Lets the toolkit finish what an input left it to do (pending events, the
// windows it closed, what GTK frees on its next turn), so that an input that
// showed a window frees it within the input: else the fuzzer's leak check
// runs after every such input and the run does little else.
void settle_toolkit();

// The input as text the way outside text reaches the parsers: UTF-8 where it is
// valid, else byte for byte as Latin-1 (the rule of the file readers).
std::string text_of(const uint8_t* data, size_t size);

// Writes the bytes as the whole file at path; a failure fails the input.
void write_file(const std::string& path, const uint8_t* data, size_t size);

// Parses the input's text (text_of) into doc; its root element, or null when
// the text is no XML document.
TiXmlElement* parse_xml(const uint8_t* data, size_t size, TiXmlDocument& doc);

// Appends to an input table a mapping line from the key pair (a, b) to the
// receiver's address, as the tables store one.
void add_map_line(TiXmlElement& table, int a, int b, const char* receiver);

// An input broke a promise: says which on standard error and aborts, so that
// the fuzzer keeps the input as a crash.
[[noreturn]] void fail(std::string_view what);

// Checks a promise; fail(what) when it does not hold.
inline void expect(bool holds, std::string_view what)
{
    if (!holds)
        fail(what);
}

// Saved XML with the amounts of cells that hold a number pool blanked (the
// jump amounts of flow cells, the preload places of clip triggers): those are
// drawn anew at every load, so two saves differ there by design.
inline std::string without_drawn_amounts(std::string text)
{
    static constexpr std::string_view pairs[][2] = {
        {" CondJumpAmountString=\"", " CondJumpAmount=\""},
        {" PreloadIndexString=\"", " PreloadIndex=\""},
    };
    for (const auto& [pool, amount] : pairs)
        for (size_t tag = text.find('<'); tag != std::string::npos; tag = text.find('<', tag + 1)) {
            const size_t end = text.find('>', tag);
            if (end == std::string::npos)
                break;
            const size_t p = text.find(pool, tag);
            if (p == std::string::npos || p > end || text.compare(p + pool.size(), 1, "\"") == 0)
                continue;
            const size_t a = text.find(amount, tag);
            if (a == std::string::npos || a > end)
                continue;
            const size_t from = a + amount.size();
            const size_t to = text.find('"', from);
            if (to == std::string::npos || to > end)
                continue;
            text.replace(from, to - from, "drawn");
        }
    return text;
}

// Saved XML with the runtime ids of saved widgets ("InnerWidget" id, such as
// the key points of a curve) blanked: a widget takes whatever id is free when
// it is made, so two saves of the same document differ there by design.
inline std::string without_widget_ids(std::string text)
{
    static constexpr std::string_view tag = "<InnerWidget id=\"";
    for (size_t p = text.find(tag); p != std::string::npos; p = text.find(tag, p + 1)) {
        const size_t from = p + tag.size();
        const size_t to = text.find('"', from);
        if (to == std::string::npos)
            break;
        text.replace(from, to - from, "id");
    }
    return text;
}

} // namespace kvl_fuzz
