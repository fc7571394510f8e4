// The CSV writer and reader the playlist's export and import use.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "playlist/kvl_minicsv.h"

namespace {

using rows = std::vector<std::vector<std::string>>;

// The playlist's settings on both streams.
void settings(mini::csv::ofstream& out)
{
    out.set_delimiter(",", "");
    // With true, each string field gets quotes, even one that needs none, and a quote inside it is
    // written as the escape name: say "hi" becomes "say &quot;hi&quot;". Numbers stay bare.
    out.enable_surround_quote_on_str(true, '"', "&quot;");
}
void settings(mini::csv::ifstream& in)
{
    in.set_delimiter(',', "");
    // Has to name the same quote and escape as the writer's overload, or quoted texts would not
    // come back as they were written.
    in.enable_surround_quote_on_str(true, '"', "&quot;");
}

// Collects rows until read_line() reports no more. By default a blank line also ends the reading,
// so "a\n\nb\n" gives the single row {"a"}.
rows read_all(const std::string& bytes, bool playlist_settings = true)
{
    mini::csv::ifstream in(bytes, "test.csv");
    if (playlist_settings)
        settings(in);
    rows r;
    // read_line() loads the row that read_fields() then splits, so the order matters; a row may
    // span several text lines when a quoted field holds line breaks.
    while (in.read_line())
        r.push_back(in.read_fields());
    return r;
}

std::string write_row(const std::vector<std::string>& fields)
{
    mini::csv::ofstream out;
    settings(out);
    for (const auto& f : fields)
        out << f;
    out << mini::csv::endl;
    return out.bytes();
}

} // namespace

