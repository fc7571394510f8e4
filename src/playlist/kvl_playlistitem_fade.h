#pragma once
// The clip-fade cell (kind 2): when its row fires, every layer that a clip
// trigger of its own column started and still holds ramps its opacity from
// where it stands to a target within a time; the ramps run in the layers'
// opacity generators, not in the cell. With "Clear" each faded layer goes
// once the time has passed, by a condition on its clip: only the layers this
// firing faded, and only while they exist, never a layer started later.
// Owned like every cell by the core's set; main thread only (Go, the frame's
// before-render step, the ImGui pass).
#include <cstdint>
#include <map>
#include <set>

#include "playlist/kvl_playlistitem_shaped.h"

class kvl_layer;

struct t_playlistitem_fade_data {
    int64_t FadeTargetTime = 1000; // ms
    double FadeTargetValue = 0.0;  // opacity reached
    unsigned char ClearAfterFade = 0;
};

using t_playlistitem_fade_undoable_state = kvl_playlistitem_undoable_state<t_playlistitem_fade_data>;

class kvl_playlistitem_fade : public kvl_playlistitem_shaped<t_playlistitem_fade_data> {
public:
    // The removal condition's id: clear_id plus removal_id_step times the
    // number of the faded layer it removes.
    static constexpr int clear_id = 0;
    static constexpr int removal_id_step = 100;
    // Removal numbers wrap below this, so that ids stay exact in a float.
    static constexpr uint32_t removal_number_wrap = 100000;
    static inline const glcolor progress_colour{1, 1, 0, 1};
    static constexpr const char* load_error_text =
        "LS002: Cannot load kvl_playlistitem_fade element. Possibly corrupted file.";
    static const kvl_playlistitem_shape shape_row;

    kvl_playlistitem_fade(kvl_playlistcontainer* container, wxPoint cell);
    ~kvl_playlistitem_fade() override;

    void action() override;
    void post_action() override { time_action_issued = 0; }
    long get_item_action_duration() override;
    void render_progressbar(double const& height) override;
    void callback(KVL_CALLBACK cb) override;

    // The layers the column's recorded triggers hold now, each once.
    std::set<kvl_wptr<kvl_layer>> get_triggered_layers_in_this_column() const;
    // Removes the faded layer of that removal number, if it still exists.
    void trigger_clear_clip(uint32_t removal);
    // The bar's fraction: elapsed time against the fade time at the warp
    // factor; 0 while idle.
    double progress_fraction() const;

    // Faded layers waiting for their removal, by removal number.
    std::map<uint32_t, kvl_wptr<kvl_layer>> pending_removals;
    uint32_t removal_number = 0;

protected:
    void write_attributes(TiXmlElement& e) override;
    void read_attributes(const TiXmlElement& e) override;
    void render_fields(imgui_panel_scope& scope) override;
};
