// Damage planted into files the tests made: a flipped byte, and a flipped
// first payload byte in every record of a chain of linked records (a frame
// cache block). Test support; any thread, one file at a time.
#pragma once

#include <cstdint>
#include <filesystem>

namespace kvl_test {

// Flips every bit of the byte at `at`.
void flip_byte(const std::filesystem::path& file, int64_t at);

// Walks the records from `first_record` on, each opening with the 4-byte
// little-endian offset of the next, and flips the byte after each link.
void flip_every_payload(const std::filesystem::path& file, int64_t first_record);

} // namespace kvl_test
