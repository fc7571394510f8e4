#include "widgets/kvl_skin.h"

#include "utils/kvl_gldraw.h"

namespace {
// White shows the texture unchanged; cells are drawn without outline.
const glcolor skin_fill_colour(1, 1, 1, 1);
const glcolor skin_outline_colour(0.25f, 0.25f, 0.25f, 1);
// The size the cell table is laid out for, used until an atlas is loaded.
constexpr float nominal_atlas_size = 512;
} // namespace

kvl_skin::kvl_skin() = default;

kvl_skin::~kvl_skin() = default;

void kvl_skin::draw_zoompan_horizontal()
{
    draw_cell(84, 0, 114, 15);
}

void kvl_skin::draw_cell(unsigned x1, unsigned y1, unsigned x2, unsigned y2)
{
    // Without an atlas there is no size to divide by.
    const float a = atlas_size > 0 ? atlas_size : nominal_atlas_size;
    const BBOX tex(float(x1) / a, float(y1) / a, float(x2) / a, float(y2) / a);
    draw_textured_outlined_rect(BBOX(0, 0, 1, 1), tex, texture, 0, skin_fill_colour, skin_outline_colour);
}
