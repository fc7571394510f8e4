// An input handler's mapping file outlives a program killed while it saves: after every
// kill it opens as the version saved last or the one being saved.
#include <gtest/gtest.h>

#include <tinyxml.h>

#include <filesystem>
#include <fstream>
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

// Even versions have a few lines, odd ones many.
int lists_of(int version)
{
    return version % 2 ? 400 : 3;
}

std::string table_text(int version)
{
    std::string s = "<config0>";
    for (int i = 0; i < lists_of(version); ++i)
        s += "<iomapline v=\"" + std::to_string(version) + "\" i=\"" + std::to_string(i) + "\"/>";
    return s + "</config0>";
}

wxFileName name_of(const fs::path& p)
{
    return wxFileName(wxString::FromUTF8(p.string()));
}

// The version a written table holds, when it is exactly one.
std::optional<int> version_in(const fs::path& p)
{
    TiXmlDocument doc;
    if (!doc.LoadFile(p.string().c_str()) || !doc.RootElement())
        return std::nullopt;
    int v = -1, i = 0;
    for (const TiXmlElement* e = doc.RootElement()->FirstChildElement(); e;
         e = e->NextSiblingElement(), ++i) {
        int ev = -1, ei = -1;
        if (!e->Attribute("v", &ev) || !e->Attribute("i", &ei) || ei != i || (v >= 0 && ev != v))
            return std::nullopt;
        v = ev;
    }
    if (v < 0 || i != lists_of(v))
        return std::nullopt;
    return v;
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
    const fs::path source = dir.path() / "work" / "source.midimappings";

    kvl_iomidi midi;
    const kvl_test::saved_document doc = kvl_test::single_file_document(
        file,
        [&](int version) {
            std::ofstream(source, std::ios::binary | std::ios::trunc) << table_text(version);
            return midi.openFromFile(name_of(source)) && midi.saveToFile(name_of(file));
        },
        [&]() -> std::optional<int> {
            if (!fs::exists(file))
                return std::nullopt;
            return version_in(file);
        });
    const kvl_test::kill_summary run = kvl_test::kill_during_save(doc);
    EXPECT_TRUE(run.completed);
    EXPECT_GT(run.kept_old, 0) << "no kill cut a save short";
}
