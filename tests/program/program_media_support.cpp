/*
 * Writes a picture of four coloured quadrants and judges screen pictures against it. The writer
 * and the checker take their colours from the same quadrant lookup, so they agree on where the
 * quadrants meet. A check of the output first learns the background from an empty picture, then
 * boxes what differs from it, then samples the quadrants inside that box. Counted frames take
 * another path: the picture's place is worked out from its grey band.
 */
#include "program/program_media_support.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kvl_program_test {

namespace {

// The quadrant a point of a w x h picture lies in.
const kvl_test::rgba& quadrant_at(int x, int y, int w, int h)
{
    // Doubling avoids a rounded half: with w = 5, columns 0 to 2 are left and 3 to 4 right, so the
    // middle column or row of an odd size goes left or top.
    const bool right = 2 * x >= w, bottom = 2 * y >= h;
    return bottom ? (right ? quadrant_bottom_right : quadrant_bottom_left)
                  : (right ? quadrant_top_right : quadrant_top_left);
}

} // namespace

std::string colour_text(const kvl_test::rgba& c)
{
    return std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b);
}

bool write_quadrants_png(const std::filesystem::path& path, int w, int h)
{
    // Rows from the bottom, as the writer takes them.
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Buffer row 0 is the picture's bottom row, so y is flipped before the lookup, which
            // counts from the top.
            const kvl_test::rgba& c = quadrant_at(x, h - 1 - y, w, h);
            uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
        }
    return kvl_test::write_png(path.string(), px, w, h);
}

pixel_box picture_box(const kvl_test::screen_picture& s, const kvl_test::rgba& background, int tolerance)
{
    // Starts inside out, so the first differing pixel sets all four edges.
    pixel_box b{s.w, s.h, -1, -1, 0};
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            if (!near(s.at(x, y), background, tolerance)) {
                b.x1 = std::min(b.x1, x), b.x2 = std::max(b.x2, x);
                b.y1 = std::min(b.y1, y), b.y2 = std::max(b.y2, y);
                ++b.n;
            }
    // Without this the caller would get the inside-out starting edges instead of the default empty
    // box.
    if (b.n == 0)
        return {};
    return b;
}

::testing::AssertionResult output_starts_empty(const kvl_test::screen_picture& empty, int w, int h,
                                               kvl_test::rgba& background)
{
    // Checked before the corner pixel is read, since a failed grab gives an empty picture.
    if (empty.w != w || empty.h != h)
        return ::testing::AssertionFailure() << "the output window drew no frames of " << w << " x " << h
                                             << " (it is " << empty.w << " x " << empty.h << ")";
    background = empty.at(0, 0);
    if (picture_box(empty, background, 8).n != 0)
        return ::testing::AssertionFailure() << "the output shows something before any place is triggered";
    return ::testing::AssertionSuccess();
}

// An empty string means no fault; otherwise the text names the first point that differs. The box
// must lie within the picture, as the points are not clamped.
std::string quadrants_fault(const kvl_test::screen_picture& s, const pixel_box& box, int tolerance)
{
    const int w = box.x2 - box.x1 + 1, h = box.y2 - box.y1 + 1;
    if (box.n == 0 || w < 8 || h < 8)
        return "no picture to look at";
    // Three by three points over the middle of each quadrant: 15, 25 and 35 %
    // of the picture's side in from the quadrant's outer edges.
    for (int qy = 0; qy < 2; ++qy)
        for (int qx = 0; qx < 2; ++qx)
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 3; ++i) {
                    // For w = 320 the columns are 48, 80 and 112 on the left, 208, 240 and 272 on
                    // the right, clear of the edges and the middle seam.
                    const int x = (qx * 50 + 15 + 10 * i) * w / 100;
                    const int y = (qy * 50 + 15 + 10 * j) * h / 100;
                    const kvl_test::rgba& want = quadrant_at(x, y, w, h);
                    const kvl_test::rgba got = s.at(box.x1 + x, box.y1 + y);
                    if (!near(got, want, tolerance))
                        return std::string(qy ? "bottom " : "top ") + (qx ? "right" : "left") +
                               " quadrant at " + std::to_string(box.x1 + x) + "," +
                               std::to_string(box.y1 + y) + " is " + colour_text(got) + ", wanted " +
                               colour_text(want);
                }
    return {};
}

std::string quadrants_fault(const kvl_test::screen_picture& s, int tolerance)
{
    // An empty picture gives n = 0 and so is reported as a fault.
    return quadrants_fault(s, pixel_box{0, 0, s.w - 1, s.h - 1, s.w * s.h}, tolerance);
}

int counted_output_index(const kvl_test::screen_picture& s, int bars)
{
    const auto grey = [](const kvl_test::rgba& c) {
        return c.r > 90 && c.r < 170 && c.g > 90 && c.g < 170 && c.b > 90 && c.b < 170;
    };
    const std::vector<pixel_box> bands = patches(s, grey);
    const auto largest = std::max_element(bands.begin(), bands.end(),
                                          [](const pixel_box& a, const pixel_box& b) { return a.n < b.n; });
    if (largest == bands.end() || largest->n < 100)
        return -1;
    const pixel_box& band = *largest;
    // The band counts as the picture's lower half: rows 90 to 179 give h = 180 and top = 0.
    const double w = band.x2 - band.x1 + 1, h = 2.0 * (band.y2 - band.y1 + 1);
    const double top = band.y2 + 1 - h;
    return kvl_test::counted_frame(
        [&](double x, double y) {
            // Clamping keeps a fraction of 1.0, or a top above the screen picture, on a real
            // pixel.
            const kvl_test::rgba c = s.at(std::clamp(int(band.x1 + x * w), 0, s.w - 1),
                                          std::clamp(int(top + y * h), 0, s.h - 1));
            return (int(c.r) + int(c.g) + int(c.b)) / 3;
        },
        bars);
}

} // namespace kvl_program_test
