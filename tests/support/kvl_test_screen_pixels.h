#pragma once
// A window's pixels as the X server holds them, and a PNG file's pixels in the
// same form, so a test can compare what a program wrote with what it showed.
// Plain values owned by the caller; any thread with its own Display.
#include "support/kvl_test_support.h"

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

namespace kvl_test {

// Opaque pixels, rows from the top.
struct screen_picture {
    int w = 0, h = 0;
    std::vector<rgba> px;
    rgba at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

// The top-left w x h of a window (its inferiors included, as they are on the
// screen); empty when the server cannot give it.
screen_picture grab_window(Display* d, Window window, int w, int h);

// One pixel of a window, read at once (one round trip, no sync first), for a
// reader that polls it; none when the server cannot give it.
std::optional<rgba> window_pixel(Display* d, Window window, int x, int y);

// A PNG file's colours, its alpha dropped; empty when it cannot be read.
screen_picture load_png(const std::string& path);

} // namespace kvl_test
