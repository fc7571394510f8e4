#pragma once
// Writes one frame-cache block file whole or not at all: the header and the
// zero byte, then one record per frame, into a private temporary file beside
// the block file, renamed over it by commit. A block that fails (or a writer
// destroyed before commit) leaves the old block file, if any, as it was and no
// temporary file; a writer killed mid-block leaves a temporary file that the
// next write of that block sweeps away. Readers never see half a block.
//
// Owner: the compressor thread, one writer per block being written.
#include <cstdint>

#include <wx/string.h>

#include "media/kvl_framecacheformat.h"
#include "utils/kvl_wholefile.h"

class kvl_blockfilewriter {
public:
    kvl_blockfilewriter() = default;
    ~kvl_blockfilewriter() = default; // abandons an uncommitted block
    kvl_blockfilewriter(const kvl_blockfilewriter&) = delete;
    kvl_blockfilewriter& operator=(const kvl_blockfilewriter&) = delete;

    // Starts the block file at path with that header (first_record must be
    // 365); false when the temporary file cannot be made or written.
    bool open(const wxString& path, const kvl_framecache::t_cacheheader& header);
    // Appends one record (next_record, payload). False, and the block is
    // abandoned, for a payload of 0 bytes, one that would take the file past
    // 2^31 - 1 bytes, more records than the header announces, or a write error.
    bool append_record(const void* payload, uint32_t len);
    // Puts the block in place; false (block abandoned) unless exactly the
    // announced records were appended and the file reached the disk.
    bool commit();
    void abandon();

    bool is_open() const { return out.is_open(); }
    int64_t records() const { return count; }
    // Offset of the next record (the file size so far).
    int64_t next_offset() const { return offset; }

private:
    kvl_whole_file_writer out;
    int64_t announced = 0;
    int64_t count = 0;
    int64_t offset = 0;
};
