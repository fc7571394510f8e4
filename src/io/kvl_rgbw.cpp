// The integer white level: (255 - s) / 255 is 1 for saturation 0 and 0 for
// every other saturation, which fixtures in the field are set up for.
#include "io/kvl_rgbw.h"

#include <algorithm>

uint32_t saturation(colorRgbw c)
{
    // The result drops its fraction: 200, 199, 200 gives 1 / 200 * 100 = 0.5, so 0, and still
    // counts as grey.
    const uint32_t hi = std::max({c.red, c.green, c.blue});
    const uint32_t lo = std::min({c.red, c.green, c.blue});
    if (hi == 0)
        return 0;
    const float s = (float(hi) - float(lo)) / float(hi) * 100.0f;
    return uint32_t(s);
}

uint32_t getWhite(colorRgbw c)
{
    const uint32_t s = std::min<uint32_t>(saturation(c), 255);
    // The quotient is taken before the product: 200, 199, 200 has s = 0 and gives 1 * 599 / 3 =
    // 199.
    return (255u - s) / 255u * (c.red + c.green + c.blue) / 3u;
}

uint32_t getWhite(colorRgbw c, int red_max, int green_max, int blue_max)
{
    const auto scaled = [](uint32_t v, int max) {
        // A maximum below 0 counts as 0 and one above 255 as 255; 255 with a maximum of 128 gives
        // 128.
        const double s = double(v) / 255.0 * double(std::clamp(max, 0, 255));
        return uint32_t(s);
    };
    colorRgbw s;
    s.red = scaled(c.red, red_max);
    s.green = scaled(c.green, green_max);
    s.blue = scaled(c.blue, blue_max);
    return getWhite(s);
}

colorRgbw rgbToRgbw(unsigned int red, unsigned int green, unsigned int blue)
{
    colorRgbw c{red, green, blue, 0};
    c.white = getWhite(c);
    return c;
}

colorRgbw rgbToRgbw(unsigned int red, unsigned int red_max, unsigned int green, unsigned int green_max,
                    unsigned int blue, unsigned int blue_max)
{
    colorRgbw c{red, green, blue, 0};
    // The limit comes before the conversion to int: a huge unsigned maximum could turn negative
    // there and be clamped to 0, not 255.
    c.white = getWhite(c, int(std::min(red_max, 255u)), int(std::min(green_max, 255u)),
                       int(std::min(blue_max, 255u)));
    return c;
}
