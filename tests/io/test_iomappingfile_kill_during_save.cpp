// An input handler's mapping file outlives a program killed while it saves: after every
// kill it imports as the version exported last or the one being exported.
#include <gtest/gtest.h>

#include <tinyxml.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "io/kvl_iomidi.h"
#include "support/kvl_test_kill_during_save.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

namespace fs = std::filesystem;

namespace {

wxFileName name_of(const fs::path& p)
{
    return wxFileName(wxString::FromUTF8(p.string()));
}

// Version n as a table the handler keeps: the kill test's versioned lines,
// each on a key pair of its own so that none is a duplicate of another.
TiXmlElement versioned_table(int version)
{
    TiXmlDocument doc;
    doc.Parse(kvl_test::versioned_table_text(version, "<config0>", "config0", "iomapline").c_str());
    TiXmlElement table(*doc.RootElement());
    int i = 0;
    for (TiXmlElement* l = table.FirstChildElement(); l; l = l->NextSiblingElement(), ++i) {
        l->SetAttribute("keyA", 0);
        l->SetAttribute("keyB", i);
        l->SetAttribute("receiver", "/kvl/render/opacity");
    }
    return table;
}

} // namespace

TEST(IoMappingFileKilledWhileSaving, EveryKillLeavesTheOldOrTheNewTable)
{
    kvl_test::temp_home home;
    kvl_test::temp_dir dir;
    kvl_singleton_ref<kvl_config> conf;
    fs::create_directory(dir.path() / "show");
    fs::create_directory(dir.path() / "work");
    const fs::path file = dir.path() / "show" / "desk.midimappings";
    const fs::path check = dir.path() / "work" / "check.midimappings";

    kvl_iomidi midi;
    const kvl_test::saved_document doc = kvl_test::single_file_document(
        file,
        [&](int version) {
            // The table in the configuration, exported as the operator does.
            TiXmlElement table = versioned_table(version);
            midi.reload(table);
            return midi.saveToFile(name_of(file));
        },
        [&]() -> std::optional<int> {
            if (!fs::exists(file))
                return std::nullopt;
            // A later start imports the file into its table; what it then
            // holds is exported where the version is read.
            kvl_iomidi later;
            if (!later.openFromFile(name_of(file)) || !later.saveToFile(name_of(check)))
                return std::nullopt;
            return kvl_test::versioned_table_version(check);
        });
    const kvl_test::kill_summary run = kvl_test::kill_during_save(doc);
    EXPECT_TRUE(run.completed);
    EXPECT_GT(run.kept_old, 0) << "no kill cut a save short";
}
