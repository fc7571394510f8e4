#pragma once
// Picture fixtures for the tests of the still and sequence media: each is made
// once per build with ImageMagick's `convert` into a cache folder of the build
// (locked across test processes, as the movie fixtures are) and copied by the
// tests into folders of their own to form numbered series. Main thread of the
// test program.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "kvl_test_support.h"

namespace kvl_test {

enum class test_picture {
    quadrants_png, // 64 x 32: top left red, top right green, bottom left blue, bottom right white
    red_png,       // 16 x 16 solid colours, 24-bit PNG
    green_png,
    blue_png,
    red_jpg, // 16 x 16 solid colours, JPEG
    green_jpg,
    blue_jpg,
    red_tga, // 16 x 16 solid colours, 32-bit TGA
    green_tga,
    blue_tga,
    yellow_32x8_png,   // another size than the 16 x 16 frames
    odd_10x7_png,      // 10 x 7, sides not multiples of 4: left half red, right half blue
    tga32_1080p,       // 1920 x 1080 32-bit TGA with a gradient
    quadrants_tga,     // the quadrants as a 32-bit TGA stored bottom row first
    quadrants_top_tga, // the same stored top row first
};

// Gives a JPEG file the EXIF orientation (1 to 8) in an EXIF segment of its
// own right after the file's start, as cameras write it (convert keeps
// `-orient` out of a JPEG that has no EXIF data); false when the file is no
// JPEG or cannot be rewritten.
bool set_jpeg_orientation(const std::filesystem::path& jpeg, int orientation);

// The fixture's path, made on first use; empty when it cannot be made, with
// the reason in *why.
std::filesystem::path picture_file(test_picture which, std::string* why = nullptr);

// Copies the frames into folder as prefix + number (zero-padded to `digits`,
// counting from `first`) + "." + extension; frame i of the series is
// frames[i % frames.size()]. False when a copy fails.
bool write_series(const std::filesystem::path& folder, const std::string& prefix, int digits, int first,
                  int count, const std::vector<std::filesystem::path>& frames, const std::string& extension);

// Writes a copy of the PNG file `tiny` whose header declares w x h (its chunk
// check sum made anew), for tests of a header that claims a huge picture.
bool write_png_declaring(const std::filesystem::path& out, const std::filesystem::path& tiny, uint32_t w,
                         uint32_t h);

// The name write_series gives to number n.
std::string series_name(const std::string& prefix, int digits, int n, const std::string& extension);

} // namespace kvl_test

// Sets `var` (a std::filesystem::path) to the fixture, or skips the test (a
// failure under the test command) when it cannot be made.
#define KVL_TEST_PICTURE(var, which)                                                                         \
    std::filesystem::path var;                                                                               \
    do {                                                                                                     \
        std::string kvl_picture_why_;                                                                        \
        var = ::kvl_test::picture_file((which), &kvl_picture_why_);                                          \
        if (var.empty())                                                                                     \
            KVL_SKIP_OR_FAIL("picture fixture: " + kvl_picture_why_);                                        \
    } while (false)
