#pragma once
// The repeat rule of the log: a text reported again and again in a row shows
// its first report and this many repeats, the last of them with the suffix,
// and is then only counted until another text comes. KVL_ERROR applies it to
// errors, the log window to every line it shows. Constants only; any thread.

inline constexpr int kvl_log_repeats_shown = 4;
inline constexpr const char* kvl_log_repeat_suffix = " (last message repeated more than 4 times)";
