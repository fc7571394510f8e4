#pragma once
// Other programs a test runs beside the system: whether a tool is installed,
// and a tool run to its end with its standard output taken. Any thread.
#include <filesystem>
#include <string>
#include <vector>

namespace kvl_test {

// Whether an executable of this name lies on PATH.
bool on_path(const char* name);

// Runs argv (looked up on PATH) with standard output into `out` when given
// and standard error thrown away; the exit status, -1 when it did not start
// or died by a signal.
int run_tool(const std::vector<std::string>& argv, std::string* out);

// Starts argv (looked up on PATH) in the background with its output thrown
// away; its process id, -1 when it did not start. The caller waits for it.
int start_quietly(const std::vector<std::string>& argv);

// The leak checker's tracer now and then crashes at a program's exit on a
// loaded machine, a fault of the sanitizer runtime that fails the exit status.
// run-test runs a test again on that signature in the test's standard error;
// a program this test started with its output going to `log` leaves it there,
// so its lines are passed on to this process's standard error.
void pass_on_tracer_crash(const std::filesystem::path& log);

} // namespace kvl_test
