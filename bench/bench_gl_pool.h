#pragma once
// One GL context and one installed texture pool (a media cache) for the whole
// benchmark run, shared by every benchmark file: made by the first one that
// asks, kept until the program ends, so no benchmark makes a second context or
// a second pool. benchmark_main owns main(), so the toolkit is started here.
// Main thread.

namespace kvl_bench {

// True when the context is current and the pool installed, in the engine's
// GL defaults (set_engine_gl_defaults) with GL's error flag cleared; false
// when there is no display or no GL.
bool gl_with_pool();

// Makes the shared context current again, for a benchmark that made another
// context current meanwhile (one that opens a canvas of its own).
void make_pool_context_current();

// A plain context of w x h for the benchmarks that draw without the pool, one
// per size for the run, made current with GL's error flag cleared; false
// without a display or GL.
bool plain_gl_context(int w, int h);

} // namespace kvl_bench
