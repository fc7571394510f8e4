#pragma once
// The OSC command cell's value string: the typed arguments of its message as
// one text of comma-separated type and value tokens ("i,3,s,hello,f,1.25"),
// read in pairs. The first character of a type token picks the argument ('i'
// a 32-bit integer, 'f' a 32-bit float, 's' a string); a pair of any other
// type adds none. The editor's entries are one pair each ("i,3"). The text
// comes from playlist files, so every reading is bounded: numbers that do not
// read give 0, integers beyond 32 bits are held to the range, floats that are
// not finite give 0 and those beyond a float's range are held to it.
//
// Plain functions on values; any thread.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <wx/arrstr.h>
#include <wx/string.h>

namespace kvl_osc_value_string {

// One argument of the message, in the order of the pairs.
using t_argument = std::variant<int32_t, float, std::string>;

// The type codes the editor writes.
constexpr char int_code = 'i';
constexpr char float_code = 'f';
constexpr char string_code = 's';

// The tokens between the commas. An empty token counts while a token that is
// not empty follows it; commas at the very end add none.
std::vector<wxString> tokens(const wxString& values);

// The arguments the pairs give (strings as UTF-8).
std::vector<t_argument> arguments(const wxString& values);

// A value token read as the argument of its type: the leading decimal integer
// or number of the text.
int32_t read_int(const wxString& value);
float read_float(const wxString& value);

// How the editor writes numbers: "%d", and "%f" (six decimals) whatever the locale.
wxString int_text(int32_t value);
wxString float_text(double value);

// One entry per pair: the type token, a comma, the value token (empty when
// the last type token has none).
wxArrayString string2array(const wxString& values);
// The entries' pairs joined again, dropping each pair whose type token is
// empty (how the editor removes an entry).
wxString array2string(const wxArrayString& entries);

} // namespace kvl_osc_value_string
