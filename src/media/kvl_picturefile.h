#pragma once
// How the picture media read their files with FreeImage: the format by
// name, the size a file declares, read from its header before
// any pixel memory is taken, the fit of a size into the largest GL texture,
// and the 32-bit decode. Free functions without state of their own; any
// thread (each call works on bitmaps of its own). The texture limit is asked
// of GL only where a context is current.
#include <cstdint>
#include <string>
#include <vector>

struct FIBITMAP;

namespace kvl_picturefile {

// The side assumed where no GL context can be asked: what every driver this
// system runs on gives at least.
constexpr uint32_t fallback_max_texture_side = 16384;

// The format by name only; FIF_UNKNOWN (-1) when the name gives none.
int format_by_name(const std::string& file);

// The width and height the file's header declares, read without decoding
// pixels; false when the format cannot read a header on its own or the
// header does not load (the full decode then decides).
bool declared_size(const std::string& file, int format, uint32_t& width, uint32_t& height);

// The largest texture side: GL's own when a context is current, else the
// fallback.
uint32_t max_texture_side();
// Whether a w x h picture holds no more pixels than a square texture of the
// side (computed in 64 bits).
bool pixels_fit(uint64_t width, uint64_t height, uint32_t side);
// Scales a size down, keeping its aspect, until neither side passes `side`;
// each side stays at least 1. A size that fits is left as it is.
void fit_within(uint32_t& width, uint32_t& height, uint32_t side);
// Scales a size down, keeping its aspect, until its shorter side is `side`:
// the least that still covers a square of that side texel for pixel. A size
// whose shorter side does not pass `side` is left as it is.
void cover_at_most(uint32_t& width, uint32_t& height, uint32_t side);

// The file decoded, converted to 32 bits (BGRA, bottom row first) and turned
// to the orientation its EXIF data gives, or null when it cannot be read or
// has no pixels. The caller unloads it.
FIBITMAP* load_32bit(const std::string& file, int format);
// Any pixel type FreeImage loads (palettes, grey and grey with alpha, 16 bits
// a sample, floats) as a new 32-bit bitmap; the source is unloaded either way
// (null when the conversion failed). A 32-bit bitmap comes back as it is.
FIBITMAP* to_32bit(FIBITMAP* source);
// The EXIF orientation (1 to 8) of a loaded bitmap; 1, as stored, where it
// has none or one out of range.
int exif_orientation(FIBITMAP* bitmap);
// Whether the orientation turns the picture a quarter, so that the sides
// the header declares swap.
bool orientation_swaps_sides(int orientation);
// The bitmap turned and mirrored as the orientation asks: a new bitmap (the
// source unloaded) or the source itself, turned in place or, when the turn
// could not be made, as it was.
FIBITMAP* upright(FIBITMAP* source, int orientation);
// An uncompressed true-colour TGA of 32 bits and exactly w x h, read straight
// into `bgra` as BGRA rows bottom row first (what the 32-bit decode gives);
// false for any other file, which the decode then takes (`bgra` may then
// hold anything).
// Sequences of such frames skip the general decoder's per-pixel work.
bool read_plain_tga32(const std::string& file, uint32_t width, uint32_t height, std::vector<uint8_t>& bgra);

// A bilinear copy at w x h; the source is unloaded when the copy was made and
// kept when not (then null comes back).
FIBITMAP* rescale(FIBITMAP* source, uint32_t width, uint32_t height);

} // namespace kvl_picturefile
