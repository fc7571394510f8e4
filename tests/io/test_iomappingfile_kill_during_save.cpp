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

wxFileName name_of(const fs::path& p)
{
    return wxFileName(wxString::FromUTF8(p.string()));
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
            std::ofstream(source, std::ios::binary | std::ios::trunc)
                << kvl_test::versioned_table_text(version, "<config0>", "config0", "iomapline");
            return midi.openFromFile(name_of(source)) && midi.saveToFile(name_of(file));
        },
        [&]() -> std::optional<int> {
            if (!fs::exists(file))
                return std::nullopt;
            return kvl_test::versioned_table_version(file);
        });
    const kvl_test::kill_summary run = kvl_test::kill_during_save(doc);
    EXPECT_TRUE(run.completed);
    EXPECT_GT(run.kept_old, 0) << "no kill cut a save short";
}
