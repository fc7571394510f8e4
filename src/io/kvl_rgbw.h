#pragma once
// RGB to RGBW for LED fixtures with a white emitter: the white level is all
// or nothing (the mean of red, green and blue for colours that are grey to
// within one percent, 0 for all others), and red, green and blue are never
// reduced by it. Fixture channels and the Art-Net grabber's RGBW output use
// the same rule. Free functions of plain values; any thread.
#include <cstdint>

struct colorRgbw {
    uint32_t red = 0;
    uint32_t green = 0;
    uint32_t blue = 0;
    uint32_t white = 0;
};

// Saturation of red, green and blue as a whole percentage, 0..100; black is 0.
uint32_t saturation(colorRgbw c);
// The white level, 0..255.
uint32_t getWhite(colorRgbw c);
// The white level of the components first scaled by their maxima (0..255 each).
uint32_t getWhite(colorRgbw c, int red_max, int green_max, int blue_max);
colorRgbw rgbToRgbw(unsigned int red, unsigned int green, unsigned int blue);
// The unscaled red, green and blue with the white level of the scaled ones.
colorRgbw rgbToRgbw(unsigned int red, unsigned int red_max, unsigned int green, unsigned int green_max,
                    unsigned int blue, unsigned int blue_max);
