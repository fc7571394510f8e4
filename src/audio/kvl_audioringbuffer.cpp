/*
 * Carries bytes from one writer to one reader through two running counts, masked into positions
 * just where storage is touched. Each side stores its own count with release after its copy and
 * the other loads it with acquire, so bytes are in place before they count as queued.
 */
#include "audio/kvl_audioringbuffer.h"

#include <algorithm>
#include <cstring>

size_t kvl_audioringbuffer::next_power_of_two(size_t n)
{
    size_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

kvl_audioringbuffer::kvl_audioringbuffer(size_t capacity_bytes)
    : size(next_power_of_two(std::max<size_t>(capacity_bytes, 2))), mask(size - 1),
      storage(new unsigned char[size])
{
}

size_t kvl_audioringbuffer::read_available() const
{
    return written.load(std::memory_order_acquire) - taken.load(std::memory_order_acquire);
}

size_t kvl_audioringbuffer::write(const void* data, size_t bytes)
{
    const size_t w = written.load(std::memory_order_relaxed);
    // Unsigned subtraction keeps the fill right when the counts wrap around.
    const size_t free = size - (w - taken.load(std::memory_order_acquire));
    const size_t n = std::min(bytes, free);
    const size_t at = w & mask;
    // A copy that passes the end is split: with size 8, w = 14 and n = 5, two bytes go to position
    // 6 and three to position 0.
    const size_t first = std::min(n, size - at);
    const auto* src = static_cast<const unsigned char*>(data);
    std::memcpy(storage.get() + at, src, first);
    std::memcpy(storage.get(), src + first, n - first);
    written.store(w + n, std::memory_order_release);
    return n;
}

size_t kvl_audioringbuffer::read(void* data, size_t bytes)
{
    const size_t r = taken.load(std::memory_order_relaxed);
    const size_t n = std::min(bytes, written.load(std::memory_order_acquire) - r);
    const size_t at = r & mask;
    const size_t first = std::min(n, size - at);
    auto* dst = static_cast<unsigned char*>(data);
    std::memcpy(dst, storage.get() + at, first);
    std::memcpy(dst + first, storage.get(), n - first);
    taken.store(r + n, std::memory_order_release);
    return n;
}

void kvl_audioringbuffer::flush()
{
    taken.store(written.load(std::memory_order_acquire), std::memory_order_release);
}
