#pragma once
// The private home folder of the whole benchmark run, where the run's one
// configuration lives; made by the benchmark program's start. A benchmark
// that saves the configuration puts HOME back to it, since other benchmarks
// keep homes of their own current for as long as their scenes live.
// Main thread.
#include <filesystem>

namespace kvl_bench {

// The run's home; empty before the run has started.
const std::filesystem::path& run_home();

} // namespace kvl_bench
