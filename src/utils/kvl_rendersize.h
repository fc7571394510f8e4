#pragma once
// The render and result sizes as the application shell reports them:
// `/windows/out/` `rendersizeX` and `rendersizeY` (320, 240) when
// `use_different_rendersize` is set, else the output window's size, each at
// least 1. The shell plugs the output window's size in; until then (and in
// tests) the main canvas size stands for it. Main thread.
#include <wx/gdicmn.h>

// The output window's size in pixels; installed by the application shell.
inline void (*kvl_output_window_size_hook)(int* width, int* height) = nullptr;

void kvl_get_render_size(int* width, int* height);
void kvl_get_result_size(int* width, int* height);
// The texture extent of the render image: always (1, 1).
void kvl_get_render_size_texcoordinates(wxRealPoint& extent);
