#pragma once
// A slider shown as a scrollbar: a thin translucent track of fixed pixel
// thickness with skinned end caps and a dark thumb whose length is the visible
// share of the scrolled content. The value is the scroll position, 0 at the
// bottom (or left) and 1 at the top (or right). Owners place the origin of a
// vertical bar at the right edge of the area it scrolls. Main thread only.
#include <cstdint>

#include "widgets/kvl_slider.h"

class zorderhelper;

class kvl_scrollbar : public kvl_slider {
public:
    static constexpr kvl_wtype type_number = kvl_wt::scrollbar;
    // Pixel sizes, multiplied by the interface content scale.
    static constexpr float thickness_px = 17.0f;
    static constexpr float cap_px = 32.0f;
    // On-screen length above which the caps show (not scaled).
    static constexpr float skin_min_length_px = 150.0f;

    kvl_scrollbar();
    ~kvl_scrollbar() override;

    kvl_wtype getType() override { return type_number; }
    void pointer_callback(ZEIGERSTATUS& zs) override;
    void render() override;
    // Wheel steps of (1 - visible share) x 0.1 while the pointer is inside the
    // bar; every event is consumed.
    t_eventreceiver_event_result event_happened(wxMouseEvent event) override;
    using kvl_slider::event_happened;

    // The share kept within 0.1..1; returns the new share.
    float set_percentage_of_visible_area(float p);
    // visible / total when both are positive; otherwise nothing changes.
    void set_percentage_of_visible_area(int visible, int total);
    bool is_large_enough_for_skin() const;
    // The cap length in pixels when the caps show, else 0.
    double get_skin_margin() const;
    // The value that keeps the thumb under the pointer during a drag.
    float translateToScrollbarPosition(ZEIGERSTATUS& zs);

    double press_x = 0, press_y = 0;
    uint8_t dragging = 0;
    float visible_share = 1; // 0.1..1
    float press_value = 0;

private:
    // The on-screen length along the bar's axis (extents height, or width
    // when horizontal).
    double screen_length() const;
    // Track, caps and thumb, each lifted in the scope.
    void draw_layers(zorderhelper& z);
};
