#pragma once
// The placement rules of the output renderer's "Render" panel, kept apart from
// the renderer so its draw callback and tests share one rule: the panel's
// height in the draw command's rectangle, where it sits (top of the content,
// scrolling with it), and which of the two foldable sections is open.
// Plain data; the renderer calls these on the main thread.

class kvl_render;

// Declares the "Render" ImGui window and its draw callback; the renderer calls
// it first thing in every pass.
void kvl_render_panel_draw(kvl_render& renderer);

// The renderer's own box while the panel draws, in box units.
struct kvl_render_panel_box {
    static constexpr float width = 8.25f;
    static constexpr float height = 3.5f;
};

// The panel's height for a command rectangle of rect_w x rect_h pixels: at
// most 0.4 of the width, never taller than the rectangle.
float kvl_render_panel_height(float rect_w, float rect_h);

// The panel's lower edge in GL pixels (y upwards) for a rectangle whose bottom
// is at rect_bottom: the panel sits at the top of the content and moves with
// the window's vertical scroll.
float kvl_render_panel_bottom(float rect_bottom, float rect_h, float scroll_y, float panel_h);

// The foldable sections; at most one is open and "Final Transforms" wins.
enum class kvl_render_section { none, transforms, effects };
kvl_render_section kvl_render_open_section(bool transforms_toggle, bool effects_toggle);

// The height of an open section's panel in box units: the transforms for
// `sliders` sliders, the effects for a parameter area `param_h` high (or the
// chooser's visible positions while its list is unfolded).
float kvl_render_transforms_panel_height(int sliders);
float kvl_render_effects_panel_height(float param_h);
