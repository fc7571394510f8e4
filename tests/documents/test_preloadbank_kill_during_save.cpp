// The preload file outlives a program killed while it saves: after every kill
// it reads as the bank saved last or the one being saved.
#include <gtest/gtest.h>

#include <tinyxml.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "documents/kvl_preloadbank.h"
#include "support/kvl_test_kill_during_save.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_xml_document.h"
#include "widgets/kvl_widgetregistry.h"

namespace fs = std::filesystem;

namespace {

// Even versions fill one place, odd ones every place, each named by its version.
size_t places_of(int version, size_t count)
{
    // Odd and even versions differ in size as well as in name, so a file that mixes two
    // neighbouring saves fails at least one check of the reader.
    return version % 2 ? count : 1;
}

wxString name_of(int version)
{
    return wxString::Format("v%d", version);
}

} // namespace

TEST(PreloadFileKilledWhileSaving, EveryKillLeavesTheOldOrTheNewFile)
{
    kvl_test::temp_home home;
    kvl_test::temp_dir dir;
    kvl_singleton_ref<kvl_config> conf;
    conf->setBool("/io/", "translate_active_to_fixture_mode", false);
    auto registry = std::make_unique<kvl_widgetregistry>();
    kvl_test::services services;
    services.set(kvl_widget::mr, registry.get()).set(kvl_widget::tr, nullptr);
    kvl_test::solid_media media{8, 8, 100, 10};
    wxString media_name("/shows/a/solid.mov");
    ASSERT_TRUE(media.openVerifyInit(&media_name));
    auto bank = std::make_unique<kvl_preloadbank>();
    bank->init(wxSize(3, 5));
    const size_t count = bank->getPreloadCount();
    const fs::path file = dir.path() / "bank.kvlpreload";

    const kvl_test::saved_document doc = kvl_test::single_file_document(
        file,
        [&](int version) {
            // Every save sets all places again: with count 15, version 2 puts the medium in place
            // 0 and takes it from the other 14. The name goes into every place, filled or not.
            for (size_t i = 0; i < count; ++i) {
                kvl_preloadclip& c = *bank->getPreload(unsigned(i));
                c.setMedia(i < places_of(version, count) ? &media : nullptr, 1);
                c.setName(name_of(version));
            }
            return bank->savePreload(wxString::FromUTF8(file.string()));
        },
        [&]() -> std::optional<int> {
            TiXmlDocument d;
            wxString why;
            if (!kvl_read_xml_document(wxString::FromUTF8(file.string()), d, kvl_preloadbank::file_root, why))
                return std::nullopt;
            std::optional<int> version;
            size_t n = 0;
            for (const TiXmlElement* e = d.RootElement()->FirstChildElement(); e;
                 e = e->NextSiblingElement(), ++n) {
                // The comment attribute carries the place's name, so the reader gets the version
                // from the elements themselves: "v12" gives 12. A missing or foreign name makes
                // the file count as unreadable.
                const char* comment = e->Attribute("comment");
                if (!comment || comment[0] != 'v')
                    return std::nullopt;
                const int v = std::stoi(comment + 1);
                if (version && *version != v)
                    return std::nullopt;
                version = v;
            }
            // A root without elements leaves version unset and is refused too. Otherwise the
            // element count must fit the version: one for an even version, count for an odd one.
            if (!version || n != places_of(*version, count))
                return std::nullopt;
            return version;
        });
    const kvl_test::kill_summary run = kvl_test::kill_during_save(doc);
    EXPECT_TRUE(run.completed);
    // If every kill came after the new file was in place, the run would pass without having
    // interrupted a save.
    EXPECT_GT(run.kept_old, 0) << "no kill cut a save short";

    // The bank goes first, then the widgets it marked for deletion, and the services are put back
    // last.
    bank.reset();
    registry->clear_widgets_marked_for_deletion();
    services.restore();
}
