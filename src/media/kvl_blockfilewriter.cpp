/*
 * Writes a block as a chain in which a word ahead of each payload holds the offset of the
 * following record. Calls run open, append_record once per announced frame, then commit; a refused
 * or failed append or a wrong count abandons the block.
 */
#include "media/kvl_blockfilewriter.h"

bool kvl_blockfilewriter::open(const wxString& path, const kvl_framecache::t_cacheheader& header)
{
    abandon();
    if (header.first_record != kvl_framecache::first_record_offset || header.frame_count <= 0 ||
        header.frame_count > kvl_framecache::block_frames)
        return false;
    const auto head = kvl_framecache::encode_header(header);
    const uint8_t zero = 0;
    if (!out.begin(std::string(path.utf8_str().data())) || !out.write(head.data(), head.size()) ||
        !out.write(&zero, 1)) {
        abandon();
        return false;
    }
    announced = header.frame_count;
    count = 0;
    offset = kvl_framecache::first_record_offset;
    return true;
}

bool kvl_blockfilewriter::append_record(const void* payload, uint32_t len)
{
    if (!out.is_open())
        return false;
    // For a record at 365 with 100 payload bytes this is 365 + 4 + 100 = 469. The sum is 64-bit,
    // so the limit is tested before the value is narrowed to 32 bits.
    const int64_t next = offset + 4 + int64_t(len);
    if (!payload || len == 0 || count >= announced || next > kvl_framecache::max_file_size) {
        abandon();
        return false;
    }
    const auto word = kvl_framecache::encode_next_record(uint32_t(next));
    if (!out.write(word.data(), word.size()) || !out.write(payload, len)) {
        abandon();
        return false;
    }
    offset = next;
    ++count;
    return true;
}

bool kvl_blockfilewriter::commit()
{
    if (!out.is_open() || count != announced) {
        abandon();
        return false;
    }
    return out.commit();
}

void kvl_blockfilewriter::abandon()
{
    out.abandon();
    count = 0;
    offset = 0;
    announced = 0;
}
