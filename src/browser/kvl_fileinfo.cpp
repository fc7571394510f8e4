/*
 * Builds, stores and loads the record of a media file: sides, rate, length, codecs, size text and
 * a small square BGR thumbnail. generate_fileinfo is the way in: it turns away failed and ignored
 * paths, tries the cache file, and otherwise decodes the file as a picture or a movie; storing the
 * result is a separate call to store_to_file. Loading has two steps, the header by read_from_file
 * and then the pixels by read_blobdata, with made_from between them to tell whether the media file
 * is still the same. The failed and ignored lists are shared by the process behind locks; a record
 * itself has none.
 */
#include "browser/kvl_fileinfo.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <set>
#include <vector>

#include <wx/dcmemory.h>
#include <wx/filename.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/mstream.h>
#include <wx/tokenzr.h>
#include <wx/zstream.h>

#include "media/kvl_displayturn.h"
#include "media/kvl_ffdecoder.h"
#include "media/kvl_picturefile.h"
#include "utils/kvl_config.h"
#include "utils/kvl_filestamp.h"
#include "utils/kvl_log.h"
#include "utils/kvl_paths.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_wholefile.h"

// After the wx headers: it defines _WINDOWS_, which wx takes for a Windows build.
#include <FreeImage.h>

namespace {

// The largest signed 32-bit value; file_modtime answers -1 for times from here on.
constexpr int64_t modtime_limit = 2147483647;
constexpr double movie_seek_after_seconds = 15.0;
constexpr double movie_seek_fraction = 0.3;
constexpr int text_font_points = 18;

// The process-wide lists, each behind its own lock, made on first use.
struct process_lists {
    std::mutex failed_mutex;
    std::set<wxString> failed_paths;
    std::mutex ignore_mutex;
    bool ignore_loaded = false;
    std::set<wxString> forbidden_extensions;
    std::set<wxString> forbidden_filenames;
};

process_lists& lists()
{
    static process_lists l;
    return l;
}

std::mutex& text_drawing_mutex()
{
    static std::mutex m;
    return m;
}

std::set<wxString> split_list(const wxString& text)
{
    std::set<wxString> out;
    // The STRTOK mode drops empty tokens: "swf//db/" gives just "swf" and "db", so a stray slash
    // can't put an empty name into the set.
    wxStringTokenizer tok(text, "/", wxTOKEN_STRTOK);
    while (tok.HasMoreTokens())
        out.insert(tok.GetNextToken());
    return out;
}

void put_u64(std::string& out, uint64_t v)
{
    // Lowest byte first on every machine, as reader::u64 expects: 258 is written as 02 01 and six
    // zero bytes.
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void put_text(std::string& out, const wxString& text)
{
    std::string utf8 = text.utf8_string();
    if (utf8.size() > kvl_fileinfo::max_text_bytes)
        utf8.resize(kvl_fileinfo::max_text_bytes); // a reader refuses longer texts
    // The length is counted after the cut and in bytes, not characters, since the reader uses it
    // to find the next field.
    const uint32_t n = static_cast<uint32_t>(utf8.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
    out += utf8;
}

// A cursor over decompressed bytes that refuses to read past their end.
struct reader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool ok = true;

    // A failure sticks: once ok is false, later reads give 0 or an empty text and do not move.
    // parse_header can thus read a run of fields and test ok once at the end.
    uint64_t u64()
    {
        // pos never passes size, so the subtraction can't wrap; pos + 8 > size could, for a huge
        // pos.
        if (!ok || size - pos < 8) {
            ok = false;
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v |= static_cast<uint64_t>(data[pos + i]) << (8 * i);
        pos += 8;
        return v;
    }
    wxString text()
    {
        if (!ok || size - pos < 4) {
            ok = false;
            return wxString();
        }
        uint32_t n = 0;
        for (int i = 0; i < 4; ++i)
            n |= static_cast<uint32_t>(data[pos + i]) << (8 * i);
        pos += 4;
        // The length comes from the file, so it is held against both the fixed maximum and the
        // bytes left before a single byte is used.
        if (n > kvl_fileinfo::max_text_bytes || size - pos < n) {
            ok = false;
            return wxString();
        }
        wxString s = wxString::FromUTF8(reinterpret_cast<const char*>(data + pos), n);
        pos += n;
        return s;
    }
};

void remove_file(const wxString& path)
{
    if (!path.empty())
        ::unlink(path.utf8_string().c_str());
}

// The file whole, at most `limit` bytes; false when larger or unreadable.
bool read_file_bounded(const wxString& path, size_t limit, std::string& out)
{
    std::string why;
    return kvl_read_whole_file(path.utf8_string(), out, why, limit);
}

} // namespace

// Gives this record a buffer of n bytes that no other record shares. Copies of a record share
// their pixels, so a buffer with a second owner is left to it and a new one is made; writing into
// it would change the other's thumbnail. A reused buffer keeps its old bytes, so callers must fill
// it whole. False means memory ran out, and the record then has no pixels.
bool kvl_fileinfo::check_blobdata(uint64_t n)
{
    if (blob && blob.use_count() == 1 && blob->size() == n) {
        blob_length = n;
        return true;
    }
    try {
        blob = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        blob.reset();
        blob_length = 0;
        return false;
    }
    blob_length = n;
    return true;
}

void kvl_fileinfo::free_blobdata()
{
    blob.reset();
    blob_length = 0;
}

// Draws the text, centred line by line, as black on white in place of a real thumbnail. Answers
// true even when no memory or no drawing context was to be had, so callers must look at the
// pixels, not the result, to know what they got.
bool kvl_fileinfo::make_text_thumbnail(const wxString& given)
{
    text_thumbnail = 1;
    const wxString text = given.empty() ? wxString("X") : given;
    blob_length = thumb_bytes;
    thumb_width = thumb_height = width = height = thumb_side;
    if (!check_blobdata(thumb_bytes))
        return true;
    std::fill(blob->begin(), blob->end(), 0);

    const int side = static_cast<int>(thumb_side);
    wxImage image(side, side, true); // black
    {
        // Font and drawing state of the toolkit are not safe to use from two
        // threads at once; the CITP server draws from its own threads.
        std::lock_guard<std::mutex> lock(text_drawing_mutex());
        std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(image));
        if (gc) {
            gc->SetBrush(*wxWHITE_BRUSH);
            gc->SetPen(*wxBLACK_PEN);
            gc->DrawRectangle(1, 1, 254, 254);
            gc->SetPen(*wxWHITE_PEN);
            gc->DrawRectangle(2, 2, 253, 253);
            wxFont font(wxFontInfo(text_font_points).Family(wxFONTFAMILY_DEFAULT).Light());
            gc->SetFont(font, *wxBLACK);
            // The escape character is switched off with 0; by default wxSplit would take a
            // backslash before a line break as an escape and join the lines.
            wxArrayString lines = wxSplit(text, '\n', 0);
            std::vector<double> widths(lines.size());
            double line_height = 0.0, total = 0.0;
            for (size_t i = 0; i < lines.size(); ++i) {
                double w = 0, h = 0, descent = 0, lead = 0;
                // An empty line is measured as a space, so that a text made of blank lines still
                // has a line height.
                gc->GetTextExtent(lines[i].empty() ? wxString(" ") : lines[i], &w, &h, &descent, &lead);
                widths[i] = w;
                line_height = std::max(line_height, h);
            }
            total = line_height * static_cast<double>(lines.size());
            // All lines share the tallest line's height. On a side of 100, two lines of 20 start
            // at (100 - 40) / 2 = 30 and at 50.
            double y = (side - total) / 2.0;
            for (size_t i = 0; i < lines.size(); ++i) {
                gc->DrawText(lines[i], (side - widths[i]) / 2.0, y);
                y += line_height;
            }
        }
    } // the context writes into the image when it ends
    const unsigned char* rgb = image.GetData();
    uint8_t* out = blob->data();
    const size_t row = thumb_side * 3;
    for (size_t y = 0; y < thumb_side; ++y) {
        // Turns the image upside down and swaps red and blue: wxImage is RGB with the top row
        // first, while a thumbnail is BGR with the bottom row first, the same as
        // take_thumbnail_from makes it.
        const unsigned char* src = rgb + (thumb_side - 1 - y) * row;
        uint8_t* dst = out + y * row;
        for (size_t x = 0; x < thumb_side; ++x) {
            dst[x * 3 + 0] = src[x * 3 + 2];
            dst[x * 3 + 1] = src[x * 3 + 1];
            dst[x * 3 + 2] = src[x * 3 + 0];
        }
    }
    return true;
}

bool kvl_fileinfo::is_ignored_filetype(const wxString& path)
{
    process_lists& l = lists();
    // Held through the first load, so a second thread waits for complete sets instead of testing
    // half-filled ones. The lock is not recursive: nothing called from here may come back into
    // this method.
    std::lock_guard<std::mutex> lock(l.ignore_mutex);
    // The settings are read once per process; a later change to them has no effect until the flag
    // is cleared.
    if (!l.ignore_loaded) {
        kvl_singleton_ref<kvl_config> conf;
        l.forbidden_extensions =
            split_list(conf->getString("/filebrowser/", "config_forbidden_extensions", "swf/db/c/txt/kvlkeystone2"));
        l.forbidden_filenames =
            split_list(conf->getString("/filebrowser/", "config_forbidden_filenames", ".DS_Store/Thumbs.db"));
        l.ignore_loaded = true;
    }
    wxString last = path.AfterLast('/');
    wxString name = last, ext;
    const size_t dot = last.rfind('.');
    // A leading dot starts no extension: ".DS_Store" stays whole and matches the name list.
    // "Thumbs.db" splits into "Thumbs" and "db" and is caught by the default extension list.
    if (dot != wxString::npos && dot > 0) {
        name = last.substr(0, dot);
        ext = last.substr(dot + 1);
    }
    if (!ext.empty() && l.forbidden_extensions.count(ext))
        return true;
    return l.forbidden_filenames.count(name) > 0;
}

bool kvl_fileinfo::is_failed_path(const wxString& path)
{
    process_lists& l = lists();
    std::lock_guard<std::mutex> lock(l.failed_mutex);
    return l.failed_paths.count(path) > 0;
}

// A path put here stays for the life of the process, outside tests, so generate_fileinfo refuses
// it without touching the file again.
void kvl_fileinfo::add_failed_path(const wxString& path)
{
    process_lists& l = lists();
    std::lock_guard<std::mutex> lock(l.failed_mutex);
    l.failed_paths.insert(path);
}

void kvl_fileinfo::reset_process_lists_for_tests()
{
    process_lists& l = lists();
    {
        std::lock_guard<std::mutex> lock(l.failed_mutex);
        l.failed_paths.clear();
    }
    // Taken after the first lock's block has ended, so the two are never held together and no lock
    // order is needed. Clearing the flag is enough: the next is_ignored_filetype assigns both sets
    // anew.
    std::lock_guard<std::mutex> lock(l.ignore_mutex);
    l.ignore_loaded = false;
}

int64_t kvl_fileinfo::file_modtime(const wxString& path)
{
    struct stat st {};
    if (::stat(kvl_path_bytes(path).c_str(), &st) != 0)
        return -1;
    const int64_t s = static_cast<int64_t>(st.st_mtime);
    if (s < 0 || s >= modtime_limit)
        return -1;
    return s;
}

bool kvl_fileinfo::file_size(const wxString& path, uint64_t& size)
{
    struct stat st {};
    // Folders, devices and the like have no size here. On false the caller's variable is left
    // untouched.
    if (::stat(kvl_path_bytes(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

// Time in nanoseconds and inode tell apart files that agree in size and whole second, for instance
// one replaced by another. A text such as "mtime_ns=1500 inode=42" is compared as a whole, and an
// empty one means that the file could not be looked at.
wxString kvl_fileinfo::source_stamp(const wxString& path)
{
    kvl_filestamp stamp;
    if (!kvl_filestamp::of(kvl_path_bytes(path), stamp))
        return wxString();
    return wxString::Format("mtime_ns=%lld inode=%llu", static_cast<long long>(stamp.mtime_ns),
                            static_cast<unsigned long long>(stamp.inode));
}

// True only if the record was made from the file as it is on disk now. generate_fileinfo keeps the
// media file's size in thumb_reserved and its stamp in reserved_text, and both must be set there
// for this to hold. The test for an empty stamp keeps a record without one from matching a file
// that can't be read.
bool kvl_fileinfo::made_from(const wxString& path) const
{
    uint64_t media_size = 0;
    const wxString stamp = source_stamp(path);
    return filename == path && file_size(path, media_size) && thumb_reserved == media_size &&
           modtime == file_modtime(path) && !stamp.empty() && reserved_text == stamp;
}

wxString kvl_fileinfo::cache_filename_of(const wxString& path)
{
    return get_hashed_thumbnailcache_filename(path);
}

// The order of the fields is the file format, and parse_header reads them in the same order. A
// change here needs the same change there and a new record_version, or older cache files would be
// read wrongly.
std::string kvl_fileinfo::serialize() const
{
    std::string out;
    out.reserve(512 + (has_pixels() ? blob_length : 0));
    put_u64(out, version);
    put_text(out, filename);
    put_text(out, cache_filename);
    put_u64(out, static_cast<uint64_t>(modtime));
    put_u64(out, width);
    put_u64(out, height);
    put_u64(out, fps);
    put_u64(out, frames);
    put_text(out, video_codec);
    put_text(out, audio_codec);
    put_text(out, reserved_text);
    put_u64(out, thumb_width);
    put_u64(out, thumb_height);
    put_u64(out, thumb_reserved);
    put_text(out, size_text);
    // Written even when no pixels follow, as parse_header insists on this length; it tells the two
    // kinds of record apart by what is left after the header.
    put_u64(out, blob_length);
    if (blob_length && has_pixels())
        out.append(reinterpret_cast<const char*>(blob->data()), blob_length);
    return out;
}

// Reads into a record of its own and hands it out only when everything fits, so out and header_end
// are unchanged on false.
bool kvl_fileinfo::parse_header(const uint8_t* data, size_t size, kvl_fileinfo& out, size_t& header_end)
{
    reader r{data, size};
    kvl_fileinfo f;
    f.version = r.u64();
    // Tested before the other fields, whose layout is known for this version only.
    if (!r.ok || f.version != record_version)
        return false;
    f.filename = r.text();
    f.cache_filename = r.text();
    f.modtime = static_cast<int64_t>(r.u64());
    f.width = r.u64();
    f.height = r.u64();
    f.fps = r.u64();
    f.frames = r.u64();
    f.video_codec = r.text();
    f.audio_codec = r.text();
    f.reserved_text = r.text();
    f.thumb_width = r.u64();
    f.thumb_height = r.u64();
    f.thumb_reserved = r.u64();
    f.size_text = r.text();
    f.blob_length = r.u64();
    if (!r.ok || f.thumb_width != thumb_side || f.thumb_height != thumb_side || f.blob_length != thumb_bytes)
        return false;
    // Either the header ends the file (a record without pixels) or exactly the
    // declared pixels follow it.
    const size_t rest = size - r.pos;
    if (rest != 0 && rest != thumb_bytes)
        return false;
    header_end = r.pos;
    // Kept so that read_blobdata can later find the pixels without parsing the header again.
    // Neither this nor valid is in the file.
    f.blob_offset = r.pos;
    f.valid = 1;
    out = f;
    return true;
}

// Unpacks in pieces and stops as soon as the result would pass the limit, because a small input
// can unpack to a size that exhausts memory. On false, out may hold a part and must not be used.
bool kvl_fileinfo::inflate_bounded(const std::string& compressed, size_t limit, std::string& out)
{
    out.clear();
    if (compressed.empty())
        return false;
    wxMemoryInputStream mem(compressed.data(), compressed.size());
    wxZlibInputStream z(mem, wxZLIB_AUTO);
    if (!z.IsOk())
        return false;
    char buf[16384];
    for (;;) {
        z.Read(buf, sizeof buf);
        const size_t got = z.LastRead();
        if (got) {
            if (out.size() + got > limit)
                return false;
            out.append(buf, got);
        }
        if (z.Eof())
            break;
        // No bytes and no end would otherwise loop forever.
        if (!z.IsOk() || got == 0)
            return false;
    }
    // A stream cut before its trailer reads as a short end: check that the
    // whole input was taken and the stream closed cleanly.
    return z.GetLastError() == wxSTREAM_EOF;
}

// Loads the header of a cache file; the pixels come only with read_blobdata. A file that is too
// large, damaged or of another version is deleted, so that it is made anew. Pass cache files only:
// a media file given here would fail the checks and be removed.
bool kvl_fileinfo::read_from_file(const wxString& path)
{
    if (path.empty() || !wxFileName::FileExists(path))
        return false;
    std::string compressed, plain;
    kvl_fileinfo f;
    size_t header_end = 0;
    // The order matters: each step uses what the one before it filled in, and the first failure
    // skips the rest.
    if (!read_file_bounded(path, max_file_bytes, compressed) || compressed.empty() ||
        !inflate_bounded(compressed, max_inflated_bytes, plain) ||
        !parse_header(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), f, header_end)) {
        remove_file(path);
        return false;
    }
    // The flags and the pixels of this record stay its own.
    const uint64_t keep_from_cache = from_cache, keep_text = text_thumbnail, keep_req = requestable;
    auto keep_blob = blob;
    const uint64_t keep_len = blob_length;
    *this = f;
    // The assignment above replaced the whole record, so what belongs to this object and not to
    // the file is put back.
    from_cache = keep_from_cache;
    text_thumbnail = keep_text;
    requestable = keep_req;
    blob = keep_blob;
    blob_length = f.blob_length;
    (void)keep_len;
    return true;
}

// Fetches the pixels for a header that was loaded before. The packed stream can't be entered in
// the middle, so the file is read and unpacked whole a second time. A record stored without pixels
// gives false here, which generate_fileinfo treats as a miss.
bool kvl_fileinfo::read_blobdata()
{
    if (valid != 1 || cache_filename.empty() || blob_length != thumb_bytes || !wxFileName::FileExists(cache_filename))
        return false;
    std::string compressed, plain;
    if (!read_file_bounded(cache_filename, max_file_bytes, compressed) ||
        !inflate_bounded(compressed, max_inflated_bytes, plain))
        return false;
    // The cache file may have been rewritten since its header was read, so the offset is checked
    // again; comparing it first keeps the subtraction from wrapping.
    if (blob_offset > plain.size() || plain.size() - blob_offset < blob_length) {
        free_blobdata();
        blob_length = thumb_bytes; // the header still says so
        return false;
    }
    const uint64_t n = blob_length;
    // Other records may share the present buffer, so the bytes go into one that is this record's
    // alone.
    if (!check_blobdata(n))
        return false;
    std::memcpy(blob->data(), plain.data() + blob_offset, n);
    return true;
}

bool kvl_fileinfo::store_to_file() const
{
    if (cache_filename.empty())
        return false;
    const std::string plain = serialize();
    wxMemoryOutputStream mem;
    {
        wxZlibOutputStream z(mem, -1, wxZLIB_ZLIB);
        z.Write(plain.data(), plain.size());
        // Close writes the last packed bytes and the trailer, so it must come before the memory
        // stream is copied. Without the trailer inflate_bounded would refuse the file.
        if (!z.Close())
            return false;
    }
    std::string bytes(mem.GetLength(), '\0');
    mem.CopyTo(bytes.data(), bytes.size());
    return kvl_write_whole_file(cache_filename.utf8_string(), bytes);
}

// Works in two passes: first it removes records that can't be read or whose media file has changed
// or gone, then the oldest of the rest until max_bytes is kept. Returns how many files went in
// both.
size_t kvl_fileinfo::cleanup_cache_folder(const wxString& dir, uint64_t max_bytes)
{
    namespace fs = std::filesystem;
    struct kept_file {
        fs::path path;
        fs::file_time_type time;
        uint64_t size;
    };
    std::vector<kept_file> kept;
    size_t removed = 0;
    std::error_code ec;
    // The names are collected before anything is deleted, since changing a folder while iterating
    // over it gives no fixed result.
    std::vector<fs::path> names;
    for (fs::directory_iterator it(fs::path(dir.utf8_string()), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path p = it->path();
        // Hidden files are left alone. Links need their own test, because is_regular_file follows
        // them to their target.
        if (p.filename().string().rfind('.', 0) == 0 || !it->is_regular_file(ec) || it->is_symlink(ec))
            continue;
        names.push_back(p);
    }
    for (const fs::path& p : names) {
        const wxString wp = wxString::FromUTF8(p.string());
        kvl_fileinfo f;
        // The record names its own media file, so it is checked against that one.
        const bool ok = f.read_from_file(wp) && f.made_from(f.filename);
        if (!ok) {
            KVL_DEBUG("kvl_fileinfo", "kvl_filebrowser::Entry Cache Cleanup Run: remove thumb for %s",
                      f.filename.utf8_string().c_str());
            // read_from_file has already deleted a file that it could not read; only a stale one
            // is still there.
            if (fs::exists(p, ec))
                fs::remove(p, ec);
            ++removed;
            continue;
        }
        kept.push_back({p, fs::last_write_time(p, ec), static_cast<uint64_t>(fs::file_size(p, ec))});
    }
    uint64_t total = 0;
    for (const kept_file& k : kept)
        total += k.size;
    std::sort(kept.begin(), kept.end(), [](const kept_file& a, const kept_file& b) { return a.time < b.time; });
    for (const kept_file& k : kept) {
        // Example: files of 40, 30 and 50 bytes, oldest first, with a limit of 90 make 120;
        // removing the 40 leaves 80, and the loop stops.
        if (total <= max_bytes)
            break;
        fs::remove(k.path, ec);
        total -= k.size;
        ++removed;
    }
    return removed;
}

// The common way out after a failure. requestable 0 stops a browser row from asking again, and the
// path list does the same for records made later. Returns false so that callers can return it
// directly.
bool kvl_fileinfo::fail()
{
    requestable = 0;
    valid = 0;
    if (!filename.empty())
        add_failed_path(filename);
    return false;
}

// Scales a FreeImage bitmap into this record's pixels; the bitmap stays the caller's to free. The
// picture is stretched to the square whatever its sides, and width and height keep the true shape.
bool kvl_fileinfo::take_thumbnail_from(void* bitmap24)
{
    FIBITMAP* src = static_cast<FIBITMAP*>(bitmap24);
    FIBITMAP* scaled = FreeImage_Rescale(src, static_cast<int>(thumb_side), static_cast<int>(thumb_side),
                                         FILTER_CATMULLROM);
    if (!scaled)
        return false;
    // May be scaled itself or a second bitmap, which is why the clean-up below compares the two
    // before it frees them.
    FIBITMAP* bgr = FreeImage_GetBPP(scaled) == 24 ? scaled : FreeImage_ConvertTo24Bits(scaled);
    bool ok = false;
    if (bgr && FreeImage_GetBits(bgr) && check_blobdata(thumb_bytes)) {
        const unsigned pitch = FreeImage_GetPitch(bgr);
        const size_t row = thumb_side * 3;
        for (size_t y = 0; y < thumb_side; ++y)
            std::memcpy(blob->data() + y * row, FreeImage_GetScanLine(bgr, static_cast<int>(y)), row);
        ok = pitch >= row;
    }
    if (bgr && bgr != scaled)
        FreeImage_Unload(bgr);
    FreeImage_Unload(scaled);
    return ok;
}

bool kvl_fileinfo::generate_from_picture(const wxString& path, int format)
{
    const std::string file = kvl_path_bytes(path);
    uint32_t w = 0, h = 0;
    // The size the header declares decides before any pixel memory is taken.
    if (kvl_picturefile::declared_size(file, format, w, h) &&
        !kvl_picturefile::pixels_fit(w, h, kvl_picturefile::fallback_max_texture_side))
        return false;
    // A JPEG decodes straight at a reduced scale, no smaller than twice the
    // thumbnail: the header gave the picture's own size.
    const bool scaled_jpeg = format == FIF_JPEG && w && h;
    // FreeImage takes the wanted JPEG size in the upper 16 bits of the load flags.
    const int flags = scaled_jpeg ? static_cast<int>(2 * thumb_side) << 16 : 0;
    FIBITMAP* bmp = FreeImage_Load(static_cast<FREE_IMAGE_FORMAT>(format), file.c_str(), flags);
    if (!bmp)
        return false;
    // The thumbnail and the sides stand as the picture is shown.
    const int orientation = kvl_picturefile::exif_orientation(bmp);
    // The header gives the sides as stored; a picture to be turned by a quarter is shown with them
    // swapped, so 4000x3000 becomes 3000x4000.
    if (scaled_jpeg && kvl_picturefile::orientation_swaps_sides(orientation))
        std::swap(w, h);
    bmp = kvl_picturefile::upright(kvl_picturefile::to_32bit(bmp), orientation);
    if (!bmp)
        return false;
    // A JPEG decoded at a reduced scale no longer has its true size, so the header's values are
    // used for it.
    width = scaled_jpeg ? w : FreeImage_GetWidth(bmp);
    height = scaled_jpeg ? h : FreeImage_GetHeight(bmp);
    fps = frames = 1;
    video_codec = wxFileName(path).GetExt();
    audio_codec = "";
    FIBITMAP* b24 = FreeImage_ConvertTo24Bits(bmp);
    // Freed before the result is tested, so the early return leaks nothing.
    FreeImage_Unload(bmp);
    if (!b24)
        return false;
    const bool ok = width && height && take_thumbnail_from(b24);
    FreeImage_Unload(b24);
    return ok;
}

// False means that decoding failed and the path is to be marked as failed. True does not promise a
// thumbnail: a file that won't open, one without video and one with no length give a record
// without pixels.
bool kvl_fileinfo::generate_from_movie(const wxString& path, bool& opened)
{
    opened = false;
    // The decoder takes the name as UTF-8 text and turns it into bytes itself.
    kvl::ffdec::Decoder dec(path.utf8_string().c_str(), 0);
    if (!kvl::ffdec::isOk(dec.open()))
        return true; // step 8: size text only
    opened = true;
    dec.prepare_frame_access();
    std::string vc, ac;
    dec.getVideoCodecName(vc);
    dec.getAudioCodecName(ac);
    video_codec = wxString::FromUTF8(vc.c_str());
    audio_codec = wxString::FromUTF8(ac.c_str());
    if (!dec.isVideoPresent())
        return true;
    // The first-access scan has decoded the first picture; a length of 0 is
    // no failure (the record then has no thumbnail).
    const int prepared = dec.getPreparationState();
    if (prepared != kvl::ffdec::Ok && prepared != kvl::ffdec::FormatUnsupported)
        return false;
    // The record and the thumbnail stand as the movie is shown: its display
    // matrix may turn the coded picture.
    const auto turn = static_cast<kvl_displayturn::t_turn>(dec.getDisplayTurn());
    const unsigned coded_w = static_cast<unsigned>(std::max(0, dec.getWidth()));
    const unsigned coded_h = static_cast<unsigned>(std::max(0, dec.getHeight()));
    unsigned shown_w = 0, shown_h = 0;
    kvl_displayturn::shown_size(turn, coded_w, coded_h, shown_w, shown_h);
    width = shown_w;
    height = shown_h;
    const double rate = dec.getFrameRate();
    const double seconds = dec.getDurationSeconds();
    // A rate that is not finite or not positive would make the cast undefined, so it is recorded
    // as 0. The fraction is cut: 29.97 becomes 29, while the frame count uses the full rate, so 10
    // s give 299 frames.
    fps = std::isfinite(rate) && rate > 0 ? static_cast<uint64_t>(rate) : 0;
    frames = std::isfinite(rate) && rate > 0 && std::isfinite(seconds) && seconds > 0
                 ? static_cast<uint64_t>(seconds * rate)
                 : 0;
    if (seconds > movie_seek_after_seconds) {
        // 30% into the movie but no later than 15 s, which passes over a dark opening: 20 s seek
        // to 6 s, 60 s to 15 s. The decoder takes the time in milliseconds.
        const double to = std::min(movie_seek_after_seconds, movie_seek_fraction * seconds);
        const int64_t target = static_cast<int64_t>(to * 1000.0);
        // The seek lands on the key frame at or before the time, which may lie
        // seconds earlier: decode on from it to the picture at the time.
        if (!kvl::ffdec::isOk(dec._setFrame(target)))
            return false;
        while (dec.getCurrentVideoTime() < target &&
               !dec.compareTimeStamps(dec.getCurrentVideoTime(), target)) {
            const kvl::ffdec::ReturnCode rc = dec.nextFrame();
            if (rc == kvl::ffdec::VideoEnd)
                break; // the last picture is the nearest there is
            if (!kvl::ffdec::isOk(rc))
                return false;
        }
    } else if (!kvl::ffdec::isOk(dec.nextFrame())) {
        // A movie of a single picture keeps the first one.
        if (seconds > 2.0 / std::max(1.0, rate))
            return false;
    }
    unsigned char* bgr = dec.getBGR();
    // Declared outside the block below because bgr may point into it until the frame has been
    // converted.
    std::vector<unsigned char> turned;
    if (bgr && turn != kvl_displayturn::t_turn::none && width && height) {
        // A quarter turn swaps the sides, so the turned picture has its own row length and can't
        // be made in place.
        turned.resize(size_t(width) * size_t(height) * 3);
        kvl_displayturn::turn_plane(bgr, ptrdiff_t(coded_w) * 3, coded_w, coded_h, 3, turn, turned.data(),
                                    ptrdiff_t(width) * 3);
        bgr = turned.data();
    }
    if (std::fabs(seconds) >= std::numeric_limits<double>::epsilon() && bgr && width && height) {
        // The last argument says that the top row comes first, and FreeImage stores its copy
        // bottom row first, as the thumbnail needs it.
        FIBITMAP* frame = FreeImage_ConvertFromRawBits(bgr, static_cast<int>(width), static_cast<int>(height),
                                                       static_cast<int>(width * 3), 24, FI_RGBA_RED_MASK,
                                                       FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK, TRUE);
        if (!frame)
            return false;
        const bool ok = take_thumbnail_from(frame);
        FreeImage_Unload(frame);
        if (!ok)
            return false;
    }
    dec.close();
    return true;
}

// Fills this record for a path, from the cache if it can. True means the record can be used; false
// after a failed decode also puts the path on the failed list.
bool kvl_fileinfo::generate_fileinfo(const wxString& path)
{
    if (is_failed_path(path) || is_ignored_filetype(path)) {
        requestable = 0;
        valid = 0;
        return false;
    }
    uint64_t media_size = 0;
    // A missing file is not marked as failed, as it may come back. The record stays as it was, and
    // the answer is whether it was valid before.
    if (!file_size(path, media_size))
        return valid != 0;
    try {
        version = record_version;
        filename = path;
        cache_filename = cache_filename_of(path);
        modtime = file_modtime(path);
        blob_length = thumb_bytes;
        thumb_width = thumb_height = thumb_side;

        kvl_fileinfo cached;
        // The key is a hash: another file may land on the same name, and an
        // older file records no size or stamp. Either is a miss, and is rewritten.
        if (cached.read_from_file(cache_filename) && cached.made_from(path) && cached.read_blobdata()) {
            *this = cached;
            // Set after the copy, which would overwrite it.
            from_cache = 1;
            return true;
        }
        thumb_reserved = media_size;
        // Size and stamp are taken before decoding: if the file changes meanwhile, the record no
        // longer matches it and made_from turns it down later.
        reserved_text = source_stamp(path);

        FREE_IMAGE_FORMAT format = FIF_UNKNOWN;
        try {
            // The type is found from the file's content, not its name. What FreeImage does not
            // know or can't read goes to the movie decoder.
            format = FreeImage_GetFileType(kvl_path_bytes(path).c_str(), 0);
        } catch (int code) {
            KVL_DEBUG("kvl_fileinfo", "kvl_fileinfo::generate_fileinfo fif throw int: %i", code);
            return fail();
        }
        if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format)) {
            bool opened = false;
            if (!generate_from_movie(path, opened))
                return fail();
        } else if (!generate_from_picture(path, format)) {
            return fail();
        }
        // The text has one decimal place and counts in steps of 1024, so 1536 bytes read "1.5 KB".
        size_text = media_size == 0 ? _("Not available")
                                    : wxFileName::GetHumanReadableSize(wxULongLong(media_size), _("Not available"), 1,
                                                                       wxSIZE_CONV_TRADITIONAL);
        // Set last, so a record is never valid while parts of it are missing.
        valid = 1;
        return true;
    } catch (...) {
        // Whatever a decoder or an allocation throws ends here as a failed path instead of leaving
        // the method.
        return fail();
    }
}
