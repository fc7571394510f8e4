// The show file outlives a program killed while it saves: after every kill it
// opens as the show saved last or the one being saved, every document of the
// same version; so does the editor's own show save with its real documents.
#include <gtest/gtest.h>

#include <tinyxml.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "documents/kvl_editor.h"
#include "documents/kvl_showfile.h"
#include "io/kvl_iodmx.h"
#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistcontainer.h"
#include "playlist/kvl_playlistcuecomment.h"
#include "playlist/kvl_playlistitem_factory.h"
#include "support/kvl_test_kill_during_save.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_xml_document.h"
#include "widgets/kvl_filesaveable.h"
#include "widgets/kvl_undo.h"
#include "widgets/kvl_widgetregistry.h"

namespace fs = std::filesystem;

namespace {

// Even versions are short, odd ones long, so a mix of two cannot pass.
class versioned_part : public kvl_filesaveable {
public:
    versioned_part(const char* kind, const char* wildcard, const char* root)
        : kvl_filesaveable(kind, wildcard, "test"), root_name(root)
    {
    }
    // The root names the version and the number of children follows from it: version 3 writes 300,
    // version 4 writes 2. That lets openFromFile notice content that does not belong to the
    // version named.
    bool saveToFile(wxFileName file) override
    {
        TiXmlDocument doc;
        auto* root = new TiXmlElement(root_name.c_str());
        root->SetAttribute("version", version);
        for (int i = 0; i < (version % 2 ? 300 : 2); ++i)
            root->LinkEndChild(new TiXmlElement("entry"))->ToElement()->SetAttribute("i", i);
        doc.LinkEndChild(root);
        return write_whole_xml_file(file, doc);
    }
    bool openFromFile(wxFileName file) override
    {
        TiXmlDocument doc;
        wxString why;
        int v = -1, n = 0;
        if (!kvl_read_xml_document(file.GetFullPath(), doc, root_name.c_str(), why) ||
            !doc.RootElement()->Attribute("version", &v))
            return false;
        for (const TiXmlElement* e = doc.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement())
            ++n;
        // A root that claims version 3 but holds 2 entries fails here, as does version 4 with 300.
        // version is assigned last, so a refused file leaves it untouched.
        if (v < 0 || n != (v % 2 ? 300 : 2))
            return false;
        version = v;
        return true;
    }
    std::string root_name;
    // -1 means that nothing has been loaded. Versions to be saved have to be 0 or higher, since
    // openFromFile rejects negative ones.
    int version = -1;
};

struct show_parts {
    versioned_part preload{"preload", "*.kvlpreload", "korvalith_preload_file"};
    versioned_part keystone{"keystone2", "*.kvlkeystone2", "KorvalithKeystone2File"};
    // Null stands in for the set and the playlist, so the archive gets only these two documents.
    // The pointers refer to members, so this object has to outlive the list.
    std::vector<kvl_filesaveable*> list() { return {nullptr, &preload, nullptr, &keystone}; }
};

// The editor's playlist and DMX table carry the version: even versions are
// short, odd ones long.
int rows_of(int version)
{
    return version % 2 ? 300 : 2;
}

// The playlist's one list names the version in the comments of its first
// rows (the list has the rows of a long version).
constexpr long playlist_rows = 300;

// Version 2 gives two rows with the comment "v2", version 3 gives 300 with "v3". version_of()
// reads the number back from the first comment.
std::string playlist_text(int version)
{
    std::string s = "<korvalith_playlist_file KorvalithPlaylistVersion2=\"4010\"><KorvalithPlaylistContainerVersion2>";
    for (int i = 0; i < rows_of(version); ++i)
        s += "<PlaylistContainerRowComment RowComment=\"v" + std::to_string(version) + "\"/>";
    return s + "</KorvalithPlaylistContainerVersion2></korvalith_playlist_file>";
}

// The version the playlist's comments name, in the right number.
std::optional<int> version_of(const kvl_playlist& playlist)
{
    const kvl_playlistcontainer& l = playlist.get_active_list();
    long v = -1;
    // Mid(1) drops the leading v, so "v12" gives 12; text without a number after it fails ToLong.
    // The empty() test has to come first because it guards the access to the first comment.
    if (l.cuecomments.empty() || !l.cuecomments[0]->getText().Mid(1).ToLong(&v) || v < 0)
        return std::nullopt;
    const wxString name = wxString::Format("v%ld", v);
    int n = 0;
    for (const auto& c : l.cuecomments)
        n += c->getText() == name;
    // A version 3 playlist with only part of its rows counts fewer than 300 matching comments and
    // is refused.
    if (n != rows_of(int(v)) || l.cuecomments.size() != size_t(playlist_rows))
        return std::nullopt;
    return int(v);
}

std::string table_text(int version)
{
    std::string s = "<config0>";
    for (int i = 0; i < rows_of(version); ++i)
        s += "<iomapline keyA=\"0\" keyB=\"" + std::to_string(i) + "\" v=\"" + std::to_string(version) + "\"/>";
    return s + "</config0>";
}

// The one version every child of the root holds, in the right number.
std::optional<int> version_of(const TiXmlElement* root)
{
    int v = -1, n = 0;
    // A null root skips the loop, leaves v at -1 and so ends in nullopt, as does a root without
    // children.
    for (const TiXmlElement* e = root ? root->FirstChildElement() : nullptr; e;
         e = e->NextSiblingElement(), ++n) {
        int ev = -1;
        // v is -1 until the first child sets it, and from then on every child has to agree: 3, 3,
        // 4 fails at the third.
        if (!e->Attribute("v", &ev) || (v >= 0 && ev != v))
            return std::nullopt;
        v = ev;
    }
    if (v < 0 || n != rows_of(v))
        return std::nullopt;
    return v;
}

wxFileName name_of(const fs::path& p)
{
    return wxFileName(wxString::FromUTF8(p.string()));
}

} // namespace

