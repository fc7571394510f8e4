#pragma once
// The timeline-stop cell (kind 12): when its row fires, every timeline cell
// that runs above it in its own column is re-timed to reach its end
// TimelineStopDuration ms later and to stop there instead of looping. Each
// then reacts to the same Go by its own stop behaviour. It keeps nothing
// running of its own. Owned like every cell by the core's set; main thread
// only (Go, the ImGui pass).
#include <cstdint>

#include "playlist/kvl_playlistitem_shaped.h"

struct t_playlistitem_timeline_stop_data {
    int64_t TimelineStopDuration = 0; // ms from the stop to the stopped timelines' end
};

using t_playlistitem_timeline_stop_undoable_state = kvl_playlistitem_undoable_state<t_playlistitem_timeline_stop_data>;

class kvl_playlistitem_timeline_stop : public kvl_playlistitem_shaped<t_playlistitem_timeline_stop_data> {
public:
    static constexpr const char* load_error_text =
        "LS002: Cannot load kvl_playlistitem_timeline_stop element. Possibly corrupted file.";
    static constexpr int max_stop_duration = 60000;
    static const kvl_playlistitem_shape shape_row;

    kvl_playlistitem_timeline_stop(kvl_playlistcontainer* container, wxPoint cell);
    ~kvl_playlistitem_timeline_stop() override;

    void action() override;
    void post_action() override { clear_running_stuff(); }

protected:
    void write_attributes(TiXmlElement& e) override;
    void read_attributes(const TiXmlElement& e) override;
    void render_fields(imgui_panel_scope& scope) override;
};
