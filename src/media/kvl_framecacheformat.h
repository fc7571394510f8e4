#pragma once
// The frame-cache block file: one file per block of 50 frames, "__<n>.kvc" in
// the media's cache folder; a 364-byte little-endian header (packed to 4), a zero
// byte, then one record per frame (`next_record`, payload). This file fixes the
// layout, the tags and the reader's acceptance rules; the compressor writes
// with encode_header, the cache reader walks files with scan_block.
//
// Everything read from a file is outside input: each count, size and offset is
// checked against the file's length before it is used.
//
// Threads: pure functions, any thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <wx/filename.h>
#include <wx/string.h>

class kvl_cached_media;

namespace kvl_framecache {

inline constexpr int64_t block_frames = 50;
inline constexpr size_t header_size = 364;
inline constexpr int64_t first_record_offset = 365;
inline constexpr size_t magic_size = 32;
inline constexpr char magic_text[] = "korvalith";
inline constexpr int64_t written_cache_version = 6;
inline constexpr int64_t written_file_version = 4010;
// Accepted: cache_version <= this, file_version above min_file_version,
// first_record above min_first_record.
inline constexpr int64_t max_cache_version = 6;
inline constexpr int64_t min_file_version = 1543;
inline constexpr int64_t min_first_record = 363;
inline constexpr size_t source_name_size = 256;
// next_record is 32-bit and the reader takes the size as signed 32-bit.
inline constexpr int64_t max_file_size = 0x7FFFFFFF;
// A frame longer than this (1000 s) is not a frame duration.
inline constexpr int64_t max_frame_duration_us = 1000000000;
inline constexpr char file_extension[] = "kvc";

// Field offsets in the header.
inline constexpr size_t off_magic = 0, off_cache_version = 32, off_file_version = 40, off_created = 48,
                        off_frame_count = 56, off_first_record = 64, off_tag = 72, off_width = 76,
                        off_height = 84, off_frame_duration_us = 92, off_source_name = 100,
                        off_platform = 356, off_reserved = 360;

struct t_cacheheader {
    std::string magic = magic_text; // up to the first zero byte
    int64_t cache_version = written_cache_version;
    int64_t file_version = written_file_version;
    int64_t created = 0;
    int64_t frame_count = 0;
    int64_t first_record = first_record_offset;
    std::array<char, 4> tag{{'k', 'v', 'l', '6'}};
    int64_t width = 0;
    int64_t height = 0;
    int64_t frame_duration_us = 0;
    std::string source_name; // multibyte, at most 255 bytes
    std::array<char, 4> platform{{'l', 'i', 'n', 0}};
};

// The media flags and the frame code that a tag gives.
struct t_tagflags {
    uint8_t alpha = 0;
    uint8_t sliced = 0;
    uint8_t lossless = 0;
    int32_t format = 0;
};

inline constexpr std::array<char, 4> tag_lossless_sliced{{'k', 'v', 'l', '5'}};
inline constexpr std::array<char, 4> tag_dxt5_sliced{{'k', 'v', 'l', '6'}};

t_tagflags flags_of_tag(const std::array<char, 4>& tag);

// Block start of a frame: (f / 50) x 50, f >= 0.
int64_t block_start(int64_t frame);
// Frames in the block starting at n of a media of framecount frames (0 when n
// is outside the media).
int64_t frames_in_block(int64_t n, int64_t framecount);
// "__<n>.kvc".
wxString block_file_name(int64_t n);
// Sets the name part of `file` (which holds the media's cache folder) to the
// block file of frame index's block. Does not use media.
void videoCachePath(wxFileName& file, kvl_cached_media* media, long index);

// The header of the block of `frame` for a media of these properties (created:
// now; tag from lossless; the name cut to 255 bytes, empty when it cannot be
// converted to the C library's multibyte encoding).
t_cacheheader header_for(uint32_t width, uint32_t height, int64_t framecount, float frameduration_ms,
                         bool lossless, const wxString& source_fullname, int64_t frame);
// The same from the media's width, height, frame count, frame duration,
// lossless flag and source file name.
t_cacheheader header_for(kvl_cached_media& media, int64_t frame);
// The 364 bytes of a header.
std::array<uint8_t, header_size> encode_header(const t_cacheheader& header);
// Reads 364 bytes; false when the magic, versions or first_record are refused.
bool decode_header(const uint8_t* bytes, size_t len, t_cacheheader& out);

// One record as the writer appends it at `offset`: next_record then payload.
std::array<uint8_t, 4> encode_next_record(uint32_t next_record);

// What the reader makes of a block file.
enum t_blockverdict : int {
    block_accepted = 0,
    block_rejected = 1,              // file stays on disk
    block_rejected_delete_empty,     // "!removed file cache of 0 bytes"
    block_rejected_delete_truncated, // "!removed file cache (missin frames: %i) %s"
};

struct t_blockscan {
    t_blockverdict verdict = block_rejected;
    t_cacheheader header;
    t_tagflags flags;
    // Accepted records: payload offset, payload length, media frame number.
    std::vector<int64_t> offsets, sizes, framenumbers;
    int64_t payload_bytes = 0;
    // Frames the truncated block misses (for the deletion line).
    int64_t missing = 0;
    // Why a block was refused, for tests and debug lines.
    std::string reason;
};

// Bytes of the file: the address of len bytes at offset, or null. The reader
// never asks for bytes outside [0, filesize).
using t_byte_source = std::function<const uint8_t*(int64_t offset, int64_t len)>;

// The acceptance rules after the file was found and opened: size, header,
// block of the media, tag, size and duration matching the media, and the
// record walk. n is the block start; the media's width, height and frame count
// are what the block must match.
t_blockscan scan_block(const t_byte_source& bytes, int64_t filesize, int64_t n, uint32_t media_width,
                       uint32_t media_height, int64_t media_framecount);
// scan_block over bytes in memory (tests, fuzzing).
t_blockscan scan_block_bytes(const uint8_t* data, size_t len, int64_t n, uint32_t media_width,
                             uint32_t media_height, int64_t media_framecount);

// Sets an accepted block's tag flags and frame duration on the media.
void apply_to_media(kvl_cached_media& media, const t_blockscan& scan);

} // namespace kvl_framecache