TEST(ShowFileKilledWhileSaving, EveryKillLeavesTheOldOrTheNewShow)
{
    kvl_test::temp_home home;
    kvl_test::temp_dir dir;
    kvl_singleton_ref<kvl_config> conf;
    fs::create_directory(dir.path() / "show");
    const fs::path file = dir.path() / "show" / "night.kvl";
    const wxFileName name(wxString::FromUTF8(file.string()));

    show_parts saving;
    wxString base;
    // The first callback saves a given version and tells whether that worked. The second loads
    // what is in the file and returns its version, or nullopt if there is no file, it does not
    // open or its two parts disagree.
    const kvl_test::saved_document doc = kvl_test::single_file_document(
        file,
        [&](int version) {
            saving.preload.version = saving.keystone.version = version;
            return kvl_showfile::save(name, saving.list(), base);
        },
        [&]() -> std::optional<int> {
            if (!fs::exists(file))
                return std::nullopt;
            // Fresh documents start at version -1, so nothing held by the saving side can pass for
            // loaded data.
            show_parts next_start;
            wxString next_base;
            if (!kvl_showfile::open(name, next_start.list(), next_base, {}) ||
                next_start.preload.version != next_start.keystone.version)
                return std::nullopt;
            return next_start.preload.version;
        });
    const kvl_test::kill_summary run = kvl_test::kill_during_save(doc);
    EXPECT_TRUE(run.completed);
    EXPECT_GT(run.kept_old, 0) << "no kill cut a save short";
}

TEST(ShowFileKilledWhileSaving, TheEditorsShowSaveLeavesTheOldOrTheNewShow)
{
    kvl_test::temp_home home;
    kvl_test::temp_dir dir;
    kvl_singleton_ref<kvl_config> conf;
    // The checking copy runs without a display: no keyboard to ask.
    auto* const key_query = kvl_key_state_query;
    // The hook is global, so the earlier one is kept in key_query and put back at the end of the
    // test.
    kvl_key_state_query = [](wxKeyCode) { return false; };
    auto registry = std::make_unique<kvl_widgetregistry>();
    kvl_test::services services;
    services.set(kvl_widget::mr, registry.get()).set(kvl_widget::tr, nullptr).set(kvl_widget::st, nullptr);
    // The playlist saves its cells through their kinds.
    kvl_register_playlistitem_kinds();
    {
        kvl_singleton_ref<kvl_config> conf;
        // One column and 300 cues are to give the list the 300 rows that version_of() insists on,
        // whatever the version. They are set before the editor and its playlist are built.
        conf->setLong("/windows/misc/playlistgrid", "cols", 1);
        conf->setLong("/windows/misc/playlistgrid", "cues", playlist_rows);
    }
    fs::create_directory(dir.path() / "show");
    fs::create_directory(dir.path() / "work");
    const fs::path file = dir.path() / "show" / "night.kvl";
    const fs::path source_list = dir.path() / "work" / "source.kvlplaylist";
    const fs::path source_table = dir.path() / "work" / "source.dmxmappings";
    const fs::path check = dir.path() / "work" / "check.kvlplaylist";

    kvl_iodmx dmx;
    auto editor = std::make_unique<kvl_editor>();
    services.set(kvl_widget::ed, editor.get()).set(kvl_widget::io_dmx, &dmx);
    const kvl_test::saved_document doc = kvl_test::single_file_document(
        file,
        [&](int version) {
            // The stream is a temporary that closes at the end of the statement, so the full text
            // is in the file before openFromFile reads it.
            std::ofstream(source_list, std::ios::binary | std::ios::trunc) << playlist_text(version);
            std::ofstream(source_table, std::ios::binary | std::ios::trunc) << table_text(version);
            // The chain stops at the first failure, so the show is saved only after both sources
            // have loaded this version.
            return editor->playlist.openFromFile(name_of(source_list)) &&
                   dmx.openFromFile(name_of(source_table)) && editor->saveToFile(name_of(file));
        },
        [&]() -> std::optional<int> {
            if (!fs::exists(file))
                return std::nullopt;
            // A later start reads the show's playlist and DMX table.
            kvl_playlist playlist;
            kvl_iodmx table;
            wxString base;
            const std::vector<kvl_filesaveable*> docs{nullptr, nullptr, &playlist, nullptr, &table};
            if (!kvl_showfile::open(name_of(file), docs, base, {}))
                return std::nullopt;
            const std::optional<int> a = version_of(playlist);
            const TiXmlElement map = table.getMap();
            const std::optional<int> b = version_of(&map);
            // Playlist 3 with table 2 gives nullopt, and so does a show in which either part has
            // no readable version.
            if (!a || a != b)
                return std::nullopt;
            return a;
        });
    const kvl_test::kill_summary run = kvl_test::kill_during_save(doc);
    EXPECT_TRUE(run.completed);
    EXPECT_GT(run.kept_old, 0) << "no kill cut a save short";
    // The editor goes first, while the registry and the services are still in place. The registry
    // then clears the widgets marked for deletion before restore() takes the services back.
    editor.reset();
    registry->clear_widgets_marked_for_deletion();
    services.restore();
    undomanager_global_clear();
    kvl_key_state_query = key_query;
}
