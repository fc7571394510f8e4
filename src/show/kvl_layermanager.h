#pragma once
// The layer manager (lm, widget type 4): the editor's strip showing the layer
// slots of the active track, one preview button per slot, a track-count choice
// and "Create Patch". It selects, swaps and removes layers of the active track
// by pointer, answers "/kvl/layermanager" and input events, and keeps the
// layer-slot count, the number of layer slots per track for this run, as
// class-wide data so that it can be asked before any layer manager exists.
// It keeps no copy of layer state: the active track is read anew at every
// frame, reply and press. One per run, made after the track manager.
// Main thread; the first count needs the GL context current.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include <wx/arrstr.h>

#include "show/kvl_layerpreviewbutton.h"
#include "utils/kvl_geometry.h"
#include "widgets/kvl_combo.h"
#include "widgets/kvl_imgui_window.h"
#include "widgets/kvl_scrollbar.h"
#include "widgets/kvl_textbutton.h"
#include "widgets/kvl_widget.h"

struct ImDrawList;
struct ImDrawCmd;
class kvl_track;

class kvl_layermanager : public kvl_widget, public t_kvl_imgui_sizer_member {
public:
    // Callback id of "Create Patch"; preview button i reports i + 1.
    static constexpr int create_patch_id = 0;
    static constexpr int not_in_list = -33;
    // Flags of the "Layer Manager" window: no resize, no move, no collapse,
    // no bring-to-front on focus.
    static constexpr int window_flags = 8230;
    static constexpr int min_visible_rows = 8;
    static constexpr float track_choice_width = 5.0f;
    static constexpr const char* panel_window = "Layer Manager";

    // The strip's units: strip_w wide, as high as the window's proportions
    // make it, so that everything scales with the width.
    static constexpr float strip_w = 17.0f;
    // How far the manager draws above its ImGui window's proxy (less than
    // the step to the next window's).
    static constexpr float above_window_proxy_z = 0.0001f;
    static constexpr float pad = 0.25f;
    static constexpr float top_row_h = 1.0f;
    static constexpr float slot_column_w = 5.0f;
    static constexpr float scrollbar_w = 0.4f;
    static constexpr float slot_gap_px = 4.0f;
    static constexpr float chain_scale = 0.5f, chain_scale_scrolling = 0.4f;
    static constexpr float z_step = 0.0001f;
    static inline const glcolor background{0.15f, 0.15f, 0.15f, 1.0f};
    static inline const glcolor button_colour{0.45f, 0.45f, 0.45f, 1.0f};
    static inline const glcolor active_slot_colour{0.3f, 0.0f, 0.0f, 1.0f};
    static inline const glcolor active_empty_outline{0.75f, 0.75f, 0.75f, 1.0f};

    kvl_layermanager();
    // Preview buttons last to first, then the choice, the button, the scrollbar.
    ~kvl_layermanager() override;
    kvl_layermanager(const kvl_layermanager&) = delete;
    kvl_layermanager& operator=(const kvl_layermanager&) = delete;

    kvl_wtype getType() override { return kvl_wt::layermanager; }

    // Active layer index of the active track / layer-slot count (-33 counts as
    // an index too). Throws "Null pointer" without an active track.
    float getValue() const override;
    // Input events: index trunc(raw value) becomes active on the active track,
    // or on every track with /io/ translate_active_to_fixture_mode; then the
    // base value takes the event's value.
    void setValue(const t_event& e) override;
    using kvl_widget::setValue;

    // Numbers select a slot (0 < v < 1 as a share, v >= 1 one-based), "clear"
    // empties the active track, "select" "layer<n>" selects slot n; the rest
    // goes to the base handler. Throws "Null pointer" without an active track.
    bool osccallback(const osc::ReceivedMessage& m, wxString idstring) override;
    // Active index, its "layer<n>" name, the slot count, every slot's name each
    // with a comma, and an array of each slot's "Chain" toggle.
    void osc_handle_query_info(ostreampacket_ready_for_reply& reply) override;
    // Handed to the active track; throws "Null pointer" without one.
    bool on_drop_files(const std::set<wxString>& files) override;
    // Releases only: "Create Patch", and the preview buttons (select, then a
    // drop on the bottom-left panel deletes, a drop on another slot swaps).
    void callback(KVL_CALLBACK cb) override;
    // After the base handling, a release over a patch or set stores a patch.
    void pointer_callback(ZEIGERSTATUS& zs) override;
    // The ImGui window "Layer Manager" at the box the editor's area gives the
    // layer manager (kvl_trackmanager::area_box_hook); the strip itself is
    // drawn by its draw callback through render_ui. Nothing without an ImGui frame.
    void render() override;
    // The strip in the widget box: background, the top row (track choice,
    // "Create Patch", the active layer's delete button), the slot column
    // (slot 0 at the bottom, a scrollbar when not every slot fits) and the
    // active layer's picture and controls in a frame beside it.
    void render_ui();
    // Rows the slot column lays out: the configured count, at most the slot
    // count, but never fewer than min_visible_rows.
    static int visible_rows(int64_t configured, int slots);
    // The lowest slot shown for the scrollbar's value (0: slot 0).
    static int first_shown_slot(float scroll, int rows, int slots);

    // The window as its last Begin placed it: top-left corner and size (ImGui
    // pixels, y down) and the inner rectangle's size.
    ImVec2 window_pos{0, 0}, window_size{0, 0}, window_inner{0, 0};

    // Index of the button in the preview list, not_in_list otherwise.
    int myButton(kvl_layerpreviewbutton* button) const;

    // 8.
    static int getDefaultLayerCount();
    // The first call reads /windows/misc/ layer_count (default 8), limits it by
    // the driver (limit_layer_count) and keeps it; later calls return the same
    // number without asking the configuration or the driver again.
    static int getCurrentSessionLayerCount();
    // The count for a configured value: at least 1, at most varying floats / 4
    // and the texture image units. A driver limit of 0 or less is not known
    // (no GL context) and counts as max_unknown_limit_layer_count. A count other
    // than the configured one is reported with P002.
    static int limit_layer_count(int64_t configured, int varying_floats, int texture_image_units);

    // Without a driver's answer no more slots than this.
    static constexpr int max_unknown_limit_layer_count = 64;
    // -33 until the first getCurrentSessionLayerCount.
    static inline int session_layer_count = -33;

    // The current set's createPatch with a track count, and with the count
    // its modifier keys give; the set lives above this layer, so whoever
    // holds it installs these. Without them nothing is stored.
    static inline std::function<void(int)> create_patch;
    static inline std::function<void()> create_patch_for_keys;

    kvl_scrollbar scrollbar;
    kvl_textbutton create_patch_button;
    kvl_combo track_choice;
    wxArrayString track_choice_entries;
    std::vector<kvl_wptr<kvl_layerpreviewbutton>> preview_buttons;
    uint8_t window_shown = 0;

private:
    // The active track; throws "Null pointer" without one.
    kvl_track& active_track() const;
    std::vector<std::unique_ptr<kvl_layerpreviewbutton>> owned_buttons;
};

// The ImGui draw callback of the "Layer Manager" window.
void render_layermanager_cb(const ImDrawList* list, const ImDrawCmd* cmd);
