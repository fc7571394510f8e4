#pragma once
// Pictures whose place, orientation and colours a program test can read back
// from the output window: four coloured quadrants, written as a PNG and found
// again in a window's picture or a written file. Owned by the program tests;
// any thread.
#include "program/program_fixture.h"
#include "support/kvl_test_movies.h"
#include "support/kvl_test_screen_pixels.h"

#include <filesystem>
#include <string>

namespace kvl_program_test {

// Top left red, top right green, bottom left blue, bottom right white.
inline constexpr kvl_test::rgba quadrant_top_left{255, 0, 0, 255};
inline constexpr kvl_test::rgba quadrant_top_right{0, 255, 0, 255};
inline constexpr kvl_test::rgba quadrant_bottom_left{0, 0, 255, 255};
inline constexpr kvl_test::rgba quadrant_bottom_right{255, 255, 255, 255};

// The quadrants as an opaque PNG of w x h pixels; false when it cannot be written.
bool write_quadrants_png(const std::filesystem::path& path, int w, int h);

// The box around every pixel more than `tolerance` a channel away from the
// background colour (n 0: none).
pixel_box picture_box(const kvl_test::screen_picture& s, const kvl_test::rgba& background, int tolerance);

// Whether the output as it settled before anything was shown is w x h and
// holds nothing but the colour of its top left corner, which is then its
// `background`; a failure says which did not hold.
::testing::AssertionResult output_starts_empty(const kvl_test::screen_picture& empty, int w, int h,
                                               kvl_test::rgba& background);

// Empty when the box of the picture holds the quadrants: each quadrant's
// colour, within `tolerance` a channel, at points spread over its inner part
// (away from its edges, where filtering and compression blocks mix
// neighbours). Else the first wrong point, what it holds and what it should.
std::string quadrants_fault(const kvl_test::screen_picture& s, const pixel_box& box, int tolerance);

// The same over the whole picture.
std::string quadrants_fault(const kvl_test::screen_picture& s, int tolerance);

// The index a picture of a counted movie (kvl_test::counted_frame) of `bars`
// bars on the output shows, wherever the layer puts it: the picture is found
// by its mid-grey lower half, its bars are read above that; -1 when it shows
// none.
int counted_output_index(const kvl_test::screen_picture& s, int bars = kvl_test::counted_bars);

// The controls of the clip on track 1 / layer 1 over OSC: their addresses
// begin with clip_address; "Mode" at mode_loop (its index over six) loops,
// "Speed" at speed_normal plays at normal speed.
inline constexpr const char* clip_address = "/kvl/track/1/layer/1/clip/";
inline constexpr float mode_loop = 1.0f / 6.0f;
inline constexpr float speed_normal = 0.6f;

// "r g b" of a colour, for failure messages.
std::string colour_text(const kvl_test::rgba& c);

} // namespace kvl_program_test
