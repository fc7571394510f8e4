// Fuzz target of the password file reader (kvl_password_protector::
// is_authorized): the input is the whole password.txt. Whatever it holds, an
// empty entry never opens a gate over an existing file; a file taken as a
// clear-text password is rewritten at once as a hash line that the same
// password opens; a hash line is never rewritten by a check.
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
    const std::string path = kvl_password_protector::get_password_filepath().utf8_string();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The derivation's cost grows with the count a line names: keep the inputs quick.
    if (kvl_password_hash::is_hashed(bytes) && bytes.size() > std::string(kvl_password_hash::prefix).size() &&
        std::atol(bytes.c_str() + std::string(kvl_password_hash::prefix).size()) > 20000)
        return 0;
    kvl_fuzz::write_file(path, data, size);

    kvl_password_protector gate(nullptr, wxID_ANY);
    kvl_fuzz::expect(!gate.is_authorized(), "an empty entry opens the gate over a password file");
    // The first line as typed: opens a clear-text file, never a hash line's own text.
    const std::string first = bytes.substr(0, bytes.find('\n'));
    const std::string line =
        !first.empty() && first.back() == '\r' ? first.substr(0, first.size() - 1) : first;
    const wxString typed = wxString::FromUTF8(line);
    if (typed.empty() || typed.utf8_string() != line)
        return 0;
    gate.enter_password(typed);
    const bool opened = gate.is_authorized();
    const std::string after = read_all(path);
    if (kvl_password_hash::is_hashed(line)) {
        kvl_fuzz::expect(after == bytes, "a check rewrote a hash line");
        return 0;
    }
    kvl_fuzz::expect(opened, "a clear-text file does not open with its own password");
    kvl_fuzz::expect(kvl_password_hash::verify(after, line),
                     "a clear-text file was not rewritten as its hash");
    return 0;
}
