#pragma once
// What every fuzz target shares: the process set-up the parsers expect (a private
// home folder, the toolkit's base library, the configuration store the reports
// read), the input as text, and the way a target says that an input broke a
// promise of the code under test. Process-wide; the fuzzing thread only.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

class TiXmlDocument;
class TiXmlElement;

// Marks a function of a target's own checks that loops over much data: left
// out of the coverage the fuzzer counts, so that the checks cost the run
// little and the fuzzer follows the code under test only.
#if defined(__clang__)
#define KVL_FUZZ_NOT_COVERED __attribute__((no_sanitize("coverage")))
#else
#define KVL_FUZZ_NOT_COVERED
#endif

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
// drawn anew at every load, so two saves differ there by design. One pass over
// the tags, each searched within itself: a saved playlist is large enough that
// a search to the end of the text from every tag costs more than its reading.
inline std::string without_drawn_amounts(const std::string& text)
{
    static constexpr std::string_view pairs[][2] = {
        {" CondJumpAmountString=\"", " CondJumpAmount=\""},
        {" PreloadIndexString=\"", " PreloadIndex=\""},
    };
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;
    size_t tag = text.find('<');
    while (tag != std::string::npos) {
        const size_t end = text.find('>', tag);
        if (end == std::string::npos)
            break;
        const std::string_view element(text.data() + tag, end - tag);
        std::pair<size_t, size_t> spans[std::size(pairs)];
        size_t found = 0;
        for (const auto& [pool, amount] : pairs) {
            const size_t p = element.find(pool);
            if (p == std::string_view::npos || element.compare(p + pool.size(), 1, "\"") == 0)
                continue;
            const size_t a = element.find(amount);
            if (a == std::string_view::npos)
                continue;
            const size_t from = a + amount.size();
            const size_t to = element.find('"', from);
            if (to == std::string_view::npos)
                continue;
            spans[found++] = {tag + from, tag + to};
        }
        std::sort(spans, spans + found);
        for (size_t i = 0; i < found; ++i) {
            const auto [from, to] = spans[i];
            if (from < copied)
                continue;
            out.append(text, copied, from - copied);
            out += "drawn";
            copied = to;
        }
        tag = text.find('<', end + 1);
    }
    out.append(text, copied, std::string::npos);
    return out;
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
