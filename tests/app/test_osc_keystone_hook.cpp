// The keystone command of a remote master reaches the editor's keystone
// manager through the hook the application installs: the path is opened as
// given, a bad one is reported and changes nothing, and no file dialog ever
// comes up for it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/kvl_osc_hooks.h"
#include "documents/kvl_editor.h"
#include "io/kvl_osc.h"
#include "mapping/kvl_keystone2.h"
#include "mapping/kvl_keystone2element.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_filesaveable.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

// Runs the installed keystone hook against a real editor, with a widget registry and config of the
// test's own. SetUp builds the editor but does not set kvl_widget::ed, so the test can call the
// hook both before and after it sets that pointer. Any file dialog lands in a runner that shows
// nothing and counts the request in dialogs.
class OscKeystoneHook : public ::testing::Test {
protected:
    void SetUp() override
    {
        reg = std::make_unique<kvl_widgetregistry>();
        services.set(kvl_widget::mr, reg.get()).set(kvl_widget::tr, nullptr).set(kvl_widget::rm, nullptr);
        editor = std::make_unique<kvl_editor>();
        kvl_install_osc_hooks();
        kvl_filesaveable::set_filedialog_runner([this](wxFileDialog&) {
            ++dialogs;
            return t_filedialog_result{};
        });
    }
    void TearDown() override
    {
        // The runner captures this fixture, so it is removed before the fixture goes. The editor
        // goes while the registry still exists, the registry then drops the widgets marked for
        // deletion, and only after that are the service pointers put back.
        kvl_filesaveable::set_filedialog_runner({});
        kvl_clear_osc_hooks();
        editor.reset();
        reg->clear_widgets_marked_for_deletion();
        services.restore();
    }

    std::vector<wxString> names() const
    {
        std::vector<wxString> out;
        for (const auto& e : editor->keystone.elements)
            out.push_back(e->keystone_element_name);
        return out;
    }

    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg;
    std::unique_ptr<kvl_widgetregistry> reg;
    kvl_test::services services;
    std::unique_ptr<kvl_editor> editor;
    int dialogs = 0;
};

} // namespace

TEST_F(OscKeystoneHook, TheCommandOpensTheFileInTheEditorsKeystone)
{
    ASSERT_TRUE(kvl_osc::hooks().load_keystonefile);
    kvl_keystone2& ks = editor->keystone;
    ks.buildPanorama(wxSize(3, 1), false, false);
    const wxString file = wxString::FromUTF8((home.path() / "wall.kvlkeystone2").string());
    ASSERT_TRUE(ks.save_to_filename(file));
    const std::vector<wxString> saved = names();
    // Replaces the saved 3 by 1 layout with a single element, so a size of 1 after a call means
    // nothing was loaded, and the saved names can only come back from the file.
    ks.buildPanorama(wxSize(1, 1), false, false);

    kvl_osc::hooks().load_keystonefile(file); // no editor yet: nothing happens
    EXPECT_EQ(ks.elements.size(), 1u);

    services.set(kvl_widget::ed, editor.get());
    kvl_osc::hooks().load_keystonefile(wxString::FromUTF8((home.path() / "typo.kvlkeystone2").string()));
    EXPECT_EQ(ks.elements.size(), 1u) << "a missing file changes nothing";
    kvl_osc::hooks().load_keystonefile(file);
    EXPECT_EQ(names(), saved);
    EXPECT_EQ(dialogs, 0) << "a remote command never asks";
}
