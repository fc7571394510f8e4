#pragma once
// Counts of GL calls made by the code under test. The test program defines
// these GL entry points itself and forwards them to the driver, so a test can
// see whether a state change really reached GL.
#include <cstdint>

namespace kvl_glcalls {

enum which {
    matrix_mode,
    enable,
    disable,
    scissor,
    color4f,
    translated,
    scaled,
    rotated,
    get_booleanv,
    get_integerv,
    draw_arrays,
    count_of_kinds
};

int64_t count(which w);

// Counts of one kind made between its construction and now.
class counter {
public:
    explicit counter(which w) : m_which(w), m_start(count(w)) {}
    int64_t calls() const { return count(m_which) - m_start; }

private:
    which m_which;
    int64_t m_start;
};

} // namespace kvl_glcalls
