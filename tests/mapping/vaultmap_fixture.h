#pragma once
// Small dome correction maps made by the tests themselves: tiles of one
// colour per projector as the calibration tool's folder holds them, warp maps
// encoded from a source position per pixel, pixel reads of joined maps (from
// the top left, as the maps are laid out), and a journal of the message boxes
// the import asks. Main thread only.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <wx/defs.h>
#include <wx/string.h>

#include "mapping/kvl_vaultmap_maps.h"
#include "widgets/kvl_question.h"

// Last: its header defines _WINDOWS_, which the toolkit's headers take for Windows.
#include <FreeImage.h>

namespace kvl_vaultmap_test {

struct bgra {
    uint8_t b, g, r, a;
    bool operator==(const bgra&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const bgra& c)
{
    return os << "(r " << int(c.r) << " g " << int(c.g) << " b " << int(c.b) << " a " << int(c.a) << ")";
}

// The colour of projector index i's tiles of a kind: each projector and kind
// apart.
inline bgra tile_colour(int index, int kind = 0)
{
    return bgra{uint8_t(20 + 40 * index), uint8_t(10 + 60 * kind), uint8_t(200 - 30 * index), 255};
}

// A w x h 32-bit bitmap; pixel(x, y_from_top) gives each pixel's colour.
inline kvl_fibitmap make_bitmap(int w, int h, const std::function<bgra(int x, int y)>& pixel)
{
    kvl_fibitmap b(FreeImage_Allocate(w, h, 32));
    for (int y = 0; y < h; ++y) {
        BYTE* line = FreeImage_GetScanLine(b.get(), h - 1 - y);
        for (int x = 0; x < w; ++x) {
            const bgra c = pixel(x, y);
            line[x * 4 + FI_RGBA_BLUE] = c.b;
            line[x * 4 + FI_RGBA_GREEN] = c.g;
            line[x * 4 + FI_RGBA_RED] = c.r;
            line[x * 4 + FI_RGBA_ALPHA] = c.a;
        }
    }
    return b;
}

// The pixel at (x, y from the top).
inline bgra pixel_at(const kvl_fibitmap& b, int x, int y)
{
    const BYTE* line = FreeImage_GetScanLine(b.get(), b.height() - 1 - y);
    return bgra{line[x * 4 + FI_RGBA_BLUE], line[x * 4 + FI_RGBA_GREEN], line[x * 4 + FI_RGBA_RED],
                line[x * 4 + FI_RGBA_ALPHA]};
}

// Saves a bitmap as PNG or BMP (24 bits for BMP, as tools write them).
inline void save(const kvl_fibitmap& b, const std::filesystem::path& file, FREE_IMAGE_FORMAT fif = FIF_PNG)
{
    if (fif == FIF_BMP) {
        kvl_fibitmap rgb(FreeImage_ConvertTo24Bits(b.get()));
        ASSERT_TRUE(FreeImage_Save(fif, rgb.get(), file.c_str(), 0)) << file;
        return;
    }
    ASSERT_TRUE(FreeImage_Save(fif, b.get(), file.c_str(), 0)) << file;
}

// One solid tile file.
inline void write_tile(const std::filesystem::path& file, int w, int h, bgra c,
                       FREE_IMAGE_FORMAT fif = FIF_PNG)
{
    save(make_bitmap(w, h, [c](int, int) { return c; }), file, fif);
}

// The tool's folder for n projectors: warp, blend and black-level tiles of
// w x h, each solid in its projector's colour of that kind.
inline void write_tool_folder(const std::filesystem::path& dir, int n, int w, int h)
{
    for (int i = 0; i < n; ++i) {
        int k = 0;
        for (const char* prefix : {"warpmap_", "blending_", "blackLevelAdjust_"})
            write_tile(dir / (std::string(prefix) + std::to_string(i) + ".png"), w, h, tile_colour(i, k++));
    }
}

inline void write_bytes(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

inline std::string read_bytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The encoded warp pixel for a source position given as fractions of the
// output (x from the left, y from the top), as the pass decodes it.
inline bgra warp_pixel(double fx, double fy)
{
    const auto v = [](double f) { return uint32_t(std::lround(32640.0 * (f + 0.5))); };
    const uint32_t vx = v(fx), vy = v(fy);
    return bgra{uint8_t(vy >> 8), uint8_t(vx & 255), uint8_t(vx >> 8), uint8_t(vy & 255)};
}

// A PNG file whose header says w x h, followed by an empty image data chunk
// and the end chunk: a reader that stops at the image data sees a whole header.
inline std::string png_header_only(uint32_t w, uint32_t h)
{
    auto crc = [](const std::string& s) {
        uint32_t c = 0xffffffffu;
        for (unsigned char ch : s) {
            c ^= ch;
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
        return c ^ 0xffffffffu;
    };
    auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    auto chunk = [&](const std::string& type_and_data) {
        return be32(uint32_t(type_and_data.size() - 4)) + type_and_data + be32(crc(type_and_data));
    };
    return std::string("\x89PNG\r\n\x1a\n", 8) +
           chunk("IHDR" + be32(w) + be32(h) + std::string{8, 6, 0, 0, 0}) + chunk("IDAT") + chunk("IEND");
}

// The message boxes asked while it lives, each answered OK.
class question_journal {
public:
    struct entry {
        wxString message, caption;
    };
    question_journal() : previous(kvl_messagebox_hook)
    {
        kvl_messagebox_hook = [this](const wxString& m, const wxString& c, long) {
            asked.push_back({m, c});
            return int(wxID_OK);
        };
    }
    ~question_journal() { kvl_messagebox_hook = previous; }
    question_journal(const question_journal&) = delete;
    question_journal& operator=(const question_journal&) = delete;

    std::vector<entry> asked;

private:
    kvl_question_provider previous;
};

} // namespace kvl_vaultmap_test
