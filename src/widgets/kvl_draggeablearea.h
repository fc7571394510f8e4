#pragma once
// A widget in which the operator drags out a rectangle, the drag box. The box
// is kept in canvas pixels and in the units of the widget's own box, so that
// an owner can use it in its drawing space; it is drawn over the area only
// while the pointer is held down. Every pointer state goes on to the callback
// target with the state as the kind. The base of the navigator and of the
// navigable work areas. Main thread only.
#include "utils/kvl_geometry.h"
#include "widgets/kvl_widget.h"

class kvl_draggeablearea : public kvl_widget {
public:
    static constexpr kvl_wtype type_code = kvl_wt::draggeablearea;

    kvl_draggeablearea();
    ~kvl_draggeablearea() override;

    kvl_wtype getType() override { return type_code; }
    void pointer_callback(ZEIGERSTATUS& zs) override;
    // render_full(1), through the most derived render_full.
    void render() override;
    // The widget base drawing, then the drag box when asked for.
    virtual void render_full(unsigned char with_dragbox);

    // Draws the drag box over whatever was drawn so far; nothing unless the
    // area holds the pointer (press to release) and no resize is under way.
    void render_dragbox();
    // Takes a pixel rectangle (any corner order) as the new drag box and maps
    // it into box units by the extents and box of the last drawing.
    void sync_bboxes(const BBOX& b);

    BBOX dragbox_px{0, 0, 0, 0}; // canvas pixels, y up, x1 <= x2 and y1 <= y2
    BBOX dragbox{0, 0, 0, 0};    // the same in the units of box

    // Built from press and motion before it reaches dragbox_px; shared by all
    // areas, and a press always starts it anew.
    static inline BBOX pending_dragbox{0, 0, 0, 0};
    static inline glcolor dragbox_fill{0.3f, 0.3f, 0.3f, 0.3f};
    static inline glcolor dragbox_outline{0.75f, 0.75f, 0.75f, 1};
};
