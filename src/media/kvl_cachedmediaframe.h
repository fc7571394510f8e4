#pragma once
// One frame's pixel data: raw pixels in a heap-manager buffer (picture kinds
// that decode on the CPU), or a record in an open frame-cache block file (a
// kvl_memcachefile the cache reader bound), with its GL format code. The media
// base makes one per frame and owns them.
//
// Class-wide bookkeeping: the frames holding raw pixels (`rgb_frames`), the open
// cache files of each media (`memfile`) and the bytes both occupy (`malloced`),
// which the memory governor reads and trims through checkrgbframes and
// unloadmemfile.
//
// Threads: any. Every frame operation holds the frame's `mutex`. Lock order:
// memfilecritsect, then a frame's mutex, then rgbframescritsect, then a cache
// file's view mutex. The raw-frame budget walks `rgb_frames` under
// rgbframescritsect and only try-locks frames, so it never waits against that
// order.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>

class kvl_cached_media;
class kvl_memcachefile;

// Format codes of a frame. The raw codes are held in `data`; the cached codes are
// payloads in a cache file. The last three are the system's own.
enum t_frameformat : int32_t {
    frameformat_none = 0,
    frameformat_rgb = 0x1907,  // GL_RGB
    frameformat_bgr = 0x80E0,  // GL_BGR
    frameformat_rgba = 0x1908, // GL_RGBA
    frameformat_bgra = 0x80E1, // GL_BGRA
    frameformat_dxt1 = 0x83F0, // GL_COMPRESSED_RGB_S3TC_DXT1_EXT, LZF payload
    frameformat_dxt5 = 0x83F3, // GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, LZF payload
    frameformat_lossless_lzf = 0xFF00,
    frameformat_lossless_sliced = 0xFF10,
    frameformat_dxt5_sliced = 0xFF20,
};

class kvl_cachedmediaframe {
public:
    // An empty frame of that media and number.
    kvl_cachedmediaframe(kvl_cached_media* media, int index);
    // Releases raw pixels as reset does and takes their bytes off `malloced`.
    ~kvl_cachedmediaframe();
    kvl_cachedmediaframe(const kvl_cachedmediaframe&) = delete;
    kvl_cachedmediaframe& operator=(const kvl_cachedmediaframe&) = delete;

    // Stores len bytes of raw pixels (copied); len 0 empties the frame. A null
    // src with len > 0 also empties it. Without heap memory: bell, frame empty.
    void setData(const void* src, unsigned len, int format);
    // Points the frame at a payload in an open cache file (a raw frame is
    // emptied first; a cached one is rebound, logged at debug level).
    void setDataByPointer(kvl_memcachefile* file, unsigned offset, unsigned size, int format);
    // Writes the frame's pixels to dst, expanding cached payloads: len is the
    // expected expanded length (compsize for DXT codes, width x height x 4 for
    // the lossless codes). Never writes more than len bytes. True when dst was
    // filled; false (nothing or not all written) for a null dst, an empty
    // frame, an unreadable or damaged payload.
    bool copyTo(void* dst, unsigned long len);
    // Empties the frame: raw pixels go back to the heap manager and the frame
    // leaves `rgb_frames`. Does not change `malloced`; its callers do.
    void reset();

    // The frame's format code and raw byte count, read under its mutex.
    int32_t getFormat();
    bool holds_cached_data();

    static bool is_cached_format(int32_t format);
    static bool is_raw_format(int32_t format);
    // Whether a cached code's payload is the sliced encoding (else LZF).
    static bool is_sliced_format(int32_t format);

    // ---- class-wide
    // The raw-frame budget: frees raw frames (not in compression, not of live
    // media) while `malloced` >= limit.
    static void checkrgbframes(long limit);
    // Registers an open cache file under its media and first frame number and
    // adds its size to `malloced`. An earlier, other file under that key is
    // deleted (its own frames unbound) so nothing leaks.
    static void storeloadaction(kvl_memcachefile* file);
    // Unregisters the file (only when the entry is this file) and takes its
    // size off `malloced`.
    static void storeunloadaction(kvl_memcachefile* file);
    // Deletes the open cache file of that media and block start; nothing when
    // there is none.
    static void unloadmemfile(kvl_cached_media* media, long blockstart);
    // Deletes every open cache file of one media (before its frames go).
    static void unloadmemfiles(kvl_cached_media* media);
    // Deletes every open cache file of every media (shut-down).
    static void unloadallmemfiles();
    // Whether a cache file of that media and block start is open.
    static bool memfile_is_open(kvl_cached_media* media, long blockstart);
    // Block starts of the open cache files of a media, lowest first.
    static std::set<int64_t> open_blocks(kvl_cached_media* media);
    static int64_t get_malloced() { return malloced.load(); }
    // Heap-manager blocks of frames and cache files. The heap is kept alive
    // while any such block is out, so each goes back to the heap it came from.
    static void* heap_take(size_t n);
    static void heap_give(void* p);
    static size_t rgb_frame_count();

    // ---- members, in this order
    // Set by the compressor for the frames of the block it writes (any thread reads it).
    std::atomic<uint8_t> in_compression{0};
    kvl_cached_media* media = nullptr; // not owned
    int32_t index = 0;
    std::recursive_mutex mutex;
    uint8_t* data = nullptr; // raw pixels in a heap-manager block (owned), or none
    uint32_t size = 0;       // raw byte length, or payload length in the cache file
    int32_t format = frameformat_none;
    uint32_t offset = 0;                      // payload offset in the cache file
    kvl_memcachefile* memcachefile = nullptr; // not owned

    // ---- class-wide members
    static inline std::set<kvl_cachedmediaframe*> rgb_frames;
    static inline std::recursive_mutex rgbframescritsect;
    // Bytes of all raw frames plus the sizes of all open cache files.
    static inline std::atomic<int64_t> malloced{0};
    static inline std::map<kvl_cached_media*, std::map<int64_t, kvl_memcachefile*>> memfile;
    static inline std::recursive_mutex memfilecritsect;

private:
    // Raw byte count this frame adds to `malloced` (0 for cached codes).
    uint32_t raw_size() const;
    void leave_rgb_frames();
};
