#pragma once
// The six settings commands of the main window, each run through the common
// launcher protocol (kvl_settings_launcher): which keys each form carries,
// with which defaults, in which order they are filled and written back, and
// what is applied to the running engine at once. They keep no state between
// calls. Main thread only.
#include <functional>

#include <wx/arrstr.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

class wxWindow;

class kvl_settings_launchers {
public:
    // What the launchers apply at once and read of the running engine; the
    // main window puts in its canvas's and its engine's. Empty entries do
    // nothing.
    struct t_engine {
        std::function<void()> reload_effects;
        std::function<void()> update_vsync;
        // The effect packs' folder; empty lists no pack.
        wxString effects_folder;
        // The track manager's blend-mode names; with none the default blend
        // mode is neither shown nor written.
        wxArrayString blend_modes;
        // The output windows form: "do(r)" moves the output window (when
        // there is one) to the point with the client size; the dome
        // correction wizard, true when it finished; the restart prompt.
        std::function<void(const wxPoint& at, const wxSize& client)> move_output_window;
        std::function<bool()> vaultmap_wizard;
        std::function<void()> present_restart;
        // ---- media settings: the live capture devices
        // The media cache's live device names, in its order.
        wxArrayString live_devices;
        // Opens a live device by name with the main GL context current;
        // true when it is open afterwards. Empty: nothing opens.
        std::function<bool(const wxString& name)> open_live_device;
    };

    // Each gives the form's answer, or kvl_settings_launcher::gate_refused.
    // The effect packs of the folder listed with their states; on OK a pack
    // toggled an odd number of times is renamed, then the effects reloaded.
    static int shaders(const t_engine& engine);
    // Stability and performance; on OK also the swap-interval update.
    static int stability(const t_engine& engine);
    static int filecache();
    // Media settings and output windows stop frame drawing while open.
    static int media(const t_engine& engine = {});
    static int windows(const t_engine& engine);
    // External IO; on OK the OSC output filter is in force at once.
    static int io();

    // The MIDI device names offered; none: kvl_iomidi::getDevices. Tests put in theirs.
    static inline std::function<wxArrayString()> midi_devices;
    // The OSC server's output filter. None: read from and stored to
    // /osc/sending/ filter_out directly (the OSC server reads it there on its
    // next sending). The server puts in its own when it runs.
    struct t_osc_filter {
        std::function<wxString()> get;
        std::function<void(const wxString&)> set;
    };
    static inline t_osc_filter osc_filter;

    // The states of an effect pack's file name, as the shader list shows them.
    static wxString shader_state(const wxString& name);
    // The effect packs (plain files "*.fxpack", no hidden ones) of the folder,
    // sorted by character code; none when it cannot be opened.
    static wxArrayString list_packs(const wxString& folder);

    // Moves a window to the point and gives it the client size; none does nothing.
    static void move_output_window(wxWindow* out, const wxPoint& at, const wxSize& client);
};
