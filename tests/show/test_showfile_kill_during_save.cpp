// The show file outlives a program killed while it saves: after every kill it
// opens as the show saved last or the one being saved, every document of the
// same version.
#include <gtest/gtest.h>

#include <tinyxml.h>

#include <filesystem>
#include <optional>
#include <string>

#include "show/kvl_showfile.h"
#include "support/kvl_test_kill_during_save.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_xml_document.h"
#include "widgets/kvl_filesaveable.h"

namespace fs = std::filesystem;

namespace {

// Even versions are short, odd ones long, so a mix of two cannot pass.
class versioned_part : public kvl_filesaveable {
public:
    versioned_part(const char* kind, const char* wildcard, const char* root)
        : kvl_filesaveable(kind, wildcard, "test"), root_name(root)
    {
    }
    // Rewrites the whole document from the version number alone, so the reader can work out the
    // expected entry count from the attribute.
    bool saveToFile(wxFileName file) override
    {
        TiXmlDocument doc;
        // The document takes ownership of the root through LinkEndChild below and deletes it with
        // itself.
        auto* root = new TiXmlElement(root_name.c_str());
        root->SetAttribute("version", version);
        // Version 3 writes 300 entries, version 4 writes 2.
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
        // Catches a file whose header and body disagree: version 3 with only 2 entries is refused,
        // as is a negative version.
        if (v < 0 || n != (v % 2 ? 300 : 2))
            return false;
        // Assigned only after every check has passed, so a failed read leaves the earlier value in
        // place.
        version = v;
        return true;
    }
    std::string root_name;
    // Stays -1 until a save sets it or a read succeeds.
    int version = -1;
};

struct show_parts {
    versioned_part preload{"preload", "*.kvlpreload", "korvalith_preload_file"};
    versioned_part keystone{"keystone2", "*.kvlkeystone2", "KorvalithKeystone2File"};
    // Points into this object, so the list must not outlive it. Saving and opening both use this
    // order, null places included.
    std::vector<kvl_filesaveable*> list() { return {nullptr, &preload, nullptr, &keystone}; }
};

} // namespace

TEST(ShowFileKilledWhileSaving, EveryKillLeavesTheOldOrTheNewShow)
{
    // Declared before the configuration reference, so it is set up first and torn down last.
    kvl_test::temp_home home;
    kvl_test::temp_dir dir;
    kvl_singleton_ref<kvl_config> conf;
    fs::create_directory(dir.path() / "show");
    const fs::path file = dir.path() / "show" / "night.kvl";
    const wxFileName name(wxString::FromUTF8(file.string()));

    show_parts saving;
    wxString base;
    const kvl_test::saved_document doc = kvl_test::single_file_document(
        file,
        [&](int version) {
            // Both parts get the same number before each save, so unequal numbers after opening
            // mean a mixed show.
            saving.preload.version = saving.keystone.version = version;
            return kvl_showfile::save(name, saving.list(), base);
        },
        [&]() -> std::optional<int> {
            if (!fs::exists(file))
                return std::nullopt;
            // Fresh parts start at -1, so the result comes from the file and not from what was
            // saved in memory.
            show_parts next_start;
            wxString next_base;
            if (!kvl_showfile::open(name, next_start.list(), next_base, {}) ||
                next_start.preload.version != next_start.keystone.version)
                return std::nullopt;
            return next_start.preload.version;
        });
    const kvl_test::kill_summary run = kvl_test::kill_during_save(doc);
    EXPECT_TRUE(run.completed);
    // If every kill came after the new show was in place, the run would not have tested an
    // interrupted save.
    EXPECT_GT(run.kept_old, 0) << "no kill cut a save short";
}
