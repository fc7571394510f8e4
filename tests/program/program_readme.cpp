/*
 * Splits one section of a Markdown README into opening text, numbered steps and a remainder, then
 * pulls commands, menu paths, quoted words and numbers out of those texts on request. read() fills
 * the parts line by line and records an error string instead of throwing when the section or its
 * steps are absent. The extractors are const and rescan the stored text on each call, so nothing
 * is cached between them. Menu paths and quotes are searched in a copy with code blanked out,
 * while OSC commands and the XML block come from the raw text.
 */
#include "program/program_readme.h"

#include <cctype>
#include <cstddef>
#include <fstream>
#include <optional>
#include <sstream>

namespace kvl_program_test {

namespace {

constexpr const char* section_heading = "## First show";
constexpr const char* fence = "```";
// How far after a quoted word its bracketed number may stand.
constexpr size_t number_reach = 24;

// The number must begin in the first column: "12. Open" stops at i = 2 and finds ". ", while an
// indented "  1. x" leaves i at 0 and is no step.
bool starts_step(const std::string& line)
{
    size_t i = 0;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])))
        ++i;
    return i > 0 && line.compare(i, 2, ". ") == 0;
}

// The text with code spans and fenced blocks blanked out (same length).
std::string prose_only(const std::string& text)
{
    // Blanking instead of erasing keeps the distance between a quote and its bracket as it is in
    // the text, which number_reach is measured against.
    std::string out = text;
    size_t i = 0;
    while (i < out.size()) {
        // The fence is tested before the single backtick; otherwise its first two backticks would
        // pass for an empty span and the block's content would be read as prose. An unclosed fence
        // or span blanks everything to the end.
        if (out.compare(i, 3, fence) == 0) {
            const size_t end = out.find(fence, i + 3);
            const size_t stop = end == std::string::npos ? out.size() : end + 3;
            for (size_t k = i; k < stop; ++k)
                if (out[k] != '\n')
                    out[k] = ' ';
            i = stop;
        } else if (out[i] == '`') {
            const size_t end = out.find('`', i + 1);
            const size_t stop = end == std::string::npos ? out.size() : end + 1;
            for (size_t k = i; k < stop; ++k)
                out[k] = ' ';
            i = stop;
        } else {
            ++i;
        }
    }
    return out;
}

// Words of a command line; double quotes keep blanks inside one word.
std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> out;
    std::string w;
    // `any` records that a word has begun even if it holds no characters, so a quoted empty
    // argument "" still yields a word and later arguments keep their positions.
    bool quoted = false, any = false;
    for (const char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && std::isspace(static_cast<unsigned char>(c))) {
            if (any)
                out.push_back(w);
            w.clear();
            any = false;
        } else {
            w += c;
            any = true;
        }
    }
    if (any)
        out.push_back(w);
    return out;
}

// Gives nothing for a span that is not an oscsend command, which lets osc_lines() try all inline
// spans. Types and arguments may be missing: host, port and address are enough.
std::optional<readme_osc_line> osc_command(const std::string& command)
{
    const std::vector<std::string> w = words(command);
    if (w.size() < 4 || w[0] != "oscsend")
        return std::nullopt;
    readme_osc_line l;
    l.host = w[1];
    try {
        l.port = std::stoi(w[2]);
    } catch (...) {
        return std::nullopt;
    }
    l.address = w[3];
    if (w.size() > 4)
        l.types = w[4];
    // Arguments start at word 5, after oscsend, host, port, address and types. With four words the
    // minimum yields 4, the end of the list, so the range is empty rather than starting past the
    // end.
    l.args.assign(w.begin() + std::min<ptrdiff_t>(5, ptrdiff_t(w.size())), w.end());
    return l;
}

} // namespace

