#pragma once
// One byte range of a file mapped read-only (a shared mapping, its start
// aligned down to the memory page), for a reader that wants a few megabytes of
// a large file without reading it. The view starts at the range's first byte.
//
// Owned by its reader; one thread. Unmapped and closed on destruction.
#include <cstddef>
#include <cstdint>
#include <string>

class kvl_mappedrange {
public:
    kvl_mappedrange() = default;
    ~kvl_mappedrange() { close(); }
    kvl_mappedrange(const kvl_mappedrange&) = delete;
    kvl_mappedrange& operator=(const kvl_mappedrange&) = delete;

    // path is UTF-8; maps [begin, end). False (and nothing mapped) when the
    // file cannot be opened, the range is empty or reversed, or it reaches
    // past the file's end.
    bool map(const std::string& path, int64_t begin, int64_t end);
    void close();

    const uint8_t* data() const { return m_view; }
    size_t size() const { return m_size; }

private:
    int m_fd = -1;
    void* m_base = nullptr;
    size_t m_mapped = 0;
    const uint8_t* m_view = nullptr;
    size_t m_size = 0;
};
