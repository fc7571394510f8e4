#pragma once
// The interface's skin atlas: one picture whose rectangular cells the widgets
// draw into their boxes. For now this holds the atlas texture and the cell that
// the zoom and pan control draws; loading the picture and the other cells come
// with the UI controls. Main thread only.
#include <cstdint>

class kvl_skin {
public:
    kvl_skin();
    ~kvl_skin();
    kvl_skin(const kvl_skin&) = delete;
    kvl_skin& operator=(const kvl_skin&) = delete;

    // The horizontal zoom/pan handle, cell (84, 0)-(114, 15) of the atlas, into
    // the unit box (0, 0)-(1, 1) of the current model-view frame.
    void draw_zoompan_horizontal();

    uint32_t texture = 0; // GL name of the atlas, 0 while none is loaded
    // Atlas width in pixels; x and y cell coordinates alike are divided by it,
    // so the atlas is square.
    float atlas_size = 0;
    uint8_t loaded = 0;
    uint32_t width = 0, height = 0;

private:
    // Draws the cell (x1, y1)-(x2, y2) in atlas pixels, rows counted upwards
    // from the bottom edge of the picture, into the unit box.
    void draw_cell(unsigned x1, unsigned y1, unsigned x2, unsigned y2);
};