// The order of menus and items is data: menu_paths() returns indices into these lists, so an entry
// inserted or moved shifts the positions that callers receive.
const std::vector<menu_of_bar>& program_menu_bar()
{
    static const std::vector<menu_of_bar> bar{
        {"File",
         {"New Show", "Load", "Save", "Save as..", "Showfile", "Recent files", "Open Movie", "Undo", "Redo", "Exit",
          "Go Kiosk Mode"}},
        {"Set", {"Load Set", "Save Set", "Save Set as..", "Clear Set", "Import Set"}},
        {"Preload",
         {"Load Preload", "Save Preload", "Save Preload as..", "Clear Preload", "Import Multiple Clips",
          "Add preload places"}},
        {"Playlist",
         {"Load Playlist", "Save Playlist", "Save Playlist as..", "Insert Playlist", "Clear Playlist", "Wizard ..",
          "Print Playlist", "Export Subtitle to .csv", "Import Subtitle from .csv", "Define Time Warp",
          "Run Time Warp", "Stop Time Warp", "Do only warps"}},
        {"Keystone", {"Reset Keystone", "Load Keystone", "Save Keystone", "Save Keystone as"}},
        {"Capture", {"Record before keystone", "Record in fixed frame times", "Make Screenshot"}},
        {"Settings",
         {"Input and Output - Keyboard, Midi, DMX", "Media - Clips, Live, Virtual", "Shader - Management, Download",
          "Windows - Misc", "Stability - Performance", "Filecache - Management", "Open Javascript Console",
          "Reload Effects", "Clear all caches", "Error and Log Window", "Open config.xml directory",
          "Check for update", "About"}},
    };
    return bar;
}

std::vector<readme_osc_line> readme_part::osc_lines() const
{
    std::vector<readme_osc_line> out;
    for (size_t i = text.find('`'); i != std::string::npos; i = text.find('`', i)) {
        // A fenced block is jumped over whole, so that its backticks are not paired up as inline
        // spans.
        if (text.compare(i, 3, fence) == 0) {
            const size_t end = text.find(fence, i + 3);
            i = end == std::string::npos ? text.size() : end + 3;
            continue;
        }
        const size_t end = text.find('`', i + 1);
        if (end == std::string::npos)
            break;
        std::stringstream span(text.substr(i + 1, end - i - 1));
        // The split at ";" comes before quotes are interpreted, so a semicolon inside a quoted
        // argument also ends the command.
        for (std::string command; std::getline(span, command, ';');)
            if (const std::optional<readme_osc_line> l = osc_command(command))
                out.push_back(*l);
        i = end + 1;
    }
    return out;
}

std::vector<readme_menu_path> readme_part::menu_paths() const
{
    // Position in the text, then the path.
    std::map<size_t, readme_menu_path> found;
    // The outer loop runs menu by menu, so matches turn up out of text order; the map keyed by
    // position puts them back in reading order.
    const std::string prose = prose_only(text);
    const std::vector<menu_of_bar>& bar = program_menu_bar();
    for (size_t m = 0; m < bar.size(); ++m) {
        const std::string lead = std::string(bar[m].title) + " > ";
        for (size_t at = prose.find(lead); at != std::string::npos; at = prose.find(lead, at + 1)) {
            const size_t from = at + lead.size();
            readme_menu_path p;
            p.menu = int(m);
            size_t longest = 0;
            for (size_t k = 0; k < bar[m].items.size(); ++k) {
                const std::string item = bar[m].items[k];
                // The longest matching item wins: "File > Save as.." matches both "Save" (4
                // characters) and "Save as.." (9), and the second is kept whatever the list order.
                if (prose.compare(from, item.size(), item) != 0 || item.size() <= longest)
                    continue;
                // The item ends where the word does.
                const size_t after = from + item.size();
                // Rejects an item that is merely the start of a longer word, such as "Load" in
                // "Loading".
                if (after < prose.size() && std::isalnum(static_cast<unsigned char>(prose[after])))
                    continue;
                longest = item.size();
                p.item = int(k);
            }
            // Without a matching item the text runs up to the next punctuation, bracket or line
            // end, so a failure can show what was written.
            p.text = prose.substr(at, lead.size() + (longest ? longest : prose.find_first_of(",.;(\n", from) - from));
            found[at] = p;
        }
    }
    std::vector<readme_menu_path> out;
    for (const auto& [at, p] : found)
        out.push_back(p);
    return out;
}

