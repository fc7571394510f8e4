// The input handlers as documents: each keeps its current mapping table in
// the configuration and exports and imports it under its own file kind, so a
// show carries the tables unchanged, and a bad file never replaces a table.
#include "io/kvl_iodmx.h"
#include "io/kvl_iokeyboard.h"
#include "io/kvl_iomidi.h"
#include "io/kvl_iotimer.h"
#include "io/kvl_iotuio.h"

#include "support/kvl_test_log.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <tinyxml.h>

namespace {

// Runs the input handlers against a configuration in a temporary home and compares their tables as
// printed XML. A table goes from a file or an element into the configuration, under a path such as
// /midimappings/config0/, and from there into the lines in memory that lines_of answers from. The
// two can differ, as clear shows, so the tests look at both after a change. The configuration must
// exist before a handler is made, since the handler loads its table on construction.
std::string printed(const TiXmlElement& e)
{
    TiXmlPrinter p;
    e.Accept(&p);
    return p.CStr();
}

// The children of an element, printed: a table's lines.
std::string printed_lines(const TiXmlElement& e)
{
    std::string s;
    // Only child elements are walked, so the name and attributes of e itself stay out of the
    // comparison.
    for (const TiXmlElement* c = e.FirstChildElement(); c; c = c->NextSiblingElement())
        s += printed(*c);
    return s;
}

class IoMappingFile : public ::testing::Test {
protected:
    // The order of the members matters: the configuration is created after the temporary home and
    // destroyed before it.
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg;
    kvl_test::temp_dir dir;
    wxFileName file(const char* name) const
    {
        return wxFileName(wxString::FromUTF8((dir.path() / name).string()));
    }
};

TEST_F(IoMappingFile, EveryHandlerIsADocumentOfItsOwnKind)
{
    struct row {
        const char* name;
        std::function<std::unique_ptr<kvl_iobase>()> make;
    };
    const row rows[] = {
        {"dmx", [] { return std::make_unique<kvl_iodmx>(); }},
        {"midi", [] { return std::make_unique<kvl_iomidi>(); }},
        {"keyboard", [] { return std::make_unique<kvl_iokeyboard>(); }},
        {"timer", [] { return std::make_unique<kvl_iotimer>(); }},
        {"tuio", [] { return std::make_unique<kvl_iotuio>(); }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The handler lives for one pass of the loop, so no two kinds exist side by side here.
        auto h = r.make();
        const wxString name = wxString::FromUTF8(r.name);
        EXPECT_EQ(h->kind, "settings_" + name + "mappings");
        EXPECT_EQ(h->wildcard, "*." + name + "mappings");
        EXPECT_EQ(h->default_extension(), "." + name + "mappings");
        EXPECT_EQ(h->mappings_name(), name + "mappings");
        // Nothing has stored a current number in this fresh configuration, so the path falls back
        // to table 0.
        EXPECT_EQ(h->getPath(), "/" + name + "mappings/config0/");
    }
}

TEST_F(IoMappingFile, TheTableLivesInTheConfigurationUnderItsCurrentNumber)
{
    // A table the configuration holds already is loaded when the handler is made.
    TiXmlElement stored("x");
    TiXmlElement line("iomapline");
    line.SetAttribute("keyA", 1);
    line.SetAttribute("keyB", 60);
    line.SetAttribute("receiver", "/kvl/track/1");
    stored.InsertEndChild(line);
    cfg->setChildrenToChildrenFrom("/midimappings/config2/", stored);
    // The table and its number must both be stored before midi is constructed; with 2 as the
    // current number it loads config2 and not config0.
    cfg->setLong("/midimappings/", "currentconfig", 2);
    kvl_iomidi midi;
    EXPECT_EQ(midi.getPath(), "/midimappings/config2/");
    ASSERT_EQ(midi.lines_of(1, 60).size(), 1u);
    EXPECT_EQ(midi.lines_of(1, 60)[0].receiver, "/kvl/track/1");

    // Changes go into the configuration; the other tables stay.
    midi.erase_events(1, 60);
    // Erasing the only line has to empty the stored table too, or the next load would bring the
    // line back.
    EXPECT_EQ(cfg->getXMLElement("/midimappings/config2/").FirstChild(), nullptr);
    EXPECT_TRUE(midi.lines_of(1, 60).empty());
    // The number changes in the configuration alone and midi is not told. That reload then writes
    // to config0 shows that the path is worked out on use and not kept from construction.
    cfg->setLong("/midimappings/", "currentconfig", 0);
    TiXmlElement other("unused_vehicle");
    // InsertEndChild stores a copy, so line can be altered and used again without touching the
    // element filled earlier.
    line.SetAttribute("keyB", 61);
    other.InsertEndChild(line);
    midi.reload(other);
    EXPECT_EQ(printed_lines(cfg->getXMLElement("/midimappings/config0/")), printed(line));
    EXPECT_EQ(cfg->getXMLElement("/midimappings/config0/").Attribute("keyA"), nullptr)
        << "the given element's own attributes play no part";
    EXPECT_EQ(midi.lines_of(1, 61).size(), 1u);

    // clear empties the lines in memory only; loadhash brings them back.
    midi.clear();
    EXPECT_TRUE(midi.lines_of(1, 61).empty());
    EXPECT_FALSE(cfg->getXMLElement("/midimappings/config0/").NoChildren());
    // The static call finds midi among the living handlers and refills its lines from the
    // configuration, which clear left alone.
    kvl_iobase::loadhash_all_iobase_instances();
    EXPECT_EQ(midi.lines_of(1, 61).size(), 1u);
}

TEST_F(IoMappingFile, AFreshTableExportsEmptyAndAnImportedOneGoesBackUnchanged)
{
    kvl_iomidi midi;
    ASSERT_TRUE(midi.saveToFile(file("fresh.midimappings")));
    TiXmlDocument fresh;
    ASSERT_TRUE(fresh.LoadFile((dir.path() / "fresh.midimappings").string().c_str()));
    // These pointer checks are ASSERTs because the lines after them dereference the result; an
    // EXPECT would carry on into a null pointer.
    ASSERT_NE(fresh.FirstChild(), nullptr);
    ASSERT_NE(fresh.FirstChild()->ToDeclaration(), nullptr);
    EXPECT_STREQ(fresh.FirstChild()->ToDeclaration()->Version(), "1.0");
    EXPECT_STREQ(fresh.FirstChild()->ToDeclaration()->Encoding(), "UTF-8");
    EXPECT_STREQ(fresh.FirstChild()->ToDeclaration()->Standalone(), "no");
    ASSERT_NE(fresh.RootElement(), nullptr);
    // The exported root is named after the current table, not after the handler or the file.
    EXPECT_STREQ(fresh.RootElement()->Value(), "config0");
    EXPECT_EQ(fresh.RootElement()->FirstChild(), nullptr);

    // Whatever the root is called, its lines become the table, scripts and
    // all; the root's name and attributes stay the configuration's.
    const std::string script =
        kvl_iobase::script2xmlentry(wxString::FromUTF8("function on_trigger(v) { return v * 2; } // ünï"))
            .utf8_string();
    // Tables are compared as text below, so attribute order and the spelling of numbers count: a
    // delta rewritten from 0.25 to 0.250000 would fail although its value is the same.
    const std::string lines = "<iomapline keyA=\"0\" keyB=\"60\" receiver=\"/kvl/track/1/fader\" script=\"" +
                              script + "\" delta=\"0\" time=\"0\" type=\"1\" />"
                                       "<iomapline keyA=\"0\" keyB=\"7\" receiver=\"/kvl/ünï\" script=\"\" "
                                       "delta=\"0.25\" time=\"100\" type=\"3\" />";
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // it is imported.
    std::ofstream(dir.path() / "in.midimappings") << "<?xml version=\"1.0\"?>\n<config3 a=\"1\">" << lines
                                                  << "</config3>";
    ASSERT_TRUE(midi.openFromFile(file("in.midimappings")));
    TiXmlDocument expected;
    // The expected root is config0 without attributes, although the imported file says config3
    // with a="1".
    expected.Parse(("<config0>" + lines + "</config0>").c_str());
    EXPECT_EQ(printed(midi.getMap()), printed(*expected.RootElement()));
    ASSERT_EQ(midi.lines_of(0, 60).size(), 1u);
    // The table keeps the script in its script2xmlentry form, while the line in memory holds the
    // plain text again, including the characters outside ASCII.
    EXPECT_EQ(midi.lines_of(0, 60)[0].script,
              wxString::FromUTF8("function on_trigger(v) { return v * 2; } // ünï"));
    ASSERT_EQ(midi.lines_of(0, 7).size(), 1u);
    EXPECT_EQ(midi.lines_of(0, 7)[0].receiver, wxString::FromUTF8("/kvl/ünï"));
    EXPECT_EQ(midi.lines_of(0, 7)[0].time, 100);

    ASSERT_TRUE(midi.saveToFile(file("out.midimappings")));
    // Removing a line first makes the import prove itself: if openFromFile did nothing, the
    // unchanged table would pass the comparison below.
    midi.erase_events(0, 60);
    ASSERT_TRUE(midi.openFromFile(file("out.midimappings")));
    EXPECT_EQ(printed(midi.getMap()), printed(*expected.RootElement()));
    ASSERT_TRUE(midi.saveToFile(file("out2.midimappings")));
    // Equal bytes show that a round of import and export adds, drops and reorders nothing.
    EXPECT_EQ(kvl_test::file_bytes(dir.path() / "out.midimappings"),
              kvl_test::file_bytes(dir.path() / "out2.midimappings"));
}

TEST_F(IoMappingFile, ABadFileIsReportedAndKeepsTheTable)
{
    kvl_iotimer timer;
    std::ofstream(dir.path() / "good.timermappings")
        << "<config0><iomapline keyA=\"1\" keyB=\"2\" receiver=\"/kvl/t\"/></config0>";
    ASSERT_TRUE(timer.openFromFile(file("good.timermappings")));
    // The table must hold a line at this point, since keeping an empty table could not be told
    // from losing it.
    const std::string before = printed(timer.getMap());
    ASSERT_EQ(timer.lines_of(1, 2).size(), 1u);

    struct row {
        const char* name;
        const char* text; // nullptr: no file
    };
    // The rows fail in different ways: no file at all, an iomapline element that is never closed,
    // a comment without a root element, and a file of zero bytes.
    const row rows[] = {
        {"missing", nullptr},
        {"malformed", "<config0><iomapline></config0>"},
        {"no element", "<!-- nothing -->"},
        {"empty", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string name = std::string(r.name) + ".timermappings";
        if (r.text)
            std::ofstream(dir.path() / name) << r.text;
        // A new capture for each row makes the count of 1 belong to that row's import alone.
        kvl_test::log_capture log;
        kvl_test::log_capture::scope scope(log);
        EXPECT_FALSE(timer.openFromFile(file(name.c_str())));
        EXPECT_EQ(log.count(kvl_iobase::open_failed_text), 1u);
        // The stored table and the lines in memory are checked separately, because a failed import
        // could damage one and spare the other.
        EXPECT_EQ(printed(timer.getMap()), before);
        EXPECT_EQ(timer.lines_of(1, 2).size(), 1u);
    }
}

} // namespace
