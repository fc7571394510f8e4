/*
 * Turns decoded pictures upright: a stream's display matrix becomes one of eight turns, and each
 * turn becomes a t_mapping of three flags that the rest works from. turn_of_stream fetches the
 * matrix and turn_of_matrix rounds it to a turn; turn_plane then copies pixels by the mapping,
 * while coded_corners gives texture coordinates for drawing the turn instead of copying it.
 * mapping_of is the one table behind them, so a change there moves copying, drawing, sizes and
 * matrix reading together.
 */
#include "media/kvl_displayturn.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

namespace kvl_displayturn {

namespace {

constexpr int matrix_entries = 9;
constexpr int entry_a = 0, entry_b = 1, entry_c = 3, entry_d = 4;
// A side of pixels copied together when rows become columns, so that the
// written rows stay in the cache.
constexpr unsigned tile_side = 64;

// turn_of_matrix searches this list by flags, so it must hold each t_turn once; one left out would
// read as none.
constexpr t_turn every_turn[] = {
    t_turn::none,     t_turn::quarter_left,          t_turn::half,          t_turn::quarter_right,
    t_turn::mirrored, t_turn::mirrored_quarter_left, t_turn::mirrored_half, t_turn::mirrored_quarter_right,
};

template <unsigned B> void copy_pixel(uint8_t* dst, const uint8_t* src)
{
    std::memcpy(dst, src, B);
}

// Walks the coded plane and writes each pixel to its shown place. Without a swap rows stay rows
// and are copied whole unless mirrored; with one, a coded row runs along a shown column, so the
// destination moves by a whole dst_stride per pixel. Width and height must not be 0, which
// turn_plane sees to, because w - 1 and h - 1 are unsigned.
template <unsigned B>
void turn_plane_of(const uint8_t* src, ptrdiff_t src_stride, unsigned w, unsigned h, const t_mapping& m,
                   uint8_t* dst, ptrdiff_t dst_stride)
{
    const ptrdiff_t bpp = B;
    if (!m.swap) {
        const ptrdiff_t step = m.flip_x ? -bpp : bpp;
        for (unsigned y = 0; y < h; ++y) {
            const uint8_t* s = src + ptrdiff_t(y) * src_stride;
            uint8_t* d = dst + ptrdiff_t(m.flip_y ? h - 1 - y : y) * dst_stride;
            if (!m.flip_x) {
                std::memcpy(d, s, size_t(w) * B);
                continue;
            }
            d += ptrdiff_t(w - 1) * bpp;
            for (unsigned x = 0; x < w; ++x, s += bpp, d += step)
                copy_pixel<B>(d, s);
        }
        return;
    }
    // The coded row y is the shown column flip_x ? h-1-y : y; the coded column
    // x the shown row flip_y ? w-1-x : x.
    const ptrdiff_t step = m.flip_y ? -dst_stride : dst_stride;
    for (unsigned y0 = 0; y0 < h; y0 += tile_side) {
        const unsigned y1 = std::min(h, y0 + tile_side);
        for (unsigned x0 = 0; x0 < w; x0 += tile_side) {
            const unsigned x1 = std::min(w, x0 + tile_side);
            for (unsigned y = y0; y < y1; ++y) {
                const uint8_t* s = src + ptrdiff_t(y) * src_stride + ptrdiff_t(x0) * bpp;
                const unsigned column = m.flip_x ? h - 1 - y : y;
                const unsigned row = m.flip_y ? w - 1 - x0 : x0;
                uint8_t* d = dst + ptrdiff_t(row) * dst_stride + ptrdiff_t(column) * bpp;
                for (unsigned x = x0; x < x1; ++x, s += bpp, d += step)
                    copy_pixel<B>(d, s);
            }
        }
    }
}

} // namespace

// Example: quarter_left is {true, false, true}, so the coded pixel (0, 0) of a w x h picture shows
// in column 0, row w - 1: the top left corner goes to the bottom left. A mirrored turn is its
// plain one with flip_x reversed.
t_mapping mapping_of(t_turn turn)
{
    switch (turn) {
    case t_turn::none:
        return {false, false, false};
    case t_turn::quarter_left:
        return {true, false, true};
    case t_turn::half:
        return {false, true, true};
    case t_turn::quarter_right:
        return {true, true, false};
    case t_turn::mirrored:
        return {false, true, false};
    case t_turn::mirrored_quarter_left:
        return {true, true, true};
    case t_turn::mirrored_half:
        return {false, false, true};
    case t_turn::mirrored_quarter_right:
        return {true, false, false};
    }
    return {};
}

t_turn turn_of_matrix(const int32_t matrix[9])
{
    if (!matrix)
        return t_turn::none;
    // Magnitudes in 64 bits: the smallest 32-bit entry has no positive twin.
    const int64_t a = matrix[entry_a], b = matrix[entry_b], c = matrix[entry_c], d = matrix[entry_d];
    const int64_t straight = std::llabs(a) + std::llabs(d), crossed = std::llabs(b) + std::llabs(c);
    if (straight == 0 && crossed == 0)
        return t_turn::none;
    // (x, y) shows at (a x + c y, b x + d y): the larger pair says whether x
    // and y change places, its signs which sides count from the far edge.
    t_mapping m;
    // Example: a = d = 0, b = 65536, c = -65536 gives crossed 131072 against straight 0, so swap
    // and flip_x are set and the answer is quarter_right. A tie, as at exactly 45 degrees, counts
    // as straight.
    if (straight >= crossed) {
        m.flip_x = a < 0;
        m.flip_y = d < 0;
    } else {
        m.swap = true;
        m.flip_x = c < 0;
        m.flip_y = b < 0;
    }
    for (t_turn t : every_turn) {
        const t_mapping o = mapping_of(t);
        if (o.swap == m.swap && o.flip_x == m.flip_x && o.flip_y == m.flip_y)
            return t;
    }
    return t_turn::none;
}

t_turn turn_of_stream(const AVStream* stream)
{
    if (!stream)
        return t_turn::none;
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // size counts bytes: nine 32-bit entries need 36. The copy into a local array avoids reading
    // int32_t through a byte pointer that may not be aligned for it.
    if (!data || size < matrix_entries * sizeof(int32_t))
        return t_turn::none;
    int32_t matrix[matrix_entries];
    std::memcpy(matrix, data, sizeof(matrix));
    return turn_of_matrix(matrix);
}

bool swaps_sides(t_turn turn)
{
    return mapping_of(turn).swap;
}

void shown_size(t_turn turn, unsigned coded_w, unsigned coded_h, unsigned& shown_w, unsigned& shown_h)
{
    const bool swap = swaps_sides(turn);
    shown_w = swap ? coded_h : coded_w;
    shown_h = swap ? coded_w : coded_h;
}

// Pixel sizes other than 1 to 4 leave dst untouched, as do null planes and empty pictures.
void turn_plane(const uint8_t* src, ptrdiff_t src_stride, unsigned w, unsigned h, unsigned bytes_per_pixel,
                t_turn turn, uint8_t* dst, ptrdiff_t dst_stride)
{
    if (!src || !dst || w == 0 || h == 0)
        return;
    const t_mapping m = mapping_of(turn);
    switch (bytes_per_pixel) {
    case 1:
        turn_plane_of<1>(src, src_stride, w, h, m, dst, dst_stride);
        break;
    case 2:
        turn_plane_of<2>(src, src_stride, w, h, m, dst, dst_stride);
        break;
    case 3:
        turn_plane_of<3>(src, src_stride, w, h, m, dst, dst_stride);
        break;
    case 4:
        turn_plane_of<4>(src, src_stride, w, h, m, dst, dst_stride);
        break;
    default:
        break;
    }
}

// Goes backwards through the mapping, from shown to coded. Example: for quarter_left the shown
// corner (0, 0) has u = 0 and v = 1, and the swap gives the coded point (1, 0), the top right
// corner.
void coded_corners(t_turn turn, float coded[8])
{
    const float* shown = shown_corners;
    const t_mapping m = mapping_of(turn);
    for (int i = 0; i < 4; ++i) {
        // The far edge first, then the shown column back to a coded row.
        const float u = m.flip_x ? 1.0f - shown[2 * i] : shown[2 * i];
        const float v = m.flip_y ? 1.0f - shown[2 * i + 1] : shown[2 * i + 1];
        coded[2 * i] = m.swap ? v : u;
        coded[2 * i + 1] = m.swap ? u : v;
    }
}

const char* turn_name(t_turn turn)
{
    switch (turn) {
    case t_turn::none:
        return "none";
    case t_turn::quarter_left:
        return "quarter left";
    case t_turn::half:
        return "half";
    case t_turn::quarter_right:
        return "quarter right";
    case t_turn::mirrored:
        return "mirrored";
    case t_turn::mirrored_quarter_left:
        return "mirrored quarter left";
    case t_turn::mirrored_half:
        return "mirrored half";
    case t_turn::mirrored_quarter_right:
        return "mirrored quarter right";
    }
    return "?";
}

} // namespace kvl_displayturn
