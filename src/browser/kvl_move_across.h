#pragma once
// A move that a rename cannot make because source and target lie on different
// file systems (a USB stick, another disk): the entry is copied (a folder with
// everything below it; symbolic links as links, never followed out of the
// tree), the copy is read back and compared with the source, and only then is
// the source removed. The target name must be free and is never replaced.
// Whatever fails, the source stays as it was and the partial copy is removed.
//
// Free function of the main thread (the browser's file operations); it works
// on the paths' bytes as the toolkit's file-name conversion gives them.
#include <string>

#include <wx/string.h>

namespace kvl_fileops {

struct move_across_result {
    enum class outcome {
        moved,     // the copy is checked and the source is gone
        not_moved, // the source is as it was, no copy is left
        // Folders only: the checked copy is in place, but parts of the source
        // could not be removed (nothing is lost, something is twice).
        moved_source_left,
    };
    outcome result = outcome::not_moved;
    // What failed, for the message (empty when moved).
    wxString why;
};

move_across_result move_across(const wxString& from, const wxString& to);

// rename(2) of paths given as their bytes that never replaces `to`; false
// with errno telling why (EXDEV: they lie on different file systems).
bool rename_noreplace_bytes(const std::string& from, const std::string& to);

} // namespace kvl_fileops
