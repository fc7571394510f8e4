// The CSV export and the print page outlive a program killed while it writes
// them: after every kill the file reads back as the version written last or
// the one being written, whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistcontainer.h"
#include "playlist/kvl_playlistcuecomment.h"
#include "playlist/kvl_playlistitem_factory.h"
#include "playlist/kvl_playlistitem_trigger.h"
#include "support/kvl_test_kill_during_save.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widgetregistry.h"

namespace fs = std::filesystem;

namespace {

// Each test hands the kill helper two callbacks: one writes a numbered version to the file, the
// other reads the file and returns the version it holds, or nullopt when the content matches no
// version in full. All of a version's content follows from its number, so the reader can work out
// what to expect without keeping a copy.
class TransferKilledWhileSaving : public ::testing::Test {
protected:
    void SetUp() override
    {
        services.set(kvl_widget::mr, registry.get());
        kvl_register_playlistitem_kinds();
        // Both tests write inside this directory, so it has to exist before the first save.
        // create_directory throws on failure, which stops the test here and not in a save.
        fs::create_directory(dir.path() / "out");
    }
    void TearDown() override
    {
        // The registry goes while kvl_widget::mr still points at it; only then is the earlier
        // pointer put back.
        registry.reset();
        services.restore();
    }

    // Even versions: a 2 by 3 grid; odd ones: 10 by 100. Every trigger's text
    // and the first cue's text name the version.
    static wxPoint size_of(int version) { return version % 2 ? wxPoint(10, 100) : wxPoint(2, 3); }
    std::unique_ptr<kvl_playlist> make(int version)
    {
        // The grid size reaches the playlist through the configuration, so both keys are set
        // before the constructor runs. Version 3 gives 1000 triggers and version 4 gives 6, so
        // successive saves alternate between a long and a short file, and a rest of the longer one
        // left behind the shorter would show.
        const wxPoint size = size_of(version);
        conf->setLong("/windows/misc/playlistgrid", "cols", size.x);
        conf->setLong("/windows/misc/playlistgrid", "cues", size.y);
        auto p = std::make_unique<kvl_playlist>();
        kvl_playlistcontainer& l = p->get_active_list();
        l.cuecomments[0]->setText(wxString::Format("v%d", version));
        for (int c = 0; c < size.x; ++c)
            for (int r = 0; r < size.y; ++r) {
                auto* t = dynamic_cast<kvl_playlistitem_trigger*>(l.grid_create_item_at({c, r}, kvl_plitem_trigger).get());
                t->PreloadTriggerTextOrMedia = "text";
                // The comma and the quotes make the CSV writer and reader escape the title. The
                // comma also ends the version number for the reader below.
                t->PreloadTitleTextString = wxString::Format("v%d, \"cell\" %d/%d", version, c, r);
            }
        return p;
    }

    // Members are built in this order and destroyed in reverse, so the temporary home is in place
    // before the configuration is taken up and outlasts it.
    kvl_test::temp_home home;
    kvl_test::temp_dir dir;
    kvl_singleton_ref<kvl_config> conf;
    std::unique_ptr<kvl_widgetregistry> registry = std::make_unique<kvl_widgetregistry>();
    kvl_test::services services;
};

} // namespace

TEST_F(TransferKilledWhileSaving, EveryKillLeavesTheOldOrTheNewCsvFile)
{
    const fs::path file = dir.path() / "out" / "subtitles.csv";
    const wxString path = wxString::FromUTF8(file.string());
    const kvl_test::saved_document doc = kvl_test::single_file_document(
        file, [&](int version) { return make(version)->export_selected_to_csv(path); },
        [&]() -> std::optional<int> {
            if (!fs::exists(file))
                return std::nullopt;
            // The reading playlist gets the large grid whatever the version, because the version
            // is not known yet. A file of version 4 must then leave 994 of the 1000 places without
            // a trigger.
            conf->setLong("/windows/misc/playlistgrid", "cols", 10);
            conf->setLong("/windows/misc/playlistgrid", "cues", 100);
            kvl_playlist next_start;
            kvl_playlistcontainer& l = next_start.get_active_list();
            next_start.import_selected_from_csv(path);
            const auto* first = dynamic_cast<kvl_playlistitem_trigger*>(l.get_item_at(0, 0).get());
            if (!first)
                return std::nullopt;
            long version = -1;
            // From a title such as v12, "cell" 0/0 the first character is dropped and the text up
            // to the comma, 12, is converted. ToLong fails unless all of it is a number.
            if (!first->PreloadTitleTextString.Mid(1).BeforeFirst(',').ToLong(&version) || version < 0)
                return std::nullopt;
            const wxPoint size = size_of(int(version));
            for (int c = 0; c < 10; ++c)
                for (int r = 0; r < 100; ++r) {
                    const auto* t = dynamic_cast<kvl_playlistitem_trigger*>(l.get_item_at(c, r).get());
                    const bool inside = c < size.x && r < size.y;
                    // Checks both directions: a place inside the version's grid must hold a
                    // trigger and a place outside must not. For version 4, 1/2 must be filled and
                    // 2/0 must be empty.
                    if (inside != (t != nullptr))
                        return std::nullopt;
                    // The version taken from the first cell is expected in every other one, so a
                    // file mixed from two versions fails here.
                    if (t && t->PreloadTitleTextString != wxString::Format("v%ld, \"cell\" %d/%d", version, c, r))
                        return std::nullopt;
                }
            return int(version);
        });
    const kvl_test::kill_summary run = kvl_test::kill_during_save(doc);
    EXPECT_TRUE(run.completed);
    // At least one kill must have left the previous version in place; otherwise no save was
    // interrupted and the test would pass without showing anything.
    EXPECT_GT(run.kept_old, 0) << "no kill cut a save short";
}

TEST_F(TransferKilledWhileSaving, EveryKillLeavesTheOldOrTheNewPrintPage)
{
    const fs::path file = dir.path() / "out" / "cues.htm";
    const wxString path = wxString::FromUTF8(file.string());
    const kvl_test::saved_document doc = kvl_test::single_file_document(
        file,
        [&](int version) {
            auto p = make(version);
            return kvl_playlist::store_print_document(path, p->print_document());
        },
        [&]() -> std::optional<int> {
            const std::string page = kvl_test::file_bytes(file);
            const size_t at = page.find(">v");
            if (at == std::string::npos)
                return std::nullopt;
            // Skips the two characters of the match; atoi then stops at the first character that
            // is no digit, so >v7< gives 7.
            const int version = std::atoi(page.c_str() + at + 2);
            // A page cut off after its first cue would still give a version number, so the whole
            // page is compared byte for byte with one made afresh from that number.
            if (page != make(version)->print_document())
                return std::nullopt;
            return version;
        });
    const kvl_test::kill_summary run = kvl_test::kill_during_save(doc);
    EXPECT_TRUE(run.completed);
    EXPECT_GT(run.kept_old, 0) << "no kill cut a save short";
}
