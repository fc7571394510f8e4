#pragma once
// A rectangular area of the GL interface that other widgets draw into: it
// clips their drawing to its on-screen extents, carries a vertical scrollbar
// whose position its owner reads and animates, and grows with a grip at its
// lower right corner between its closed size and a maximum box. Owners draw
// the panel, then call enable(), draw their content and call disable().
// Main thread only.
#include <cstdint>

#include "utils/kvl_geometry.h"
#include "widgets/kvl_pivot.h"
#include "widgets/kvl_scrollbar.h"

// The resize grip: a pivot that moves alone and never takes part in global
// undo, so undo never changes a panel's size.
class alignas(64) kvl_panelresizerpivot : public kvl_pivot {
public:
    static constexpr float grip_px = 15.0f; // times the content scale

    kvl_panelresizerpivot();
    ~kvl_panelresizerpivot() override;

    // Ignores events outside the canvas; after a drag motion tells the
    // target {id, value, 0, -1} with the new position.
    void pointer_callback(ZEIGERSTATUS& zs) override;
    // An invisible grip_width x grip_height pixel box left of the position
    // (what the pointer picks) and the skin's grip graphic over it.
    void render() override;
    void widget_undo() override {}
    void widget_redo() override {}

    double grip_width;  // pixels
    double grip_height; // pixels
};

class alignas(64) kvl_panel : public virtual kvl_widget {
public:
    static constexpr kvl_wtype type_number = kvl_wt::panel;
    // Scissor width kept free for the scrollbar, times the content scale.
    static constexpr float scrollbar_px = 17.0f;
    // On-screen height above which the scrollbar is drawn (not scaled).
    static constexpr float scrollbar_min_height_px = 100.0f;
    // How long setVerticalScroll takes to get there.
    static constexpr double scroll_ms = 100.0;

    kvl_panel();
    ~kvl_panel() override;

    kvl_wtype getType() override { return type_number; }
    // These define the closed box as well; the grip follows the lower edge.
    void set_w(float w) override;
    void set_h(float h) override;
    void set_box(BBOX b) override;
    void render() override;
    // Grip drags (id 0, kind -1) resize the panel; every record is then
    // forwarded to the target as {callback id, 0, 0, kind}.
    void callback(KVL_CALLBACK cb) override;

    // The grip's y back onto the lower edge.
    void update_resizer();
    bool is_minimized_horizontal() const;
    bool is_minimized_vertical() const;
    void go_minimized_horizontal();
    void go_minimized_vertical();
    // Width and height of max_box, keeping the left and upper edges.
    void setFullOpen();
    bool should_render_resizer() const;

    // 0 at the top, 1 at the end.
    float getVerticalScroll();
    // Ramps the scrollbar there over scroll_ms; v is clamped to 0..1.
    void setVerticalScroll(float v);

    // Clips drawing to the panel (less the scrollbar's width when it is
    // enabled); disable() brings back the clipping in force at enable().
    void enable();
    void disable();

    // The scrollbar alone, over box b.
    void render_scrollbar(BBOX b);

    bool scrollbar_enabled = true;
    kvl_scrollbar scrollbar;
    BBOX saved_scissor; // x, y, width, height
    bool scissor_was_enabled = false;
    kvl_panelresizerpivot resizer;
    bool lock_width = false;  // the grip leaves the right edge alone
    bool lock_height = false; // the grip leaves the lower edge alone
    BBOX closed_box;
    BBOX max_box{-1000, -1000, 1000, 1000};
    glcolor panel_color{0.25f, 0.25f, 0.25f, 1};
};
