// The PJLink password store outlives a program killed while it saves: after
// every kill it reads as the version saved last or the one being saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "io/kvl_pjlink_credentials.h"
#include "io/kvl_pjlink_store.h"
#include "support/kvl_test_kill_during_save.h"
#include "support/kvl_test_support.h"

namespace {

// The password of version n: its number, then a short or a long tail.
std::string password_of_version(int n)
{
    return std::to_string(n) + ":" + std::string(n % 2 == 0 ? 8 : 6000, char('a' + n % 26));
}

} // namespace

TEST(PjlinkStoreKilledWhileSaving, EveryKillLeavesTheOldOrTheNewStore)
{
    kvl_test::temp_home home;
    // Other hosts stand in the file too; every save writes them all again.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(kvl_pjlink_store::set_password("proj-" + std::to_string(i), "pw" + std::to_string(i)));
    // And a cell's password under its token.
    const std::string token = kvl_pjlink_credentials::token_for("cell-pw").utf8_string();
    ASSERT_FALSE(token.empty());
    const std::filesystem::path file(kvl_pjlink_store::file_path().utf8_string());
    const kvl_test::saved_document doc = kvl_test::single_file_document(
        file, [](int n) { return kvl_pjlink_store::set_password("stage", password_of_version(n)); },
        [token]() -> std::optional<int> {
            const auto entries = kvl_pjlink_store::read();
            if (!entries || entries->size() != 22 || entries->at("proj-7") != "pw7" || !entries->count("stage") ||
                !entries->count(token) || entries->at(token) != "cell-pw")
                return std::nullopt;
            const std::string& p = entries->at("stage");
            const int n = std::atoi(p.c_str());
            if (p != password_of_version(n))
                return std::nullopt;
            return n;
        });
    const kvl_test::kill_summary run = kvl_test::kill_during_save(doc);
    EXPECT_TRUE(run.completed);
    EXPECT_GT(run.kept_old, 0) << "no kill cut a save short";
}
