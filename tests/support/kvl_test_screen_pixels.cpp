#include "support/kvl_test_screen_pixels.h"

#include <X11/Xutil.h>

#include <wx/image.h>

namespace kvl_test {

namespace {

int mask_shift(unsigned long mask)
{
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

} // namespace

screen_picture grab_window(Display* d, Window window, int w, int h)
{
    screen_picture out;
    if (w <= 0 || h <= 0)
        return out;
    XSync(d, False);
    XImage* img = XGetImage(d, window, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!img)
        return out;
    out.w = w;
    out.h = h;
    const int rs = mask_shift(img->red_mask), gs = mask_shift(img->green_mask),
              bs = mask_shift(img->blue_mask);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned long p = XGetPixel(img, x, y);
            out.px.push_back({uint8_t(p >> rs), uint8_t(p >> gs), uint8_t(p >> bs), 255});
        }
    XDestroyImage(img);
    return out;
}

screen_picture load_png(const std::string& path)
{
    screen_picture out;
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxImage image;
    if (!image.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG) || !image.IsOk())
        return out;
    out.w = image.GetWidth();
    out.h = image.GetHeight();
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x)
            out.px.push_back({image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y), 255});
    return out;
}

} // namespace kvl_test
