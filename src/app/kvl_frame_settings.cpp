// The main window's settings commands: each hands its canvas's and engine's
// parts to one launcher. Kept apart from the frame's window code.
#include "app/kvl_app.h"
#include "app/kvl_frame.h"
#include "app/kvl_settings_launchers.h"
#include "canvas/kvl_glcanvas.h"
#include "mapping/kvl_keystone2.h"
#include "media/kvl_globalmediacache.h"
#include "render/kvl_effectmanager.h"
#include "show/kvl_trackmanager.h"
#include "utils/kvl_glstate.h"
#include "widgets/kvl_widget.h"

kvl_settings_launchers::t_engine kvlFrame::settings_engine()
{
    kvl_settings_launchers::t_engine engine;
    if (m_canvas) {
        kvlGLCanvas* canvas = m_canvas;
        engine.reload_effects = [canvas] {
            wxCommandEvent none;
            canvas->ReloadFx(none);
        };
        engine.update_vsync = [canvas] { canvas->update_vsync_for_all_contexts(); };
    }
    if (kvl_widget::fx)
        engine.effects_folder = kvl_widget::fx->fxdir.GetPathWithSep();
    if (kvl_widget::tr)
        engine.blend_modes = kvl_widget::tr->getBlendModeNames();
    engine.move_output_window = [](const wxPoint& at, const wxSize& client) {
        kvl_settings_launchers::move_output_window(wxGetApp().outframe(), at, client);
    };
    engine.vaultmap_wizard = [] { return kvl_keystone2::VaultmapFXPackCreatorWizard(); };
    engine.present_restart = [this] { present_restart_dialog(); };
    // The media form's live devices: the cache's names and its opener, which
    // makes GL resources and so needs the main context.
    if (kvl_widget::mc) {
        engine.live_devices = kvl_widget::mc->livedevice_names;
        engine.open_live_device = [](const wxString& name) {
            glcontextfence gl;
            return kvl_widget::mc && kvl_widget::mc->openCaptureDevice(name);
        };
    }
    return engine;
}

void kvlFrame::OnSettingsShaders(wxCommandEvent&)
{
    kvl_settings_launchers::shaders(settings_engine());
}

void kvlFrame::OnSettingsStabPerf(wxCommandEvent&)
{
    kvl_settings_launchers::stability(settings_engine());
}

void kvlFrame::OnSettingsFilecache(wxCommandEvent&)
{
    kvl_settings_launchers::filecache();
}

void kvlFrame::OnSettingsMedia(wxCommandEvent&)
{
    kvl_settings_launchers::media(settings_engine());
}

void kvlFrame::OnSettingsWindows(wxCommandEvent&)
{
    kvl_settings_launchers::windows(settings_engine());
}

void kvlFrame::OnSettingsIO(wxCommandEvent&)
{
    kvl_settings_launchers::io();
}
