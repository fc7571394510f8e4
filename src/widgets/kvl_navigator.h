#pragma once
// The view of a zoom and pan work area: which part of the content is shown
// (the section, in unit coordinates where (0, 0, 1, 1) is the whole content)
// and, derived from it, the translation and scale with which the owner draws
// the content. Drawn as a small map of the content with the section as a blue
// rectangle and a row of six buttons (left, right, up, down, zoom in, zoom
// out). Button and map changes go into the navigator's own undo history and
// to the global undo manager; the wheel changes the view without a
// checkpoint. Main thread only.
#include <cstdint>

#include <glm/vec2.hpp>
#include <wx/event.h>

#include "utils/kvl_geometry.h"
#include "widgets/kvl_draggeablearea.h"
#include "widgets/kvl_eventreceiver.h"
#include "widgets/kvl_glyphbutton.h"
#include "widgets/kvl_textbutton.h"
#include "widgets/kvl_undo.h"

// The view state, and the navigator's undo state as a whole.
struct t_kvl_navigator_undo_struct {
    BBOX section;                  // unit coordinates, y up; may reach beyond 0..1
    BBOX section_clamped;          // section with each coordinate in 0..1
    BBOX section_full;             // (0, 0, 1, 1) after every reset
    BBOX section_px;               // section_clamped in canvas pixels of the map
    double view_translation_x = 0; // in widths of the work area
    double view_translation_y = 0; // in heights of the work area
    float view_scale = 1;          // 0.1 .. 100
};

class kvl_navigator : public kvl_draggeablearea,
                      public t_kvl_navigator_undo_struct,
                      public kvl_undoable<t_kvl_navigator_undo_struct>,
                      public kvl_mutual_exclusive_eventreceiver<wxMouseEvent> {
public:
    using mouse_receiver = kvl_mutual_exclusive_eventreceiver<wxMouseEvent>;

    static constexpr kvl_wtype type_number = kvl_wt::navigator;
    // Callback ids of the six buttons.
    enum : int {
        id_zoom_in = 25,
        id_zoom_out = 26,
        id_right = 27,
        id_left = 28,
        id_up = 29,
        id_down = 30,
    };
    static constexpr float scale_min = 0.1f;
    static constexpr float scale_max = 100.0f;

    kvl_navigator();
    ~kvl_navigator() override;

    // ---- kvl_widget ----
    kvl_wtype getType() override { return type_number; }
    void pointer_callback(ZEIGERSTATUS& zs) override;
    // The map in the unit square that the owner set up.
    void render() override;
    // Kind 1 from the buttons: zoom or pan, then a checkpoint.
    void callback(KVL_CALLBACK cb) override;
    void widget_undo() override;
    void widget_redo() override;

    // ---- wheel ----
    // Zooms one step per wheel event with rotation; always consumed.
    t_eventreceiver_event_result event_happened(wxMouseEvent event) override;

    // ---- undo history ----
    t_kvl_navigator_undo_struct get_state() override;
    // Replaces the whole view state, derived fields included, as it was stored.
    void put_state(t_kvl_navigator_undo_struct state) override;

    // Derives everything else of the view state from section.
    void calculate_transformations();
    // The whole content; no checkpoint.
    void reset_translation();
    // One step about the centre of the section: in (non-zero) takes a tenth
    // of its size off each side, out adds one.
    void zoom(unsigned char in);
    // Moves the section with a pointer drag: a press records the start, each
    // motion moves the section from there by the pointer's travel across the
    // extents, divided by factor and multiplied by direction.
    void handle_movement(const ZEIGERSTATUS& zs, float factor, const BBOX& extents_px, glm::vec2 direction);

    bool moving_section = false; // this drag moves the section instead of drawing a box
    kvl_addbutton zoom_in_button;
    kvl_subtractbutton zoom_out_button;
    kvl_arrowbutton right_button{2};
    kvl_arrowbutton left_button{3};
    kvl_arrowbutton up_button{0};
    kvl_arrowbutton down_button{1};

    // Shared by every navigator.
    static t_kvl_navigator_undo_struct last_stored_view; // last stored by a map action
    static inline int32_t press_position[2] = {0, 0};
    static inline BBOX press_section{0, 0, 0, 0};
    static inline int32_t button_px = 0; // fixed when the first map is drawn

    static inline glcolor map_color{0.25f, 0.25f, 0.25f, 1};
    static inline glcolor frame_color{0.8f, 0.8f, 0.8f, 0.8f};
    static inline glcolor section_fill_color{0, 0, 0.3f, 0.3f};
    static inline glcolor section_outline_color{0, 0, 0.8f, 0.8f};
    static inline glcolor button_color{0.45f, 0.45f, 0.45f, 0.5f};

private:
    // After a release or double-click in the map.
    void store_if_changed(int state);
    // section_clamped in the pixels of the map's last drawing.
    void update_section_px();
};
