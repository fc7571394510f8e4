#include "media/kvl_pdfcachewriter.h"

#include <algorithm>

#include "media/kvl_mtcompress.h"

namespace pc = kvl_pdfcache;

bool kvl_pdfcachewriter::begin(const std::string& path, const pc::t_header& header)
{
    m_offsets.clear();
    m_failed = false;
    m_header = header;
    const uint64_t raw =
        uint64_t(std::max<int64_t>(header.width, 0)) * uint64_t(std::max<int64_t>(header.height, 0)) * 4;
    // One page must fit the file on its own, and the codec takes 32-bit lengths.
    if (header.page_count < 1 || raw == 0 || raw > uint64_t(std::min(m_max_size, pc::max_file_size)) ||
        header.first_record != pc::first_record_offset)
        return fail();
    if (!m_file.begin(path))
        return fail();
    const auto head = pc::encode_header(header);
    const uint8_t gap = 0;
    if (!m_file.write(head.data(), head.size()) || !m_file.write(&gap, 1))
        return fail();
    m_position = pc::first_record_offset;
    // The codec's worst case: a page of noise packs to more than its size.
    m_packed.resize(mt_compress_bound(uint32_t(raw)));
    return true;
}

bool kvl_pdfcachewriter::append_page(const uint8_t* pixels, size_t len)
{
    if (m_failed || !m_file.is_open())
        return false;
    const uint64_t raw = uint64_t(m_header.width) * uint64_t(m_header.height) * 4;
    if (!pixels || len != raw || int64_t(m_offsets.size()) >= m_header.page_count)
        return fail();
    const uint32_t packed = mt_compress(pixels, uint32_t(len), m_packed.data(), uint32_t(m_packed.size()), 1);
    if (packed == 0)
        return fail();
    const int64_t next = m_position + int64_t(pc::record_head_size) + int64_t(packed);
    if (next > std::min(m_max_size, pc::max_file_size))
        return fail();
    const uint8_t head[pc::record_head_size] = {uint8_t(next), uint8_t(next >> 8), uint8_t(next >> 16),
                                                uint8_t(next >> 24)};
    if (!m_file.write(head, sizeof head) || !m_file.write(m_packed.data(), packed))
        return fail();
    m_offsets.push_back(m_position + int64_t(pc::record_head_size));
    m_position = next;
    return true;
}

bool kvl_pdfcachewriter::commit()
{
    if (m_failed || !m_file.is_open() || int64_t(m_offsets.size()) != m_header.page_count)
        return fail();
    if (!m_file.commit())
        return fail();
    m_offsets.push_back(m_position);
    m_packed = {};
    return true;
}

void kvl_pdfcachewriter::abandon()
{
    m_file.abandon();
    m_packed = {};
}

bool kvl_pdfcachewriter::fail()
{
    m_failed = true;
    abandon();
    return false;
}
