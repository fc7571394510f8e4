#pragma once
// The playlist's comma-separated text streams: the writer puts integers and
// quoted texts into lines held in memory (the caller writes the bytes to the
// file whole), the reader takes a file's bytes and gives its rows field by
// field. Texts are UTF-8 bytes both ways whatever the locale. The reader takes
// what the writer writes ("&quot;" for a quote) and what spreadsheets write
// (doubled quotes, line breaks inside quoted fields, CRLF line ends, a
// byte-order mark). Plain values owned by the operation that uses them; any
// thread, one at a time.
#include <cstddef>
#include <string>
#include <vector>

namespace mini::csv {

// Every occurrence of the pattern replaced, scanning on after each inserted
// replacement; an empty pattern changes nothing.
std::string replace(std::string text, const std::string& pattern, const std::string& replacement);

class ofstream {
public:
    ofstream() = default;
    ofstream(const ofstream&) = delete;
    ofstream& operator=(const ofstream&) = delete;

    void set_delimiter(const std::string& delimiter, const std::string& escape)
    {
        delimiter_ = delimiter;
        delimiter_escape = escape;
    }
    void enable_surround_quote_on_str(bool on, char q, const std::string& escape)
    {
        surround_quote = on;
        quote = q;
        quote_escape = escape;
    }

    ofstream& operator<<(long long v);
    ofstream& operator<<(int v) { return *this << static_cast<long long>(v); }
    ofstream& operator<<(long v) { return *this << static_cast<long long>(v); }
    // UTF-8 bytes.
    ofstream& operator<<(const std::string& text);
    ofstream& operator<<(const char* text) { return *this << std::string(text); }
    ofstream& operator<<(ofstream& (*manipulator)(ofstream&)) { return manipulator(*this); }
    // One line feed; the next value starts the line.
    void end_line();

    const std::string& bytes() const { return out; }

    bool after_newline = true;
    std::string delimiter_ = ",";
    std::string delimiter_escape = "##";
    bool surround_quote = false;
    char quote = '"';
    std::string quote_escape = "&quot;";

private:
    void delimit();
    std::string out;
};

// The line-end manipulator.
inline ofstream& endl(ofstream& s)
{
    s.end_line();
    return s;
}

class ifstream {
public:
    // The bytes of a whole file; a UTF-8 byte-order mark at their start is
    // passed over.
    explicit ifstream(std::string bytes, std::string file_name = std::string());
    ifstream(const ifstream&) = delete;
    ifstream& operator=(const ifstream&) = delete;

    void set_delimiter(char delimiter, const std::string& escape)
    {
        delimiter_ = delimiter;
        delimiter_escape = escape;
    }
    void enable_surround_quote_on_str(bool on, char q, const std::string& escape)
    {
        surround_quote = on;
        quote = q;
        quote_escape = escape;
    }

    // The next row (a quoted field may span line breaks). False at the end of
    // the bytes and, while stop_at_blank_line holds, at a blank line.
    bool read_line();
    // Whether the row has a field left to read.
    bool has_field() const { return !row_done; }
    // The next field of the row, unescaped; empty past its end.
    std::string get_delimited_str();
    // The stored value of a raw field.
    std::string unescape(const std::string& field) const;
    // The text of a conversion error of the token.
    std::string error_line(const std::string& token, const std::string& function) const;
    // The row's fields, the rest of it from where reading stands.
    std::vector<std::string> read_fields();

    bool bom_found() const { return bom; }
    size_t line_number() const { return line_no; }

    char delimiter_ = ',';
    std::string delimiter_escape = "##";
    bool surround_quote = false;
    char quote = '"';
    bool stop_at_blank_line = true;
    std::string quote_escape = "&quot;";
    bool keep_blank_lines = false;

private:
    std::string data;
    size_t next = 0;      // where the next row starts in data
    std::string line;     // the current row, without its line end
    size_t pos = 0;       // in line
    bool row_done = true; // no field left in line
    bool bom = false;
    std::string file_name;
    size_t line_no = 0;
    size_t token_no = 0;
};

// The leading decimal number of the next field (leading blanks allowed,
// trailing characters ignored); std::runtime_error with error_line's text
// when there is none or it does not fit.
ifstream& operator>>(ifstream& s, int& v);

} // namespace mini::csv
