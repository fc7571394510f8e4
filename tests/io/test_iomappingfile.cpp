// The input handlers as documents: each exports and imports its mapping
// table under its own file kind, so a show carries the tables unchanged,
// and a bad file never replaces a table.
#include "io/kvl_iodmx.h"
#include "io/kvl_iokeyboard.h"
#include "io/kvl_iomappingfile.h"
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

std::string printed(const TiXmlElement& e)
{
    TiXmlPrinter p;
    e.Accept(&p);
    return p.CStr();
}

class IoMappingFile : public ::testing::Test {
protected:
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
        std::function<std::unique_ptr<kvl_iomappingfile>()> make;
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
        auto h = r.make();
        const wxString name = wxString::FromUTF8(r.name);
        EXPECT_EQ(h->kind, "settings_" + name + "mappings");
        EXPECT_EQ(h->wildcard, "*." + name + "mappings");
        EXPECT_EQ(h->default_extension(), "." + name + "mappings");
        EXPECT_EQ(h->mappings_name(), name + "mappings");
    }
}

TEST_F(IoMappingFile, AFreshTableExportsEmptyAndAnImportedOneGoesBackUnchanged)
{
    kvl_iomidi midi;
    ASSERT_TRUE(midi.saveToFile(file("fresh.midimappings")));
    TiXmlDocument fresh;
    ASSERT_TRUE(fresh.LoadFile((dir.path() / "fresh.midimappings").string().c_str()));
    ASSERT_NE(fresh.FirstChild(), nullptr);
    ASSERT_NE(fresh.FirstChild()->ToDeclaration(), nullptr);
    EXPECT_STREQ(fresh.FirstChild()->ToDeclaration()->Version(), "1.0");
    EXPECT_STREQ(fresh.FirstChild()->ToDeclaration()->Standalone(), "no");
    ASSERT_NE(fresh.RootElement(), nullptr);
    EXPECT_STREQ(fresh.RootElement()->Value(), "config0");
    EXPECT_EQ(fresh.RootElement()->FirstChild(), nullptr);

    // Whatever the root is called, it becomes the table as it was written.
    const char* table = "<config3 a=\"1\"><iomapline key1=\"note 60\" target=\"/kvl/track/1\"/>"
                        "<iomapline key1=\"cc 7\"><script code=\"eGg=\"/></iomapline></config3>";
    std::ofstream(dir.path() / "in.midimappings") << "<?xml version=\"1.0\"?>\n" << table;
    ASSERT_TRUE(midi.openFromFile(file("in.midimappings")));
    TiXmlDocument expected;
    expected.Parse(table);
    EXPECT_EQ(printed(midi.getMap()), printed(*expected.RootElement()));

    ASSERT_TRUE(midi.saveToFile(file("out.midimappings")));
    kvl_iomidi again;
    ASSERT_TRUE(again.openFromFile(file("out.midimappings")));
    EXPECT_EQ(printed(again.getMap()), printed(*expected.RootElement()));
    ASSERT_TRUE(again.saveToFile(file("out2.midimappings")));
    EXPECT_EQ(kvl_test::file_bytes(dir.path() / "out.midimappings"),
              kvl_test::file_bytes(dir.path() / "out2.midimappings"));
}

TEST_F(IoMappingFile, ABadFileIsReportedAndKeepsTheTable)
{
    kvl_iotimer timer;
    std::ofstream(dir.path() / "good.timermappings") << "<config0><iomapline key1=\"t1\"/></config0>";
    ASSERT_TRUE(timer.openFromFile(file("good.timermappings")));
    const std::string before = printed(timer.getMap());

    struct row {
        const char* name;
        const char* text; // nullptr: no file
    };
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
        kvl_test::log_capture log;
        kvl_test::log_capture::scope scope(log);
        EXPECT_FALSE(timer.openFromFile(file(name.c_str())));
        EXPECT_EQ(log.count(kvl_iomappingfile::open_failed_text), 1u);
        EXPECT_EQ(printed(timer.getMap()), before);
    }
}

} // namespace
