#pragma once
// The defaults of the window keys under /windows/main/ and /windows/out/. The
// start-up reads these keys and the output-windows settings fill them; both
// take their defaults from here, so that what a missing key turns into does
// not depend on which of them reads it first. Constants only; any thread.
#include <cstdint>

namespace kvl_window_defaults {

inline constexpr int64_t main_pos_x = 100;
inline constexpr int64_t main_pos_y = 100;
inline constexpr int64_t main_width = 1024;
inline constexpr int64_t main_height = 650;

inline constexpr int64_t out_pos_x = 50;
inline constexpr int64_t out_pos_y = 50;
inline constexpr int64_t out_width = 640;
inline constexpr int64_t out_height = 360;

inline constexpr int64_t render_width = 320;
inline constexpr int64_t render_height = 240;

} // namespace kvl_window_defaults
