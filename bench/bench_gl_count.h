#pragma once
// What a GL benchmark's frame asks of the driver, counted on the benchmark's
// side: while a gl_count_scope lives, the draws, clears, texture uploads,
// copies into textures, blits and read-backs the code makes are counted, and
// its passes: each run of draws into one target (framebuffer attachment and
// viewport), weighed by the viewport's share of the frame's size, so a
// full-screen pass counts 1. Counting asks the GL for state at every draw,
// so benchmarks count one extra frame outside the timed loop.
// Main thread, with the benchmark context current; scopes do not nest.
#include <benchmark/benchmark.h>

#include <cstdint>

namespace kvl_bench {

struct gl_counts {
    double passes = 0; // runs of draws into one target, in full-screen shares
    uint64_t draws = 0, clears = 0, uploads = 0, copies = 0, readbacks = 0, blits = 0;
};

class gl_count_scope {
public:
    // w x h: the size of the frame's target, for the passes.
    gl_count_scope(int w, int h);
    ~gl_count_scope();
    gl_count_scope(const gl_count_scope&) = delete;
    gl_count_scope& operator=(const gl_count_scope&) = delete;

    // Ends the counting (once) and gives what was counted.
    gl_counts finish();

private:
    double m_pixels;
    bool m_finished = false;
    gl_counts m_result;
};

// The counts as the benchmark's counters ("passes", "draws", "clears",
// "uploads", "copies", "readbacks", "blits"), per frame.
void report_gl_counts(benchmark::State& state, const gl_counts& c);

// The full-screen passes to compare with, at least one: the counted passes
// rounded, a blit counted as a pass.
int whole_passes(const gl_counts& c);

} // namespace kvl_bench
