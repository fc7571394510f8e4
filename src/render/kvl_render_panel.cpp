#include "render/kvl_render_panel.h"

#include <algorithm>

namespace {

constexpr float panel_aspect = 0.4f;
constexpr float section_row = 0.25f;
// Rows a transforms panel adds to its sliders ("Reset" and the margins).
constexpr int transforms_extra_rows = 3;
// The effects panel's label, choice and chooser, in rows.
constexpr float effects_fixed_rows = 3.3f;

} // namespace

void kvl_render_panel_draw(kvl_render&) {}

float kvl_render_panel_height(float rect_w, float rect_h)
{
    return std::min(panel_aspect * rect_w, rect_h);
}

float kvl_render_panel_bottom(float rect_bottom, float rect_h, float scroll_y, float panel_h)
{
    return rect_bottom + scroll_y + (rect_h - panel_h);
}

kvl_render_section kvl_render_open_section(bool transforms_toggle, bool effects_toggle)
{
    if (transforms_toggle)
        return kvl_render_section::transforms;
    if (effects_toggle)
        return kvl_render_section::effects;
    return kvl_render_section::none;
}

float kvl_render_transforms_panel_height(int sliders)
{
    return section_row * float(std::max(sliders, 0) + transforms_extra_rows);
}

float kvl_render_effects_panel_height(float param_h)
{
    return section_row * (effects_fixed_rows + std::max(param_h, 0.0f));
}
