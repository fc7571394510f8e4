#pragma once
// The output renderer's PNG screenshot: which part of the image a crop keeps,
// which file an armed screenshot goes to, and the write itself, from BGR rows
// as GL reads them back or straight from a texture. The renderer owns the
// armed state (name, crop, folder) and calls these from its sink step.
// Main (GL) thread only for the texture read-back; the rest is plain data.
#include <GL/glew.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include <wx/gdicmn.h>
#include <wx/string.h>

// The part of a w x h image that a crop keeps: the whole image when the crop's
// width or height is below 1, else its intersection with the image (x and y
// from the top-left corner); empty when that intersection is empty.
std::optional<wxRect> kvl_screenshot_section(const wxRect& crop, int w, int h);

// The file an armed screenshot is written to. An absolute name is used as it
// is; any other name (also an empty one) is joined to `dir` and gets the
// extension "png", and an empty name part becomes "Korvalith_Frame_<frame>".
wxString kvl_screenshot_filename(const wxString& name, const wxString& dir, int64_t frame);

// GL's pack row pitch for w BGR pixels at the default 4-byte alignment.
size_t kvl_bgr_row_pitch(int w);

// Writes the section of a w x h BGR image (rows bottom first, at `pitch`
// bytes each) that `crop` keeps as a 24-bit PNG. `crop` becomes the section
// written. False and an error in the log when the section is empty (nothing
// is written); a file that cannot be written gives false without a message.
bool kvl_write_screenshot_png(const uint8_t* bgr_rows, int w, int h, size_t pitch, wxRect& crop,
                              const wxString& path);

// Level 0 of a texture read back as BGR: rows bottom first at GL's pack
// pitch, in a buffer of the large-buffer heap. No pixels for an empty texture.
struct kvl_heap_free {
    void operator()(uint8_t* p) const;
};
struct kvl_bgr_readback {
    std::unique_ptr<uint8_t, kvl_heap_free> pixels;
    int w = 0, h = 0;
    size_t pitch = 0;
};
kvl_bgr_readback kvl_read_texture_bgr(GLuint texture);

// Reads level 0 of `texture` back as BGR and writes it as above.
bool kvl_write_screenshot_png_from_texture(GLuint texture, wxRect& crop, const wxString& path);
