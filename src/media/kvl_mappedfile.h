#pragma once
// The system's own small read-only (or read-write) file mapping on POSIX mmap:
// wxMappedFile is one open file, wxMappedFileView one mapping of a page-aligned
// range of it. (Named in the toolkit's manner; not part of the toolkit.)
//
// Owner: whoever makes them (kvl_memcachefile). Not thread-safe: the owner
// serialises calls on one object.
#include <cstddef>
#include <cstdint>

#include <wx/string.h>

class wxMappedFileView {
public:
    wxMappedFileView() = default;
    ~wxMappedFileView() { Destroy(); }
    wxMappedFileView(const wxMappedFileView&) = delete;
    wxMappedFileView& operator=(const wxMappedFileView&) = delete;

    // Unmaps the view; nothing when it holds no mapping.
    void Destroy();
    const uint8_t* address() const { return static_cast<const uint8_t*>(addr); }
    int64_t length() const { return len; }

    void* addr = nullptr;
    int64_t len = 0;
    int64_t offset = -1; // file offset of the mapping
};

class wxMappedFile {
public:
    wxMappedFile() = default;
    // Closes the descriptor; a live view is not unmapped (its owner destroys it).
    ~wxMappedFile();
    wxMappedFile(const wxMappedFile&) = delete;
    wxMappedFile& operator=(const wxMappedFile&) = delete;

    // Opens the path read-only, or, when writable is not 0, read-write, created
    // (0600) when missing and emptied. The third argument is not used.
    bool Create(const wxString& path, long writable, long unused = 0);
    // Maps the file from offset (a multiple of GetOffsetMultiple) through the
    // relative byte position last, rounded up to whole pages and cut at the
    // file's end. An identical request to the last one returns at once.
    bool MapView(wxMappedFileView& view, long offset, long last);
    // The rounding of MapView applied to last in place; true when exactly that
    // mapping is in view already.
    bool granularify_size_and_check_identical_remap(const wxMappedFileView& view, long offset, long& last);
    // The file's size (fstat); -1 when no file is open.
    long Size() const;
    bool IsOpen() const { return fd >= 0; }
    // The system page size, asked once per process.
    static int GetOffsetMultiple();

    uint8_t writable = 0;
    int64_t mapped_offset = -1;
    int64_t mapped_length = -1;
    int fd = -1;
};
