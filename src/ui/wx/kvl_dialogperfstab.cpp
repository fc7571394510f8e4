/*
 * Builds the stability and performance controls in the constructor and keeps pointers to them as
 * public members. No setting is loaded or stored here. The one event handled is a press of the
 * password button, which goes through OnSetPassword to the callback.
 */
#include "ui/wx/kvl_dialogperfstab.h"

#include <wx/intl.h>

#include "ui/wx/kvl_form_builder.h"

kvl_dialogperfstab::kvl_dialogperfstab(wxWindow* parent, int id, const wxString& title, const wxPoint& pos,
                                       const wxSize& size, long)
    : wxDialog(parent, id, title, pos, size, wxDEFAULT_DIALOG_STYLE)
{
    kvl_form_builder form(*this);
    form.heading(wxGetTranslation("Stability"));
    checkbox_power_management = form.check(wxGetTranslation("Disable power suspend and screensaver"));
    choice_loglevel = form.choice(wxGetTranslation("Messages"),
                                  {"Show nothing", "Show errors", "Show warnings", "Show informations"});
    button_set_password = form.button(wxGetTranslation("Set interface password"), id_set_password);
    form.heading(wxGetTranslation("Performance"));
    slider_framerate = form.slider(wxGetTranslation("Target frame rate"), framerate_min, framerate_max);
    // Zero can be chosen here and for the lookahead, while the frame rate slider starts at 1.
    slider_multisampling = form.slider(wxGetTranslation("Output antialiasing"), 0, multisampling_max);
    checkbox_vsync = form.check("VSync");
    slider_loadahead = form.slider(wxGetTranslation("Video disk lookahead (s)"), 0, loadahead_max);
    checkbox_optimize_ssd = form.check(wxGetTranslation("Optimize for SSD (memory-mapped reading)"));
    button_set_password->Bind(wxEVT_BUTTON, &kvl_dialogperfstab::OnSetPassword, this);
}

void kvl_dialogperfstab::OnSetPassword(wxCommandEvent&)
{
    // Calling an empty std::function throws std::bad_function_call, so a form without the callback
    // must ignore the press.
    if (change_password)
        change_password();
}
