// The output window's pointer: fully transparent, or two dots at the hot spot.
#include "app/kvl_outcursor.h"

#include <gtest/gtest.h>

#include <wx/image.h>

namespace {

// Builds the cursor image once for each value of the flag and checks its size, mask and hot spot.
// It then counts the visible pixels over the whole image, so a stray one anywhere fails the test.
TEST(OutputCursor, TransparentOrTwoDotsAtTheHotSpot)
{
    for (const bool dots : {false, true}) {
        SCOPED_TRACE(dots ? "two dots" : "transparent");
        wxImage img;
        ASSERT_TRUE(kvl_output_cursor_image(dots, img));
        ASSERT_EQ(img.GetWidth(), 32);
        ASSERT_EQ(img.GetHeight(), 32);
        // The count below relies on the mask: with neither mask nor alpha, IsTransparent is false
        // everywhere and all 32 * 32 = 1024 pixels would count.
        ASSERT_TRUE(img.HasMask());
        EXPECT_EQ(img.GetOptionInt(wxIMAGE_OPTION_CUR_HOTSPOT_X), 0);
        EXPECT_EQ(img.GetOptionInt(wxIMAGE_OPTION_CUR_HOTSPOT_Y), 0);
        int visible = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                if (!img.IsTransparent(x, y))
                    ++visible;
        EXPECT_EQ(visible, dots ? 2 : 0);
        if (dots) {
            EXPECT_EQ(img.GetRed(0, 0), 255);
            EXPECT_EQ(img.GetGreen(0, 0), 255);
            EXPECT_EQ(img.GetBlue(0, 0), 255);
            EXPECT_EQ(img.GetRed(0, 1), 10);
            EXPECT_EQ(img.GetGreen(0, 1), 10);
            EXPECT_EQ(img.GetBlue(0, 1), 10);
        }
    }
}

} // namespace
