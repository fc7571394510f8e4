/*
 * Turns X window images and PNG files into the same list of opaque colours. For windows, the
 * channel masks of the fetched image decide how each raw pixel value is split into red, green and
 * blue. A failed read gives an empty picture or no value.
 */
#include "support/kvl_test_screen_pixels.h"

#include <X11/Xutil.h>

#include <wx/image.h>

namespace kvl_test {

namespace {

// 0xff00 gives 8; a zero mask gives 0 instead of looping forever.
int mask_shift(unsigned long mask)
{
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// An image's pixels as colours: its channel masks' shifts, found once.
struct pixel_reader {
    explicit pixel_reader(const XImage* img)
        : rs(mask_shift(img->red_mask)), gs(mask_shift(img->green_mask)), bs(mask_shift(img->blue_mask))
    {
    }
    // The casts keep the low eight bits after each shift: 0x336699 with shifts 16, 8 and 0 gives
    // 0x33, 0x66 and 0x99.
    rgba at(XImage* img, int x, int y) const
    {
        const unsigned long p = XGetPixel(img, x, y);
        return {uint8_t(p >> rs), uint8_t(p >> gs), uint8_t(p >> bs), 255};
    }
    int rs, gs, bs;
};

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
    const pixel_reader reader(img);
    // Rows run outermost, so pixel (x, y) lands at y * w + x, where screen_picture::at looks.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out.px.push_back(reader.at(img, x, y));
    XDestroyImage(img);
    return out;
}

std::optional<rgba> window_pixel(Display* d, Window window, int x, int y)
{
    XImage* img = XGetImage(d, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img)
        return std::nullopt;
    const rgba p = pixel_reader(img).at(img, 0, 0);
    XDestroyImage(img);
    return p;
}

screen_picture load_png(const std::string& path)
{
    screen_picture out;
    // Added once, as later calls find it; wxImage then owns the handler.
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
