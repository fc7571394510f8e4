/*
 * Checks that the first and third bytes of each four-byte pixel are swapped in place while the
 * fourth stays.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "utils/kvl_pixelorder.h"

namespace {

TEST(PixelOrder, BlueAndRedTradePlacesInEveryPixel)
{
    uint8_t b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    mt_flip_it_bgra(b, 8);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 8), (std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 8}));
    // One whole pixel and two bytes over.
    uint8_t partial[6] = {1, 2, 3, 4, 5, 6};
    mt_flip_it_bgra(partial, 6); // the trailing part-pixel is left alone
    EXPECT_EQ(std::vector<uint8_t>(partial, partial + 6), (std::vector<uint8_t>{3, 2, 1, 4, 5, 6}));
}

} // namespace
