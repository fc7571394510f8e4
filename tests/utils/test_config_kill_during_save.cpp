// The configuration file outlives a program killed while it saves: every kill
// leaves config.xml as the last saved settings or the ones being saved, and a
// later start reads nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include <wx/arrstr.h>

#include "support/kvl_test_kill_during_save.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"

namespace {

constexpr const char* kSection = "/killtest/";

// Even versions hold a short list, odd ones a long one, so a file of one
// version with parts of the other cannot pass.
wxArrayString items_of(int version)
{
    wxArrayString items;
    const int count = version % 2 ? 400 : 3;
    for (int i = 0; i < count; ++i)
        items.Add(wxString::Format("version %d item %d", version, i));
    return items;
}

} // namespace

TEST(ConfigKilledWhileSaving, EveryKillLeavesTheOldOrTheNewSettings)
{
    kvl_test::temp_home home;
    kvl_config conf;
    const std::filesystem::path file = home.path() / ".korvalith" / "config" / "config.xml";
    const kvl_test::saved_document doc = kvl_test::single_file_document(
        file,
        [&conf](int version) {
            conf.setLong(kSection, "version", version);
            conf.setStringArray(kSection, "items", items_of(version));
            return conf.save();
        },
        []() -> std::optional<int> {
            kvl_config next_start;
            const int64_t version = next_start.getLong(kSection, "version", -1);
            if (version < 0 || next_start.getStringArray(kSection, "items", {}) != items_of(int(version)))
                return std::nullopt;
            return int(version);
        });
    const kvl_test::kill_summary run = kvl_test::kill_during_save(doc);
    EXPECT_TRUE(run.completed);
    EXPECT_GT(run.kept_old, 0) << "no kill cut a save short";
}
