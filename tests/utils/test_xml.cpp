/*
 * Checks how values are saved to and loaded from TinyXML elements: typed attributes streamed
 * through txml and tf, GLM vector and matrix groups, compressed binary blobs and kvl_vertex3D
 * elements. The round trips mostly write into the root of an XmlDoc, reload it through a temporary
 * file and read from the fresh parse, so escaping and file encoding are covered along with the
 * conversions. Other tests put text on a loose element by hand to pin how odd or damaged input is
 * read. The blob tests share a fixture that must hold the configuration and a log target while
 * they run. Random data comes from fixed seeds, so a failure can be repeated.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <liblzf/lzf.h>
#include <wx/log.h>

#include "support/kvl_test_log.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_base64.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_xml.h"

namespace {

// The gap before hold makes its stored number (7) differ from its position in the list (3), so a
// round trip shows that the value itself is written.
enum class stop_kind { none = 0, pause = 1, rewind = 2, hold = 7 };

// A document with one root element, saved to a file and parsed back, as the
// system's own documents are.
class XmlDoc {
public:
    explicit XmlDoc(bool declare_utf8 = true)
    {
        // The declaration goes in before the root, since XML allows it only at the very start of a
        // document.
        if (declare_utf8)
            m_doc.InsertEndChild(TiXmlDeclaration("1.0", "UTF-8", "no"));
        // InsertEndChild stores a clone and returns a pointer to it. m_root therefore points at
        // the element inside m_doc, not at the temporary passed in.
        m_root = m_doc.InsertEndChild(TiXmlElement("Root"))->ToElement();
    }
    TiXmlElement& root() { return *m_root; }

    // Writes the document to disk and returns the root element of a fresh parse.
    TiXmlElement& reload()
    {
        const std::string path = (m_dir.path() / "doc.xml").string();
        EXPECT_TRUE(m_doc.SaveFile(path.c_str()));
        // The parsed document is kept in m_back because the returned element belongs to it. A
        // second reload() replaces that document and invalidates references from the first, and
        // none of them outlives the XmlDoc.
        m_back = std::make_unique<TiXmlDocument>();
        EXPECT_TRUE(m_back->LoadFile(path.c_str())) << m_back->ErrorDesc();
        TiXmlElement* r = m_back->RootElement();
        EXPECT_NE(r, nullptr);
        return *r;
    }

private:
    kvl_test::temp_dir m_dir;
    TiXmlDocument m_doc;
    // Points into m_doc, which owns the element.
    TiXmlElement* m_root = nullptr;
    std::unique_ptr<TiXmlDocument> m_back;
};

// Returns a visible marker for an absent attribute, so that it can be told from one with empty
// text and no std::string is built from a null pointer.
std::string attr(const TiXmlElement& e, const char* name)
{
    const char* a = e.Attribute(name);
    return a ? a : "<missing>";
}

// Lists the names in document order, which the order checks below rely on.
std::vector<std::string> attr_names(const TiXmlElement& e)
{
    std::vector<std::string> names;
    for (const TiXmlAttribute* a = e.FirstAttribute(); a; a = a->Next())
        names.push_back(a->Name());
    return names;
}

// Bitmask-like data: long runs with some noise, as painted masks and vertex
// tables look.
std::vector<uint8_t> mask_bytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    uint8_t value = 255;
    for (size_t i = 0; i < n; ++i) {
        // About one byte in 300 starts a new run. Its value is 255 for an odd draw, otherwise one
        // of 0, 64, 128 or 192.
        if (rng() % 300 == 0)
            value = (rng() & 1) ? 255 : uint8_t(rng() % 4 * 64);
        // Noise replaces a single byte and leaves the run value alone, so the run continues after
        // it.
        v[i] = (rng() % 211 == 0) ? uint8_t(rng()) : value;
    }
    return v;
}

// Uniform noise from the low eight bits of each draw. It holds next to no repeats, so LZF cannot
// shorten it.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

} // namespace

// ---------------------------------------------------------------------------
// Typed attributes

TEST(XmlAttributes, EveryTypeRoundTripsThroughAFile)
{
    // TinyXML takes its encoding from the declaration, so the non-ASCII text has to survive both
    // with it and without it.
    for (bool declare : {true, false}) {
        SCOPED_TRACE(declare ? "UTF-8 declaration" : "no declaration");
        XmlDoc doc(declare);

        int i_min = INT_MIN, i_max = INT_MAX, i_neg = -42;
        long l = -123456789L;
        bool b_true = true, b_false = false;
        unsigned char flag_on = 1, flag_off = 0;
        float f = -2.5f, f_small = 1e-05f;
        double d = 0.125, d_big = 123456.0, d_neg = -1.5e-300;
        wxString plain = "plain", empty, special = "a\"b'c<d>e&f";
        // Covers UTF-8 sequences of two, three and four bytes. The last character lies outside the
        // 16-bit range and takes a surrogate pair where wchar_t has 16 bits.
        wxString utf8 =
            wxString::FromUTF8("M\xc3\xbcller \xe2\x9c\x93 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xac");
        // A raw newline or tab in an attribute value may be normalised to a space by an XML
        // parser, so both must come back as they were.
        wxString multiline = "line 1\nline 2\ttab";
        wxTimeSpan span = wxTimeSpan::Milliseconds(-90000);
        // The constructor takes milliseconds, while the attribute holds whole seconds. The value
        // is a multiple of 1000 so that nothing is lost on the way.
        wxDateTime when(wxLongLong(1700000000LL * 1000));
        glm::vec3 v3(0.5f, -1.25f, 1000.0f);
        stop_kind stop = stop_kind::hold;

        txml(doc.root()) << tf("i_min", i_min) << tf("i_max", i_max) << tf("i_neg", i_neg) << tf("l", l)
                         << tf("b_true", b_true) << tf("b_false", b_false) << tf("flag_on", flag_on)
                         << tf("flag_off", flag_off) << tf("f", f) << tf("f_small", f_small) << tf("d", d)
                         << tf("d_big", d_big) << tf("d_neg", d_neg) << tf("plain", plain)
                         << tf("empty", empty) << tf("special", special) << tf("utf8", utf8)
                         << tf("multiline", multiline) << tf("span", span) << tf("when", when) << tf("v3", v3)
                         << tf("stop", stop);

        TiXmlElement& back = doc.reload();
        // Each target starts with something other than the expected value, so a read that silently
        // does nothing fails the checks.
        int ri_min = 0, ri_max = 0, ri_neg = 0;
        long rl = 0;
        bool rb_true = false, rb_false = true;
        unsigned char rflag_on = 0, rflag_off = 1;
        float rf = 0, rf_small = 0;
        double rd = 0, rd_big = 0, rd_neg = 0;
        wxString rplain, rempty = "not empty", rspecial, rutf8, rmultiline;
        wxTimeSpan rspan;
        wxDateTime rwhen;
        glm::vec3 rv3(0);
        stop_kind rstop = stop_kind::none;

        txml(back) >> tf("i_min", ri_min) >> tf("i_max", ri_max) >> tf("i_neg", ri_neg) >> tf("l", rl) >>
            tf("b_true", rb_true) >> tf("b_false", rb_false) >> tf("flag_on", rflag_on) >>
            tf("flag_off", rflag_off) >> tf("f", rf) >> tf("f_small", rf_small) >> tf("d", rd) >>
            tf("d_big", rd_big) >> tf("d_neg", rd_neg) >> tf("plain", rplain) >> tf("empty", rempty) >>
            tf("special", rspecial) >> tf("utf8", rutf8) >> tf("multiline", rmultiline) >>
            tf("span", rspan) >> tf("when", rwhen) >> tf("v3", rv3) >> tf("stop", rstop);

        EXPECT_EQ(ri_min, INT_MIN);
        EXPECT_EQ(ri_max, INT_MAX);
        EXPECT_EQ(ri_neg, -42);
        EXPECT_EQ(rl, -123456789L);
        EXPECT_TRUE(rb_true);
        EXPECT_FALSE(rb_false);
        EXPECT_EQ(rflag_on, 1);
        EXPECT_EQ(rflag_off, 0);
        EXPECT_EQ(rf, -2.5f);
        // 1e-05 has no exact binary form and passes through decimal text, so a few units in the
        // last place are allowed. The value -2.5 above is exact and compared as such.
        EXPECT_FLOAT_EQ(rf_small, 1e-05f);
        EXPECT_EQ(rd, 0.125);
        EXPECT_EQ(rd_big, 123456.0);
        EXPECT_DOUBLE_EQ(rd_neg, -1.5e-300);
        EXPECT_EQ(rplain, "plain");
        EXPECT_TRUE(rempty.empty()); // present and empty replaces the old text
        EXPECT_EQ(rspecial, special);
        EXPECT_EQ(rutf8, utf8);
        // Compares the UTF-8 bytes as well, independently of how wxString compares its characters.
        EXPECT_EQ(std::string(rutf8.utf8_str().data()), std::string(utf8.utf8_str().data()));
        EXPECT_EQ(rmultiline, multiline);
        EXPECT_EQ(rspan.GetMilliseconds().GetValue(), -90000);
        ASSERT_TRUE(rwhen.IsValid());
        EXPECT_EQ(rwhen.GetValue().GetValue(), 1700000000LL * 1000);
        EXPECT_EQ(rv3, glm::vec3(0.5f, -1.25f, 1000.0f));
        EXPECT_EQ(rstop, stop_kind::hold);

        // The stored forms other programs and older files share.
        EXPECT_EQ(attr(back, "i_min"), "-2147483648");
        EXPECT_EQ(attr(back, "b_true"), "1");
        EXPECT_EQ(attr(back, "f_small"), "1e-05");
        EXPECT_EQ(attr(back, "d_big"), "123456");
        EXPECT_EQ(attr(back, "span"), "-90");
        EXPECT_EQ(attr(back, "when"), "1700000000");
        EXPECT_EQ(attr(back, "v3.y"), "-1.25");
        EXPECT_EQ(attr(back, "stop"), "7");
        EXPECT_EQ(attr(back, "utf8"), std::string(utf8.utf8_str().data()));
    }
}

// Numbers are stored with six significant digits, so 1234567 becomes 1.23457e+06 and a float third
// becomes 0.333333.
TEST(XmlAttributes, DoublesUseSixSignificantDigitsAndAPoint)
{
    XmlDoc doc;
    double pi = 3.14159265358979, big = 1234567.0, tenth = 0.1;
    float third = 1.0f / 3.0f;
    txml(doc.root()) << tf("pi", pi) << tf("big", big) << tf("tenth", tenth) << tf("third", third);
    EXPECT_EQ(attr(doc.root(), "pi"), "3.14159");
    EXPECT_EQ(attr(doc.root(), "big"), "1.23457e+06");
    EXPECT_EQ(attr(doc.root(), "tenth"), "0.1");
    EXPECT_EQ(attr(doc.root(), "third"), "0.333333");
    double rpi = 0;
    txml(doc.reload()) >> tf("pi", rpi);
    // The digits beyond the sixth are gone for good: what is read is the double nearest to the
    // text, not the original pi.
    EXPECT_EQ(rpi, 3.14159);
}

TEST(XmlAttributes, NarrowingAndFlagEdgeCases)
{
    XmlDoc doc;
    // This is 2^32 + 1. Only the low 32 bits are stored, which leaves 1.
    long wide = 4294967297L;
    // An unsigned char is written as a flag, so any value other than zero should end up as 1; 7
    // stands for those here.
    unsigned char seven = 7;
    wxTimeSpan span = wxTimeSpan::Milliseconds(1999), negspan = wxTimeSpan::Milliseconds(-1999);
    // A date five seconds before 1970 is stored as -1, the same text as an invalid date. The two
    // later dates sit at the largest signed 32-bit second and just under it: 2147483646 s plus 999
    // ms drops the fraction and does not round up to the limit.
    wxDateTime invalid, before1970(wxLongLong(-5000)), at_limit(wxLongLong(2147483647LL * 1000)),
        below_limit(wxLongLong(2147483646LL * 1000 + 999));
    txml(doc.root()) << tf("wide", wide) << tf("seven", seven) << tf("span", span) << tf("negspan", negspan)
                     << tf("invalid", invalid) << tf("before1970", before1970) << tf("at_limit", at_limit)
                     << tf("below_limit", below_limit);
    EXPECT_EQ(attr(doc.root(), "wide"), "1");
    EXPECT_EQ(attr(doc.root(), "seven"), "1");
    EXPECT_EQ(attr(doc.root(), "span"), "1");
    EXPECT_EQ(attr(doc.root(), "negspan"), "-1"); // truncated toward zero
    EXPECT_EQ(attr(doc.root(), "invalid"), "-1");
    EXPECT_EQ(attr(doc.root(), "before1970"), "-1");
    EXPECT_EQ(attr(doc.root(), "at_limit"), "2147483647");
    EXPECT_EQ(attr(doc.root(), "below_limit"), "2147483646");

    TiXmlElement& back = doc.reload();
    wxTimeSpan rspan;
    // Starts as a valid date, so the check below proves that reading -1 actively makes it invalid
    // instead of leaving it alone.
    wxDateTime rinvalid = wxDateTime::Now();
    txml(back) >> tf("span", rspan) >> tf("invalid", rinvalid);
    // 1999 ms was stored as 1 second, so 1000 ms come back.
    EXPECT_EQ(rspan.GetMilliseconds().GetValue(), 1000);
    EXPECT_FALSE(rinvalid.IsValid());

    // 2 reads false as a flag, true as a bool; long sign-extends a 32-bit value.
    back.SetAttribute("two", "2");
    back.SetAttribute("minus", "-2147483648");
    unsigned char flag = 1;
    bool b = false;
    long l = 0;
    txml(back) >> tf("two", flag) >> tf("two", b) >> tf("minus", l);
    EXPECT_EQ(flag, 0);
    EXPECT_TRUE(b);
    EXPECT_EQ(l, -2147483648L);
}

TEST(XmlAttributes, UnreadableOrMissingLeavesTheValue)
{
    TiXmlElement e("E");
    struct text_case {
        const char* text; // nullptr: attribute missing
        bool int_reads;
        int int_value;
        bool double_reads;
        double double_value;
    };
    // Numbers are read from the start of the text after optional white space, and what follows is
    // ignored: "1.5" gives the integer 1 and "0x10" stops at the x and gives 0. The words nan and
    // inf do not count as numbers, and a value that does not fit its type counts as unreadable.
    const text_case cases[] = {
        {nullptr, false, 0, false, 0},
        {"", false, 0, false, 0},
        {"abc", false, 0, false, 0},
        {"  42xyz", true, 42, true, 42},
        {"+7", true, 7, true, 7},
        {"-0", true, 0, true, -0.0},
        {"2147483648", false, 0, true, 2147483648.0}, // beyond 32 bits
        {"-2147483649", false, 0, true, -2147483649.0},
        {"99999999999999999999999", false, 0, true, 1e23},
        {"1.5", true, 1, true, 1.5},
        {"\t-3e2 ", true, -3, true, -300},
        {"nan", false, 0, false, 0},
        {"inf", false, 0, false, 0},
        {"-infinity", false, 0, false, 0},
        {"1e400", true, 1, false, 0}, // double overflow
        {"+-1", false, 0, false, 0},
        {"0x10", true, 0, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "<missing>");
        // Clears the text of the row before, so that a row with a null text really tests an absent
        // attribute.
        e.RemoveAttribute("v");
        if (c.text)
            e.SetAttribute("v", c.text);
        // 555 appears in no row, so it can only remain if the read left the target untouched.
        int i = 555;
        long l = 555;
        bool b = false;
        double d = 555;
        txml(e) >> tf("v", i) >> tf("v", l) >> tf("v", b) >> tf("v", d);
        EXPECT_EQ(i, c.int_reads ? c.int_value : 555);
        // A long follows the int column: "2147483648" leaves it at 555 even where long has 64
        // bits.
        EXPECT_EQ(l, c.int_reads ? c.int_value : 555);
        EXPECT_EQ(b, c.int_reads ? c.int_value != 0 : false);
        EXPECT_EQ(d, c.double_reads ? c.double_value : 555);
        // The optional form reads the same numbers and says when there is none.
        EXPECT_EQ(tixml_finite_double(e, "v"), c.double_reads ? std::optional(c.double_value) : std::nullopt);
    }

    // A double that does not fit a float leaves the float alone.
    e.SetAttribute("huge", "1e39");
    // 1e39 is a fine double but lies above the largest float, about 3.4e38. It must not turn into
    // infinity.
    float f = 1.0f;
    txml(e) >> tf("huge", f);
    EXPECT_EQ(f, 1.0f);

    // Spans and dates need the whole text to be an integer.
    e.SetAttribute("span", "5abc");
    e.SetAttribute("date", " 12");
    wxTimeSpan span = wxTimeSpan::Milliseconds(777);
    wxDateTime date(wxLongLong(4242000));
    // Here a leading blank or trailing letters are enough to refuse the text, unlike the plain
    // numbers above. The span is read twice, once from bad text and once from a missing attribute,
    // and one check covers both.
    txml(e) >> tf("span", span) >> tf("date", date) >> tf("missing", span);
    EXPECT_EQ(span.GetMilliseconds().GetValue(), 777);
    EXPECT_EQ(date.GetValue().GetValue(), 4242000);

    // Text: missing leaves it, present (even empty) replaces it.
    wxString s = "keep";
    txml(e) >> tf("nothing", s);
    EXPECT_EQ(s, "keep");
}

TEST(XmlAttributes, EnumerationsReadLeadingIntegerOrZero)
{
    TiXmlElement e("E");
    e.SetAttribute("letters", "pause");
    e.SetAttribute("lead", "2 rewinds");
    // All three start at hold, which neither text can yield, so a changed value must come from the
    // read.
    stop_kind a = stop_kind::hold, b = stop_kind::hold, c = stop_kind::hold;
    txml(e) >> tf("letters", a) >> tf("lead", b) >> tf("missing", c);
    // The word is not matched against enumerator names. Text without a leading number reads as 0,
    // whereas a missing attribute leaves the value alone.
    EXPECT_EQ(a, stop_kind::none);
    EXPECT_EQ(b, stop_kind::rewind);
    EXPECT_EQ(c, stop_kind::hold);
}

TEST(XmlAttributes, NonUtf8TextIsKeptByteForByte)
{
    TiXmlElement e("E");
    e.SetAttribute("latin1", "M\xfcller"); // an older file from a Latin-1 locale
    wxString s;
    txml(e) >> tf("latin1", s);
    // The byte 0xFC cannot occur in valid UTF-8. It is taken as the character with that code,
    // U+00FC, which is what the two-byte sequence here spells.
    EXPECT_EQ(s, wxString::FromUTF8("M\xc3\xbcller"));
}

TEST(XmlAttributes, WritingReplacesInPlaceAndKeepsOrder)
{
    TiXmlElement e("E");
    int a = 1, b = 2;
    txml(e) << tf("a", a) << tf("b", b);
    a = 10;
    txml(e) << tf("a", a);
    // The second write of "a" changes the existing attribute, so it neither moves behind "b" nor
    // appears twice.
    EXPECT_THAT(attr_names(e), testing::ElementsAre("a", "b"));
    EXPECT_EQ(attr(e, "a"), "10");

    // Const values can be written.
    const double cd = 2.5;
    txml(e) << tf("cd", cd);
    EXPECT_EQ(attr(e, "cd"), "2.5");
}

TEST(XmlAttributes, Vec3ReaderLeavesMissingComponents)
{
    TiXmlElement e("E");
    e.SetAttribute("p.x", "1.5");
    e.SetAttribute("p.z", "junk");
    // The y component has no attribute and z has unreadable text. Both keep their old values, 8
    // and 9, while the glm_load functions set such components to zero.
    glm::vec3 p(7, 8, 9);
    txml(e) >> tf("p", p);
    EXPECT_EQ(p, glm::vec3(1.5f, 8, 9));
}

// ---------------------------------------------------------------------------
// GLM groups

TEST(XmlGlm, VectorsAndMatricesRoundTrip)
{
    XmlDoc doc;
    const glm::vec3 v3(1.5f, -2.0f, 0.25f);
    const glm::vec4 v4(-0.5f, 4.0f, 8.0f, 1.0f);
    glm::mat4 m(1.0f);
    // Gives all sixteen elements different values that are exact as floats and within six digits,
    // so swapped rows and columns would show and the results can be compared exactly. For example,
    // m[3][0] is 3 * 4 + 0 + 0.5 = 12.5.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            m[c][r] = float(c * 4 + r) + 0.5f;
    glm_store_vec3(doc.root(), "pos", v3);
    glm_store_vec4(doc.root(), "col", v4);
    // The name itself holds a non-ASCII letter, so the conversion of attribute names to UTF-8 is
    // tested too.
    glm_store_mat4(doc.root(), wxString::FromUTF8("m\xc3\xa4t"), m);

    std::vector<std::string> names = attr_names(doc.root());
    ASSERT_EQ(names.size(), 3u + 4u + 16u);
    EXPECT_EQ(names[0], "pos.x");
    EXPECT_EQ(names[6], "col.w");
    EXPECT_EQ(names[7], "m\xc3\xa4t_v1.x"); // first attribute of the matrix
    // Column-major: column 3 (the translation) is the fourth group.
    EXPECT_EQ(attr(doc.root(), "m\xc3\xa4t_v4.x"), "12.5");
    EXPECT_EQ(attr(doc.root(), "m\xc3\xa4t_v1.y"), "1.5");

    TiXmlElement& back = doc.reload();
    glm::vec3 r3(9);
    glm::vec4 r4(9);
    // This sets only the diagonal to 9 and the rest to 0. No element of m has either value, so one
    // that was not loaded would be noticed.
    glm::mat4 rm(9.0f);
    glm_load_vec3(back, "pos", r3);
    glm_load_vec4(back, "col", r4);
    glm_load_mat4(back, wxString::FromUTF8("m\xc3\xa4t"), rm);
    EXPECT_EQ(r3, v3);
    EXPECT_EQ(r4, v4);
    EXPECT_EQ(rm, m);
}

TEST(XmlGlm, LoadersZeroMissingComponents)
{
    TiXmlElement e("E");
    e.SetAttribute("v.x", "3");
    // Unreadable text counts as missing here and gives 0, like the absent z and w.
    e.SetAttribute("v.y", "nan");
    glm::vec4 v(9, 9, 9, 9);
    glm_load_vec4(e, "v", v);
    EXPECT_EQ(v, glm::vec4(3, 0, 0, 0));

    glm::mat4 m(5.0f);
    glm_load_mat4(e, "absent", m);
    // A matrix with no attributes at all loads as all zeros, not as the identity.
    EXPECT_EQ(m, glm::mat4(0.0f));
}

// ---------------------------------------------------------------------------
// Blobs

// Errors are reported through the configuration (last error, repeat count), so
// each test gets a fresh home and holds the store, as the engine does; records
// go to our own target instead of a dialog.
class XmlBlob : public testing::Test {
protected:
    // The configuration is taken before the log target becomes active and released after it, so
    // records arriving during a test find both in place.
    void SetUp() override
    {
        m_conf.emplace();
        m_active.emplace(m_target);
    }
    void TearDown() override
    {
        m_active.reset();
        m_conf.reset();
    }

    // Built with the fixture, before SetUp takes the configuration, and destroyed after TearDown
    // has released it.
    kvl_test::temp_home m_home;
    // Held in an optional so that SetUp and TearDown decide when the reference starts and ends,
    // not the lifetime of the fixture.
    std::optional<kvl_singleton_ref<kvl_config>> m_conf;
    kvl_test::log_capture m_target;
    std::optional<kvl_test::log_capture::scope> m_active;
};

TEST_F(XmlBlob, RoundTripsCompressibleIncompressibleAndEmpty)
{
    struct blob_case {
        const char* name;
        std::vector<uint8_t> data;
    };
    // LZF adds one control byte for every 32 literals, so noise grows: 512 * 1024 / 32 is 16384
    // extra bytes, more than a margin of 4096. The one and two byte blobs are too short to hold
    // any repeat.
    const blob_case cases[] = {
        {"mask", mask_bytes(640 * 480, 1)},
        {"zeros", std::vector<uint8_t>(100000, 0)},
        {"noise_small", random_bytes(100, 2)},
        {"noise_large", random_bytes(512 * 1024, 3)}, // beyond what size + 4096 would hold
        {"one", {0x42}},
        {"two", {0x42, 0x43}},
    };
    XmlDoc doc;
    for (const auto& c : cases)
        tixml_store_blob(c.data.size(), c.data.data(), c.name, doc.root());
    // A null pointer is passed with size 0. The attribute is still written, with empty text; if it
    // were absent, attr would return its marker.
    tixml_store_blob(0, nullptr, "empty", doc.root());
    EXPECT_EQ(attr(doc.root(), "empty"), "");
    // The limit is 76800 characters. Base64 alone would need four characters for every three
    // bytes, or 409600.
    EXPECT_LT(std::strlen(doc.root().Attribute("mask")), 640u * 480u / 4); // it does compress

    TiXmlElement& back = doc.reload();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The filler makes bytes that were never written visible in the comparison.
        std::vector<uint8_t> out(c.data.size(), 0xEE);
        EXPECT_EQ(tixml_restore_blob(out.size(), out.data(), c.name, &back), c.data.size());
        EXPECT_TRUE(out == c.data);
    }
    // Empty and missing blobs both give 0 and leave the caller's buffer as it was.
    uint8_t untouched[4] = {1, 2, 3, 4};
    EXPECT_EQ(tixml_restore_blob(sizeof(untouched), untouched, "empty", &back), 0u);
    EXPECT_EQ(tixml_restore_blob(sizeof(untouched), untouched, "missing", &back), 0u);
    EXPECT_EQ(untouched[0], 1);
    EXPECT_EQ(untouched[3], 4);
}

TEST_F(XmlBlob, ReadsBlobsMadeByPlainLzfAndBase64)
{
    // Blobs of the usual form: LZF bytes, standard Base64, nothing else.
    const std::vector<uint8_t> data = mask_bytes(20000, 9);
    std::vector<uint8_t> packed(data.size() + 4096);
    const unsigned n =
        lzf_compress(data.data(), unsigned(data.size()), packed.data(), unsigned(packed.size()));
    // lzf_compress returns 0 when the output does not fit, so this also confirms that the buffer
    // was large enough.
    ASSERT_GT(n, 0u);
    TiXmlElement e("Bitmask");
    e.SetAttribute("data", kvl_base64::Encode(packed.data(), n).ToAscii().data());

    std::vector<uint8_t> out(data.size());
    EXPECT_EQ(tixml_restore_blob(out.size(), out.data(), "data", e), data.size());
    EXPECT_TRUE(out == data);

    // And what we store is that same form.
    TiXmlElement mine("Bitmask");
    tixml_store_blob(data.size(), data.data(), "data", mine);
    EXPECT_EQ(attr(mine, "data"), attr(e, "data"));
}

TEST_F(XmlBlob, ShorterBlobFillsOnlyItsBytes)
{
    const std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    TiXmlElement e("E");
    tixml_store_blob(data.size(), data.data(), "data", &e);
    std::vector<uint8_t> out(20, 0xEE);
    EXPECT_EQ(tixml_restore_blob(out.size(), out.data(), "data", &e), 10u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
    // The return value is the only sign that the blob was shorter than the buffer; the ten bytes
    // behind it are not cleared.
    EXPECT_TRUE(std::all_of(out.begin() + 10, out.end(), [](uint8_t b) { return b == 0xEE; }));
}

TEST_F(XmlBlob, CorruptOrTruncatedBlobIsReportedAndRestoresNothing)
{
    const std::vector<uint8_t> data = mask_bytes(5000, 4);
    TiXmlElement good("E");
    tixml_store_blob(data.size(), data.data(), "data", good);
    const std::string text = attr(good, "data");
    // The cases below edit the text around position 8 and cut characters off its end, so it must
    // be long enough for both.
    ASSERT_GT(text.size(), 16u);

    // Incompressible input opens with a 32-byte literal run: cutting inside it
    // leaves a run that claims more input than there is.
    const std::vector<uint8_t> noise = random_bytes(1000, 8);
    // Twice the input size leaves room for the growth of incompressible data.
    std::vector<uint8_t> packed(noise.size() * 2);
    ASSERT_GT(lzf_compress(noise.data(), unsigned(noise.size()), packed.data(), unsigned(packed.size())), 0u);
    // An LZF control byte below 32 announces that many literals plus one, so 31 stands for 32. The
    // cut_lzf case keeps 10 bytes, which is 9 literals where 32 were promised.
    ASSERT_EQ(packed[0], 31);
    auto b64 = [](const std::vector<uint8_t>& v, size_t len) {
        return std::string(kvl_base64::Encode(v.data(), len).ToAscii().data());
    };
    // A back reference before the start of the output.
    const std::vector<uint8_t> bad_ref = {0x00, 'A', 0xE0, 0xFF, 0x10};
    // 0x1F announces 32 literals, but only two bytes follow.
    const std::vector<uint8_t> run_past_input = {0x1F, 'A', 'B'};

    struct bad_case {
        const char* name;
        std::string text;
        size_t size;
    };
    // Some rows break the Base64 layer, others decode well and break in LZF. In bad_ref the first
    // control byte copies one literal, then 0xE0 starts a reference 17 bytes back when only one
    // byte has been written. The text of too_long_for_size is intact, but the buffer has half the
    // size needed: the blob is refused, not truncated.
    const bad_case cases[] = {
        {"bad_char", text.substr(0, 8) + "!" + text.substr(9), data.size()},
        {"bad_space", text.substr(0, 8) + " " + text.substr(8), data.size()},
        {"cut_base64", text.substr(0, text.size() - 3), data.size()},
        {"cut_lzf", b64(packed, 10), data.size()},
        {"bad_ref", b64(bad_ref, bad_ref.size()), data.size()},
        {"run_past_input", b64(run_past_input, run_past_input.size()), data.size()},
        {"too_long_for_size", text, data.size() / 2},
        {"not_base64", "<<<>>>", data.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TiXmlElement e("E");
        // The attribute is named after the case, so the checks below also show that the report
        // names the attribute concerned.
        e.SetAttribute(c.name, c.text.c_str());
        std::vector<uint8_t> out(c.size, 0xEE);
        // Google Test allows one stderr capture at a time, so each must be ended before the next
        // round starts one.
        testing::internal::CaptureStderr();
        const size_t got = tixml_restore_blob(out.size(), out.data(), c.name, e);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(got, 0u);
        // A failed restore must not leave a partly decoded result in the buffer.
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xEE; }));
        EXPECT_THAT(err, testing::HasSubstr("LS002"));
        EXPECT_THAT(err, testing::HasSubstr(c.name));
        // Stops the test here when nothing was logged, because back() on an empty list is
        // undefined.
        ASSERT_FALSE(m_target.errors().empty());
        EXPECT_THAT(std::string(m_target.errors().back().utf8_str().data()), testing::HasSubstr(c.name));
        // Drops this case's records, so the next one cannot pass on an old message.
        m_target.clear();
    }
}

TEST_F(XmlBlob, DamagedBlobsNeverReadOrWriteOutOfBounds)
{
    const std::vector<uint8_t> data = mask_bytes(3000, 5);
    TiXmlElement good("E");
    tixml_store_blob(data.size(), data.data(), "data", good);
    const std::string text = attr(good, "data");
    // Replacement characters come from the Base64 alphabet, so the altered text still decodes and
    // the damage reaches the LZF stage.
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

    std::mt19937 rng(77);
    for (int round = 0; round < 300; ++round) {
        std::string t = text;
        // The rounds rotate through three kinds of damage: a cut at an arbitrary length, three
        // overwritten characters, and a missing front part.
        switch (round % 3) {
        case 0:
            t.resize(rng() % t.size());
            break;
        case 1:
            for (int k = 0; k < 3; ++k)
                t[rng() % t.size()] = alphabet[rng() % 64];
            break;
        default:
            // Rounds the draw down to a multiple of four, for example 10 to 8. Whole Base64 groups
            // are dropped, so decoding stays aligned and LZF starts in the middle of its stream.
            t = t.substr(rng() % t.size() / 4 * 4);
            break;
        }
        TiXmlElement e("E");
        e.SetAttribute("data", t.c_str());
        // Exactly sized heap buffer, so that ASan sees any overrun.
        const size_t size = 1 + rng() % (data.size() + 10);
        // The size lies between 1 and 3010 for 3000 bytes of data, so buffers both smaller and
        // larger than the blob occur.
        std::unique_ptr<uint8_t[]> out(new uint8_t[size]);
        std::memset(out.get(), 0xEE, size);
        testing::internal::CaptureStderr();
        const size_t got = tixml_restore_blob(size, out.get(), "data", e);
        testing::internal::GetCapturedStderr();
        ASSERT_LE(got, size);
        // Some damage still unpacks to something, so the content is not checked then. A result of
        // 0 must mean that no byte was written.
        if (got == 0) {
            for (size_t i = 0; i < size; ++i)
                ASSERT_EQ(out[i], 0xEE);
        }
    }
}

// ---------------------------------------------------------------------------
// kvl_vertex3D

TEST(XmlVertex3D, SaveAndLoadThroughAFile)
{
    XmlDoc doc;
    const kvl_vertex3D v{1.5f, -0.25f, 1000.0f};
    v.save(doc.root());
    TiXmlElement& back = doc.reload();
    // save() adds a child element to the one it is given, while load() below is handed that child
    // directly.
    const TiXmlElement* child = back.FirstChildElement();
    ASSERT_NE(child, nullptr);
    EXPECT_STREQ(child->Value(), "Vertex3D");
    EXPECT_THAT(attr_names(*child), testing::ElementsAre("x", "y", "z"));

    kvl_vertex3D r{9, 9, 9};
    EXPECT_TRUE(r.load(*child, 12345));
    EXPECT_EQ(r.x, 1.5f);
    EXPECT_EQ(r.y, -0.25f);
    EXPECT_EQ(r.z, 1000.0f);

    // The element itself is read, not a child of it; missing coordinates read 0.
    TiXmlElement partial("Vertex3D");
    partial.SetAttribute("y", "2");
    kvl_vertex3D p{9, 9, 9};
    // A false result does not mean that nothing happened: all three coordinates are overwritten,
    // and the one present is kept.
    EXPECT_FALSE(p.load(partial, 0));
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 2.0f);
    EXPECT_EQ(p.z, 0.0f);
}

TEST(XmlVertex3D, TransformDropsTheFourthComponent)
{
    glm::mat4 m(1.0f);
    m[3] = glm::vec4(10, 20, 30, 1); // translation
    m[0][0] = 2.0f;                  // scale x
    m[0][3] = 1.0f;                  // would make w = 1 + x
    kvl_vertex3D v{1, 2, 3};
    // x becomes 2 * 1 + 10 = 12, y is 2 + 20 and z is 3 + 30. The fourth component would be 1 + 1
    // = 2; dividing by it would give 6, 11 and 16.5.
    v *= m;
    EXPECT_EQ(v.x, 12.0f);
    EXPECT_EQ(v.y, 22.0f);
    EXPECT_EQ(v.z, 33.0f);

    // The conversion yields a pointer into v itself, with y and z following x in memory, so it is
    // valid only as long as v is.
    float* p = v;
    EXPECT_EQ(p, &v.x);
    EXPECT_EQ(p[2], 33.0f);
}

TEST(XmlVertex3D, EqualityUsesSinglePrecisionEpsilon)
{
    const float e = std::numeric_limits<float>::epsilon();
    EXPECT_TRUE((kvl_vertex3D{0, 0, 0} == kvl_vertex3D{e * 0.5f, -e * 0.5f, 0}));
    // The limit is exclusive: a difference of exactly epsilon already makes two vertices unequal.
    EXPECT_FALSE((kvl_vertex3D{0, 0, 0} == kvl_vertex3D{e, 0, 0}));
    EXPECT_FALSE((kvl_vertex3D{0, 0, 0} == kvl_vertex3D{0, 0, 2 * e}));
    // Same z and y: ordered by x exactly, yet equal within epsilon.
    const kvl_vertex3D a{0, 1, 2}, b{e * 0.5f, 1, 2};
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_TRUE(a == b);
}

TEST(XmlVertex3D, OrderingIsAStrictWeakOrdering)
{
    const float e = std::numeric_limits<float>::epsilon();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Near ties in every coordinate, signed zeros and NaN: the spots where a
    // tolerant comparison stops being an ordering.
    const std::vector<kvl_vertex3D> table = {
        {0, 0, 0},        {0, 0, -0.0f},    {0, 5, e * 0.5f},   {0, 0, e * 0.75f},  {0, -5, e},
        {0, 5, e * 1.5f}, {0, e * 0.5f, 0}, {1, 0, 0},          {-1, 0, 0},         {e * 0.5f, 0, 0},
        {0, 0, 1},        {0, 0, 1 + e},    {3, 2, 1},          {nan, 0, 0},        {0, nan, 0},
        {0, 0, nan},      {nan, nan, nan},  {-1e30f, 1e30f, 0}, {1e30f, -1e30f, 0}, {0, 5, e * 0.5f},
    };
    const size_t n = table.size();
    // Neither comes before the other, which is how std::sort and std::set decide that two elements
    // are the same.
    auto equiv = [](const kvl_vertex3D& a, const kvl_vertex3D& b) { return !(a < b) && !(b < a); };
    for (size_t i = 0; i < n; ++i) {
        const auto& a = table[i];
        EXPECT_FALSE(a < a) << "irreflexive at " << i;
        for (size_t j = 0; j < n; ++j) {
            const auto& b = table[j];
            EXPECT_FALSE(a < b && b < a) << "asymmetric at " << i << "," << j;
            // Vertices the ordering cannot tell apart are equal (NaN is never ==).
            if (equiv(a, b) && !std::isnan(a.x + a.y + a.z)) {
                // The sum in the condition is NaN as soon as one coordinate is, and the huge
                // values in the table cancel out, so a single test covers all three.
                EXPECT_TRUE(a == b) << "equivalent but not equal at " << i << "," << j;
            }
            // Checks all 8000 triples of the 20 vertices. Values such as 0, 0.75e and 1.5e matter
            // here: each is within epsilon of the next, but the first and last are not, so a
            // tolerant comparison would fail the equivalence check.
            for (size_t k = 0; k < n; ++k) {
                const auto& c = table[k];
                if (a < b && b < c) {
                    EXPECT_TRUE(a < c) << "transitive at " << i << "," << j << "," << k;
                }
                if (equiv(a, b) && equiv(b, c)) {
                    EXPECT_TRUE(equiv(a, c)) << "equivalence transitive at " << i << "," << j << "," << k;
                }
            }
        }
    }
}

TEST(XmlVertex3D, SortMergeAndMapKeys)
{
    // Many shared corners with tiny round-off, as mesh loaders produce.
    const float e = std::numeric_limits<float>::epsilon();
    std::mt19937 rng(3);
    std::vector<kvl_vertex3D> corners;
    // The grid has 7 * 5 * 3 = 105 points, so 400 draws must repeat many of them.
    for (int i = 0; i < 400; ++i)
        corners.push_back({float(rng() % 7), float(rng() % 5), float(rng() % 3)});
    std::vector<kvl_vertex3D> all;
    for (const auto& c : corners) {
        all.push_back(c);
        // At x = 0 this gives e / 4, a different float that still compares equal. From 1 upwards
        // the sum rounds back to x, giving an exact duplicate.
        all.push_back({c.x + e * 0.25f, c.y, c.z});
    }
    std::shuffle(all.begin(), all.end(), rng);
    std::sort(all.begin(), all.end());
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    // std::unique compares neighbours only, so this merges all copies only if the sort has put
    // nearly equal vertices side by side.
    all.erase(std::unique(all.begin(), all.end()), all.end());

    // The reference count, taken from the exact corners with the standard ordering of tuples and
    // independent of the vertex operators.
    std::set<std::tuple<float, float, float>> distinct;
    for (const auto& c : corners)
        distinct.insert({c.x, c.y, c.z});
    EXPECT_EQ(all.size(), distinct.size());
    for (size_t i = 1; i < all.size(); ++i)
        EXPECT_FALSE(all[i - 1] == all[i]);

    // The set uses operator< alone, so this checks that exact duplicates collapse into one key
    // without help from ==.
    std::set<kvl_vertex3D> keys(corners.begin(), corners.end());
    EXPECT_EQ(keys.size(), distinct.size());
    EXPECT_EQ(keys.count(corners.front()), 1u);
}
