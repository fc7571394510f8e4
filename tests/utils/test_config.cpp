/*
 * Exercises kvl_config, which keeps settings in XML trees and finds a value by an element path and
 * an attribute key. Each test has a temporary home of its own; constructing a kvl_config loads
 * config.xml from it, save() writes it, and a second instance shows what reached the disk. Typed
 * reads can write their default into the tree, so many tests look at the raw attribute after the
 * read. The system tree is root 0; a show archive given to set_projectfile supplies the project
 * tree, root 1, and set_current_root chooses which one the plain getters use.
 */
#include <gtest/gtest.h>

#include <climits>

#include <atomic>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"

namespace fs = std::filesystem;

namespace {

// Reads in binary mode, so the encoding checks see the bytes as they lie on disk. A file that is
// missing or empty gives an empty string.
std::string read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Makes the missing folders first, so a test can plant a file before any kvl_config exists. An
// existing file is replaced.
void write_file(const fs::path& p, const std::string& bytes)
{
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// Gives 0 when stat fails, which differs from both modes the tests expect, 0600 and 0700. The mask
// drops the file type and keeps the permission bits.
unsigned mode_of(const fs::path& p)
{
    struct stat st {};
    if (stat(p.c_str(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// A show archive with the given entries, written the way shows are packed.
void write_show(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& entries)
{
    wxFFileOutputStream out(wxString::FromUTF8(file.string()));
    // A failed ASSERT returns from this helper only; the calling test goes on with whatever
    // archive there is.
    ASSERT_TRUE(out.IsOk());
    wxZipOutputStream zip(out);
    for (const auto& [name, data] : entries) {
        ASSERT_TRUE(zip.PutNextEntry(wxString::FromUTF8(name)));
        zip.Write(data.data(), data.size());
    }
    // The zip is closed before the file, because closing it writes the central directory into the
    // stream below, which must still be open.
    ASSERT_TRUE(zip.Close());
    ASSERT_TRUE(out.Close());
}

// These values differ from the defaults the tests pass (25 against 30, 1.5 against 2.2, "stage"
// against "house"), so a read from the wrong tree shows.
const char* kShowConfig = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
                          "<KorvalithConfiguration20><Configuration0>"
                          "<performance framerate=\"25\" gamma=\"1.5\" name=\"stage\" />"
                          "</Configuration0></KorvalithConfiguration20>\n";

// GoogleTest builds a new fixture for each test, so no settings carry over. The tests create their
// kvl_config as a local, which therefore ends before the home member does.
class ConfigTest : public ::testing::Test {
protected:
    fs::path config_dir() const { return home.path() / ".korvalith" / "config"; }
    fs::path config_file() const { return config_dir() / "config.xml"; }
    // getXMLElement returns a copy, and Attribute points into it, so the copy is parked in the
    // member held. The pointer is good only until the next attr() call overwrites held. A missing
    // key gives null.
    const char* attr(kvl_config& c, const char* path, const char* key)
    {
        held = c.getXMLElement(path);
        return held.Attribute(key);
    }

    kvl_test::temp_home home;
    // TiXmlElement needs a name to be constructed; "none" lasts until the first attr() call.
    TiXmlElement held{"none"};
};

} // namespace

TEST_F(ConfigTest, GetLongWritesItsDefaultIntoTheSavedFile)
{
    {
        kvl_config conf;
        EXPECT_EQ(conf.getLong("/performance/", "framerate", 30), 30);
        // The read alone has put 30 into the tree; no setter was called.
        ASSERT_STREQ(attr(conf, "/performance/", "framerate"), "30");
        ASSERT_TRUE(conf.save());
    }
    // The file is parsed with plain TinyXML here, so its layout is checked without relying on
    // kvl_config's own reader.
    TiXmlDocument doc;
    ASSERT_TRUE(doc.LoadFile(config_file().c_str()));
    // The declaration has to be the very first node; for any other kind of node ToDeclaration
    // gives null.
    const TiXmlDeclaration* decl = doc.FirstChild()->ToDeclaration();
    ASSERT_NE(decl, nullptr);
    EXPECT_STREQ(decl->Version(), "1.0");
    EXPECT_STREQ(decl->Standalone(), "no");
    TiXmlElement* perf = TiXmlHandle(&doc)
                             .FirstChildElement("KorvalithConfiguration20")
                             .FirstChildElement("Configuration0")
                             .FirstChildElement("performance")
                             .ToElement();
    ASSERT_NE(perf, nullptr);
    EXPECT_STREQ(perf->Attribute("framerate"), "30");

    kvl_config reread;
    // The default 99 differs from the saved 30, so 30 can only have come from the file.
    EXPECT_EQ(reread.getLong("/performance/", "framerate", 99), 30);
}

TEST_F(ConfigTest, PathSpellingsAddressOneElement)
{
    kvl_config conf;
    conf.setLong("/a/b/", "k", 3);
    EXPECT_EQ(conf.getLong("a/b", "k", 0), 3);
    EXPECT_EQ(conf.getLong("//a//b", "k", 0), 3);
    TiXmlElement a = conf.getXMLElement("a");
    // A spelling that led to a different element would have added a child beside b and read its
    // default 0 instead of 3.
    int children = 0;
    for (TiXmlElement* c = a.FirstChildElement(); c; c = c->NextSiblingElement())
        ++children;
    EXPECT_EQ(children, 1);
}

TEST_F(ConfigTest, IntegerTextsAndDefaults)
{
    struct row {
        const char* stored; // nullptr: key missing
        int64_t def;
        int64_t expected;
        const char* after;
    };
    // A leading number is enough and leaves the text alone: "12abc" reads as 12 and stays "12abc".
    // Text without one, or beyond 32 bits like 99999999999, gives the default and is overwritten
    // by it. A default is cut to 32 bits as well: 4294967297 is 2^32 + 1 and becomes 1.
    const row rows[] = {
        {nullptr, 30, 30, "30"},    {"abc", 7, 7, "7"},
        {"12abc", 7, 12, "12abc"},  {"  -42", 7, -42, "  -42"},
        {"+5", 7, 5, "+5"},         {"", 9, 9, "9"},
        {"99999999999", 3, 3, "3"}, {nullptr, 4294967297LL, 1, "1"},
        {nullptr, -1, -1, "-1"},
    };
    kvl_config conf;
    int i = 0;
    for (const row& r : rows) {
        // A key per row keeps one row's stored or cached value out of the next.
        std::string key = "k" + std::to_string(i++);
        if (r.stored)
            conf.setString("/ints/", key, r.stored);
        EXPECT_EQ(conf.getLong("/ints/", key, r.def), r.expected) << key;
        // Looked at after the read, since it is the read that replaces unusable text.
        EXPECT_STREQ(attr(conf, "/ints/", key.c_str()), r.after) << key;
    }
}

// Second counts after 2038 do not fit getLong's 32 bits.
TEST_F(ConfigTest, WideIntegerTextsAndDefaults)
{
    struct row {
        const char* stored; // nullptr: key missing
        int64_t def;
        int64_t expected;
        const char* after;
    };
    // The rules of getLong with 64-bit limits: -9223372036854775808 is the lowest value that fits,
    // while 9223372036854775808 is one above the highest and gives the default 7. A lone "-" has
    // no digits and counts as no number.
    const row rows[] = {
        {nullptr, 2208988800LL, 2208988800LL, "2208988800"},
        {"2208988800", 7, 2208988800LL, "2208988800"},
        {"1616940000", 7, 1616940000, "1616940000"}, // as getLong wrote it
        {"-1", 7, -1, "-1"},
        {"  +12x", 7, 12, "  +12x"},
        {"-9223372036854775808", 7, INT64_MIN, "-9223372036854775808"},
        {"9223372036854775808", 7, 7, "7"},
        {"abc", 7, 7, "7"},
        {"", 9, 9, "9"},
        {"-", 9, 9, "9"},
    };
    kvl_config conf;
    int i = 0;
    for (const row& r : rows) {
        std::string key = "w" + std::to_string(i++);
        if (r.stored)
            conf.setString("/wide/", key, r.stored);
        EXPECT_EQ(conf.getLong64("/wide/", key, r.def), r.expected) << key;
        EXPECT_STREQ(attr(conf, "/wide/", key.c_str()), r.after) << key;
    }
    // Written whole, and read back whole, also after getLong cached the key.
    conf.setLong("/wide/", "c", 5);
    EXPECT_EQ(conf.getLong("/wide/", "c", 0), 5);
    conf.setLong64("/wide/", "c", 4102444800LL);
    EXPECT_STREQ(attr(conf, "/wide/", "c"), "4102444800");
    // Cut to signed 32 bits, 4102444800 would come back as -192522496, so this check tells a
    // narrow read from a wide one.
    EXPECT_EQ(conf.getLong64("/wide/", "c", 0), 4102444800LL);
}

TEST_F(ConfigTest, BoolsAreIntegersAboveZero)
{
    kvl_config conf;
    conf.setLong("/flags/", "two", 2);
    conf.setLong("/flags/", "minus", -1);
    EXPECT_TRUE(conf.getBool("/flags/", "two", false));
    // The default is true, so false can only come from the stored -1: a negative number is a
    // present value, not a missing one.
    EXPECT_FALSE(conf.getBool("/flags/", "minus", true));
    EXPECT_TRUE(conf.getBool("/flags/", "missing", true));
    // A default taken for a missing flag is stored as an integer too, true as "1".
    EXPECT_STREQ(attr(conf, "/flags/", "missing"), "1");
    conf.setBool("/flags/", "two", false);
    EXPECT_STREQ(attr(conf, "/flags/", "two"), "0");
    EXPECT_FALSE(conf.getBool("/flags/", "two", true));
}

TEST_F(ConfigTest, EveryWriteRefreshesCachedIntegers)
{
    using writer = std::function<void(kvl_config&)>;
    struct row {
        const char* name;
        writer write;
        // -5 is the default of the final read, so a row expecting it says that the write took the
        // value away; other rows expect the number just written.
        int64_t expected; // what getLong("/cache/", "v", -5) gives afterwards
    };
    TiXmlElement replacement("cache");
    // The rows expecting -5 never write v itself. They remove or replace the element that holds
    // it: setStringArray on "/" with the key "cache" puts a list element in the place of /cache/,
    // and copying the children of an empty element leaves the root with none.
    const row rows[] = {
        {"setLong", [](kvl_config& c) { c.setLong("/cache/", "v", 2); }, 2},
        {"setBool", [](kvl_config& c) { c.setBool("/cache/", "v", false); }, 0},
        {"setString", [](kvl_config& c) { c.setString("/cache/", "v", "3"); }, 3},
        {"setDouble", [](kvl_config& c) { c.setDouble("/cache/", "v", 4.0); }, 4},
        {"remove_entry", [](kvl_config& c) { c.remove_entry("/cache/"); }, -5},
        {"setXMLElement",
         [](kvl_config& c) {
             c.remove_entry("/cache/");
             c.setXMLElement("/", TiXmlElement("other"));
         },
         -5},
        {"setStringArray", [](kvl_config& c) { c.setStringArray("/", "cache", wxArrayString()); }, -5},
        {"setChildrenToChildrenFrom",
         [](kvl_config& c) { c.setChildrenToChildrenFrom("/", TiXmlElement("empty")); }, -5},
    };
    for (const row& r : rows) {
        kvl_config conf;
        conf.setLong("/cache/", "v", 1);
        // This read is needed to get the 1 cached; without it a write that left a stale integer
        // behind would go unnoticed.
        ASSERT_EQ(conf.getLong("/cache/", "v", -5), 1) << r.name;
        r.write(conf);
        EXPECT_EQ(conf.getLong("/cache/", "v", -5), r.expected) << r.name;
    }
}

// Path and key simply joined would give "/a/bc" for both "/a/" with "bc" and "/a/b" with "c". The
// last read passes 9 to show that the first value is still found under its own key.
TEST_F(ConfigTest, CacheKeysOfDifferentPathsDoNotCollide)
{
    kvl_config conf;
    EXPECT_EQ(conf.getLong("/a/", "bc", 1), 1);
    EXPECT_EQ(conf.getLong("/a/b", "c", 2), 2);
    EXPECT_EQ(conf.getLong("/a/", "bc", 9), 1);
}

TEST_F(ConfigTest, DoublesKeepSixSignificantDigits)
{
    kvl_config conf;
    // A default makes the same trip through text as a stored value, so the caller gets the rounded
    // 0.123457 back, not the number passed in.
    EXPECT_DOUBLE_EQ(conf.getDouble("/d/", "fine", 0.123456789), 0.123457);
    EXPECT_STREQ(attr(conf, "/d/", "fine"), "0.123457");
    conf.setDouble("/d/", "big", 1234567.0);
    EXPECT_STREQ(attr(conf, "/d/", "big"), "1.23457e+06");
    // 1234567 was stored as "1.23457e+06", which reads back as 1234570: the seventh digit is lost
    // on writing.
    EXPECT_DOUBLE_EQ(conf.getDouble("/d/", "big", 0), 1234570.0);
    // As with integers, a leading number is used and its text kept, while text without one is
    // replaced by the default.
    conf.setString("/d/", "prefix", "2.5xyz");
    EXPECT_DOUBLE_EQ(conf.getDouble("/d/", "prefix", 0), 2.5);
    EXPECT_STREQ(attr(conf, "/d/", "prefix"), "2.5xyz");
    conf.setString("/d/", "junk", "abc");
    EXPECT_DOUBLE_EQ(conf.getDouble("/d/", "junk", -0.5), -0.5);
    EXPECT_STREQ(attr(conf, "/d/", "junk"), "-0.5");
}

TEST_F(ConfigTest, StringsKeepPresentValuesAndFillEmptyOnes)
{
    const wxString umlaut = wxString::FromUTF8("/shows/M\xC3\xBCller/default.kvl");
    {
        kvl_config conf;
        // A present but empty string counts as unset: the read returns the fallback and stores it.
        // With an empty default, as for "blank" below, the key is created with an empty value.
        conf.setString("/s/", "empty", "");
        EXPECT_EQ(conf.getString("/s/", "empty", "fallback"), "fallback");
        EXPECT_STREQ(attr(conf, "/s/", "empty"), "fallback");
        EXPECT_EQ(conf.getString("/s/", "blank", ""), "");
        EXPECT_STREQ(attr(conf, "/s/", "blank"), "");
        conf.setString("/s/", "show", umlaut);
        EXPECT_EQ(conf.getString("/s/", "show", "other"), umlaut);
        // get_value<wxString> returns its default for a missing key too, with characters outside
        // ASCII intact.
        EXPECT_EQ(conf.get_value<wxString>("/s/", "wide", wxString::FromUTF8("\xC3\xA9t\xC3\xA9")),
                  wxString::FromUTF8("\xC3\xA9t\xC3\xA9"));
        ASSERT_TRUE(conf.save());
    }
    EXPECT_NE(read_file(config_file()).find("M\xC3\xBCller"), std::string::npos) << "stored as UTF-8";
    kvl_config reread;
    EXPECT_EQ(reread.getString("/s/", "show", "other"), umlaut);
}

TEST_F(ConfigTest, LegacyEncodedFileIsReadAndResavedAsUtf8)
{
    // A lone 0xFC is u-umlaut in ISO-8859-1 but not valid UTF-8, so reading these bytes as UTF-8
    // could not give the expected path.
    write_file(config_file(), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"no\" ?>\n"
                              "<KorvalithConfiguration20><Configuration0>"
                              "<s show=\"/M\xFCller/a.kvl\" />"
                              "</Configuration0></KorvalithConfiguration20>\n");
    const wxString expected = wxString::FromUTF8("/M\xC3\xBCller/a.kvl");
    {
        kvl_config conf;
        EXPECT_EQ(conf.getString("/s/", "show", "default"), expected);
        ASSERT_TRUE(conf.save());
    }
    std::string saved = read_file(config_file());
    EXPECT_NE(saved.find("M\xC3\xBCller"), std::string::npos);
    // The declaration has to change together with the bytes; UTF-8 text under the old ISO-8859-1
    // label would be decoded wrongly by the next reader.
    EXPECT_NE(saved.find("UTF-8"), std::string::npos);
    kvl_config reread;
    EXPECT_EQ(reread.getString("/s/", "show", "default"), expected);
    EXPECT_FALSE(fs::exists(config_dir() / "config.xml.bad"));
}

// Declarations TinyXML cannot have read as declared (units wider than a byte)
// or that name no encoding: the file still loads, and its values are read as
// an undeclared file's, or as Latin-1. Converting a value under a wide
// encoding read past its end.
TEST_F(ConfigTest, DeclaredEncodingsThatCannotDescribeTheBytesStillLoad)
{
    struct t_case {
        const char* encoding;
        const char* value;
        const char* expected_utf8;
    };
    // The first value is valid UTF-8 and is taken as that. In the others the lone 0xFC is not, so
    // it is read as Latin-1 and comes out as the two bytes C3 BC.
    const t_case cases[] = {
        {"UTF-16", "M\xC3\xBCller", "M\xC3\xBCller"},
        {"utf-32", "M\xFCller", "M\xC3\xBCller"},
        {"UCS-2", "M\xFCller", "M\xC3\xBCller"},
        {"\xC3\x9CTF-16", "M\xFCller", "M\xC3\xBCller"},
        {"no such encoding", "M\xFCller", "M\xC3\xBCller"},
    };
    for (const t_case& c : cases) {
        const std::string text = std::string("<?xml version=\"1.0\" encoding=\"") + c.encoding +
                                 "\" ?>\n<KorvalithConfiguration20><Configuration0><s show=\"" + c.value +
                                 "\" /></Configuration0></KorvalithConfiguration20>\n";
        write_file(config_file(), text);
        {
            kvl_config conf;
            EXPECT_FALSE(fs::exists(config_dir() / "config.xml.bad")) << c.encoding;
            EXPECT_EQ(conf.getString("/s/", "show", "default"), wxString::FromUTF8(c.expected_utf8))
                << c.encoding;
        }
        // The same text goes through the second way in, as the config.xml of a show archive.
        kvl_config show_side;
        const fs::path show = home.path() / "declared.kvl";
        write_show(show, {{"config.xml", text}});
        ASSERT_TRUE(show_side.set_projectfile(wxFileName(wxString::FromUTF8(show.string())))) << c.encoding;
        ASSERT_TRUE(show_side.has_project_config()) << c.encoding;
        // show_side has also loaded config.xml from the home, which holds the same value. Without
        // the switch to root 1 the read below would be answered by the system tree and prove
        // nothing about the show.
        show_side.set_current_root(1);
        EXPECT_EQ(show_side.getString("/s/", "show", "default"), wxString::FromUTF8(c.expected_utf8))
            << c.encoding;
    }
}

// Bytes that only look like UTF-8 (a four-byte form beyond U+10FFFF, an
// encoded surrogate) were taken as UTF-8 by the toolkit, and the text asserted
// in a modal box when written back as UTF-8 (the timer's trigger time does at
// once): they read as Latin-1, as other bytes that are not UTF-8 do.
TEST_F(ConfigTest, BytesBeyondUnicodeOrEncodedSurrogatesReadAsLatin1)
{
    struct t_case {
        const char* value;
        const char* expected_utf8;
    };
    // F4 91 9E 91 would decode to U+111791, above the limit, so each byte becomes a character: F4
    // turns into C3 B4, 91 into C2 91. ED A0 80 would be the surrogate U+D800. F4 8F BF BF is
    // U+10FFFF, the highest code point, and stays UTF-8.
    const t_case cases[] = {
        {"12:\xF4\x91\x9E\x91", "12:\xC3\xB4\xC2\x91\xC2\x9E\xC2\x91"},
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
        {"M\xC3\xBCller", "M\xC3\xBCller"},
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    };
    for (const t_case& c : cases) {
        write_file(config_file(), std::string("<KorvalithConfiguration20><Configuration0><s show=\"") + c.value +
                                      "\" /></Configuration0></KorvalithConfiguration20>\n");
        kvl_config conf;
        EXPECT_EQ(conf.getString("/s/", "show", "default").utf8_string(), c.expected_utf8) << c.value;
    }
}

// A show's configuration that ends inside a UTF-8 sequence had TinyXML read
// on past its end: here over a zero byte into what follows, which completed
// the document.
TEST_F(ConfigTest, AShowConfigurationEndingInsideAUtf8SequenceIsRefused)
{
    kvl_config show_side;
    const fs::path show = home.path() / "cut.kvl";
    // 0xC3 announces a second byte that is not there. The zero is added as std::string(1, '\0')
    // because a plain literal would be cut off at it when converted to a string.
    const std::string text = "<?xml version=\"1.0\"?><KorvalithConfiguration20><Configuration0>"
                             "<s show=\"M\xC3" +
                             std::string(1, '\0') + "\"/></Configuration0></KorvalithConfiguration20>";
    write_show(show, {{"config.xml", text}});
    EXPECT_FALSE(show_side.set_projectfile(wxFileName(wxString::FromUTF8(show.string()))));
    EXPECT_FALSE(show_side.has_project_config());
}

// A declaration after the first node, with bytes that are not UTF-8, was
// written back as read below the UTF-8 declaration, and the next reading
// stepped over its closing quote: the values saved with it were lost.
TEST_F(ConfigTest, AStrayDeclarationDoesNotCostTheValuesSavedAfterIt)
{
    // In the first text the declaration follows the root element, in the second it sits inside it.
    // Both count as readable, so no config.xml.bad may appear.
    const std::string texts[] = {
        "<KorvalithConfiguration20 b=\"1\" />\n<?xml version=\"1.0\" encoding=\"U \xE0\xDF\xDF\xDF\" ?>\n",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<KorvalithConfiguration20><?xml encoding=\"\xE0\xDF\" ?>"
        "<Configuration0><s show=\"x\" /></Configuration0></KorvalithConfiguration20>\n",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        write_file(config_file(), text);
        {
            kvl_config conf;
            ASSERT_FALSE(fs::exists(config_dir() / "config.xml.bad"));
            conf.setString("/fuzz/", "written", "yes");
            ASSERT_TRUE(conf.save());
        }
        // Only a second load shows whether the saved file can be read past the odd declaration.
        kvl_config again;
        EXPECT_FALSE(fs::exists(config_dir() / "config.xml.bad"));
        EXPECT_EQ(again.getString("/fuzz/", "written", "no"), "yes");
    }
}

TEST_F(ConfigTest, NamesFromArbitraryTextStillGiveAReadableFile)
{
    {
        kvl_config conf;
        // The path has spaces, a leading digit and angle brackets and the key has a space, none of
        // which XML names allow there. The same spelling must still find the value, in memory and
        // after a reload.
        conf.setLong("/media/live/2nd camera <usb>/", "x y", 4);
        EXPECT_EQ(conf.getLong("/media/live/2nd camera <usb>/", "x y", 0), 4);
        ASSERT_TRUE(conf.save());
    }
    kvl_config reread;
    EXPECT_FALSE(fs::exists(config_dir() / "config.xml.bad"));
    EXPECT_EQ(reread.getLong("/media/live/2nd camera <usb>/", "x y", 0), 4);
}

TEST_F(ConfigTest, StringArrays)
{
    kvl_config conf;
    wxArrayString unused;
    unused.Add("ignored");
    // The default list is not handed back for a missing key: the answer is empty although
    // "ignored" was passed in.
    EXPECT_TRUE(conf.getStringArray("/recent/", "files", unused).empty());
    EXPECT_EQ(conf.getXMLElement("/recent/").FirstChildElement("files"), nullptr) << "a read writes nothing";

    conf.setLong("/recent/", "before", 1);
    wxArrayString two;
    two.Add("a.kvl");
    two.Add(wxString::FromUTF8("M\xC3\xBCller.kvl"));
    conf.setStringArray("/recent/", "files", two);
    // A list is a child element with a count and numbered item attributes. recent is a copy, so it
    // has to be fetched again after the next write.
    TiXmlElement recent = conf.getXMLElement("/recent/");
    const TiXmlElement* files = recent.FirstChildElement("files");
    ASSERT_NE(files, nullptr);
    EXPECT_STREQ(files->Attribute("string_array_count"), "2");
    EXPECT_STREQ(files->Attribute("item_0"), "a.kvl");
    EXPECT_STREQ(files->Attribute("item_1"), "M\xC3\xBCller.kvl");
    EXPECT_EQ(conf.getStringArray("/recent/", "files", unused), two);

    TiXmlElement other("other");
    conf.setXMLElement("/x/", other);
    wxArrayString one;
    one.Add("only");
    // A shorter list over a longer one: neither a second "files" element nor the old item_1 may
    // remain.
    conf.setStringArray("/recent/", "files", one);
    recent = conf.getXMLElement("/recent/");
    int count = 0;
    for (const TiXmlElement* c = recent.FirstChildElement("files"); c; c = c->NextSiblingElement("files"))
        ++count;
    EXPECT_EQ(count, 1);
    EXPECT_EQ(conf.getStringArray("/recent/", "files", unused), one);

    // A count with missing items gives empty texts for them.
    TiXmlElement sparse("holder");
    TiXmlElement arr("list");
    arr.SetAttribute("string_array_count", 3);
    arr.SetAttribute("item_1", "b");
    // InsertEndChild stores a copy of arr. The holder only carries it: setChildrenToChildrenFrom
    // takes over children, so the list ends up directly under /sparse/.
    sparse.InsertEndChild(arr);
    conf.setChildrenToChildrenFrom("/sparse/", sparse);
    wxArrayString got = conf.getStringArray("/sparse/", "list", unused);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "");
    EXPECT_EQ(got[1], "b");
    EXPECT_EQ(got[2], "");
}

TEST_F(ConfigTest, Subtrees)
{
    kvl_config conf;
    conf.setLong("/tree/", "own", 1);
    // "old" is there to be replaced: setXMLElement makes its argument the only child element of
    // the path.
    conf.setXMLElement("/tree/", TiXmlElement("old"));

    TiXmlElement item("item");
    item.SetAttribute("id", 5);
    TiXmlElement child("child");
    child.SetAttribute("name", "c");
    item.InsertEndChild(child);
    conf.setXMLElement("/tree/", item);

    TiXmlElement tree = conf.getXMLElement("/tree/");
    EXPECT_STREQ(tree.Attribute("own"), "1") << "the path element keeps its attributes";
    const TiXmlElement* only = tree.FirstChildElement();
    ASSERT_NE(only, nullptr);
    EXPECT_STREQ(only->Value(), "item");
    EXPECT_EQ(only->NextSiblingElement(), nullptr);
    ASSERT_NE(only->FirstChildElement("child"), nullptr);
    EXPECT_STREQ(only->FirstChildElement("child")->Attribute("name"), "c");

    TiXmlElement source("source");
    // The source's own attributes must not reach the target; only its child elements are copied.
    source.SetAttribute("skipped", 1);
    source.InsertEndChild(TiXmlElement("first"));
    source.InsertEndChild(TiXmlText("text is not copied"));
    source.InsertEndChild(TiXmlElement("second"));
    conf.setChildrenToChildrenFrom("/tree/", source);
    tree = conf.getXMLElement("/tree/");
    EXPECT_EQ(tree.Attribute("skipped"), nullptr);
    EXPECT_STREQ(tree.Attribute("own"), "1");
    std::vector<std::string> names;
    // Walks all nodes rather than just elements, so a copied text would turn up as "#other".
    for (const TiXmlNode* n = tree.FirstChild(); n; n = n->NextSibling())
        names.push_back(n->ToElement() ? n->Value() : "#other");
    EXPECT_EQ(names, (std::vector<std::string>{"first", "second"}));

    // The copy handed out is detached from the store.
    tree.SetAttribute("own", 9);
    EXPECT_EQ(conf.getLong("/tree/", "own", 0), 1);

    conf.remove_entry("/tree/");
    // With the entry gone the read falls back to its default 0. What the next check adds is that
    // the children went too.
    EXPECT_EQ(conf.getLong("/tree/", "own", 0), 0);
    EXPECT_EQ(conf.getXMLElement("/tree/").FirstChild(), nullptr);
}

TEST_F(ConfigTest, SystemAndProjectReads)
{
    kvl_config conf;
    // -7 is a marker: when there is no project tree the call returns false and leaves both outputs
    // as they were.
    int64_t sys_l = -7, proj_l = -7;
    EXPECT_FALSE(
        conf.read_config_value_system_vs_project<int64_t>("/performance/", "framerate", 30, sys_l, proj_l));
    EXPECT_EQ(sys_l, -7);
    EXPECT_EQ(proj_l, -7);
    EXPECT_FALSE(conf.has_project_config());

    const fs::path show = home.path() / "my show.kvl";
    write_show(show, {{"kvl_saved.kvt", "<set/>"}, {"config.xml", kShowConfig}});
    ASSERT_TRUE(conf.set_projectfile(wxFileName(wxString::FromUTF8(show.string()))));
    ASSERT_TRUE(conf.has_project_config());

    // Besides checking the system tree, this puts 30 there. The next call passes 60 as default and
    // still gets 30 for the system and 25 for the show.
    EXPECT_EQ(conf.getLong("/performance/", "framerate", 30), 30) << "system reads stay on the system tree";
    ASSERT_TRUE(
        conf.read_config_value_system_vs_project<int64_t>("/performance/", "framerate", 60, sys_l, proj_l));
    EXPECT_EQ(sys_l, 30);
    EXPECT_EQ(proj_l, 25);
    double sys_d = 0, proj_d = 0;
    ASSERT_TRUE(
        conf.read_config_value_system_vs_project<double>("/performance/", "gamma", 2.2, sys_d, proj_d));
    // The system tree has no gamma yet, so its side takes the default 2.2 while the show answers
    // 1.5.
    EXPECT_DOUBLE_EQ(sys_d, 2.2);
    EXPECT_DOUBLE_EQ(proj_d, 1.5);
    wxString sys_s, proj_s;
    ASSERT_TRUE(
        conf.read_config_value_system_vs_project<wxString>("/performance/", "name", "house", sys_s, proj_s));
    EXPECT_EQ(sys_s, "house");
    EXPECT_EQ(proj_s, "stage");

    // A key missing in the show is written there with the default.
    ASSERT_TRUE(conf.read_config_value_system_vs_project<int64_t>("/io/", "port", 7000, sys_l, proj_l));
    EXPECT_EQ(sys_l, 7000);
    EXPECT_EQ(proj_l, 7000);
    // From here getLong and attr() look at the project tree, until root 0 is chosen again below.
    conf.set_current_root(1);
    EXPECT_STREQ(attr(conf, "/io/", "port"), "7000");
    EXPECT_EQ(conf.getLong("/performance/", "framerate", 0), 25);
    conf.set_current_root(0);
    EXPECT_EQ(conf.getLong("/performance/", "framerate", 0), 30);

    // The project tree never reaches the saved file.
    ASSERT_TRUE(conf.save());
    // "stage" occurs in the show's configuration only, so finding it in the file would mean that
    // the project tree was saved.
    EXPECT_EQ(read_file(config_file()).find("stage"), std::string::npos);
}

TEST_F(ConfigTest, ShowWithoutConfigurationEndsThePreviousOne)
{
    kvl_config conf;
    const fs::path a = home.path() / "a.kvl";
    const fs::path b = home.path() / "b.kvl";
    write_show(a, {{"config.xml", kShowConfig}});
    // Only a config.xml at the top of the archive counts; the one in the folder sub is passed
    // over.
    write_show(b, {{"kvl_saved.kvt", "<set/>"}, {"sub/config.xml", kShowConfig}});
    ASSERT_TRUE(conf.set_projectfile(wxFileName(wxString::FromUTF8(a.string()))));
    ASSERT_TRUE(conf.has_project_config());
    // Root 1 is left chosen on purpose: when the next show brings no configuration, reads must not
    // stay on a project tree that is gone.
    conf.set_current_root(1);
    // A show without a configuration is no failure. The call returns true and just drops the
    // earlier project tree.
    EXPECT_TRUE(conf.set_projectfile(wxFileName(wxString::FromUTF8(b.string()))));
    EXPECT_FALSE(conf.has_project_config());
    int64_t s = 0, p = 0;
    EXPECT_FALSE(conf.read_config_value_system_vs_project<int64_t>("/performance/", "framerate", 30, s, p));
    EXPECT_EQ(conf.getLong("/performance/", "framerate", 30), 30) << "reads went back to the system tree";

    // Not a zip at all, or no file: no configuration, nothing in effect.
    ASSERT_TRUE(conf.set_projectfile(wxFileName(wxString::FromUTF8(a.string()))));
    // A file that is no archive is treated like a show without a configuration: true, and no
    // project tree.
    write_file(home.path() / "plain.kvl", "not an archive");
    EXPECT_TRUE(conf.set_projectfile(wxFileName(wxString::FromUTF8((home.path() / "plain.kvl").string()))));
    EXPECT_FALSE(conf.has_project_config());
    EXPECT_TRUE(conf.set_projectfile(wxFileName(wxString::FromUTF8((home.path() / "none.kvl").string()))));
}

TEST_F(ConfigTest, UnparsableShowConfigurationFailsAndLeavesNone)
{
    kvl_config conf;
    const fs::path good = home.path() / "good.kvl";
    write_show(good, {{"config.xml", kShowConfig}});
    std::string deep;
    // One hundred thousand open tags, to be refused without exhausting the stack of a recursive
    // parser.
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    const std::pair<const char*, std::string> bad_shows[] = {
        {"broken.kvl", "<KorvalithConfiguration20><Configuration0><x a=\"1\"></Configuration0>"},
        {"deep.kvl", deep},
    };
    for (const auto& [name, body] : bad_shows) {
        // A good show is loaded before each bad one, so has_project_config() turning false proves
        // that the failure also ended the previous configuration.
        ASSERT_TRUE(conf.set_projectfile(wxFileName(wxString::FromUTF8(good.string()))));
        const fs::path show = home.path() / name;
        write_show(show, {{"config.xml", body}});
        EXPECT_FALSE(conf.set_projectfile(wxFileName(wxString::FromUTF8(show.string())))) << name;
        EXPECT_FALSE(conf.has_project_config()) << name;
    }
    // Many elements side by side are not deep.
    std::string wide = "<KorvalithConfiguration20><Configuration0><!-- <a><a><a> --><list>";
    // The "/>" inside the attribute and the <a> tags in the comment above look like markup but do
    // not change the nesting, which stays at four levels: root, Configuration0, list and x or y.
    for (int i = 0; i < 2000; ++i)
        wide += "<x a=\"/>\" /><y></y>";
    wide += "</list></Configuration0></KorvalithConfiguration20>";
    const fs::path flat = home.path() / "flat.kvl";
    write_show(flat, {{"config.xml", wide}});
    EXPECT_TRUE(conf.set_projectfile(wxFileName(wxString::FromUTF8(flat.string()))));
    EXPECT_TRUE(conf.has_project_config());

    // A parsable document without the configuration root gives no project tree.
    const fs::path foreign = home.path() / "foreign.kvl";
    write_show(foreign, {{"config.xml", "<other/>"}});
    // True here with no project tree: a foreign root element counts as no configuration, not as a
    // parse error.
    EXPECT_TRUE(conf.set_projectfile(wxFileName(wxString::FromUTF8(foreign.string()))));
    EXPECT_FALSE(conf.has_project_config());
}

TEST_F(ConfigTest, ShowConfigurationIsReadWithoutATemporaryCopy)
{
    kvl_test::temp_dir tmp;
    const char* old = std::getenv("TMPDIR");
    // Copied at once, since the pointer from getenv may no longer be good after setenv changes the
    // variable.
    std::string saved_tmpdir = old ? old : "";
    // Points temporary files at a folder that starts empty, so one left behind there is noticed at
    // the end.
    setenv("TMPDIR", tmp.path().c_str(), 1);
    {
        kvl_config conf;
        const fs::path show = home.path() / "show.kvl";
        write_show(show, {{"config.xml", kShowConfig}});
        EXPECT_TRUE(conf.set_projectfile(wxFileName(wxString::FromUTF8(show.string()))));
        EXPECT_TRUE(conf.has_project_config());
    }
    // Put back before the final check, so a failure there cannot leak the setting into later
    // tests. A variable that was not set is removed rather than set to an empty text.
    if (old)
        setenv("TMPDIR", saved_tmpdir.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST_F(ConfigTest, UnparsableFileIsKeptAsideAndReported)
{
    // A file the reader refuses, one nested deeper than its stack could take
    // (which crashed the start before it was checked), and settings under
    // another root or with a second root, which a save would have written
    // back beside a root of its own.
    std::string deep = "<KorvalithConfiguration20><Configuration0>";
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    const std::pair<const char*, std::string> bad_files[] = {
        {"broken", "<KorvalithConfiguration20><Configuration0><performance framerate=\"25\">"},
        {"deep", deep},
        {"older root", "<KorvalithConfiguration19><Configuration0><performance framerate=\"25\"/>"
                       "</Configuration0></KorvalithConfiguration19>"},
        {"second root", "<KorvalithConfiguration20><Configuration0><performance framerate=\"25\"/>"
                        "</Configuration0></KorvalithConfiguration20><KorvalithConfiguration19/>"},
    };
    for (const auto& [name, broken] : bad_files) {
        SCOPED_TRACE(name);
        // Removes the copy kept by the row before, so the file compared below must come from this
        // row.
        fs::remove(config_dir() / "config.xml.bad");
        write_file(config_file(), broken);
        // Capturing starts before the constructor runs, because loading, and with it the report,
        // happens there.
        testing::internal::CaptureStderr();
        {
            kvl_config conf;
            std::string err = testing::internal::GetCapturedStderr();
            EXPECT_NE(err.find("C001"), std::string::npos) << err;
            EXPECT_EQ(read_file(config_dir() / "config.xml.bad"), broken);
            // The unreadable file is moved, not copied: its bytes are now in config.xml.bad and
            // the old name is free for the next save.
            EXPECT_FALSE(fs::exists(config_file()));
            EXPECT_EQ(conf.getLong("/performance/", "framerate", 30), 30) << "starts from defaults";
            // The deferred report below must not raise a dialog.
            conf.setLong("/stability/", "loglevel", 0);
            ASSERT_TRUE(conf.save());
        }
        EXPECT_EQ(read_file(config_dir() / "config.xml.bad"), broken) << "the next save leaves it alone";
        TiXmlDocument doc;
        EXPECT_TRUE(doc.LoadFile(config_file().c_str()));
        // The log gets the report from the event loop; let it run here, in this home.
        if (wxTheApp)
            wxTheApp->ProcessPendingEvents();
    }
}

TEST_F(ConfigTest, SaveIsPrivateAndLeavesNoTemporaryFile)
{
    write_file(config_file(), "<KorvalithConfiguration20><Configuration0/></KorvalithConfiguration20>");
    // Set explicitly because the umask may have narrowed the mode when the file was created.
    chmod(config_file().c_str(), 0666);
    kvl_config conf;
    EXPECT_EQ(mode_of(config_file()), 0600u) << "tightened when loaded";
    conf.setLong("/x/", "y", 1);
    ASSERT_TRUE(conf.save());
    EXPECT_EQ(mode_of(config_file()), 0600u);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(config_dir()))
        names.push_back(e.path().filename().string());
    // The whole folder is listed, so a leftover temporary file would show under whatever name it
    // had.
    EXPECT_EQ(names, std::vector<std::string>{"config.xml"});
}

TEST_F(ConfigTest, FoldersAreCreatedPrivate)
{
    kvl_config conf;
    ASSERT_TRUE(conf.save());
    // Nothing was planted in this home, so both folders were made by kvl_config itself.
    EXPECT_EQ(mode_of(home.path() / ".korvalith"), 0700u);
    EXPECT_EQ(mode_of(config_dir()), 0700u);
    EXPECT_EQ(mode_of(config_file()), 0600u);
    // The path handed out ends with a slash.
    EXPECT_EQ(kvl_config::get_current_config_path_system(),
              wxString::FromUTF8((config_dir().string() + "/").c_str()));
}

TEST_F(ConfigTest, FailedSaveReportsFalseAndLeavesNoTemporaryFile)
{
    kvl_config conf;
    conf.setLong("/x/", "y", 2);
    // A folder in the place of the file: the final rename fails, whoever runs this.
    fs::create_directories(config_file());
    // The file inside keeps the folder from being empty, so a plain remove would fail on it as
    // well. Its text shows afterwards that the save left it alone.
    write_file(config_file() / "inside", "kept");
    EXPECT_FALSE(conf.save());
    EXPECT_EQ(read_file(config_file() / "inside"), "kept");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(config_dir()))
        names.push_back(e.path().filename().string());
    // The one name left is the folder standing in for the file; the temporary file of the failed
    // save must be gone.
    EXPECT_EQ(names, std::vector<std::string>{"config.xml"});
}

TEST_F(ConfigTest, AsciiKeys)
{
    // The two bytes of the umlaut become one underscore, so the text is converted by character,
    // not by byte. Since "/", "\", "." and the space all turn into "_", different texts can end up
    // with the same key.
    const std::pair<const char*, const char*> rows[] = {
        {"M\xC3\xBCller 2.mov", "m_ller_2_mov"},
        {"ABC123", "abc123"},
        {"a/b\\c.d", "a_b_c_d"},
        {"", ""},
    };
    for (const auto& [text, key] : rows)
        EXPECT_EQ(kvl_config::make_ascii7bit_config_key(wxString::FromUTF8(text)), key) << text;
}

TEST_F(ConfigTest, ConcurrentReadsAndWrites)
{
    kvl_config conf;
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread owns its key in a shared store, so it must read back exactly what it
            // wrote last. t is captured by value because the loop goes on changing it.
            const std::string key = "k" + std::to_string(t);
            for (int i = 0; i < 500; ++i) {
                conf.setLong("/threads/", key, i);
                if (conf.getLong("/threads/", key, -1) != i)
                    ++bad;
                // This element lies below /threads/, so the threads also change the same subtree
                // while others read it.
                conf.setString("/threads/text/", key, wxString::Format("v%d", i));
                if (conf.getString("/threads/text/", key, "") != wxString::Format("v%d", i))
                    ++bad;
                // These two keys are read by all threads, and whichever comes first also writes
                // the default.
                conf.getDouble("/threads/", "shared", 1.5);
                conf.getBool("/threads/", "flag", true);
            }
        });
    // All threads must have ended before bad is compared and before conf, which they hold by
    // reference, is destroyed.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(bad, 0);
}
