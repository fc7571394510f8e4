/*
 * Turns values into delimited text held in memory and takes such text apart again. The writer
 * escapes delimiters, then quotes, and tracks line starts so that delimiters fall only between
 * values. The reader works in two passes: read_line cuts out one row, honouring quoted line
 * breaks, and get_delimited_str splits that row and passes each raw field through unescape.
 * read_line must succeed before fields can be read, and both sides need the same delimiter, quote
 * and escape settings.
 */
#include "playlist/kvl_minicsv.h"

#include <charconv>
#include <stdexcept>

namespace mini::csv {

namespace {
constexpr const char* bom_bytes = "\xEF\xBB\xBF";
// A text's own "&" before an escape's name is written as "&amp;", so a text
// holding "&quot;" itself comes back as it was.
constexpr const char* amp_escape = "&amp;";
constexpr const char* amp_name = "amp;";

bool starts_at(const std::string& s, size_t i, const std::string& what)
{
    return !what.empty() && s.compare(i, what.size(), what) == 0;
}
} // namespace

std::string replace(std::string text, const std::string& pattern, const std::string& replacement)
{
    if (pattern.empty())
        return text;
    size_t at = 0;
    while ((at = text.find(pattern, at)) != std::string::npos) {
        text.replace(at, pattern.size(), replacement);
        // Searching resumes after the inserted text, so a replacement that contains the pattern is
        // not replaced again without end.
        at += replacement.size();
    }
    return text;
}

// ------------------------------------------------------------------ writer

void ofstream::delimit()
{
    if (!after_newline)
        out += delimiter_;
    after_newline = false;
}

ofstream& ofstream::operator<<(long long v)
{
    delimit();
    std::string s = std::to_string(v);
    if (!delimiter_escape.empty())
        s = replace(s, delimiter_, delimiter_escape);
    out += s;
    return *this;
}

ofstream& ofstream::operator<<(const std::string& text)
{
    delimit();
    std::string s = text;
    if (!delimiter_escape.empty())
        s = replace(s, delimiter_, delimiter_escape);
    // With the default escape, a,b is already a##b here, so it gets quotes only if surround_quote
    // is set; with an empty escape the comma remains and forces them.
    if (!(surround_quote || s.find(delimiter_) != std::string::npos)) {
        out += s;
        return *this;
    }
    out += quote;
    if (quote_escape.empty()) {
        out += s;
    } else {
        // An ampersand is escaped only where the reader would otherwise take it for an escape:
        // with the default settings A & B stays as it is, &quot; is written as &amp;quot; and
        // &amp;quot; as &amp;amp;quot;.
        const std::string escape_name = quote_escape[0] == '&' ? quote_escape.substr(1) : std::string();
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == quote) {
                out += quote_escape;
            } else if (s[i] == '&' && !escape_name.empty() &&
                       (starts_at(s, i + 1, escape_name) || starts_at(s, i + 1, amp_name))) {
                out += amp_escape;
            } else {
                out += s[i];
            }
        }
    }
    out += quote;
    return *this;
}

void ofstream::end_line()
{
    out += '\n';
    after_newline = true;
}

// ------------------------------------------------------------------ reader

ifstream::ifstream(std::string bytes, std::string name) : data(std::move(bytes)), file_name(std::move(name))
{
    if (data.compare(0, 3, bom_bytes) == 0) {
        bom = true;
        next = 3;
    }
}

bool ifstream::read_line()
{
    for (;;) {
        if (next >= data.size())
            return false;
        // The row ends at the first line feed outside a quoted part.
        const size_t start = next;
        bool in_quotes = false;
        bool field_start = true;
        size_t i = start;
        for (; i < data.size(); ++i) {
            const char c = data[i];
            if (in_quotes) {
                if (c == quote) {
                    if (i + 1 < data.size() && data[i + 1] == quote)
                        ++i;
                    else
                        in_quotes = false;
                }
                continue;
            }
            if (c == '\n')
                break;
            // A quote opens a quoted part only as a field's first character; in 5" pipe it is
            // plain text and the next line feed still ends the row.
            if (c == quote && field_start)
                in_quotes = true;
            field_start = c == delimiter_;
        }
        line.assign(data, start, i - start);
        next = i < data.size() ? i + 1 : data.size();
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty()) {
            if (stop_at_blank_line) {
                // Jumping to the end makes later calls return false too, so rows after the blank
                // line are not read.
                next = data.size();
                return false;
            }
            if (!keep_blank_lines)
                continue;
        }
        // Counts returned rows rather than physical lines: a quoted field over three lines adds
        // one, a skipped blank line nothing.
        ++line_no;
        token_no = 0;
        pos = 0;
        row_done = false;
        return true;
    }
}

