/*
 * Joins the calibration tool's tiles into one large picture per map kind and writes each as a PNG.
 * write_maps drives it: create_large_map asks the layout which projector stands in each cell,
 * reads that tile and pastes it at its place, and place_map_in_folder encodes the result and
 * writes it. Tiles go through read_image_file and decode_image, which bound file size, format and
 * dimensions before decoding and give out 32-bit bitmaps only. Failures come back as an empty
 * bitmap or false with the reason in `why`. The folder override is plain shared state without a
 * lock.
 */
#include "mapping/kvl_vaultmap_maps.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>

#include <wx/filefn.h>

#include "utils/kvl_paths.h"
#include "utils/kvl_wholefile.h"

// Last: its header defines _WINDOWS_, which the toolkit's headers take for Windows.
#include <FreeImage.h>

namespace {

// While this is empty, folder() gives the default resource folder; set_folder with an empty string
// therefore returns to it.
wxString folder_override;

std::string utf8(const wxString& s)
{
    const wxScopedCharBuffer b = s.utf8_str();
    return std::string(b.data(), b.length());
}

// Memory FreeImage reads from, released with the scope.
class memory_scope {
public:
    // FreeImage wraps the string's buffer without copying it, so the string must outlive this
    // object and stay unchanged. The cast to DWORD relies on the size check decode_image makes
    // first.
    explicit memory_scope(const std::string& bytes)
        : mem(FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
                                   DWORD(bytes.size())))
    {
    }
    ~memory_scope()
    {
        if (mem)
            FreeImage_CloseMemory(mem);
    }
    // A copy would close the same handle a second time.
    memory_scope(const memory_scope&) = delete;
    memory_scope& operator=(const memory_scope&) = delete;
    FIMEMORY* mem;
};

// Whether every chunk of a PNG file, up to its end chunk, lies inside the
// bytes. The PNG reader sets aside the length a chunk declares before it
// reads it, so a few damaged bytes could have it ask for up to 2 GiB.
bool png_chunks_within(const std::string& bytes)
{
    constexpr size_t signature_bytes = 8;
    constexpr size_t length_and_type = 8;
    constexpr size_t crc_bytes = 4;
    // The text must hold at least the 8 signature bytes, or the unsigned subtraction below would
    // wrap. decode_image has FreeImage validate the PNG signature before it calls this.
    size_t at = signature_bytes;
    while (bytes.size() - at >= length_and_type) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        // The length is big-endian: bytes 0, 0, 1, 0 give 256.
        const uint64_t length = (uint64_t(p[0]) << 24) | (uint64_t(p[1]) << 16) | (uint64_t(p[2]) << 8) | p[3];
        // Written as subtractions from what is left, each covered by the test before it. In a file
        // of 33 bytes, the first chunk at 8 leaves 25 - 8 = 17: a length of 13 leaves exactly the
        // 4 CRC bytes and passes, 14 leaves 3 and fails.
        if (length > bytes.size() - at - length_and_type || bytes.size() - at - length_and_type - length < crc_bytes)
            return false;
        // Bytes after the end chunk are not looked at.
        if (std::memcmp(p + 4, "IEND", 4) == 0)
            return true;
        at += length_and_type + length + crc_bytes;
    }
    return true;
}

