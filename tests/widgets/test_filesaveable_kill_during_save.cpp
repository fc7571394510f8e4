// A document in a file of its own outlives a program killed while it saves:
// after every kill the file opens as the version saved last or the one being
// saved, and nothing the writer left behind is taken for it.
#include <gtest/gtest.h>

#include <tinyxml.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/kvl_test_kill_during_save.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_filesaveable.h"

namespace fs = std::filesystem;

namespace {

// Even versions have a few entries, odd ones many, so a file of one version
// with parts of the other cannot pass.
int entries_of(int version)
{
    return version % 2 ? 500 : 4;
}

std::string entry_text(int version, int i)
{
    return "version " + std::to_string(version) + " entry " + std::to_string(i);
}

// A document of the kind sets and playlists are: printed as XML, written whole.
class versioned_document : public kvl_filesaveable {
public:
    versioned_document() : kvl_filesaveable("killtest", "*.kvk", "Kill test") {}

    bool saveToFile(wxFileName file) override
    {
        TiXmlDocument doc;
        doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", "no"));
        auto* root = new TiXmlElement("killtest");
        root->SetAttribute("version", version);
        for (int i = 0; i < entries_of(version); ++i) {
            auto* e = new TiXmlElement("entry");
            e->LinkEndChild(new TiXmlText(entry_text(version, i)));
            root->LinkEndChild(e);
        }
        doc.LinkEndChild(root);
        return write_whole_xml_file(file, doc);
    }

    bool openFromFile(wxFileName file) override
    {
        TiXmlDocument doc;
        if (!doc.LoadFile(std::string(file.GetFullPath().utf8_str())))
            return false;
        const TiXmlElement* root = doc.RootElement();
        int v = -1;
        if (!root || root->ValueStr() != "killtest" || !root->Attribute("version", &v) || v < 0)
            return false;
        int i = 0;
        for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement(), ++i)
            if (e->ValueStr() != "entry" || !e->GetText() || e->GetText() != entry_text(v, i))
                return false;
        if (i != entries_of(v))
            return false;
        version = v;
        return true;
    }

    int version = -1;
};

wxString str(const fs::path& p)
{
    return wxString::FromUTF8(p.string());
}

} // namespace

TEST(FileSaveableKilledWhileSaving, EveryKillLeavesTheOldOrTheNewDocument)
{
    kvl_test::temp_home home;
    kvl_test::temp_dir dir;
    kvl_singleton_ref<kvl_config> conf;
    const fs::path file = dir.path() / "show.kvk";

    // Saved as an operator saves an open document: to its own file, asking nothing.
    versioned_document open_doc;
    open_doc.current_file = wxFileName(str(file));
    open_doc.is_new = 0;
    const kvl_test::saved_document doc = kvl_test::single_file_document(
        file,
        [&](int version) {
            open_doc.version = version;
            // Never the file dialog: the file is always there, whole.
            if (version > 0 && !fs::exists(file))
                return false;
            return version == 0 ? open_doc.save2file(str(file)) : open_doc.save2file(0);
        },
        [&]() -> std::optional<int> {
            if (!fs::exists(file))
                return std::nullopt;
            versioned_document next_start;
            if (!next_start.openfile(str(file)))
                return std::nullopt;
            return next_start.version;
        });
    const kvl_test::kill_summary run = kvl_test::kill_during_save(doc);
    EXPECT_TRUE(run.completed);
    EXPECT_GT(run.kept_old, 0) << "no kill cut a save short";
}
