#pragma once
// How a movie's pictures are turned to be shown the way they were filmed: a
// phone writes a display matrix into the file instead of turning the coded
// picture. The matrix is read into one of the eight turns a picture can take
// (a quarter, half or three-quarter turn, each also mirrored), and a picture
// plane is copied turned.
//
// Pure functions, no state: any thread.
#include <cstddef>
#include <cstdint>

struct AVStream;

namespace kvl_displayturn {

// What the shown picture is of the coded one. The mirrored ones are the turn
// followed by a swap of the shown picture's left and right.
enum class t_turn {
    none,
    quarter_left, // counter-clockwise
    half,
    quarter_right, // clockwise
    mirrored,
    mirrored_quarter_left,
    mirrored_half, // upside down
    mirrored_quarter_right,
};

// Where a coded pixel (x, y) of a w x h picture shows: the coded row becomes
// a shown column when swapped; flipped sides count from the far edge.
struct t_mapping {
    bool swap = false;   // x and y change places
    bool flip_x = false; // the shown column counts from the right
    bool flip_y = false; // the shown row counts from the bottom
};
t_mapping mapping_of(t_turn turn);

// The turn a display matrix (FFmpeg's layout: 3 x 3, row by row, the 2 x 2
// part in 16.16 fixed point, mapping a coded point (p, q) to (a p + c q,
// b p + d q) with a = m[0], b = m[1], c = m[3], d = m[4]) gives, rounded to
// the nearest of the eight; none for a matrix that names no picture (its
// 2 x 2 part empty).
t_turn turn_of_matrix(const int32_t matrix[9]);

// The turn of a video stream's display matrix; none without one (or one too
// short to be a matrix).
t_turn turn_of_stream(const AVStream* stream);

// Width and height change places.
bool swaps_sides(t_turn turn);

// The shown size of a coded w x h picture.
void shown_size(t_turn turn, unsigned coded_w, unsigned coded_h, unsigned& shown_w, unsigned& shown_h);

// Copies a coded w x h plane of pixels of `bytes_per_pixel` bytes (1 to 4),
// rows `src_stride` bytes apart, turned into the plane at dst, whose rows
// (of the shown width) are `dst_stride` bytes apart. The planes must not
// overlap.
void turn_plane(const uint8_t* src, ptrdiff_t src_stride, unsigned w, unsigned h, unsigned bytes_per_pixel,
                t_turn turn, uint8_t* dst, ptrdiff_t dst_stride);

// The shown picture's corners (x, y pairs), in the order coded_corners gives
// the coded coordinates for them: a quad drawn over them with those shows the
// coded picture turned.
inline constexpr float shown_corners[8] = {0, 0, 0, 1, 1, 1, 1, 0};

// The coded picture's texture coordinates (s, t pairs) at the shown
// picture's corners (0, 0), (0, 1), (1, 1) and (1, 0), in that order, both
// pictures held with their top row at t = 0: a quad over the shown picture
// drawn with them samples the coded one turned.
void coded_corners(t_turn turn, float coded[8]);

// The name of the turn, for messages and test output.
const char* turn_name(t_turn turn);

} // namespace kvl_displayturn