TEST(MiniCsvReplace, ReplacesEveryOccurrenceWithoutScanningTheReplacement)
{
    EXPECT_EQ(mini::csv::replace("a,b,c", ",", "##"), "a##b##c");
    // The replacement contains the pattern, so scanning it again would keep finding matches. Each
    // of the three letters is replaced once, which gives six.
    EXPECT_EQ(mini::csv::replace("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(mini::csv::replace("abc", "", "x"), "abc");
    EXPECT_EQ(mini::csv::replace("", "a", "b"), "");
}

TEST(MiniCsvWriter, WritesValuesByTheSettings)
{
    // The last two rows fix when an ampersand is escaped: a text that already reads &quot; must
    // become &amp;quot; or the reader would turn it into a quote, while a loose & or an &amp
    // without its semicolon stays as it is.
    struct {
        const char* name;
        bool quote_all;
        std::string escape;
        std::string text;
        std::string want;
    } cases[] = {
        {"plain", false, "##", "abc", "abc"},
        {"delimiter escaped", false, "##", "a,b", "a##b"},
        {"delimiter quoted", false, "", "a,b", "\"a,b\""},
        {"all quoted", true, "", "abc", "\"abc\""},
        {"quote escaped", true, "", "say \"hi\"", "\"say &quot;hi&quot;\""},
        {"empty", true, "", "", "\"\""},
        {"line break kept", true, "", "a\nb", "\"a\nb\""},
        {"own escape name", true, "", "&quot;", "\"&amp;quot;\""},
        {"plain ampersand", true, "", "a & b &amp c", "\"a & b &amp c\""},
    };
    for (const auto& c : cases) {
        // A new writer for each case, so that no delimiter is owed from the field before.
        mini::csv::ofstream out;
        out.set_delimiter(",", c.escape);
        out.enable_surround_quote_on_str(c.quote_all, '"', "&quot;");
        out << c.text;
        EXPECT_EQ(out.bytes(), c.want) << c.name;
    }
}

TEST(MiniCsvWriter, SeparatesFieldsAndEndsLines)
{
    mini::csv::ofstream out;
    settings(out);
    // The delimiter goes between fields only: none before the first, none after the last, and endl
    // starts the count again for the next row.
    out << 0 << 1 << 2 << 19 << mini::csv::endl << "x" << "" << mini::csv::endl;
    EXPECT_EQ(out.bytes(), "0,1,2,19\n\"x\",\"\"\n");
}

TEST(MiniCsvReader, SplitsFieldsByTheQuoteRules)
{
    // A quote opens a quoted field only at the field's start, so a"b keeps its quote. One that is
    // never closed takes the rest of the input, opening quote included, as one field. Some
    // literals are split in two because a hex escape would otherwise swallow a following letter
    // such as a or e.
    struct {
        const char* name;
        std::string bytes;
        rows want;
    } cases[] = {
        {"unquoted", "a,b,c\n", {{"a", "b", "c"}}},
        {"quoted with comma", "\"a,b\",c\n", {{"a,b", "c"}}},
        {"own quote escape", "\"say &quot;hi&quot;\"\n", {{"say \"hi\""}}},
        {"doubled quotes", "\"say \"\"hi\"\"\"\n", {{"say \"hi\""}}},
        {"quote inside an unquoted field", "a\"b,c\n", {{"a\"b", "c"}}},
        {"empty fields", "\"\",,\"\"\n", {{"", "", ""}}},
        {"trailing delimiter", "a,\n", {{"a", ""}}},
        {"line break in quotes", "\"a\nb\",c\nd\n", {{"a\nb", "c"}, {"d"}}},
        {"CRLF", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
        {"CRLF inside quotes", "\"a\r\nb\"\r\n", {{"a\r\nb"}}},
        {"no final line end", "a,b", {{"a", "b"}}},
        {"blank line ends reading", "a\n\nb\n", {{"a"}}},
        {"blank CRLF line ends reading", "a\r\n\r\nb\r\n", {{"a"}}},
        {"byte-order mark", "\xEF\xBB\xBF" "a,b\n", {{"a", "b"}}},
        {"unterminated quote runs to the end", "\"a,b\nc", {{"\"a,b\nc"}}},
        {"escaped own escape name", "\"&amp;quot;\",\"&amp;amp;x\",\"&amp;\"\n", {{"&quot;", "&amp;x", "&amp;"}}},
        {"non-ASCII bytes", "\"Gr\xC3\xBC\xC3\x9F" "e\"\n", {{"Gr\xC3\xBC\xC3\x9F" "e"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_all(c.bytes), c.want) << c.name;
}

TEST(MiniCsvReader, TellsTheByteOrderMark)
{
    mini::csv::ifstream with("\xEF\xBB\xBFx\n");
    mini::csv::ifstream without("x\n");
    // The mark is looked for on construction, before any row is read.
    EXPECT_TRUE(with.bom_found());
    EXPECT_FALSE(without.bom_found());
}

TEST(MiniCsvReader, KeepsOrSkipsBlankLinesWhenTheyDoNotStopReading)
{
    mini::csv::ifstream skip("a\n\nb\n");
    // Set before the first read_line(), which would otherwise stop at the blank second line.
    skip.stop_at_blank_line = false;
    std::vector<std::string> got;
    while (skip.read_line())
        got.push_back(skip.get_delimited_str());
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b"}));

    mini::csv::ifstream keep("a\n\nb\n");
    keep.stop_at_blank_line = false;
    keep.keep_blank_lines = true;
    size_t n = 0;
    while (keep.read_line())
        ++n;
    // a, the blank line and b; the final line end adds no fourth row.
    EXPECT_EQ(n, 3u);
}

TEST(MiniCsvRoundTrip, TextsComeBackWhole)
{
    const std::vector<std::string> texts = {
        "plain",       "with, comma",        "with \"quotes\"", "&quot; itself", "&amp;quot; deeper",
        "line\nbreak", "crlf\r\nbreak",      "",                "Grüße, 東京",   "trailing blanks   ",
        "\"",          "\"\"",               ",",               "a & b",         "&amp;",
    };
    const rows got = read_all(write_row(texts));
    // Two of the texts contain line breaks, yet all must return as one row. A fatal check, since
    // got[0] needs that row to exist.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], texts);
}

TEST(MiniCsvInteger, ReadsTheLeadingNumber)
{
    // A leading blank and a sign are accepted, and the number ends at the first character that is
    // not a digit, so 7x reads as 7.
    mini::csv::ifstream in(" 12,-3,+4,7x\n");
    settings(in);
    ASSERT_TRUE(in.read_line());
    int a = 0, b = 0, c = 0, d = 0;
    in >> a >> b >> c >> d;
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, -3);
    EXPECT_EQ(c, 4);
    EXPECT_EQ(d, 7);
}

TEST(MiniCsvInteger, ANonNumberOrOverflowThrowsTheConversionError)
{
    for (const std::string bad : {"abc", "", "99999999999999999999", "\"\""}) {
        // The second field keeps the line from being blank in the empty case, where read_line()
        // would otherwise return false.
        mini::csv::ifstream in(bad + ",1\n", "head.csv");
        settings(in);
        ASSERT_TRUE(in.read_line());
        int v = 0;
        try {
            in >> v;
            // Reached only when the extraction did not throw; it records the failure and the loop
            // goes on with the next text.
            ADD_FAILURE() << "no error for '" << bad << "'";
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            // Line and token position count from 1, so the first field of the first row is 1 and
            // 1.
            EXPECT_NE(what.find("csv::ifstream Conversion error at line no.:1, filename:head.csv, token position:1"),
                      std::string::npos)
                << what;
            EXPECT_NE(what.find("[with T = int]"), std::string::npos) << what;
        }
    }
}
