// The playlist file outlives a program killed while it saves: after every
// kill it opens as the version saved last or the one being saved.
#include <gtest/gtest.h>

#include <tinyxml.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "support/kvl_test_kill_during_save.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "ui/playlist/kvl_playlist.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widgetregistry.h"

namespace fs = std::filesystem;

namespace {

// Hands the path to the toolkit as UTF-8, so it does not depend on the locale.
wxFileName name_of(const fs::path& p)
{
    return wxFileName(wxString::FromUTF8(p.string()));
}

} // namespace

TEST(PlaylistKilledWhileSaving, EveryKillLeavesTheOldOrTheNewPlaylist)
{
    kvl_test::temp_home home;
    kvl_test::temp_dir dir;
    kvl_singleton_ref<kvl_config> conf;
    auto registry = std::make_unique<kvl_widgetregistry>();
    kvl_test::services services;
    services.set(kvl_widget::mr, registry.get());
    // The document under test has a folder of its own; the helper files source and check are kept
    // out of it in work.
    fs::create_directory(dir.path() / "show");
    fs::create_directory(dir.path() / "work");
    const fs::path file = dir.path() / "show" / "cues.kvlplaylist";
    const fs::path source = dir.path() / "work" / "source.kvlplaylist";
    const fs::path check = dir.path() / "work" / "check.kvlplaylist";

    kvl_playlist playlist;
    // The first callback saves a given version, the second tells which version the file holds now.
    const kvl_test::saved_document doc = kvl_test::single_file_document(
        file,
        [&](int version) {
            // The new version goes to the source file first and is read from there into the
            // playlist. Only the saveToFile after it touches the document itself.
            std::ofstream(source, std::ios::binary | std::ios::trunc) << kvl_test::versioned_table_text(
                version, R"(<korvalith_playlist_file KorvalithPlaylistVersion2="4010">)", "korvalith_playlist_file",
                "KorvalithPlaylistContainerVersion2");
            return playlist.openFromFile(name_of(source)) && playlist.saveToFile(name_of(file));
        },
        [&]() -> std::optional<int> {
            if (!fs::exists(file))
                return std::nullopt;
            // A second playlist opens the file as a new start of the program would. The version is
            // read from the copy it saves, so the file has to pass the playlist's own reader; a
            // file it refuses counts as no version.
            kvl_playlist next_start;
            if (!next_start.openFromFile(name_of(file)) || !next_start.saveToFile(name_of(check)))
                return std::nullopt;
            return kvl_test::versioned_table_version(check);
        });
    const kvl_test::kill_summary run = kvl_test::kill_during_save(doc);
    EXPECT_TRUE(run.completed);
    // If every save had finished before its kill, the old version would never be found and the run
    // would have proved nothing about interrupted saves.
    EXPECT_GT(run.kept_old, 0) << "no kill cut a save short";
    // As the registry goes, kvl_widget::mr still points to it; the old value is put back after
    // that.
    registry.reset();
    services.restore();
}
