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

// Even versions have a few lists, odd ones many.
int lists_of(int version)
{
    return version % 2 ? 400 : 3;
}

std::string playlist_text(int version)
{
    std::string s = "<korvalith_playlist_file KorvalithPlaylistVersion2=\"4010\">";
    for (int i = 0; i < lists_of(version); ++i)
        s += "<KorvalithPlaylistContainerVersion2 v=\"" + std::to_string(version) + "\" i=\"" +
             std::to_string(i) + "\"/>";
    return s + "</korvalith_playlist_file>";
}

wxFileName name_of(const fs::path& p)
{
    return wxFileName(wxString::FromUTF8(p.string()));
}

// The version a written playlist holds, when it is exactly one.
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

TEST(PlaylistKilledWhileSaving, EveryKillLeavesTheOldOrTheNewPlaylist)
{
    kvl_test::temp_home home;
    kvl_test::temp_dir dir;
    kvl_singleton_ref<kvl_config> conf;
    auto registry = std::make_unique<kvl_widgetregistry>();
    kvl_test::services services;
    services.set(kvl_widget::mr, registry.get());
    fs::create_directory(dir.path() / "show");
    fs::create_directory(dir.path() / "work");
    const fs::path file = dir.path() / "show" / "cues.kvlplaylist";
    const fs::path source = dir.path() / "work" / "source.kvlplaylist";
    const fs::path check = dir.path() / "work" / "check.kvlplaylist";

    kvl_playlist playlist;
    const kvl_test::saved_document doc = kvl_test::single_file_document(
        file,
        [&](int version) {
            std::ofstream(source, std::ios::binary | std::ios::trunc) << playlist_text(version);
            return playlist.openFromFile(name_of(source)) && playlist.saveToFile(name_of(file));
        },
        [&]() -> std::optional<int> {
            if (!fs::exists(file))
                return std::nullopt;
            kvl_playlist next_start;
            if (!next_start.openFromFile(name_of(file)) || !next_start.saveToFile(name_of(check)))
                return std::nullopt;
            return version_in(check);
        });
    const kvl_test::kill_summary run = kvl_test::kill_during_save(doc);
    EXPECT_TRUE(run.completed);
    EXPECT_GT(run.kept_old, 0) << "no kill cut a save short";
    registry.reset();
    services.restore();
}
