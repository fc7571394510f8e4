// Fuzz target of the password file reader (kvl_password_protector::
// is_authorized): the input is the whole password.txt. Whatever it holds, an
// empty entry never opens a gate over an existing file; a clear-text first
// line that a person can type (kvl_password_hash::is_typeable: UTF-8 of
// printable characters, no control character) opens with its own text and is
// rewritten at once as a hash line that the same password opens; any other
// clear-text line is refused whatever is typed and left as it is; a hash line
// is never rewritten by a check.
#include <cstddef>
#include <cstdint>
#include <string>

#include <wx/string.h>

#include "app/kvl_password_hash.h"
#include "app/kvl_password_protector.h"
#include "kvl_fuzz_support.h"

namespace {

std::string read_all(const std::string& path)
{
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvl_fuzz::gui_environment();
    // Lines the gate writes are derived at the lowest count a line may name;
    // the derivation is no part of the reading.
    kvl_password_protector::stored_iterations = kvl_password_hash::min_iterations;
    const std::string path = kvl_password_protector::get_password_filepath().utf8_string();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The derivation's cost grows with the count a line names (at the lowest,
    // about half a millisecond, most of an input's time): lines that would be
    // derived at more are left out, as the parse of the count is the same for
    // every count up to the largest. Counts out of range are refused unread.
    if (kvl_password_hash::is_hashed(bytes) && bytes.size() > std::string(kvl_password_hash::prefix).size()) {
        const long count = std::atol(bytes.c_str() + std::string(kvl_password_hash::prefix).size());
        if (count > long(kvl_password_hash::min_iterations) && count <= long(kvl_password_hash::max_iterations))
            return 0;
    }
    kvl_fuzz::write_file(path, data, size);

    // Two gates for the run, one never typed into: a gate keeps nothing but
    // the text of its field, and building a dialog, or emptying its field,
    // costs more than reading the file.
    static kvl_password_protector& empty_gate = *new kvl_password_protector(nullptr, wxID_ANY);
    static kvl_password_protector& gate = *new kvl_password_protector(nullptr, wxID_ANY);
    kvl_fuzz::expect(!empty_gate.is_authorized(), "an empty entry opens the gate over a password file");
    // The first line as typed: opens a clear-text file it may stand for, never a
    // hash line's own text.
    const std::string first = bytes.substr(0, bytes.find('\n'));
    const std::string line =
        !first.empty() && first.back() == '\r' ? first.substr(0, first.size() - 1) : first;
    if (line.empty())
        return 0;
    const bool hashed = kvl_password_hash::is_hashed(line);
    const bool typeable = kvl_password_hash::is_typeable(line);
    // The field takes any text: the line as the readers take text (Latin-1
    // where it is no UTF-8), control characters and all.
    const std::string as_text = kvl_fuzz::text_of(reinterpret_cast<const uint8_t*>(line.data()), line.size());
    const wxString typed = wxString::FromUTF8(as_text.data(), as_text.size());
    gate.enter_password(typed);
    const bool opened = gate.is_authorized();
    const std::string after = read_all(path);
    if (hashed) {
        kvl_fuzz::expect(after == bytes, "a check rewrote a hash line");
        return 0;
    }
    if (!typeable) {
        kvl_fuzz::expect(!opened, "a line no one can type opened the gate");
        kvl_fuzz::expect(after == bytes, "a refused clear-text file was rewritten");
        return 0;
    }
    kvl_fuzz::expect(typed.utf8_string() == line, "a typeable line did not reach the field whole");
    kvl_fuzz::expect(opened, "a clear-text file does not open with its own password");
    kvl_fuzz::expect(kvl_password_hash::verify(after, line),
                     "a clear-text file was not rewritten as its hash");
    return 0;
}
