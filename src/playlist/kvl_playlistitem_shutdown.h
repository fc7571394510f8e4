#pragma once
// The shutdown cell (kind 18): when its row fires it can quit the program
// after a delay (the software part) and power the machine off (the system
// part), alone or together; in dry run, every new cell's setting, it only
// shows what it would do, in notices that come after the frame. The quit is
// the main frame's exit sequence, asked for with a posted event; with both
// parts on, the frame starts the power-off itself once the exit passed the
// password gate and the configuration is saved, so a refused quit leaves the
// machine on. The power-off alone starts from the cell. Either way it is a
// detached process that runs the power-off program without a shell
// (kvl_poweroff).
//
// Owned like every cell by the core's set of created cells; main thread only.
#include <cstdint>
#include <vector>

#include <wx/string.h>

#include "playlist/kvl_playlistitem_shaped.h"

struct t_playlistitem_shutdown_data {
    int32_t SoftwareShutdown = 5000; // ms from the Go to the shutdown
    int32_t SystemShutdown = 15000;  // ms from then to the power-off; whole seconds count
    unsigned char DoSoftware = 1;
    unsigned char DoSystem = 0;
    unsigned char OnlyDryRun = 1;
};

using t_playlistitem_shutdown_undoable_state = kvl_playlistitem_undoable_state<t_playlistitem_shutdown_data>;

class kvl_playlistitem_shutdown : public kvl_playlistitem_shaped<t_playlistitem_shutdown_data> {
public:
    static constexpr const char* load_error_text =
        "LS002: Cannot load kvl_playlistitem_shutdown element. Possibly corrupted file.";
    static constexpr const char* dry_run_caption = "Would shutdown system";
    static constexpr const char* system_text = "System Shutdown";
    static constexpr const char* software_text = "Software Shutdown";
    static constexpr const char* delay_help =
        "In combination with software shutdown, this delay starts after the software shutdown";
    static constexpr int32_t max_delay = 3600000;
    static constexpr int shutdown_callback_id = 0;
    static const kvl_playlistitem_shape shape_row;

    kvl_playlistitem_shutdown(kvl_playlistcontainer* container, wxPoint cell);
    ~kvl_playlistitem_shutdown() override;

    // Arms the delay: the shutdown runs in the first frame past it.
    void action() override;
    // The delay ran out: the parts that are on, the system part first.
    void callback(KVL_CALLBACK cb) override;

    // The power-off's wait in whole seconds (never below 0).
    int32_t poweroff_seconds() const;
    // The dry-run notice of the system part: what would run, and when.
    wxString system_dry_run_text() const;
    // The notices, shown after the frame that asked for them, one after
    // another: each once the one before it is closed.
    static void simulated_actions(std::vector<wxString> texts);

protected:
    void write_attributes(TiXmlElement& e) override;
    void read_attributes(const TiXmlElement& e) override;
    void render_fields(imgui_panel_scope& scope) override;
};
