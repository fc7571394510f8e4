#pragma once
// The pointer image of the output window: 32 x 32, transparent but for, when
// asked, a white dot above a dark grey one at the hot spot (0, 0), so the
// operator can still find the pointer on the audience's picture. Main thread.
class wxImage;

// Fills the image; false when its pixels cannot be allocated.
bool kvl_output_cursor_image(bool tiny_dots, wxImage& image);
