/*
 * Tests parsing an XML document from a string and reading one from a file, with limits on nesting
 * depth, file size and the name of the root element. Each refusal is checked against a document
 * that already holds content: that content must survive, and in most tests the reason given is
 * checked too. The helpers fill_previous and still_previous set up and verify it, so the first has
 * to run before every call that is expected to fail.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <tinyxml.h>
#include <wx/string.h>

#include "support/kvl_test_support.h"
#include "utils/kvl_xml_document.h"

namespace {

// Builds one chain of elements, so nested(2) gives "<a><a></a></a>" with a depth of exactly two.
std::string nested(int levels)
{
    std::string s;
    for (int i = 0; i < levels; ++i)
        s += "<a>";
    for (int i = 0; i < levels; ++i)
        s += "</a>";
    return s;
}

// A document the caller already holds: a refused text must leave it alone.
void fill_previous(TiXmlDocument& doc)
{
    // Clearing first removes what an earlier read left in a reused document. The new element then
    // belongs to the document, which deletes it.
    doc.Clear();
    doc.LinkEndChild(new TiXmlElement("Previous"));
}

bool still_previous(const TiXmlDocument& doc)
{
    const TiXmlElement* top = doc.RootElement();
    // The sibling check also catches a parse that kept the old root but appended something after
    // it.
    return top && std::strcmp(top->Value(), "Previous") == 0 && !top->NextSibling();
}

struct parse_row {
    const char* name;
    std::string text;
    // A null pointer accepts a root element of any name.
    const char* root;
    bool ok;
    const char* why_has; // part of the reason when refused
};

TEST(XmlDocument, ParsesOnlyWhatIsWholeShallowAndRightlyRooted)
{
    // The depth limit is tested from both sides: the maximum itself passes, one level more does
    // not. The last row puts 300 levels, more than the limit, where they are plain text.
    const parse_row rows[] = {
        {"right root", "<K v=\"1\"><E/></K>", "K", true, ""},
        {"any root", "<Other/>", nullptr, true, ""},
        {"declaration first", "<?xml version=\"1.0\"?>\n<K/>", "K", true, ""},
        {"wrong root", "<Other/>", "K", false, "root element is \"Other\", not \"K\""},
        {"no root", "just text", nullptr, false, ""},
        {"empty", "", "K", false, ""},
        {"mismatched tags", "<K><E></K>", "K", false, "line 1"},
        {"truncated", "<K><E a=\"1", "K", false, ""},
        {"as deep as allowed", nested(kvl_xml_document_max_depth), "a", true, ""},
        {"one level deeper", nested(kvl_xml_document_max_depth + 1), "a", false, "nested deeper than 256"},
        // Markup inside comments, CDATA and attribute values does not count as nesting.
        {"skipped markup",
         "<a><!--" + nested(300) + "--><![CDATA[" + std::string(300, '<') + "]]><b x=\"<c><c>\"/></a>", "a",
         true, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        TiXmlDocument doc;
        fill_previous(doc);
        wxString why;
        EXPECT_EQ(kvl_parse_xml_document(r.text, doc, r.root, why), r.ok) << why;
        if (r.ok) {
            ASSERT_NE(doc.RootElement(), nullptr);
            if (r.root)
                EXPECT_STREQ(doc.RootElement()->Value(), r.root);
            EXPECT_TRUE(why.empty());
        } else {
            EXPECT_TRUE(still_previous(doc));
            EXPECT_FALSE(why.empty());
            // An empty why_has is found in any text, so for those rows it matters only that some
            // reason was given.
            EXPECT_NE(why.Find(wxString::FromUTF8(r.why_has)), wxNOT_FOUND) << why;
        }
    }
}

// TinyXML steps over a whole UTF-8 sequence by its first byte, also over the
// zero that ends its text. A text cut inside one had it read what lies after
// the end: past the string (seen by a fuzzer) or, as here, what follows a zero
// byte inside it, which then completed the document.
TEST(XmlDocument, ATextEndingInsideAUtf8SequenceIsNotReadPastItsEnd)
{
    // One opening leaves the cut inside element text, the other inside an attribute value.
    const char* const openings[] = {"<K>text ", "<K a=\"value "};
    const char* const cut_sequences[] = {"\xC3", "\xE2\x82", "\xF0", "\xF0\x9F\x8E"};
    for (const char* opening : openings)
        for (const char* cut : cut_sequences) {
            // The zero byte is added as a std::string of length one, because a literal would end
            // there. The tail after it holds the quotes and tags that could close either opening.
            const std::string text = std::string("<?xml version=\"1.0\"?>") + opening + cut +
                                     std::string(1, '\0') + "\"\"\"/></K>";
            SCOPED_TRACE(std::string(opening) + "|" + cut);
            TiXmlDocument doc;
            fill_previous(doc);
            wxString why;
            EXPECT_FALSE(kvl_parse_xml_document(text, doc, "K", why));
            EXPECT_TRUE(still_previous(doc));
        }
}

TEST(XmlDocument, ReadsAFileWholeUnderItsCap)
{
    kvl_test::temp_dir dir;
    const auto file = dir.path() / "doc.xml";
    const std::string text = "<K v=\"1\"><E name=\"x\"/></K>";
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is read. Binary mode keeps its size equal to text.size(), which the cap rows need.
    std::ofstream(file, std::ios::binary) << text;
    const wxString path = wxString::FromUTF8(file.string());

    TiXmlDocument doc;
    wxString why;
    ASSERT_TRUE(kvl_read_xml_document(path, doc, "K", why)) << why;
    EXPECT_STREQ(doc.RootElement()->FirstChildElement("E")->Attribute("name"), "x");

    struct row {
        const char* name;
        wxString path;
        size_t cap;
        const char* why_has;
    };
    const row rows[] = {
        {"one byte over the cap", path, text.size() - 1, "larger than"},
        {"missing", wxString::FromUTF8((dir.path() / "none.xml").string()), kvl_xml_document_max_bytes,
         "No such file"},
        {"a folder", wxString::FromUTF8(dir.path().string()), kvl_xml_document_max_bytes,
         "not a regular file"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Refilled for each row, since doc still holds the file read successfully above.
        fill_previous(doc);
        why.clear();
        EXPECT_FALSE(kvl_read_xml_document(r.path, doc, "K", why, r.cap));
        EXPECT_TRUE(still_previous(doc));
        EXPECT_NE(why.Find(r.why_has), wxNOT_FOUND) << why;
    }
    // Exactly at the cap is still read.
    fill_previous(doc);
    EXPECT_TRUE(kvl_read_xml_document(path, doc, "K", why, text.size()));
}

TEST(XmlDocument, ReadsANameOutsideAscii)
{
    kvl_test::temp_dir dir;
    // The u8 literal builds the path from UTF-8, whatever the narrow encoding of the system is.
    const auto file = dir.path() / u8"Bühne.xml";
    std::ofstream(file, std::ios::binary) << "<K/>";
    TiXmlDocument doc;
    wxString why;
    // u8string() has char8_t elements from C++20 on, hence the cast to the char pointer that
    // FromUTF8 takes.
    EXPECT_TRUE(kvl_read_xml_document(
        wxString::FromUTF8(reinterpret_cast<const char*>(file.u8string().c_str())), doc, "K", why))
        << why;
}

} // namespace