std::string ifstream::get_delimited_str()
{
    std::string token;
    if (row_done)
        return token;
    bool in_quotes = false;
    bool field_start = true;
    bool delimited = false;
    while (pos < line.size()) {
        const char c = line[pos];
        if (in_quotes) {
            if (c == quote) {
                if (pos + 1 < line.size() && line[pos + 1] == quote) {
                    token += quote;
                    pos += 2;
                    continue;
                }
                // The closing quote is kept in the token, as the opening one was, because unescape
                // recognises a quoted field by both.
                in_quotes = false;
            }
            token += c;
            ++pos;
            continue;
        }
        ++pos;
        if (c == '\r' || c == '\n')
            continue; // a line end outside quotes is not part of a field
        if (c == quote && field_start) {
            token += c;
            in_quotes = true;
            field_start = false;
            continue;
        }
        if (c == delimiter_) {
            delimited = true;
            break;
        }
        token += c;
        field_start = false;
    }
    // Only a delimiter leaves the row open, so "a," gives two fields, a and an empty one, and a
    // kept blank row gives one empty field.
    if (!delimited)
        row_done = true;
    ++token_no;
    return unescape(token);
}

std::vector<std::string> ifstream::read_fields()
{
    std::vector<std::string> fields;
    while (has_field())
        fields.push_back(get_delimited_str());
    return fields;
}

std::string ifstream::unescape(const std::string& field) const
{
    std::string s = field;
    // Runs after the row was split, so a restored delimiter cannot divide the field: a##b becomes
    // a,b.
    if (!delimiter_escape.empty())
        s = replace(s, delimiter_escape, std::string(1, delimiter_));
    // Outer quotes go before escapes are decoded; the other way round, an unquoted &quot;a&quot;
    // would lose the quotes that belong to its text. A lone quote gives an empty text.
    if (!s.empty() && s.front() == quote && s.back() == quote)
        s = s.size() >= 2 ? s.substr(1, s.size() - 2) : std::string();
    if (quote_escape.empty())
        return s;
    const std::string escape_name = quote_escape[0] == '&' ? quote_escape.substr(1) : std::string();
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        if (starts_at(s, i, quote_escape)) {
            out += quote;
            i += quote_escape.size();
        } else if (!escape_name.empty() && starts_at(s, i, amp_escape) &&
                   (starts_at(s, i + 5, escape_name) || starts_at(s, i + 5, amp_name))) {
            out += '&';
            i += 5;
        } else {
            out += s[i++];
        }
    }
    return out;
}

std::string ifstream::error_line(const std::string& token, const std::string& function) const
{
    return "csv::ifstream Conversion error at line no.:" + std::to_string(line_no) + ", filename:" + file_name +
           ", token position:" + std::to_string(token_no) + ", token:" + token + ", function:" + function;
}

ifstream& operator>>(ifstream& s, int& v)
{
    const std::string token = s.get_delimited_str();
    size_t i = 0;
    while (i < token.size() && (token[i] == ' ' || token[i] == '\t'))
        ++i;
    if (i < token.size() && token[i] == '+')
        ++i;
    int n = 0;
    const char* first = token.data() + i;
    // The field is already consumed if this fails, and v then keeps its value: +12abc gives 12,
    // while an empty field, abc or 99999999999 throws.
    const auto [end, ec] = std::from_chars(first, token.data() + token.size(), n);
    if (ec != std::errc() || end == first)
        throw std::runtime_error(
            s.error_line(token, "mini::csv::ifstream& operator>>(mini::csv::ifstream&, T&) [with T = int]"));
    v = n;
    return s;
}

} // namespace mini::csv
