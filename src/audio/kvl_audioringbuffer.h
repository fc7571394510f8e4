#pragma once
// A byte ring with one writer thread and one reader thread and no lock: each
// audio emitter has one per output channel, filled by its producer and read by
// the mixing callback. The capacity is a power of two. flush may run on either
// side only while the other side is kept out (the channel buffer's lock).
#include <atomic>
#include <cstddef>
#include <memory>

class kvl_audioringbuffer {
public:
    // The capacity is rounded up to a power of two (at least 2 bytes).
    explicit kvl_audioringbuffer(size_t capacity_bytes);
    kvl_audioringbuffer(const kvl_audioringbuffer&) = delete;
    kvl_audioringbuffer& operator=(const kvl_audioringbuffer&) = delete;

    size_t capacity() const { return size; }
    // Writer side: copies what fits of bytes; returns the bytes taken.
    size_t write(const void* data, size_t bytes);
    // Reader side: copies up to bytes out; returns the bytes given.
    size_t read(void* data, size_t bytes);
    size_t read_available() const;
    size_t write_available() const { return size - read_available(); }
    // Empties the ring.
    void flush();

    // The smallest power of two not below n (1 for 0).
    static size_t next_power_of_two(size_t n);

private:
    const size_t size;
    const size_t mask;
    std::unique_ptr<unsigned char[]> storage;
    // Running counts of bytes written and read; their difference is the fill.
    std::atomic<size_t> written{0};
    std::atomic<size_t> taken{0};
};
