#pragma once
// The output renderer's "Render" panel: the ImGui window the renderer declares
// at the start of its render pass, the draw callback ImGui calls later in the
// frame, and the GL panel it draws (top row with the section toggles, clock,
// runtime, view switch and zoom/pan; the open section; the preview). The
// placement rules are plain functions so the callback and the tests share one
// rule. Main thread only, inside the frame (the callback with the GL context
// current). The audio channel sliders wait for the audio manager.
#include <imgui.h>

#include <cstdint>

#include "utils/kvl_geometry.h"

class kvl_render;
class kvl_widget;
struct ImGuiWindow;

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

// The box the editor's vertical layout gives the renderer (GL window pixels,
// y up), installed by the editor's owner. None (no editor yet): the window
// floats.
inline BBOX (*kvl_render_panel_area_hook)(kvl_widget& renderer) = nullptr;

// The ImGui window's fixed parts.
struct kvl_render_window {
    static constexpr const char* title = "Render";
    static constexpr float floating_min_w = 200, floating_min_h = 100;
    static constexpr float floating_max_w = 1000, floating_max_h = 1000;
    static constexpr float docked_height_share = 0.3f;
};

// The draw callback's user data: the renderer and its ImGui window, taken
// when the window is visible (the window may be none: no scroll then).
struct kvl_render_panel_record {
    kvl_render* renderer = nullptr;
    ImGuiWindow* window = nullptr;
};

// The window part of the render pass: declares "Render" with the draw
// callback (only inside an ImGui frame; nothing otherwise).
void kvl_render_panel_draw(kvl_render& r);
// The draw callback; its user data is the callback record the window part
// passes.
void render_render_cb(const ImDrawList* list, const ImDrawCmd* cmd);
// The panel in the current GL frame without the ImGui placement: the box, the
// controls, the preview.
void kvl_render_ui(kvl_render& r);
// The controls: top row, then the open section below the box.
void kvl_render_widgets(kvl_render& r);
// The preview of the result (the audio channel controls come with the audio
// manager).
void kvl_render_result_to_user(kvl_render& r);
// The 5 pixel line along the lower edge of an open section's box.
void kvl_render_panel_bottom_line(const BBOX& box);
// Whether the clock and runtime texts are formatted in this frame.
bool kvl_render_panel_updates_texts(int64_t frame);
