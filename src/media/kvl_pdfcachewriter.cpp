/*
 * Lays out a page cache as header, gap byte and packed records, either in a file or in memory. A
 * begin call checks the header and sizes the packing buffer, append_page then runs once for each
 * page in order, and commit accepts only the full count. put is the one place where the two
 * targets part, so both get the same bytes. An error goes through fail, which discards the output
 * and blocks further pages until a new begin.
 */
#include "media/kvl_pdfcachewriter.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include "media/kvl_mtcompress.h"

namespace pc = kvl_pdfcache;

namespace {
// The system's error of the step that just failed; EIO when it left none.
int system_error()
{
    return errno != 0 ? errno : EIO;
}
} // namespace

bool kvl_pdfcachewriter::begin(const std::string& path, const pc::t_header& header)
{
    m_in_memory = false;
    if (!start(header))
        return false;
    // Cleared so that system_error cannot pick up an old value from an unrelated call.
    errno = 0;
    if (!m_file.begin(path))
        return fail(system_error());
    return put_head();
}

bool kvl_pdfcachewriter::begin_in_memory(const pc::t_header& header)
{
    m_in_memory = true;
    m_memory.clear();
    return start(header) && put_head();
}

bool kvl_pdfcachewriter::start(const pc::t_header& header)
{
    m_offsets.clear();
    m_failed = false;
    m_committed = false;
    m_error = 0;
    m_header = header;
    // Negative sizes count as 0 and are refused below; converted directly they would become huge
    // unsigned numbers.
    const uint64_t raw =
        uint64_t(std::max<int64_t>(header.width, 0)) * uint64_t(std::max<int64_t>(header.height, 0)) * 4;
    if (header.page_count < 1 || raw == 0 || header.first_record != pc::first_record_offset)
        return fail(EINVAL);
    // One page must fit the file on its own, and the codec takes 32-bit lengths.
    if (raw > uint64_t(std::min(m_max_size, pc::max_file_size)))
        return fail(EFBIG);
    try {
        // The codec's worst case: a page of noise packs to more than its size.
        m_packed.resize(mt_compress_bound(uint32_t(raw)));
    } catch (const std::bad_alloc&) {
        return fail(ENOMEM);
    }
    return true;
}

bool kvl_pdfcachewriter::put_head()
{
    const auto head = pc::encode_header(m_header);
    const uint8_t gap = 0;
    if (!put(head.data(), head.size()) || !put(&gap, 1))
        return false;
    // The 620 header bytes and the gap byte put the first record at 621.
    m_position = pc::first_record_offset;
    return true;
}

bool kvl_pdfcachewriter::put(const void* bytes, size_t n)
{
    if (m_in_memory) {
        try {
            const uint8_t* p = static_cast<const uint8_t*>(bytes);
            m_memory.insert(m_memory.end(), p, p + n);
        } catch (const std::bad_alloc&) {
            return fail(ENOMEM);
        }
        return true;
    }
    errno = 0;
    return m_file.write(bytes, n) || fail(system_error());
}

bool kvl_pdfcachewriter::writing() const
{
    return !m_failed && !m_committed && (m_in_memory || m_file.is_open());
}

bool kvl_pdfcachewriter::append_page(const uint8_t* pixels, size_t len)
{
    // Returns without fail, so the reason of an earlier failure stays as it was.
    if (!writing())
        return false;
    const uint64_t raw = uint64_t(m_header.width) * uint64_t(m_header.height) * 4;
    if (!pixels || len != raw || int64_t(m_offsets.size()) >= m_header.page_count)
        return fail(EINVAL);
    const uint32_t packed = mt_compress(pixels, uint32_t(len), m_packed.data(), uint32_t(m_packed.size()), 1);
    if (packed == 0)
        return fail(EINVAL);
    // A first page packed to 75 bytes gives 621 + 4 + 75 = 700: its head stores 700, its payload
    // offset is 625, and the next record starts at 700.
    const int64_t next = m_position + int64_t(pc::record_head_size) + int64_t(packed);
    // Checked before a byte is written, and it also ensures that the four bytes below hold next in
    // full.
    if (next > std::min(m_max_size, pc::max_file_size))
        return fail(EFBIG);
    const uint8_t head[pc::record_head_size] = {uint8_t(next), uint8_t(next >> 8), uint8_t(next >> 16),
                                                uint8_t(next >> 24)};
    if (!put(head, sizeof head) || !put(m_packed.data(), packed))
        return false;
    // Recorded only after both writes succeeded, so the list's length is the number of complete
    // pages.
    m_offsets.push_back(m_position + int64_t(pc::record_head_size));
    m_position = next;
    return true;
}

bool kvl_pdfcachewriter::commit()
{
    if (!writing() || int64_t(m_offsets.size()) != m_header.page_count)
        return fail(EINVAL);
    errno = 0;
    if (!m_in_memory && !m_file.commit())
        return fail(system_error());
    // Added after the count was compared, since it would otherwise pass for one more page.
    m_offsets.push_back(m_position);
    m_packed = {};
    m_committed = true;
    return true;
}

std::vector<uint8_t> kvl_pdfcachewriter::take_memory()
{
    if (!m_in_memory || !m_committed)
        return {};
    // Moves the bytes out, so a second call returns an empty vector.
    return std::move(m_memory);
}

void kvl_pdfcachewriter::abandon()
{
    m_file.abandon();
    m_packed = {};
    m_memory = {};
}

bool kvl_pdfcachewriter::fail(int error)
{
    m_failed = true;
    // The first error is kept, as later ones tend to follow from it. The false result lets callers
    // return fail directly.
    if (m_error == 0)
        m_error = error;
    abandon();
    return false;
}
