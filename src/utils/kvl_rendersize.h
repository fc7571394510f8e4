#pragma once
// The render and result sizes, the one rule the application's queries and the
// layers below it share: `/windows/out/` `rendersizeX` and `rendersizeY`
// (320, 240) when `use_different_rendersize` is set, else the output size, each
// at least 1. The application plugs the output size in (its output window's
// client size while shown); without it, as with the window hidden, the output
// size is `/windows/out/` `sizeX`, `sizeY` (640, 360). Main thread.
#include <wx/gdicmn.h>

// The output window's client size while it is shown and not iconized: writes
// both and answers true; false otherwise. Installed by the application shell.
inline bool (*kvl_output_window_size_hook)(int* width, int* height) = nullptr;
// The output window's position on the desktop while the application has its
// output window: writes both and answers true; false without one. Installed
// by the application shell.
inline bool (*kvl_output_window_position_hook)(int* x, int* y) = nullptr;

// The output size: the window's (hook) or the configured one; no lower bound.
void kvl_get_out_win_size(int* width, int* height);

void kvl_get_render_size(int* width, int* height);
void kvl_get_result_size(int* width, int* height);
// The same as sizes.
wxSize kvl_render_size();
wxSize kvl_result_size();
// The texture extent of the render image: always (1, 1).
void kvl_get_render_size_texcoordinates(wxRealPoint& extent);
