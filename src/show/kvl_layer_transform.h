#pragma once
// The arithmetic of a layer's texture transform: the matrix that maps the
// track's full-output texture coordinates (0..1 across the render area) to the
// coordinates of the layer's clip texture (0..1 across the media), and the
// parsing of a predefined-position line. Pure functions of their inputs, no GL
// and no widgets, so any thread may use them; the layer gathers the inputs.
#include <array>
#include <optional>

#include <glm/mat4x4.hpp>
#include <wx/string.h>

// Scale-mode indexes of the layer's "AspectMode" list; 4 and up are the
// predefined positions.
namespace kvl_scalemode {
constexpr int fill = 0;
constexpr int aspect = 1;
constexpr int one_to_one = 2;
constexpr int pixelwise = 3;
constexpr int first_predefined = 4;
} // namespace kvl_scalemode

struct t_layer_transform_input {
    double media_w = 0, media_h = 0;           // mw, mh: the clip's media in pixels
    double render_w = 1, render_h = 1;         // W, H (already reduced for an unused preload template)
    double result_w = 1, result_h = 1;         // RW, RH
    float scale = 1;                           // S = 5 v of "Scale"
    float ratio = 0.5f;                        // r = v of "ScaleXY"
    float tx = 0, ty = 0;                      // 2 v - 1 of the translations
    float angle = 0;                           // degrees
    int scalemode = kvl_scalemode::one_to_one; // -1: no selection (as "1:1")
    // The media rectangle of "Pixelwise" in render pixels: PX, PY, SX, SY.
    double px = 0, py = 0, sx = 0, sy = 0;
    // The media's translation factors for the two scale products (1, 1 for most kinds).
    double factor_x = 1, factor_y = 1;
};

// The matrix (column-major, GLM conventions). A media 0 wide or high, a render
// size that is not positive, "Pixelwise" with a size 0, or any input that is
// not a finite number gives the identity: never an infinite or NaN entry.
glm::mat4 kvl_layer_texture_matrix(const t_layer_transform_input& in);

// The four numbers x, y, width, height of a predefined-position line such as
// "1920, 0, 1920, 1080 / FHD 2": the part before the first "/" (trailing
// white space removed) split at ","; a piece reads when it is a decimal integer
// with only leading white space. Nothing unless exactly four pieces read.
std::optional<std::array<int, 4>> kvl_layer_parse_predefined_position(const wxString& line);
