// A fixture file outlives a program killed while it saves it: after every
// kill it reads as the version saved last or the one being saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "io/kvl_dmxfixture.h"
#include "support/kvl_test_kill_during_save.h"
#include "support/kvl_test_support.h"

namespace {

// Version n: its number in the name, and a short or a long list of pixels.
kvl_dmxfixture fixture_of_version(int n)
{
    kvl_dmxfixture f;
    f.name = wxString::Format("v%d", n);
    f.matrix_x = n % 2 == 0 ? 1 : 100;
    f.matrix_y = n % 2 == 0 ? 1 : 20;
    kvl_subfixture s;
    kvl_fixturechannel c;
    c.name = "rgb";
    c.value_type = fixture_value_red;
    s.channels.assign(3, c);
    f.sub_fixtures.assign(size_t(f.matrix_x) * size_t(f.matrix_y), s);
    return f;
}

} // namespace

TEST(DmxFixtureKilledWhileSaving, EveryKillLeavesTheOldOrTheNewFile)
{
    kvl_test::temp_dir dir;
    const std::filesystem::path file = dir.path() / "wall.kvl_dmx_fixture";
    const wxString path = wxString::FromUTF8(file.string());
    const kvl_test::saved_document doc = kvl_test::single_file_document(
        file, [path](int n) { return fixture_of_version(n).save(path); },
        [path]() -> std::optional<int> {
            kvl_dmxfixture f;
            long n = -1;
            if (!f.load(path) || !f.name.StartsWith("v") || !f.name.Mid(1).ToLong(&n))
                return std::nullopt;
            const kvl_dmxfixture expected = fixture_of_version(int(n));
            if (f.sub_fixtures != expected.sub_fixtures || f.matrix_x != expected.matrix_x)
                return std::nullopt;
            return int(n);
        });
    const kvl_test::kill_summary run = kvl_test::kill_during_save(doc);
    EXPECT_TRUE(run.completed);
    EXPECT_GT(run.kept_old, 0) << "no kill cut a save short";
}
