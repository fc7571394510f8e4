#pragma once
// The one per-user store of PJLink passwords, keyed by projector host, so
// that no credential has to stand in a script or a show: the file
// "pjlink.txt" in the user data folder (0600, its folder 0700), one line per
// host, the host, a tab and the password, in UTF-8. Written whole or not at
// all; a file that does not read as such lines is kept aside (".damaged")
// and reported, never overwritten. Used by `kvl.pjlink` and the PJLink cell.
// Any thread: each call reads or writes the file anew under one lock.
#include <map>
#include <optional>
#include <string>

#include <wx/string.h>

class kvl_pjlink_store {
public:
    // The password of the host; empty when it has none or the file is unreadable.
    static std::string password_of(const std::string& host);
    // Sets (or, with an empty password, removes) the host's password; false
    // when the file could not be written (the old one then stays).
    static bool set_password(const std::string& host, const std::string& password);
    // Every entry; nothing when the file is missing or damaged (then kept aside).
    static std::optional<std::map<std::string, std::string>> read();

    static wxString file_path();

    static constexpr size_t max_file_bytes = size_t(1) << 20;
    static constexpr const char* damaged_text = "IO074: PJLink password store unreadable, kept aside as pjlink.txt.damaged";
    static constexpr const char* write_failed_text = "IO075: PJLink password store could not be written";
};
