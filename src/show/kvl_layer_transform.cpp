/*
 * Composes a layer's texture matrix and reads the four integers of a predefined-position line. GLM
 * multiplies each step on the right, so a coordinate passes through the steps from the last call
 * up to the first: it is centred on the origin, scaled for the mode, rotated, resized, moved back
 * and stretched to media units. Inputs are checked before the arithmetic and the matrix after it;
 * the identity is returned when either check fails.
 */
#include "show/kvl_layer_transform.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

namespace {

constexpr float smallest_factor = 1e-7f;
constexpr float degrees_to_radians = 0.017453292f;

glm::vec3 v3(double x, double y, double z)
{
    return glm::vec3(float(x), float(y), float(z));
}

bool all_finite(const t_layer_transform_input& in)
{
    for (const double d : {in.media_w, in.media_h, in.render_w, in.render_h, in.result_w, in.result_h,
                           double(in.scale), double(in.ratio), double(in.tx), double(in.ty), double(in.angle),
                           in.px, in.py, in.sx, in.sy, in.factor_x, in.factor_y})
        if (!std::isfinite(d))
            return false;
    return true;
}

bool matrix_finite(const glm::mat4& m)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(m[c][r]))
                return false;
    return true;
}

} // namespace

glm::mat4 kvl_layer_texture_matrix(const t_layer_transform_input& in)
{
    const glm::mat4 identity(1.0f);
    const bool pixelwise = in.scalemode == kvl_scalemode::pixelwise;
    // Each of these would divide by zero below: the media stays where it is.
    if (!all_finite(in) || in.media_w <= 0 || in.media_h <= 0 || in.render_w <= 0 || in.render_h <= 0 ||
        in.result_w <= 0 || in.result_h <= 0 || (pixelwise && (in.sx <= 0 || in.sy <= 0)))
        return identity;

    const double mw = in.media_w, mh = in.media_h, W = in.render_w, H = in.render_h;
    const double ax = W / mw, ay = H / mh;
    glm::mat4 m = glm::scale(identity, v3(ax, ay, 1));
    m = glm::translate(m, v3(0.5 / ax, 0.5 / ay, 0));

    // A ratio of 0.5 gives r2 = 1 and changes nothing; 1.0 halves x and doubles y. The floor keeps
    // zero or negative values out of the divisions.
    const float r = std::max(in.ratio, smallest_factor);
    const float r2 = 2.0f * r;
    m = glm::scale(m, glm::vec3(1.0f / r2, r2, 1.0f));
    const float S = std::max(in.scale, smallest_factor);
    m = glm::scale(m, glm::vec3(1.0f / S, 1.0f / S, 1.0f));

    // Rotation in a space of square render pixels.
    const float q = float(H / W);
    m = glm::scale(m, glm::vec3(q, 1.0f, 1.0f));
    m = glm::rotate(m, in.angle * degrees_to_radians, glm::vec3(0.0f, 0.0f, 1.0f));
    m = glm::scale(m, glm::vec3(1.0f / q, 1.0f, 1.0f));

    switch (in.scalemode) {
    case kvl_scalemode::fill:
        m = glm::scale(m, v3(mw / W, mh / H, 1));
        break;
    case kvl_scalemode::aspect: {
        // With result and render both 1920x1080 and 1440x1080 media, k is 1.33: the height fits
        // and x is stretched by 1920/1440, so the media covers 75% of the width.
        const float k = float(in.result_w / in.result_h) / float(mw / mh);
        if (k > 1.0f)
            m = glm::scale(m, v3(mh / H, mh / H, 1));
        else
            m = glm::scale(m, v3(mw / W, mw / W, 1));
        break;
    }
    case kvl_scalemode::pixelwise:
        m = glm::scale(m, v3(mw / in.sx, mh / in.sy, 1));
        break;
    default: // "1:1" and no selection
        break;
    }

    m = glm::translate(m, v3(-0.5 / ax, -0.5 / ay, 0));
    m = glm::translate(m, v3(double(in.tx) * in.factor_x, double(in.ty) * in.factor_y, 0));
    // This runs first on a coordinate. For pixelwise the whole chain, with neutral controls,
    // reduces to (u * W - px) / sx: render pixel px maps to 0 and px + sx to 1.
    if (pixelwise)
        m = glm::translate(m, v3(-(0.5 * (in.sx - mw) + in.px) / W, -(0.5 * (in.sy - mh) + in.py) / H, 0));
    else
        m = glm::translate(m, v3(-0.5 * (W - mw) / W, -0.5 * (H - mh) / H, 0));
    // Finite doubles can still exceed the range of float once narrowed, so the result needs its
    // own check.
    return matrix_finite(m) ? m : identity;
}

std::optional<std::array<int, 4>> kvl_layer_parse_predefined_position(const wxString& line)
{
    wxString text = line;
    const int slash = text.Find('/');
    if (slash != wxNOT_FOUND) {
        // The blank before "/" has to go too, because a piece with anything after its digits is
        // rejected.
        text = text.Left(size_t(slash));
        text.Trim(true);
    }
    const std::string narrow = text.utf8_string();
    std::vector<int> numbers;
    size_t start = 0;
    while (true) {
        const size_t comma = narrow.find(',', start);
        const std::string piece =
            narrow.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Leading white space is allowed, anything after the digits is not.
        if (!piece.empty()) {
            const char* b = piece.c_str();
            char* end = nullptr;
            // strtol reports overflow through errno but never resets it, so an old error would
            // reject a good number.
            errno = 0;
            const long v = std::strtol(b, &end, 10);
            if (end != b && *end == '\0' && errno == 0 && v >= INT32_MIN && v <= INT32_MAX)
                numbers.push_back(int(v));
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // Pieces that did not read were skipped, so this counts the readable numbers only.
    if (numbers.size() != 4)
        return std::nullopt;
    return std::array<int, 4>{numbers[0], numbers[1], numbers[2], numbers[3]};
}