bool read_file(const wxString& path, std::string& bytes, wxString& why)
{
    std::ifstream in(utf8(path), std::ios::binary);
    if (!in) {
        why = "cannot be opened";
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // tellg gives -1 on failure, which has to be caught before the value is turned into an
    // unsigned size.
    if (size < 0) {
        why = "cannot be read";
        return false;
    }
    if (uint64_t(size) > kvl_vaultmap::max_file_bytes) {
        why = wxString::Format("too large (%lld bytes)", static_cast<long long>(size));
        return false;
    }
    in.seekg(0, std::ios::beg);
    bytes.resize(size_t(size));
    // A file that shrank since it was measured gives fewer bytes and fails here. An empty file is
    // no failure at this point; decode_image reports it.
    if (size > 0 && !in.read(bytes.data(), size)) {
        why = "cannot be read";
        return false;
    }
    return true;
}

// Takes 64 bits so that products of tile size and tile count can be tested before they are
// narrowed to int. The 0 an empty bitmap reports as its side is refused too.
bool side_ok(int64_t side)
{
    return side >= 1 && side <= kvl_vaultmap::max_map_side;
}

// Removes group and other write access from an existing folder of ours: a
// folder made world-writable by an older import lets others swap the maps.
void tighten(const std::string& dir)
{
    struct stat st {};
    // Only a directory owned by the effective user is changed. The mask clears the two write bits
    // and keeps the rest: 0777 and 0775 both become 0755.
    if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
        (st.st_mode & (S_IWGRP | S_IWOTH)))
        chmod(dir.c_str(), st.st_mode & 07755);
}

} // namespace

