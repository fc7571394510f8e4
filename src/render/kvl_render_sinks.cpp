/*
 * Turns a GL texture into a PNG file: the texels are read back as padded BGR rows, copied into a
 * FreeImage bitmap, cut to the crop rectangle and saved. The row pitch is worked out at readback
 * and travels with the pixels to the writer. An empty readback has the size 0x0, so the section
 * check stops it before the null pixel pointer is read.
 */
#include "render/kvl_render_sinks.h"

#include <algorithm>
#include <cstring>

#include <wx/filename.h>

#include "utils/kvl_heapmanager.h"
#include "utils/kvl_log.h"

// After every wx header: FreeImage defines Windows names that wx would take for the platform.
#include <FreeImage.h>

namespace {

constexpr int bgr_bytes = 3;
constexpr int pack_alignment = 4;
constexpr int image_bits = 24;

struct bitmap_deleter {
    void operator()(FIBITMAP* image) const { FreeImage_Unload(image); }
};
using bitmap_ptr = std::unique_ptr<FIBITMAP, bitmap_deleter>;

} // namespace

std::optional<wxRect> kvl_screenshot_section(const wxRect& crop, int w, int h)
{
    const wxRect image(0, 0, std::max(w, 0), std::max(h, 0));
    // A crop without area means the whole image, while one that misses the image gives nothing. On
    // a 1920x1080 image, a 100x100 crop at 1900,0 becomes 20x100.
    if (crop.width < 1 || crop.height < 1)
        return image.IsEmpty() ? std::nullopt : std::optional<wxRect>(image);
    const wxRect section = crop.Intersect(image);
    if (section.IsEmpty())
        return std::nullopt;
    return section;
}

wxString kvl_screenshot_filename(const wxString& name, const wxString& dir, int64_t frame)
{
    wxFileName file(name);
    if (file.IsAbsolute())
        return name;
    // The directory is joined as plain text, so it needs its own trailing separator. The extension
    // is replaced: shot.jpg becomes shot.png.
    file = wxFileName(dir + name);
    file.SetExt("png");
    if (file.GetName().empty())
        file.SetName(wxString::Format("Korvalith_Frame_%ld", long(frame)));
    return file.GetFullPath();
}

size_t kvl_bgr_row_pitch(int w)
{
    const size_t row = size_t(std::max(w, 0)) * bgr_bytes;
    // Rounds up to a multiple of 4: 5 pixels take 15 bytes, and (15 + 3) / 4 * 4 gives 16.
    return (row + pack_alignment - 1) / pack_alignment * pack_alignment;
}

bool kvl_write_screenshot_png(const uint8_t* bgr_rows, int w, int h, size_t pitch, wxRect& crop,
                              const wxString& path)
{
    const std::optional<wxRect> section = kvl_screenshot_section(crop, w, h);
    if (!section) {
        KVL_ERROR(wxString::Format("Screenshot section %d,%d %dx%d lies outside the %dx%d image, nothing "
                                   "written",
                                   crop.x, crop.y, crop.width, crop.height, w, h)
                      .utf8_str()
                      .data());
        return false;
    }
    // The caller's crop is overwritten before the bitmap is made, so it holds the clipped section
    // even if a later step fails.
    crop = *section;
    bitmap_ptr image(FreeImage_Allocate(w, h, image_bits));
    if (!image)
        return false;
    // Both count rows from the bottom, and FreeImage keeps 24-bit pixels as BGR here.
    const size_t row = size_t(w) * bgr_bytes;
    // Copied row by row since the two pitches may differ; the padding is left out.
    for (int y = 0; y < h; ++y)
        std::memcpy(FreeImage_GetScanLine(image.get(), y), bgr_rows + size_t(y) * pitch, row);
    // FreeImage_Copy measures from the top-left corner, as the crop does.
    bitmap_ptr part(FreeImage_Copy(image.get(), section->x, section->y, section->x + section->width,
                                   section->y + section->height));
    if (!part)
        return false;
    return FreeImage_Save(FIF_PNG, part.get(), path.utf8_str(), PNG_DEFAULT) != 0;
}

void kvl_heap_free::operator()(uint8_t* p) const
{
    // The readback buffer comes from heapmanager_static_malloc, so it must go back through the
    // matching call.
    heapmanager_static_free(p);
}

kvl_bgr_readback kvl_read_texture_bgr(GLuint texture)
{
    kvl_bgr_readback out;
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    if (w > 0 && h > 0) {
        const size_t pitch = kvl_bgr_row_pitch(w);
        out.pixels.reset(static_cast<uint8_t*>(heapmanager_static_malloc(pitch * size_t(h))));
        // No buffer (the heap is spent): no pixels, as for an empty texture.
        if (out.pixels) {
            out.w = w;
            out.h = h;
            out.pitch = pitch;
            // Must agree with the rounding in kvl_bgr_row_pitch, or GL could place rows at other
            // offsets than the writer reads.
            glPixelStorei(GL_PACK_ALIGNMENT, pack_alignment);
            glGetTexImage(GL_TEXTURE_2D, 0, GL_BGR, GL_UNSIGNED_BYTE, out.pixels.get());
        }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

bool kvl_write_screenshot_png_from_texture(GLuint texture, wxRect& crop, const wxString& path)
{
    const kvl_bgr_readback read = kvl_read_texture_bgr(texture);
    return kvl_write_screenshot_png(read.pixels.get(), read.w, read.h, read.pitch, crop, path);
}
