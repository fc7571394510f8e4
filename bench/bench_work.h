#pragma once
// The check that a benchmark's rows measured work: once per run, each
// benchmark looks at what its subject and its baseline did (pixels drawn,
// passes counted, bytes decoded) and fails its row when either did nothing.
// A failed row fails the whole run (bench_main), so a figure taken from an
// empty step never reaches the table. Main thread of the benchmark.
#include <benchmark/benchmark.h>

#include <string>

namespace kvl_bench {

// False, with the row failed and `what` named, when the work was not done.
inline bool work_done(benchmark::State& state, bool done, const std::string& what)
{
    if (!done)
        state.SkipWithError(("did no work: " + what).c_str());
    return done;
}

} // namespace kvl_bench
