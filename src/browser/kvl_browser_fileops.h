#pragma once
// The media browser's work on the user's files: paste (copy or move) with
// "(Copy)" names, rename of one entry or many through a name template, delete
// of files and empty folders, new folders and moves onto a folder.
//
// Nothing is ever overwritten: every target is checked first, a collision is
// refused with a message, moves and renames use the system's no-replace rename
// (or, across file systems, a checked copy made under an exclusive name),
// and a multi-rename goes through temporary names in two phases so that one
// entry of the batch cannot land on another. Typed names holding a path
// separator, or "." or "..", are refused. Destructive questions default to No,
// so an unattended message box (loglevel 0) deletes and moves nothing.
//
// Free functions of the main thread; messages and questions go through
// `kvl_ask_question_modal` (the system's message box).
#include <cstddef>
#include <set>
#include <vector>

#include <wx/string.h>

namespace kvl_fileops {

// A name template cut into prefix, counter and suffix.
struct rename_template {
    wxString prefix;
    wxString suffix;
    bool has_counter = false;
    long start = 0;
    // Digits to pad the counter to with zeros (0: no padding).
    size_t zero_width = 0;
};

// Reads a typed template for `count` entries: a '.' after the first character
// cuts the text at its last '.'; a run of '#' ending at the last '#' counts
// from 0 unpadded; else the last run of digits counts from its value, padded
// to its length; else, for two or more entries, a counter from 0 follows the
// text.
rename_template parse_rename_template(const wxString& typed, size_t count);
// The name stem for entry i of the batch.
wxString template_name(const rename_template& t, size_t i);

// A typed name that would leave the folder or name no entry.
bool is_refused_name(const wxString& name);

// The entries of `selection` in the order of `listing` (the order on screen);
// selected paths not in the listing follow in their own order.
std::vector<wxString> in_listing_order(const std::set<wxString>& selection, const std::vector<wxString>& listing);

// The free destination of `entry` in `folder`: its own name, else
// name(Copy).ext, name(Copy)1.ext, ...
wxString paste_destination(const wxString& folder, const wxString& entry);

// Pastes every entry into `folder`: copies (single files; a folder is refused
// with a message) or moves. True when every entry went; the entries whose copy
// or move failed (and stay where they were) are added to `left`.
bool paste(const std::vector<wxString>& entries, bool is_copy, const wxString& folder,
           std::vector<wxString>* left = nullptr);

// Renames the entries (in this order, counting from the template's start),
// each keeping its own extension. Refused with a message, changing nothing,
// when a name is refused, two entries would get one name, or a new name is
// taken by an entry outside the batch.
bool rename_entries(const wxString& folder, const std::vector<wxString>& entries, const wxString& typed);

// Tells about non-empty folders, then asks (No by default) and removes the
// files and empty folders among the entries. True when it asked and removed.
bool delete_entries(const std::vector<wxString>& entries);

// Asks (No by default) before moving dropped entries into a folder; nothing
// when the folder is one of them. True when it moved.
bool move_dropped(const std::vector<wxString>& entries, const wxString& folder);

// Moves one entry into a folder under its own name; a taken name is refused
// with a message. False when it did not move.
//
// A move onto another file system copies, checks the copy and then removes
// the source (kvl_move_across); when it fails the source stays and the
// message (S041) names the entry; a folder whose checked copy is in place but
// whose source could not be removed wholly is told with S042.
bool move_into(const wxString& source, const wxString& folder);

// Makes the folder `name` in `folder`; a refused or taken name gets a message.
bool create_directory(const wxString& folder, const wxString& name);

} // namespace kvl_fileops
