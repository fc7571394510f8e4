// The main window's "Check for update" and About commands.
#include "app/kvl_frame.h"

#include "app/kvl_dialog_about.h"
#include "app/kvl_update_check.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_singleton.h"

// Runs the update check behind the gate and shows its answer, and opens the about box without the
// gate.
void kvlFrame::OnCheckUpdate(wxCommandEvent&)
{
    if (!pass_gate())
        return;
    const wxString message = kvl_update_check::ask_server(kvl_update_check::configured_server());
    ask(message, wxEmptyString, wxOK);
}

void kvlFrame::OnSettingsAbout(wxCommandEvent&)
{
    kvl_dialog_about about(this, wxID_ANY);
    about.Move(kvl_get_wxdialog_position("About"));
    // The place is stored only after OK; any other way of closing leaves the stored one as it was.
    if (kvl_dialog_about::run(about) != wxID_OK)
        return;
    kvl_singleton_ref<kvl_config> conf;
    const wxPoint place = about.GetPosition();
    conf->setLong("/dialogAbout/", "posx", place.x);
    conf->setLong("/dialogAbout/", "posy", place.y);
}
