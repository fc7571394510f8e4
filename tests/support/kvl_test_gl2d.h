#pragma once
// The 2D GL state that a frame of the main canvas leaves behind, for tests
// that draw previews or panels on a test context. Test main thread, with the
// context current.

namespace kvl_test {

// For a w x h window: remembered GL state forgotten, the window framebuffer
// bound, a pixel projection with y up, no scissor, no blending, vertex
// arrays on.
void set_2d_frame_state(int width, int height);

} // namespace kvl_test
