#include "citp/CITP_StreamFramer.h"

#include <algorithm>
#include <cstring>

#include "citp/CITP_Headers.h"

namespace {
constexpr size_t cookie_bytes = 4;
constexpr size_t size_field_end = offsetof(CITP_Header, MessageSize) + sizeof(uint32_t);
} // namespace

void CITP_StreamFramer::append(const char* data, size_t size)
{
    if (m_start > 0) {
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + ptrdiff_t(m_start));
        m_start = 0;
    }
    m_bytes.insert(m_bytes.end(), data, data + size);
}

CITP_StreamFramer::result CITP_StreamFramer::next(const char*& message, size_t& length)
{
    const size_t avail = buffered();
    if (avail == 0)
        return result::need_more;
    const char* at = m_bytes.data() + m_start;
    // The cookie is checked as far as it has arrived, so a stream out of step
    // is found at once and not after a made-up MessageSize worth of bytes.
    if (std::memcmp(at, "CITP", std::min(avail, cookie_bytes)) != 0)
        return result::bad_cookie;
    if (avail < size_field_end)
        return result::need_more;
    const uint32_t size = citp_read32(at + offsetof(CITP_Header, MessageSize));
    if (size < min_message_size)
        return result::too_small;
    if (size > max_message_size)
        return result::too_large;
    if (avail < size)
        return result::need_more;
    message = at;
    length = size;
    m_start += size;
    return result::message;
}

void CITP_StreamFramer::clear()
{
    m_bytes.clear();
    m_start = 0;
}