kvl_fibitmap& kvl_fibitmap::operator=(kvl_fibitmap&& other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

FIBITMAP* kvl_fibitmap::release()
{
    FIBITMAP* b = bitmap;
    bitmap = nullptr;
    return b;
}

// Takes ownership of b, which must not be the bitmap already held: that one is freed first. In
// reset(convert(get())) the conversion is finished before the old bitmap goes.
void kvl_fibitmap::reset(FIBITMAP* b)
{
    if (bitmap)
        FreeImage_Unload(bitmap);
    bitmap = b;
}

int kvl_fibitmap::width() const
{
    return bitmap ? int(FreeImage_GetWidth(bitmap)) : 0;
}

int kvl_fibitmap::height() const
{
    return bitmap ? int(FreeImage_GetHeight(bitmap)) : 0;
}

namespace kvl_vaultmap {

wxString folder()
{
    if (!folder_override.empty())
        return folder_override;
    return getResourceFilePath(folder_name);
}

void set_folder(const wxString& dir)
{
    folder_override = dir;
}

int count_projectors(const wxString& dir)
{
    int n = 0;
    // Runs one past the limit, so a result of max_projectors + 1 means too many. Tiles 0, 1 and 3
    // count as 2, and only .png names are counted.
    while (
        n <= max_projectors &&
        wxFileName::FileExists(wxFileName(dir, wxString::Format("%s%i.png", warp.prefix, n)).GetFullPath()))
        ++n;
    return n;
}

wxString tile_path(const wxString& dir, const wxString& prefix, int index)
{
    const wxString png = wxFileName(dir, wxString::Format("%s%i.png", prefix, index)).GetFullPath();
    if (wxFileName::FileExists(png))
        return png;
    // Returned without a check that it exists; when neither file does, the reader's open fails and
    // reports this name.
    return wxFileName(dir, wxString::Format("%s%i.bmp", prefix, index)).GetFullPath();
}

kvl_fibitmap decode_image(const std::string& bytes, int format, wxString& why)
{
    const auto fif = FREE_IMAGE_FORMAT(format);
    if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(fif)) {
        why = "not a picture format by its name";
        return {};
    }
    // Besides the import's own limit, the size has to fit the DWORD that FreeImage's memory stream
    // takes.
    if (bytes.empty() || bytes.size() > max_file_bytes || bytes.size() > std::numeric_limits<DWORD>::max()) {
        why = bytes.empty() ? "empty file" : "too large";
        return {};
    }
    memory_scope m(bytes);
    if (!m.mem) {
        why = "cannot be read";
        return {};
    }
    // The content must be what the name says: a png plugin handed a bmp (or
    // anything else) fails in ways of its own. Asked of that one format only:
    // asking every plugin which it is makes some (RAW) build large decoders.
    if (!FreeImage_ValidateFromMemory(fif, m.mem)) {
        why = wxString::Format("not a %s file", FreeImage_GetFormatFromFIF(fif));
        return {};
    }
    if (fif == FIF_PNG && !png_chunks_within(bytes)) {
        why = "a chunk runs past the end of the file";
        return {};
    }
    // The declared size first: a header may ask for any amount of memory.
    if (FreeImage_FIFSupportsNoPixels(fif)) {
        // Loading starts at the stream's current position, so each load is preceded by a seek to
        // the start.
        FreeImage_SeekMemory(m.mem, 0, SEEK_SET);
        kvl_fibitmap head(FreeImage_LoadFromMemory(fif, m.mem, FIF_LOAD_NOPIXELS));
        if (!head) {
            why = "unreadable header";
            return {};
        }
        if (!side_ok(head.width()) || !side_ok(head.height())) {
            why = wxString::Format("size %d x %d out of range", head.width(), head.height());
            return {};
        }
    }
    FreeImage_SeekMemory(m.mem, 0, SEEK_SET);
    kvl_fibitmap loaded(FreeImage_LoadFromMemory(fif, m.mem, 0));
    if (!loaded || !FreeImage_HasPixels(loaded.get())) {
        why = "does not decode";
        return {};
    }
    // Needed again after the full load, because formats that cannot load a header alone skipped
    // the check above.
    if (!side_ok(loaded.width()) || !side_ok(loaded.height())) {
        why = wxString::Format("size %d x %d out of range", loaded.width(), loaded.height());
        return {};
    }
    // Floating-point pictures may hold values outside 0..1 or not finite at
    // all; a calibration map is 8 or 16 bits a channel.
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(loaded.get());
    if (type != FIT_BITMAP && type != FIT_RGB16 && type != FIT_RGBA16 && type != FIT_UINT16) {
        why = "pixels are not 8 or 16 bit integers";
        return {};
    }
    if (type == FIT_BITMAP && FreeImage_GetBPP(loaded.get()) == 32)
        return loaded;
    // Grey of 16 bits goes through its high byte.
    if (type == FIT_UINT16) {
        loaded.reset(FreeImage_ConvertTo8Bits(loaded.get()));
        if (!loaded) {
            why = "cannot be converted to 32 bits";
            return {};
        }
    }
    kvl_fibitmap converted(FreeImage_ConvertTo32Bits(loaded.get()));
    if (!converted || !FreeImage_HasPixels(converted.get()) || converted.width() != loaded.width() ||
        converted.height() != loaded.height()) {
        why = "cannot be converted to 32 bits";
        return {};
    }
    return converted;
}

kvl_fibitmap read_image_file(const wxString& path, wxString& why)
{
    // The name alone picks the format, before any byte is read; decode_image then holds the
    // content to it.
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFIFFromFilename(utf8(path).c_str());
    if (fif == FIF_UNKNOWN) {
        why = "not a picture format by its name";
        return {};
    }
    std::string bytes;
    if (!read_file(path, bytes, why))
        return {};
    return decode_image(bytes, fif, why);
}

kvl_fibitmap create_large_map(const wxFileName& prefix, const t_layout& layout, wxPoint tile, wxString& why)
{
    // Multiplied in 64 bits, since two ints can overflow an int but not this. The sides are
    // narrowed only after side_ok has accepted them.
    const int64_t width = int64_t(tile.x) * layout.columns;
    const int64_t height = int64_t(tile.y) * layout.rows;
    if (layout.columns < 1 || layout.rows < 1 || !layout.cell || !side_ok(tile.x) || !side_ok(tile.y) ||
        !side_ok(width) || !side_ok(height)) {
        why = wxString::Format("a map of %d x %d tiles of %d x %d pixels cannot be made", layout.columns,
                               layout.rows, tile.x, tile.y);
        return {};
    }
    kvl_fibitmap map(FreeImage_Allocate(int(width), int(height), 32));
    if (!map) {
        why = "no memory for the map";
        return {};
    }
    // The prefix is a folder plus the start of a file name: path "maps" and name "warpmap_" lead
    // to "maps/warpmap_0.png" and so on.
    const wxString dir = prefix.GetPath();
    const wxString name = prefix.GetFullName();
    for (int i = 0; i < layout.columns; ++i)
        for (int j = 0; j < layout.rows; ++j) {
            // i runs over columns and j over rows, while the callback takes the row first.
            const wxString text = layout.cell(j, i);
            long n = 0;
            // ToLong reads base 10 by default, so "08" is 8 and not a broken octal number.
            // Projectors count from 1 and tile files from 0, so 8 opens tile 7.
            if (text.empty() || !text.ToLong(&n) || n < 1 || n > layout.projectors) {
                why = wxString::Format("layout cell (%d, %d) holds no projector number", j, i);
                return {};
            }
            const wxString path = tile_path(dir, name, int(n - 1));
            wxString reason;
            kvl_fibitmap t = read_image_file(path, reason);
            if (!t) {
                why = wxFileName(path).GetFullName() + ": " + reason;
                return {};
            }
            // Paste positions are multiples of the common tile size: a smaller tile would leave a
            // gap, a larger one would run into its neighbour.
            if (t.width() != tile.x || t.height() != tile.y) {
                why = wxString::Format("%s: size %d x %d, the tiles are %d x %d",
                                       wxFileName(path).GetFullName(), t.width(), t.height(), tile.x, tile.y);
                return {};
            }
            // Offsets count from the top left. With tiles of 1024 x 768, row 1, column 0 lands at
            // (0, 768). An alpha above 255 makes FreeImage copy the pixels instead of blending
            // them.
            if (!FreeImage_Paste(map.get(), t.get(), i * tile.x, j * tile.y, 256)) {
                why = wxFileName(path).GetFullName() + ": cannot be pasted";
                return {};
            }
        }
    return map;
}

bool place_map_in_folder(const wxString& dir, const wxString& name, FIBITMAP* map, wxString& why)
{
    if (!map) {
        why = "no map";
        return false;
    }
    if (!kvl_paths_detail::make_private_dirs(dir)) {
        why = "the folder " + dir + " cannot be made";
        return false;
    }
    tighten(utf8(dir));
    kvl_fibitmap converted;
    // The caller keeps ownership of `map`; `converted` holds just the 32-bit copy made when one is
    // needed.
    FIBITMAP* out = map;
    if (FreeImage_GetImageType(map) != FIT_BITMAP || FreeImage_GetBPP(map) != 32) {
        converted.reset(FreeImage_ConvertTo32Bits(map));
        out = converted.get();
        if (!out) {
            why = "cannot be converted to 32 bits";
            return false;
        }
    }
    // With no buffer given, FreeImage opens a stream of its own that grows as it is written.
    FIMEMORY* mem = FreeImage_OpenMemory(nullptr, 0);
    if (!mem) {
        why = "no memory for the file";
        return false;
    }
    std::string bytes;
    if (FreeImage_SaveToMemory(FIF_PNG, out, mem, PNG_DEFAULT)) {
        BYTE* data = nullptr;
        DWORD size = 0;
        // The pointer belongs to the stream, so the bytes are copied out before the stream is
        // closed.
        if (FreeImage_AcquireMemory(mem, &data, &size) && data)
            bytes.assign(reinterpret_cast<const char*>(data), size);
    }
    FreeImage_CloseMemory(mem);
    // One test covers both a failed encoding and a failed acquire. The target file has not been
    // touched so far, so neither failure changes an earlier map there.
    if (bytes.empty()) {
        why = "cannot be encoded as PNG";
        return false;
    }
    if (!kvl_write_whole_file(utf8(wxFileName(dir, name).GetFullPath()), bytes)) {
        why = "cannot be written into " + dir;
        return false;
    }
    return true;
}

std::vector<wxString> write_maps(const wxString& source_dir, const t_layout& layout, wxPoint tile,
                                 const wxString& target_dir)
{
    std::vector<wxString> failures;
    for (const t_mapkind& k : kinds) {
        // Each kind starts with a fresh reason, and one that fails does not stop the others: maps
        // already written stay, and an empty list means that all were written.
        wxString why;
        kvl_fibitmap map = create_large_map(wxFileName(source_dir, k.prefix), layout, tile, why);
        if (!map || !place_map_in_folder(target_dir, k.output, map.get(), why))
            failures.push_back(wxString(k.output) + ": " + why);
    }
    return failures;
}

} // namespace kvl_vaultmap
