/*
 * Makes picture files by running `convert` on a table of recipes, and derives further test files
 * from them by copying or by editing bytes. picture_file looks up the recipe and leaves the
 * caching and locking to fixture_once, which calls back only when the picture has to be made. The
 * series and header functions work on paths the caller passes in and keep no state, so they also
 * take pictures from elsewhere. set_jpeg_orientation rewrites its file in place and therefore
 * belongs on a copy, not on the shared fixture.
 */
#include "kvl_test_pictures.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "kvl_test_movies.h"

namespace kvl_test {
namespace {

namespace fs = std::filesystem;
using args_t = std::vector<std::string>;

// One row of the table. Name and extension together form the cached file's name, so the pair must
// be unique: red_png, red_jpg and red_tga share "red" and differ only in the extension.
struct recipe {
    test_picture which;
    const char* name;
    const char* extension;
    args_t args; // convert's arguments before the output
};

// The table is built on the first call and lives until the program ends, so references into it
// stay valid. In the quadrant recipes `+append` joins two 32 x 16 tiles side by side to 64 x 16,
// and `-append` stacks the two rows to 64 x 32.
const std::vector<recipe>& recipes()
{
    // "PNG24:" and "TGA:" with an alpha channel pin the stored depth: convert
    // would otherwise write a palette or grey picture for a plain colour.
    static const std::vector<recipe> all = {
        {test_picture::quadrants_png,
         "quadrants",
         "png",
         {"(", "-size", "32x16", "xc:#ff0000", "xc:#00ff00", "+append", ")", "(", "-size", "32x16",
          "xc:#0000ff", "xc:#ffffff", "+append", ")", "-append", "+repage"}},
        {test_picture::red_png, "red", "png", {"-size", "16x16", "xc:#ff0000"}},
        {test_picture::green_png, "green", "png", {"-size", "16x16", "xc:#00ff00"}},
        {test_picture::blue_png, "blue", "png", {"-size", "16x16", "xc:#0000ff"}},
        {test_picture::red_jpg, "red", "jpg", {"-size", "16x16", "xc:#ff0000", "-quality", "95"}},
        {test_picture::green_jpg, "green", "jpg", {"-size", "16x16", "xc:#00ff00", "-quality", "95"}},
        {test_picture::blue_jpg, "blue", "jpg", {"-size", "16x16", "xc:#0000ff", "-quality", "95"}},
        {test_picture::red_tga, "red", "tga", {"-size", "16x16", "xc:#ff0000", "-alpha", "set"}},
        {test_picture::green_tga, "green", "tga", {"-size", "16x16", "xc:#00ff00", "-alpha", "set"}},
        {test_picture::blue_tga, "blue", "tga", {"-size", "16x16", "xc:#0000ff", "-alpha", "set"}},
        {test_picture::yellow_32x8_png, "yellow_32x8", "png", {"-size", "32x8", "xc:#ffff00"}},
        {test_picture::odd_10x7_png,
         "odd_10x7",
         "png",
         {"-size", "5x7", "xc:#ff0000", "xc:#0000ff", "+append"}},
        {test_picture::quadrants_tga,
         "quadrants",
         "tga",
         {"(", "-size", "32x16", "xc:#ff0000", "xc:#00ff00", "+append", ")", "(", "-size", "32x16",
          "xc:#0000ff", "xc:#ffffff", "+append", ")", "-append", "+repage", "-alpha", "set"}},
        {test_picture::quadrants_top_tga,
         "quadrants_top",
         "tga",
         {"(",       "-size",   "32x16",  "xc:#ff0000", "xc:#00ff00", "+append", ")",
          "(",       "-size",   "32x16",  "xc:#0000ff", "xc:#ffffff", "+append", ")",
          "-append", "+repage", "-alpha", "set",        "-orient",    "TopLeft"}},
        {test_picture::tga32_1080p,
         "gradient_1080p",
         "tga",
         {"-size", "1920x1080", "gradient:#204080-#e0c0a0", "-alpha", "set"}},
    };
    return all;
}

// Part of every fixture's file name: raise it when a recipe changes.
constexpr int recipe_generation = 1;

const recipe& find(test_picture which)
{
    for (const recipe& r : recipes())
        if (r.which == which)
            return r;
    std::abort(); // every enumerator has a recipe
}

// Puts the format in front of the path, as in "TGA:/some/path". An extension other than png or jpg
// is taken as TGA, so a recipe with a new format needs a case here.
std::string output_spec(const recipe& r, const fs::path& out)
{
    const std::string ext = r.extension;
    // The temporary name does not end in the extension convert would go by.
    const std::string kind = ext == "png" ? "PNG24" : ext == "jpg" ? "JPEG" : "TGA";
    return kind + ":" + out.string();
}

} // namespace

fs::path picture_file(test_picture which, std::string* why)
{
    const recipe& r = find(which);
    // A sibling of the movie folder, so both kinds of fixture share one parent in the build.
    const fs::path dir = movie_cache_dir().parent_path() / "pictures";
    std::error_code ec;
    fs::create_directories(dir, ec);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    // Generation 1 of the red PNG is asked for as stem "red.g1" with extension "png"; a raised
    // generation gives a new name, and the old file is no longer picked up.
    return fixture_once(
        dir, std::string(r.name) + ".g" + std::to_string(recipe_generation), r.extension,
        [&r](const fs::path& out, std::string* reason) {
            args_t command = {"convert"};
            command.insert(command.end(), r.args.begin(), r.args.end());
            // convert takes its last argument as the output, so this has to follow the recipe's
            // arguments.
            command.push_back(output_spec(r, out));
            return run_program(command, reason);
        },
        why);
}

// Prefix "shot_", 4 digits, number 7 and "png" give "shot_0007.png". A number wider than `digits`
// is written in full, so 12345 keeps its five digits. `digits` has to stay below the buffer's 32.
std::string series_name(const std::string& prefix, int digits, int n, const std::string& extension)
{
    char number[32];
    std::snprintf(number, sizeof number, "%0*d", digits, n);
    return prefix + number + "." + extension;
}

bool write_series(const fs::path& folder, const std::string& prefix, int digits, int first, int count,
                  const std::vector<fs::path>& frames, const std::string& extension)
{
    // Guards the modulo below against a division by zero.
    if (frames.empty())
        return false;
    std::error_code ec;
    // The result is not used, as it is also false for a folder that already exists; a folder that
    // could not be made shows up as a failed copy.
    fs::create_directories(folder, ec);
    for (int i = 0; i < count; ++i) {
        const fs::path target = folder / series_name(prefix, digits, first + i, extension);
        // With three frames, picture 4 of the series is frames[1] again. Existing files of the
        // same name are replaced; the first failure stops the series and leaves the earlier copies
        // in place.
        if (!fs::copy_file(frames[size_t(i) % frames.size()], target, fs::copy_options::overwrite_existing,
                           ec))
            return false;
    }
    return true;
}

bool set_jpeg_orientation(const fs::path& jpeg, int orientation)
{
    std::string bytes;
    {
        // The block closes the input before the same file is opened again for writing.
        std::ifstream in(jpeg, std::ios::binary);
        bytes.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // A JPEG starts with the bytes ff d8. The casts matter because a plain char may be signed, and
    // 0xff would then compare as -1.
    if (bytes.size() < 4 || uint8_t(bytes[0]) != 0xff || uint8_t(bytes[1]) != 0xd8 || orientation < 1 ||
        orientation > 8)
        return false;
    // APP1: its length (itself included), "Exif" and two zero bytes, a
    // little-endian TIFF header whose first directory follows it at offset 8,
    // one entry (tag 0x0112, type SHORT, count 1, the value) and no next
    // directory.
    const uint8_t segment[] = {0xff, 0xe1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2a, 0x00,
                               0x08, 0x00, 0x00, 0x00, 0x01, 0x00, 0x12, 0x01, 0x03, 0x00, 0x01, 0x00,
                               0x00, 0x00, uint8_t(orientation), 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    // Offset 2 is right behind the start marker. The segment is 36 bytes long and its length field
    // says 34 (0x22), as the two marker bytes do not count. A second call adds another segment in
    // front of the first instead of replacing it.
    bytes.insert(2, reinterpret_cast<const char*>(segment), sizeof segment);
    std::ofstream out(jpeg, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

// Changes only the header: the compressed picture data stays that of `tiny` and no longer matches
// the declared size.
bool write_png_declaring(const fs::path& out, const fs::path& tiny, uint32_t w, uint32_t h)
{
    std::ifstream in(tiny, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Signature (8 bytes), chunk length (4), "IHDR" (4), then width and height
    // big-endian, 13 bytes of data in all, then the CRC over type and data.
    constexpr size_t type_at = 12, data_at = 16, data_len = 13, crc_at = data_at + data_len;
    // The header with its check sum ends at byte 33; a shorter or unreadable file is refused
    // before anything is written.
    if (bytes.size() < crc_at + 4 || bytes.compare(type_at, 4, "IHDR") != 0)
        return false;
    // Highest byte first: a width of 1920 (0x780) is stored as 00 00 07 80.
    for (int k = 0; k < 4; ++k) {
        bytes[data_at + size_t(k)] = char((w >> (24 - 8 * k)) & 0xff);
        bytes[data_at + 4 + size_t(k)] = char((h >> (24 - 8 * k)) & 0xff);
    }
    // The CRC-32 that PNG uses, computed bit by bit over the 17 bytes from the type to the end of
    // the data. A decoder that checks it would otherwise reject the chunk as corrupt before
    // considering the size.
    uint32_t crc = 0xffffffffu;
    for (size_t i = type_at; i < crc_at; ++i) {
        crc ^= uint8_t(bytes[i]);
        // `0u - (crc & 1u)` is all ones when the low bit is set and zero when not, so the
        // polynomial is mixed in only for a set bit.
        for (int b = 0; b < 8; ++b)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xffffffffu;
    for (int k = 0; k < 4; ++k)
        bytes[crc_at + size_t(k)] = char((crc >> (24 - 8 * k)) & 0xff);
    std::ofstream f(out, std::ios::binary);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(f);
}

} // namespace kvl_test
