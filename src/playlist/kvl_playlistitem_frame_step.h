#pragma once
// The frame-step cell (kind 13): when its row fires, every clip that a clip
// trigger of its own column started and still holds is given the cell's
// transition effect and glides its play position by a number of frames,
// from the whole frame nearest to where it stands, within a time. The glide
// lives in the clip's "Position" generator and the effect name stays on the
// clip; the cell itself keeps nothing running.
// Owned like every cell by the core's set; main thread only (Go, the ImGui
// pass).
#include <cstdint>

#include <wx/string.h>

#include "playlist/kvl_playlistitem_shaped.h"

struct t_playlistitem_step_frame_data {
    int32_t Frames = 1;     // negative steps back
    int32_t Duration = 1000; // ms of the glide
    wxString Transition;    // effect name the stepped clips draw through
};

using t_playlistitem_step_frame_undoable_state = kvl_playlistitem_undoable_state<t_playlistitem_step_frame_data>;

class kvl_playlistitem_frame_step : public kvl_playlistitem_shaped<t_playlistitem_step_frame_data> {
public:
    // The editor's ranges; values from a file are used as loaded.
    static constexpr int32_t frames_min = -1000;
    static constexpr int32_t frames_max = 1000;
    static constexpr int32_t duration_max = 1000000;
    static constexpr const char* default_transition = "transition_fade";
    static constexpr const char* load_error_text =
        "LS002: Cannot load kvl_playlistitem_frame_step. Possibly corrupted file.";
    static const kvl_playlistitem_shape shape_row;

    kvl_playlistitem_frame_step(kvl_playlistcontainer* container, wxPoint cell);
    ~kvl_playlistitem_frame_step() override;

    void action() override;
    void post_action() override {}

    // The configured transition of new cells.
    static wxString configured_transition();

protected:
    void write_attributes(TiXmlElement& e) override;
    void read_attributes(const TiXmlElement& e) override;
    void render_fields(imgui_panel_scope& scope) override;
};
