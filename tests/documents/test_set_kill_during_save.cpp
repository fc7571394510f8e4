// The set file outlives a program killed while it saves: after every kill it
// reads as the set saved last or the one being saved. The checking copy runs
// without a display, so the patches are made and written there as well.
#include <gtest/gtest.h>

#include <tinyxml.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "documents/kvl_patch.h"
#include "documents/kvl_set.h"
#include "support/kvl_test_kill_during_save.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_xml_document.h"
#include "widgets/kvl_widgetregistry.h"

namespace fs = std::filesystem;

namespace {

// Even versions hold one patch, odd ones six, each named by its version.
int patches_of(int version)
{
    return version % 2 ? 6 : 1;
}

} // namespace

TEST(SetFileKilledWhileSaving, EveryKillLeavesTheOldOrTheNewFile)
{
    kvl_test::temp_home home;
    kvl_test::temp_dir dir;
    kvl_singleton_ref<kvl_config> conf;
    auto registry = std::make_unique<kvl_widgetregistry>();
    kvl_test::services services;
    services.set(kvl_widget::mr, registry.get()).set(kvl_widget::tr, nullptr).set(kvl_widget::st, nullptr);
    auto set = std::make_unique<kvl_set>();
    const fs::path file = dir.path() / "show.kvt";

    const kvl_test::saved_document doc = kvl_test::single_file_document(
        file,
        [&](int version) {
            set->clearPatches();
            for (int i = 0; i < patches_of(version); ++i) {
                auto* p = new kvl_patch;
                p->setName(wxString::Format("v%d", version));
                p->fade_in_time.setIntValue(250 * (i + 1));
                set->appendPatch(p);
            }
            return set->saveTofile(wxString::FromUTF8(file.string()));
        },
        [&]() -> std::optional<int> {
            TiXmlDocument d;
            wxString why;
            if (!kvl_read_xml_document(wxString::FromUTF8(file.string()), d, kvl_set::set_root_name, why))
                return std::nullopt;
            std::optional<int> version;
            int n = 0;
            for (const TiXmlElement* e = d.RootElement()->FirstChildElement(kvl_patch::root_name); e;
                 e = e->NextSiblingElement(kvl_patch::root_name), ++n) {
                const char* title = e->Attribute("title");
                if (!title || title[0] != 'v')
                    return std::nullopt;
                const int v = std::stoi(title + 1);
                if (version && *version != v)
                    return std::nullopt;
                version = v;
            }
            if (!version || n != patches_of(*version))
                return std::nullopt;
            return version;
        });
    const kvl_test::kill_summary run = kvl_test::kill_during_save(doc);
    EXPECT_TRUE(run.completed);
    EXPECT_GT(run.kept_old, 0) << "no kill cut a save short";

    set.reset();
    registry->clear_widgets_marked_for_deletion();
    services.restore();
}
