// The hooks the application installs for the widget library at start-up, and
// controls working through them: each hook is the real service, clearing
// takes every one away again, and a file-name button's question after a
// cancel is the system's message box, which answers by itself at loglevel 0.
#include <gtest/gtest.h>
#include <wx/debug.h>
#include <wx/defs.h>
#include <wx/stattext.h>

#include <functional>
#include <optional>
#include <vector>

#include "app/kvl_messagebox.h"
#include "app/kvl_preloadloadprogress.h"
#include "app/kvl_toolkit_hooks.h"
#include "audio/kvl_linksunten.h"
#include "dialogs/kvl_dialog_enterrealvalue.h"
#include "dialogs/kvl_dialog_intcontrol.h"
#include "io/kvl_osc.h"
#include "utils/kvl_config.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_editabletextbutton.h"
#include "widgets/kvl_hoverhelp.h"
#include "widgets/kvl_intcontrol.h"
#include "widgets/kvl_oscreply.h"
#include "widgets/kvl_question.h"
#include "widgets/kvl_routebase.h"
#include "widgets/kvl_splinecontrol.h"
#include "widgets/scene_fixture.h"

using kvl_scenetest::probe;

namespace {

// Whether a hook holds exactly that function.
template <class F, class R, class... A> bool holds(const std::function<R(A...)>& hook, F* fn)
{
    F* const* target = hook.template target<F*>();
    return target && *target == fn;
}

class ToolkitHooks : public kvl_scenetest::scene {
protected:
    void SetUp() override
    {
        if (!scene_ready())
            return;
        kvl_install_toolkit_hooks();
    }
    void TearDown() override
    {
        kvl_clear_toolkit_hooks();
        kvl_editabletextbutton::ask_text = saved_text;
        kvl_filenamebutton::ask_file = saved_file;
        scene::TearDown();
    }

    void double_click(int x, int y)
    {
        point(x, y);
        kvl_widget::mouse(0, kvl_zs::double_click);
    }

    kvl_textentry_provider saved_text = kvl_editabletextbutton::ask_text;
    kvl_fileselector_provider saved_file = kvl_filenamebutton::ask_file;
};

} // namespace

TEST_F(ToolkitHooks, EveryHookIsTheRealServiceUntilCleared)
{
    EXPECT_EQ(kvl_oscreply::sink, &kvl_osc::widget_reply_sink());
    EXPECT_TRUE(kvl_routebase::maker.between);
    EXPECT_TRUE(kvl_routebase::maker.to_saved_id);
    EXPECT_TRUE(holds(kvl_intcontrol::run_settings_dialog, &kvl_dialog_intcontrol::run_for_field));
    EXPECT_TRUE(holds(kvl_splinecontrol::dialog_runner(), &kvl_dialog_enterrealvalue::run_for_pair));
    EXPECT_TRUE(holds(kvl_messagebox_hook, &kvl_messagebox::ask));
    EXPECT_TRUE(holds(kvl_hoverhelp_hook, &kvl_linksunten::show_hover_help));

    // The maker makes the input mapping's routes.
    probe& a = add(kvl_wt::panel, BBOX(0, 0, 1, 1));
    probe& b = add(kvl_wt::panel, BBOX(0, 0, 1, 1));
    a.store_w(kvl_wptr<kvl_widget>(&b));
    ASSERT_TRUE(a.getRouteOut(0));
    EXPECT_EQ(a.getRouteOut(0)->getType(), kvl_wt::route);

    // The foundation's progress forwarders reach the preload progress dialog.
    kvl_preloadloadprogress::pause_hook = [](int) {};
    kvl_preloadloadprogress progress(nullptr, wxID_ANY, wxEmptyString);
    progress_display_message_mayor("Bank 2");
    EXPECT_EQ(progress.m_label_mayor->GetLabel(), kvl_preloadloadprogress::fit_message("Bank 2"));

    kvl_clear_toolkit_hooks();
    progress_display_message_mayor("after");
    EXPECT_EQ(progress.m_label_mayor->GetLabel(), kvl_preloadloadprogress::fit_message("Bank 2"));
    kvl_preloadloadprogress::pause_hook = nullptr;
    EXPECT_EQ(kvl_oscreply::sink, nullptr);
    EXPECT_FALSE(kvl_routebase::maker.between);
    EXPECT_FALSE(kvl_routebase::maker.to_saved_id);
    EXPECT_FALSE(kvl_intcontrol::run_settings_dialog);
    EXPECT_FALSE(kvl_splinecontrol::dialog_runner());
    EXPECT_FALSE(kvl_messagebox_hook);
    EXPECT_FALSE(kvl_hoverhelp_hook);
}

TEST_F(ToolkitHooks, UnattendedCancelKeepsBothTexts)
{
    // The operator cancels both dialogs; the question after the cancel is the
    // system's message box, which answers by itself at loglevel 0.
    kvl_editabletextbutton::ask_text = [](const wxString&, const wxString&, const wxString&) {
        return std::optional<wxString>();
    };
    kvl_filenamebutton::ask_file = [](const wxString&, const wxString&, const wxString&, const wxString&) {
        return wxString();
    };
    struct loglevel_zero {
        kvl_singleton_ref<kvl_config> conf;
        int64_t level = conf->getLong("/stability/", "loglevel", 1);
        loglevel_zero() { conf->setLong("/stability/", "loglevel", 0); }
        ~loglevel_zero() { conf->setLong("/stability/", "loglevel", level); }
    } unattended;

    probe& owner = add(kvl_wt::panel, BBOX(380, 280, 390, 290));
    kvl_filenamebutton f("*.xml|*.xml");
    f.box = BBOX(50, 50, 200, 100);
    f.setText("/show/artnet_patch.xml");
    f.set_callback(kvl_wptr<kvl_widget>(&owner), 3);
    show(f);
    double_click(100, 75);
    EXPECT_EQ(f.getText(), "/show/artnet_patch.xml") << "a cancel must not clear the stored file";
    EXPECT_EQ(owner.kinds(), (std::vector<int>{kvl_zs::double_click}));

    probe& second = add(kvl_wt::panel, BBOX(380, 260, 390, 270));
    kvl_editabletextbutton e;
    e.box = BBOX(50, 150, 200, 200);
    e.setText("Layer 1");
    e.set_callback(kvl_wptr<kvl_widget>(&second), 4);
    show(e);
    double_click(100, 175);
    EXPECT_EQ(e.getText(), "Layer 1");
    EXPECT_EQ(second.kinds(), (std::vector<int>{kvl_cb::text_edit_opened}));
}

TEST_F(ToolkitHooks, ToolkitAssertionsAreLoggedNotShownUntilCleared)
{
    // A modal assertion dialog would wait for a click for ever: with the hooks
    // installed the failed check is one line on standard error and the call returns.
    testing::internal::CaptureStderr();
    wxFAIL_MSG("a check of the toolkit");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("toolkit assertion"), std::string::npos) << err;
    EXPECT_NE(err.find("a check of the toolkit"), std::string::npos) << err;

    const wxAssertHandler_t installed = wxSetAssertHandler(nullptr);
    wxSetAssertHandler(installed);
    kvl_clear_toolkit_hooks();
    const wxAssertHandler_t after = wxSetAssertHandler(nullptr);
    wxSetAssertHandler(after);
    EXPECT_NE(after, installed) << "clearing the hooks puts the earlier handler back";
}
