/*
 * Gives the widget library's hooks their application-side functions and sends the toolkit's
 * assertion reports to standard error. Clearing undoes the steps backwards and hands the
 * assertions back to the earlier handler.
 */
#include "app/kvl_toolkit_hooks.h"

#include "app/kvl_messagebox.h"
#include "app/kvl_preloadloadprogress.h"
#include "audio/kvl_linksunten.h"
#include "dialogs/kvl_dialog_enterrealvalue.h"
#include "dialogs/kvl_dialog_intcontrol.h"
#include "io/kvl_osc.h"
#include "io/kvl_route.h"
#include "widgets/kvl_hoverhelp.h"
#include "widgets/kvl_intcontrol.h"
#include "widgets/kvl_oscreply.h"
#include "widgets/kvl_question.h"
#include "widgets/kvl_routebase.h"
#include "widgets/kvl_splinecontrol.h"

#include <cstdio>

#include <wx/debug.h>

namespace {

// Kept so that clearing can restore it. Install once per clear: a second install would store
// toolkit_assertion_to_log itself here and lose the earlier handler.
wxAssertHandler_t toolkit_assert_handler_before = nullptr;

// The toolkit's assertion dialog is modal: it would stop the frame loop in the
// middle of a show. The report goes to standard error instead, one line.
void toolkit_assertion_to_log(const wxString& file, int line, const wxString& func, const wxString& cond,
                              const wxString& msg)
{
    // With an empty message both last arguments are empty, and the line ends at the closing
    // bracket.
    const wxString text = wxString::Format("toolkit assertion \"%s\" failed in %s (%s:%d)%s%s", cond, func,
                                           file, line, msg.empty() ? "" : ": ", msg);
    std::fprintf(stderr, "INFO: %s\n", static_cast<const char*>(text.utf8_str()));
}

} // namespace

void kvl_install_toolkit_hooks()
{
    // Set first, so an assertion raised while the other hooks are put in place is already logged
    // instead of opening a dialog.
    toolkit_assert_handler_before = wxSetAssertHandler(&toolkit_assertion_to_log);
    kvl_oscreply::sink = &kvl_osc::widget_reply_sink();
    kvl_routebase::maker = kvl_route::maker();
    kvl_intcontrol::run_settings_dialog = &kvl_dialog_intcontrol::run_for_field;
    kvl_splinecontrol::dialog_runner() = &kvl_dialog_enterrealvalue::run_for_pair;
    kvl_messagebox_hook = &kvl_messagebox::ask;
    kvl_hoverhelp_hook = &kvl_linksunten::show_hover_help;
    kvl_preloadloadprogress::install_progress_sink();
}

void kvl_clear_toolkit_hooks()
{
    kvl_preloadloadprogress::clear_progress_sink();
    kvl_hoverhelp_hook = nullptr;
    kvl_messagebox_hook = nullptr;
    kvl_splinecontrol::dialog_runner() = nullptr;
    kvl_intcontrol::run_settings_dialog = nullptr;
    kvl_routebase::maker = {};
    kvl_oscreply::sink = nullptr;
    // Restored last, so assertions during the clearing above are still logged.
    wxSetAssertHandler(toolkit_assert_handler_before);
    toolkit_assert_handler_before = nullptr;
}
