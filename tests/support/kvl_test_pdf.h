#pragma once
// PDF fixtures drawn at test time through cairo's PDF surface: each page of
// its own size in points, filled with one colour, with an optional square of
// another colour in its upper left corner (so a test sees upright and
// unmirrored pages). Any thread; one call writes one file.
#include <cstdint>
#include <filesystem>
#include <vector>

namespace kvl_test {

struct pdf_page {
    double w_pt = 595, h_pt = 842; // A4
    uint8_t r = 255, g = 255, b = 255;
    // The upper left corner square, a quarter of the page's width, when set.
    bool mark = false;
    uint8_t mark_r = 0, mark_g = 0, mark_b = 0;
};

// True when the whole file was written.
bool write_test_pdf(const std::filesystem::path& file, const std::vector<pdf_page>& pages);

// The first `keep` bytes of `from` written to `to` (a damaged document).
bool write_truncated_copy(const std::filesystem::path& from, const std::filesystem::path& to, size_t keep);

} // namespace kvl_test
