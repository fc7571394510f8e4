/*
 * Inverts bytes of an existing file in place, one at a given offset or one per record along a
 * chain.
 */
#include "support/kvl_test_byte_damage.h"

#include <fstream>

namespace kvl_test {

void flip_byte(const std::filesystem::path& file, int64_t at)
{
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    f.seekg(at);
    const int c = f.get();
    // Reading moved the shared position on by one, and a seek must come between reading and
    // writing.
    f.seekp(at);
    f.put(char(c ^ 0xFF));
}

void flip_every_payload(const std::filesystem::path& file, int64_t first_record)
{
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    const int64_t size = int64_t(std::filesystem::file_size(file));
    for (int64_t o = first_record; o + 5 <= size;) {
        unsigned char link[4] = {};
        f.seekg(o);
        f.read(reinterpret_cast<char*>(link), 4);
        const int64_t next = int64_t(link[0]) | int64_t(link[1]) << 8 | int64_t(link[2]) << 16 |
                             int64_t(link[3]) << 24;
        // A link equal to the file size passes: that record is still flipped, then the loop ends.
        if (!f || next <= o + 4 || next > size)
            break;
        f.seekg(o + 4);
        const int c = f.get();
        f.seekp(o + 4);
        f.put(char(c ^ 0xFF));
        o = next;
    }
}

} // namespace kvl_test
