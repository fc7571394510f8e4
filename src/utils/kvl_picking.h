#pragma once
// Colour picking: every candidate is drawn in a flat colour that encodes its
// number, then the one pixel under the pointer is read back and decoded. The
// picking program and the one-pixel reader are shared by all helpers and exist
// while at least one helper does.
//
// A pass: depth test as the scene needs, `activate`; per candidate
// `pass_object_id`(number) and draw it with positions only; then
// `deactivate`(pointer in GL window pixels, y from the bottom).
// Main thread only, with the main GL context current.
#include <wx/gdicmn.h>

#include "utils/kvl_geometry.h"
#include "utils/kvl_instancecounted.h"

class kvl_glslproxy;
class kvl_glpbograbber;

class kvl_object_selection_render_helper : public kvl_instancecounted<kvl_object_selection_render_helper> {
public:
    // The number returned for the background (nothing drawn there).
    static constexpr int none = -33;

    static inline kvl_glslproxy* id_shader = nullptr;
    static inline kvl_glpbograbber* object_selection_grabber = nullptr;

    static void on_first_instance();
    static void on_last_instance();

    // Makes the picking program current.
    void activate();
    // Sets the colour of the candidates drawn next to the encoding of n (1 to 16777215).
    void pass_object_id(int n);
    // Stops the program and reads the number under p from the current read buffer;
    // `none` for the background or when nothing could be read.
    int deactivate(wxPoint p);

    // The colour that encodes n: its three low bytes as red, green and blue, alpha 1.
    static glcolor object_id_color(int n);

    // The pointer (GL window pixels) mapped from `box` (window pixels, y upwards)
    // to the pixel grid of the shadow viewport, relative to its lower-left corner.
    // A box without width (height) gives -1 for x (y): no pixel of the grid.
    static wxPoint get_warped_pickpoint(const BBOX& box, wxPoint pointer);
    // The same for the pointer of this frame.
    static wxPoint get_warped_pickpoint(const BBOX& box);
};