std::vector<std::string> readme_part::quoted() const
{
    std::vector<std::string> out;
    const std::string prose = prose_only(text);
    for (size_t open = prose.find('"'); open != std::string::npos; open = prose.find('"', open)) {
        const size_t close = prose.find('"', open + 1);
        if (close == std::string::npos)
            break;
        std::string w = prose.substr(open + 1, close - open - 1);
        // Line breaks become blanks first, then runs of blanks shrink to one, so a quote continued
        // on an indented line compares equal to the same words on one line.
        for (char& c : w)
            if (c == '\n')
                c = ' ';
        // A quote broken over two lines keeps one blank.
        std::string single;
        for (const char c : w)
            if (!(c == ' ' && !single.empty() && single.back() == ' '))
                single += c;
        out.push_back(single);
        open = close + 1;
    }
    return out;
}

std::map<std::string, int> readme_part::quoted_numbers() const
{
    std::map<std::string, int> out;
    const std::string prose = prose_only(text);
    // quoted() pairs the quotes of the same prose in the same order, so `open` must advance
    // exactly one pair per word to stay on the word being handled.
    const std::vector<std::string> q = quoted();
    size_t open = prose.find('"');
    for (const std::string& word : q) {
        const size_t close = prose.find('"', open + 1);
        const size_t next_quote = prose.find('"', close + 1);
        const size_t bracket = prose.find('(', close + 1);
        // The bracket has to come before the next quote, or a number belonging to the following
        // word would be credited to this one.
        if (bracket != std::string::npos && bracket < next_quote && bracket - close <= number_reach) {
            size_t digits = bracket + 1;
            while (digits < prose.size() && std::isdigit(static_cast<unsigned char>(prose[digits])))
                ++digits;
            // A bracket without a leading digit, like "(see below)", adds no entry. If a word is
            // quoted twice with numbers, the later one replaces the earlier.
            if (digits > bracket + 1)
                out[word] = std::stoi(prose.substr(bracket + 1, digits - bracket - 1));
        }
        open = next_quote;
    }
    return out;
}

std::string readme_part::xml_block() const
{
    const std::string start = std::string(fence) + "xml\n";
    const size_t open = text.find(start);
    if (open == std::string::npos)
        return {};
    const size_t end = text.find(fence, open + start.size());
    if (end == std::string::npos)
        return {};
    // The result starts after the opening fence's line break and keeps the one before the closing
    // fence.
    return text.substr(open + start.size(), end - open - start.size());
}

readme_first_show readme_first_show::read(const std::string& path)
{
    readme_first_show r;
    std::ifstream in(path);
    if (!in) {
        r.error = "cannot read " + path;
        return r;
    }
    // The states only move forward: before, opening, step, rest.
    enum class where { before, opening, step, rest } at = where::before;
    for (std::string line; std::getline(in, line);) {
        if (at == where::before) {
            if (line == section_heading)
                at = where::opening;
            continue;
        }
        // A "### " heading does not match, since its third character is not a blank, and so stays
        // inside the section.
        if (line.rfind("## ", 0) == 0)
            break;
        const bool indented = line.empty() || line[0] == ' ';
        // Blank and indented lines continue the current step; the first other unnumbered line ends
        // the steps for good, and a numbered line after that stays in the rest.
        if (at != where::rest && starts_step(line)) {
            at = where::step;
            r.steps.push_back({});
        } else if (at == where::step && !indented) {
            at = where::rest;
        }
        readme_part& part = at == where::opening ? r.opening : at == where::step ? r.steps.back() : r.rest;
        part.text += line + "\n";
    }
    if (at == where::before)
        r.error = std::string("no section \"") + section_heading + "\" in " + path;
    else if (r.steps.empty())
        r.error = "the section has no numbered steps";
    return r;
}

} // namespace kvl_program_test
