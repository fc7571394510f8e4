#pragma once
// The bar in a timeline's toolbar that shows and sets the visible part of the
// timeline: a position and a scale, both fractions of the whole timeline.
// Dragging the window's left edge, body or right edge changes them; a double
// click shows the whole timeline again. Owned by its timeline, which sets its
// width and reads pos and scale when it draws. Main thread only.
#include <cstdint>

#include <wx/gdicmn.h>

#include "widgets/kvl_widget.h"

class kvl_timeline_navigator : public kvl_widget {
public:
    enum t_drag_mode : int32_t {
        drag_none = -1,
        drag_left_edge = 0,
        drag_body = 1,
        drag_right_edge = 2,
    };
    // How near an edge (pixels) a press grabs it.
    static constexpr int edge_reach = 10;
    // The narrowest window: widths are divided by the scale.
    static constexpr double min_scale = 0.01;

    kvl_timeline_navigator() = default;
    ~kvl_timeline_navigator() override;

    kvl_wtype getType() override { return kvl_wt::timeline_navigator; }
    void pointer_callback(ZEIGERSTATUS& zs) override;
    void render() override;
    void callback(KVL_CALLBACK) override {}

    wxRealPoint getPosAndScale() const { return wxRealPoint(pos, scale); }
    void reset();

    double scale = 1;
    double pos = 0;
    int32_t drag_mode = drag_none;
    int32_t press_x = 0;
    float pos_at_press = 0;
    float scale_at_press = 1;

private:
    void press(int x);
    void drag(int x);
};
