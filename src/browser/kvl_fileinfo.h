#pragma once
// What the media browser knows of one file: its size, frame rate, frame count,
// codec names, a size text and a 256 x 256 thumbnail (blue, green, red, rows
// bottom-up), and the file in the "fileinfo_cache" folder that keeps it between
// runs.
//
// A record is a plain value. Copies share the thumbnail pixels (the browser
// hands out copies every frame); the share count is atomic, and a record that
// writes pixels into data it shares first takes data of its own, so pixels
// that are shared are never written. A record is used by one thread at a time;
// the process-wide lists (failed paths, ignore lists) are guarded and may be
// used from any thread (the info worker, the CITP server's threads). Text
// thumbnails are drawn one at a time across the process.
//
// Cache files are outside input: every length is checked against the fixed
// geometry and the file before anything is taken, inflation is bounded, and a
// file that is not exactly right is deleted and made anew. A file counts only
// for the media file it names, at the modification time, byte size and stamp
// (the time's nanoseconds and the inode, kept in the reserved text) it
// records: a file rewritten within the second at the same size is probed
// again. A cache file written before the stamp has an empty reserved text and
// is made anew once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <wx/string.h>

class kvl_fileinfo {
public:
    static constexpr uint64_t record_version = 4010;
    static constexpr uint64_t thumb_side = 256;
    static constexpr uint64_t thumb_bytes = thumb_side * thumb_side * 3; // 196608
    // A text in a cache file longer than this marks the file as not ours.
    static constexpr uint32_t max_text_bytes = 64 * 1024;
    static constexpr size_t text_fields = 6;
    static constexpr size_t number_fields = 10;
    // The most a cache file may hold: header plus pixels; inflating stops there.
    static constexpr size_t max_header_bytes = number_fields * 8 + text_fields * (4 + max_text_bytes);
    static constexpr size_t max_inflated_bytes = max_header_bytes + thumb_bytes;
    // A compressed file above this is no cache file of ours (pixels barely compress).
    static constexpr size_t max_file_bytes = 2 * max_inflated_bytes;

    kvl_fileinfo() = default;

    uint64_t valid = 0;
    uint64_t from_cache = 0;
    uint64_t text_thumbnail = 0;
    uint64_t requestable = 1;
    uint64_t version = 0;
    wxString filename;
    wxString cache_filename;
    int64_t modtime = 0;
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t fps = 0;
    uint64_t frames = 0;
    wxString video_codec;
    wxString audio_codec;
    // The media file's stamp when the record was made (source_stamp).
    wxString reserved_text;
    uint64_t thumb_width = 0;
    uint64_t thumb_height = 0;
    // The media file's byte size when the record was made: a cache file counts
    // only while the file still has it.
    uint64_t thumb_reserved = 0;
    wxString size_text;
    uint64_t blob_length = 0;
    // The thumbnail pixels, shared between copies; null for none.
    std::shared_ptr<std::vector<uint8_t>> blob;
    uint64_t blob_offset = 0;

    // Pixels of blob_length bytes, or null.
    const uint8_t* pixels() const { return blob && blob->size() == blob_length ? blob->data() : nullptr; }
    bool has_pixels() const { return pixels() != nullptr; }

    // Keeps data held alone of exactly n bytes; else takes n bytes of its own.
    // False (no data, blob_length 0) when the memory cannot be had.
    bool check_blobdata(uint64_t n);
    void free_blobdata();
    // Draws the text (empty: "X") black on a white box, centred, into a
    // thumbnail of its own; always true.
    bool make_text_thumbnail(const wxString& text);

    // Files that get no information: extension or name in the ignore lists
    // (`/filebrowser/` `config_forbidden_extensions`, `config_forbidden_filenames`,
    // read once per run).
    static bool is_ignored_filetype(const wxString& path);

    // Reads the header of a cache file (not the pixels). A file that is not a
    // complete cache file of this version is deleted; false then.
    bool read_from_file(const wxString& path);
    bool read_from_file() { return read_from_file(cache_filename); }
    // Writes the record whole to cache_filename (mode 0600); false on failure.
    bool store_to_file() const;
    // Reads the pixels of the record's cache file into data of its own.
    bool read_blobdata();
    // Fills the record for the media file; the result is `valid`.
    bool generate_fileinfo(const wxString& path);

    // The decompressed content of a cache file for this record.
    std::string serialize() const;
    // Reads fields 1 to 16 from decompressed bytes into `out` (taken whole or
    // not at all), `header_end` the bytes they took; false unless every length
    // and the fixed geometry check out and the declared pixels follow.
    static bool parse_header(const uint8_t* data, size_t size, kvl_fileinfo& out, size_t& header_end);
    // Inflates a zlib or gzip stream, at most `limit` bytes; false when the
    // stream is broken or longer.
    static bool inflate_bounded(const std::string& compressed, size_t limit, std::string& out);

    // The modification time as the cache keys it: whole seconds, -1 when
    // unknown, negative or not below 2147483647.
    static int64_t file_modtime(const wxString& path);
    // The byte size of a regular file; false when it cannot be read.
    static bool file_size(const wxString& path, uint64_t& size);
    // What the record keeps of a media file beyond its time in seconds and
    // its size: the time's nanoseconds and the inode, as text; empty when the
    // file cannot be asked.
    static wxString source_stamp(const wxString& path);
    // The cache file name of a media path (decimal file key + ".thumbnail").
    static wxString cache_filename_of(const wxString& path);

    // The cleanup pass of the cache folder: deletes every file that is no
    // complete cache file, names a missing media file or one changed since
    // (time or size), then the oldest of the rest (by their own times) until
    // they take at most `max_bytes`. Hidden files are left alone. Returns how
    // many files went.
    static size_t cleanup_cache_folder(const wxString& dir, uint64_t max_bytes);
    // What the cache folder may hold at most.
    static constexpr uint64_t cache_folder_max_bytes = 512ull * 1024 * 1024;

    // Paths whose generation failed in this run (any thread).
    static bool is_failed_path(const wxString& path);
    static void add_failed_path(const wxString& path);

    // For the tests: forget the failed paths and read the ignore lists anew.
    static void reset_process_lists_for_tests();

private:
    bool fail();
    // Whether this record, read from a cache file, was made from the media
    // file at `path` as it is now: its name, time, size and stamp.
    bool made_from(const wxString& path) const;
    bool generate_from_picture(const wxString& path, int format);
    bool generate_from_movie(const wxString& path, bool& opened);
    // Rescales a 24-bit bitmap into the thumbnail; false when it gives no pixels.
    bool take_thumbnail_from(void* bitmap24);
};
