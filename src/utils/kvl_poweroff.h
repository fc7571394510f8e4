#pragma once
// The machine's delayed power-off that a shutdown cue asks for: a process of
// its own, detached from the program so that it outlives it, waits the given
// seconds, runs the power-off program with the fixed arguments "-P" "now"
// (no shell between), waits for it and writes a refusal to standard error,
// where the program's log lines go too. The program never runs as root for
// this: the operator allows that one command for the show's user (README).
//
// Free functions, no state but the program path; start_after may be called
// from any thread, the path is set on the main thread (or before threads run).
#include <string>

namespace kvl_poweroff {

inline constexpr const char* default_program = "/sbin/shutdown";
// When set and not empty, names the program instead of the default: the test
// runs of the whole program put a stub there.
inline constexpr const char* program_variable = "KVL_POWEROFF_PROGRAM";
// The line written when the program ends with anything but status 0; the
// program, its arguments and how it ended follow.
inline constexpr const char* refused_text = "PL016: Power-off refused: ";
// Logged when the waiting process cannot be made.
inline constexpr const char* start_failed_text = "PL014: Power-off could not be started";

// The program that is run: the one set, else the variable's, else the default.
std::string program();
// Tests put their stub here; an empty path gives the variable and default back.
void set_program(const std::string& path);

// Starts the waiting process; negative seconds count as 0. False, logged,
// when it could not be started. Returns at once: the waiting happens in the
// detached process.
bool start_after(long seconds);

} // namespace kvl_poweroff
