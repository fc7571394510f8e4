#pragma once
// Byte order of four-byte pixels: the framebuffer grabber reads BGRA and hands
// out RGBA, and picture readers and frame compressors need the same swap.
// Pure functions on caller-owned memory; any thread.
#include <cstddef>
#include <utility>

// Swaps bytes 0 and 2 of every 4-byte group in place: BGRA <-> RGBA.
inline void mt_flip_it_bgra(unsigned char* buffer, size_t length)
{
    for (size_t i = 0; i + 3 < length; i += 4)
        std::swap(buffer[i], buffer[i + 2]);
}
