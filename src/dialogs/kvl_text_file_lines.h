#pragma once
// The lines of a text file that an operator hands to a form (the playlist
// wizard's slides): the bytes' encoding found by their byte-order mark, else
// UTF-8 when they are valid UTF-8, else ISO-8859-1; lines end at LF, CR LF or
// CR. Nothing here goes through the C locale. Pure functions, any thread.
#include <cstdint>
#include <string>
#include <vector>

#include <wx/string.h>

namespace kvl_text_file_lines {

// The largest file that is read; a larger one is refused before reading.
inline constexpr uint64_t max_file_bytes = 16ull * 1024 * 1024;

enum class encoding { utf8_bom, utf16le, utf16be, utf32le, utf32be, utf8, latin1 };

// The encoding the bytes are read in.
encoding detect(const std::string& bytes);

// The text of the bytes as `detect` finds them, the byte-order mark left out.
// A broken sequence in a marked UTF-16 or UTF-32 text, and a NUL character
// (which no text field or saved document holds), become U+FFFD.
std::u32string decode(const std::string& bytes);

// The text split into lines without their terminators; a terminator at the
// end starts no further line, so an empty text has none.
std::vector<wxString> split(const std::u32string& text);

// decode, then split.
std::vector<wxString> read(const std::string& bytes);

enum class load_result { ok, cannot_open, too_large };

// The file's lines; the reason when there are none to take.
load_result load(const wxString& path, std::vector<wxString>& lines);

} // namespace kvl_text_file_lines
