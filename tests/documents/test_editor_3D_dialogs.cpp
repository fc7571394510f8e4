// The editor and the 3D placement dialogs below it: a handle's dialog made
// while the editor lives joins the keystone tab's dialogs, hides when that
// tab is left and comes back with it, and so does the projector camera's;
// the editor takes its hook with it.
#include <gtest/gtest.h>

#include <wx/app.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "documents/kvl_editor.h"
#include "mapping/kvl_dialog_3Dtransformation.h"
#include "mapping/kvl_dialog_3Dtransformation_camera.h"
#include "mapping/kvl_keystone_tab_dialog_hook.h"
#include "mapping/kvl_widget3D_camera.h"
#include "mapping/kvl_widget3D_translation_handle.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

// Holds the editor, a translation handle and a camera in separate owning pointers, so a test can
// destroy them in an order of its own. TearDown releases whatever is left. The registry comes from
// a member initialiser and not from SetUp, so TearDown finds it even after SetUp has skipped,
// since googletest runs TearDown then too.
class EditorHandleDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
        services.set(kvl_widget::mr, registry.get()).set(kvl_widget::st, nullptr).set(kvl_widget::lu, nullptr);
    }
    void TearDown() override
    {
        // The 3D widgets go before the editor whose tab lists their dialogs. The registry is
        // emptied while it is still the installed service, so restore() comes last.
        camera.reset();
        handle.reset();
        editor.reset();
        // wxWidgets puts off deleting destroyed top-level windows until idle time, and no event
        // loop runs here to reach it.
        wxTheApp->ProcessIdle();
        registry->clear_widgets_marked_for_deletion();
        services.restore();
    }

    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg;
    std::unique_ptr<kvl_widgetregistry> registry = std::make_unique<kvl_widgetregistry>();
    kvl_test::services services;
    std::unique_ptr<kvl_editor> editor;
    std::unique_ptr<kvl_widget3D_translation_handle> handle;
    std::unique_ptr<kvl_widget3D_camera> camera;
};

TEST_F(EditorHandleDialogs, HandleDialogShowsOnlyInTheKeystoneTab)
{
    editor = std::make_unique<kvl_editor>();
    // The hook is empty until an editor exists, so the editor has to be made before the handle
    // opens its dialog.
    ASSERT_TRUE(bool(kvl_keystone_tab_dialog_hook));
    editor->select_tab(kvl_editor::tab_keystone);
    handle = std::make_unique<kvl_widget3D_translation_handle>();
    handle->show_transformation_dialog(1);
    wxDialog* d = handle->get_dialog();
    ASSERT_NE(d, nullptr);
    const std::vector<wxDialog*> listed = editor->get_registered_dialogs();
    EXPECT_NE(std::find(listed.begin(), listed.end(), d), listed.end());

    editor->select_tab(kvl_editor::tab_liveeditor);
    // Leaving the tab only hides the dialog: the same pointer is asked again after the tab comes
    // back.
    EXPECT_FALSE(d->IsShown());
    editor->select_tab(kvl_editor::tab_keystone);
    EXPECT_TRUE(d->IsShown());

    // The dialog goes with its handle and leaves the map.
    handle.reset();
    // The idle pass comes before the check because the dialog's deletion may be pending until
    // then.
    wxTheApp->ProcessIdle();
    EXPECT_TRUE(editor->get_registered_dialogs().empty());

    // Reset inside the test so that the hook can be checked afterwards; TearDown then resets an
    // empty pointer.
    editor.reset();
    EXPECT_FALSE(bool(kvl_keystone_tab_dialog_hook));
}

TEST_F(EditorHandleDialogs, CameraDialogShowsOnlyInTheKeystoneTab)
{
    editor = std::make_unique<kvl_editor>();
    editor->select_tab(kvl_editor::tab_keystone);
    camera = std::make_unique<kvl_widget3D_camera>();
    camera->show_transformation_dialog(1);
    wxDialog* d = camera->get_dialog();
    ASSERT_NE(d, nullptr);
    const std::vector<wxDialog*> listed = editor->get_registered_dialogs();
    EXPECT_NE(std::find(listed.begin(), listed.end(), d), listed.end());

    editor->select_tab(kvl_editor::tab_liveeditor);
    EXPECT_FALSE(d->IsShown());
    editor->select_tab(kvl_editor::tab_keystone);
    EXPECT_TRUE(d->IsShown());

    // The camera is released while the editor still lives, so the emptied list is the editor's own
    // doing and not a result of its end.
    camera.reset();
    wxTheApp->ProcessIdle();
    EXPECT_TRUE(editor->get_registered_dialogs().empty());
}

} // namespace
