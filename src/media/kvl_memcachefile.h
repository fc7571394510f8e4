#pragma once
// One open frame-cache block file with the places of its frames' records: read
// whole into a heap-manager buffer (mode 0) or mapped read-only (mode 1). The
// cache reader makes it, fills the three lists from the records it accepted and
// calls initFrames, which binds the block's frames and registers the file in
// kvl_cachedmediaframe::memfile; deleting it (governor, shut-down) unbinds them
// first and only then frees or unmaps the bytes.
//
// Threads: made on the cache-loader or compressor thread; deleted by whoever
// unloads it, through kvl_cachedmediaframe's class-wide calls. Payload reads
// (usePayload) may come from any thread; they serialise on the view mutex.
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include <wx/string.h>

#include "media/kvl_framecacheformat.h"
#include "media/kvl_mappedfile.h"

class kvl_cached_media;

class kvl_memcachefile {
public:
    enum t_memcachefile_filemode : int { filemode_read = 0, filemode_map = 1 };

    // Opens the file. Read mode: a short or failed read frees the buffer and
    // leaves `data` none ("P004: ..."); no memory gives "P005: ...". Map mode:
    // maps the whole file; a failure leaves `data` none, silently.
    kvl_memcachefile(const wxString& path, long filesize, kvl_cached_media* media,
                     t_memcachefile_filemode mode);
    // Unbinds the block's frames (each under its mutex), unregisters the file,
    // and only then frees the buffer or removes the mapping and closes the file.
    ~kvl_memcachefile();
    kvl_memcachefile(const kvl_memcachefile&) = delete;
    kvl_memcachefile& operator=(const kvl_memcachefile&) = delete;

    // Binds every listed frame to its payload (code: `format` when set, else
    // from the media's flags) and registers the file.
    void initFrames();
    // Empties the frames of the block that are bound to this file (others are
    // left alone) and unregisters the file. Runs once; the destructor calls it.
    void resetFrames();
    // len bytes at offset inside the file, or null: never beyond the file's
    // size. Reads the whole-file bytes; never remaps a view that backs `data`.
    const uint8_t* getData(long offset, long len);
    long getMallocedSize() const { return long(filesize); }
    // Runs use on the size bytes of a payload at offset while they stay valid
    // (an on-demand mapping when the file has no whole-file bytes); false when
    // the range is outside the file, cannot be mapped, or a mapped file has
    // become shorter than it was (use is not called).
    bool usePayload(uint32_t offset, uint32_t size, const std::function<bool(const uint8_t*)>& use);
    // The reader's rules applied to this file's bytes as the block starting at
    // blockstart of its media (size and frame count of the media).
    kvl_framecache::t_blockscan scan(int64_t blockstart);
    // Takes an accepted block's records and frame code (before initFrames).
    void takeRecords(const kvl_framecache::t_blockscan& accepted);
    // Whether the file's bytes are at hand (read or mapped whole).
    bool isOpen() const { return data != nullptr; }

    // The format code a frame of a media with these flags gets.
    static int32_t format_for_flags(bool sliced, bool lossless, bool alpha);

    // ---- members, in this order
    std::vector<int64_t> offsets;
    std::vector<int64_t> sizes;
    std::vector<int64_t> framenumbers; // the first one is the block start
    kvl_cached_media* media = nullptr; // not owned
    int64_t filesize = 0;
    uint8_t* data = nullptr; // heap buffer (read mode, owned) or the whole-file view
    uint8_t mapped = 0;
    wxMappedFile file;
    wxMappedFileView view;
    // The code the reader derived from the block's tag; 0: from the media's flags.
    int32_t format = 0;
    wxString path;

private:
    // Not mapped, or the mapped file still as long as when it was opened
    // (fstat: the mapping's pages past a new end would fault).
    bool mapping_whole();
    // On-demand mappings of single payloads, never the view behind `data`.
    wxMappedFileView payloadview;
    std::mutex viewmutex;
    bool registered = false;
    bool reset_done = false;
    friend class kvl_cachedmediaframe;
};
