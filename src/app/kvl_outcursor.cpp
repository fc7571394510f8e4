#include "app/kvl_outcursor.h"

#include <wx/image.h>

#include <cstdlib>

namespace {
constexpr int cursor_side = 32;
}

bool kvl_output_cursor_image(bool tiny_dots, wxImage& image)
{
    auto* buf = static_cast<unsigned char*>(std::calloc(cursor_side * cursor_side * 3, 1));
    if (!buf)
        return false;
    image = wxImage(cursor_side, cursor_side, buf); // takes the buffer over
    if (tiny_dots) {
        image.SetRGB(0, 0, 255, 255, 255);
        image.SetRGB(0, 1, 10, 10, 10);
    }
    // Black is the mask: every pixel but the dots is transparent.
    image.SetMaskColour(0, 0, 0);
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, 0);
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, 0);
    return true;
}
