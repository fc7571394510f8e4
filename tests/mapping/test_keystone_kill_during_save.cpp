// A keystone file is written whole: killed at any moment, its writer leaves
// the mapping saved last or the one it was saving, and a later start opens
// exactly that one.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "mapping/kvl_keystone2.h"
#include "mapping/kvl_keystone2element.h"
#include "support/kvl_test_kill_during_save.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_undo.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

// Even versions hold one element, odd ones forty, so a file of one version
// with parts of another cannot pass.
int elements_of(int version)
{
    return version % 2 ? 40 : 1;
}

wxString name_of(int version, int i)
{
    return wxString::Format("version %d element %d", version, i);
}

} // namespace

TEST(KeystoneKilledWhileSaving, EveryKillLeavesTheOldOrTheNewMapping)
{
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg;
    // The checking copy runs without a display: no keyboard to ask.
    auto* const key_query = kvl_key_state_query;
    kvl_key_state_query = [](wxKeyCode) { return false; };
    kvl_widgetregistry reg;
    kvl_test::services services;
    services.set(kvl_widget::mr, &reg).set(kvl_widget::tr, nullptr).set(kvl_widget::rm, nullptr);
    auto ks = std::make_unique<kvl_keystone2>();
    const std::filesystem::path file = home.path() / "mapping.kvlkeystone2";
    const wxString path = wxString::FromUTF8(file.string());
    const kvl_test::saved_document doc = kvl_test::single_file_document(
        file,
        [&ks, &path](int version) {
            ks->clear_elements();
            for (int i = 0; i < elements_of(version); ++i) {
                kvl_keystone2element* e = ks->create_standard_element().get();
                e->keystone_element_name = name_of(version, i);
                ks->elements.push_back(kvl_wptr<kvl_keystone2element>(e));
            }
            return ks->save_to_filename(path);
        },
        [&ks, &path]() -> std::optional<int> {
            if (!ks->open_from_filename(path) || ks->elements.empty())
                return std::nullopt;
            long version = -1;
            if (!ks->elements[0]->keystone_element_name.AfterFirst(' ').BeforeFirst(' ').ToLong(&version) ||
                int(ks->elements.size()) != elements_of(int(version)))
                return std::nullopt;
            for (size_t i = 0; i < ks->elements.size(); ++i)
                if (ks->elements[i]->keystone_element_name != name_of(int(version), int(i)))
                    return std::nullopt;
            return int(version);
        });
    const kvl_test::kill_summary run = kvl_test::kill_during_save(doc);
    EXPECT_TRUE(run.completed);
    EXPECT_GT(run.kept_old, 0) << "no kill cut a save short";
    ks.reset();
    reg.clear_widgets_marked_for_deletion();
    undomanager_global_clear();
    kvl_key_state_query = key_query;
}
