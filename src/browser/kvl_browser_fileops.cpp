/*
 * Changes the user's files with direct system calls on byte paths and tells of refusals in message
 * boxes. Moves and pastes meet in move_entry, which tries a plain rename first and copies only
 * when source and target lie on different file systems. A batch rename reads its template once,
 * works out and checks the whole list of new names, and touches the disk only after that. Nothing
 * is kept between calls, so a caller has to list the folder again to see the outcome.
 */
#include "browser/kvl_browser_fileops.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include "browser/kvl_move_across.h"
#include "utils/kvl_log.h"
#include "utils/kvl_paths.h"
#include "widgets/kvl_question.h"

namespace kvl_fileops {
namespace {

namespace fs = std::filesystem;

// Kept as a plain literal; delete_entries puts it through _() when it is shown, so it follows the
// language in force then.
constexpr const char* caption_files = "Delete files";
// Nine digits reach 999999999 at most, which fits a 32-bit long, so ToLong in
// parse_rename_template cannot overflow.
constexpr size_t max_counter_digits = 9;

fs::path fspath(const wxString& p)
{
    return fs::path(kvl_path_bytes(p));
}

// lstat does not follow links, so a link whose target is gone still counts as a taken name.
bool exists_any(const wxString& p)
{
    struct stat st {};
    return ::lstat(kvl_path_bytes(p).c_str(), &st) == 0;
}

// Unlike exists_any this follows links: a link to a folder counts as a folder.
bool is_folder(const wxString& p)
{
    return wxFileName::DirExists(p);
}

// rename(2) that fails instead of replacing a taken name; errno tells why.
bool rename_noreplace(const wxString& from, const wxString& to)
{
    return rename_noreplace_bytes(kvl_path_bytes(from), kvl_path_bytes(to));
}

void notice(const wxString& text, const wxString& caption)
{
    kvl_ask_question_modal(text, caption, wxOK);
}

// Moves an entry to the free name `to`, across file systems by copy, check
// and removal; says what failed, naming the entry. True when it moved.
bool move_entry(const wxString& from, const wxString& to)
{
    // Used for the messages alone; the move itself works with the full target name.
    const wxString folder = wxPathOnly(to);
    if (rename_noreplace(from, to))
        return true;
    wxString why;
    // errno still carries the reason of the failed rename here, so no other system call may come
    // between the two.
    if (errno == EXDEV) {
        const move_across_result r = move_across(from, to);
        if (r.result == move_across_result::outcome::moved)
            return true;
        // Counts as moved, because the checked copy is in place. With false, paste would put the
        // entry into `left`, and the next try would add a second copy under a "(Copy)" name.
        if (r.result == move_across_result::outcome::moved_source_left) {
            const wxString text = wxString::Format(
                _("S042: \"%s\" was copied to \"%s\", but some of it could not be removed from where it was (%s)"),
                from, folder, r.why);
            KVL_ERROR(text.utf8_str().data());
            notice(text, _("Move"));
            return true;
        }
        why = r.why;
    } else {
        why = wxString::FromUTF8(std::strerror(errno));
    }
    const wxString text = wxString::Format(_("S041: \"%s\" was not moved to \"%s\" (%s); it is still where it was"),
                                           from, folder, why);
    KVL_ERROR(text.utf8_str().data());
    notice(text, _("Move"));
    return false;
}

// An answer other than an explicit Yes, such as a closed box, counts as No.
bool ask_no_default(const wxString& text, const wxString& caption)
{
    return kvl_ask_question_modal(text, caption, wxYES_NO | wxNO_DEFAULT) == wxID_YES;
}

bool folder_has_entries(const wxString& p)
{
    // A folder that cannot be read reports no entries. delete_entries then treats it as removable,
    // and rmdir has the last word, since it fails on a folder that holds something.
    std::error_code ec;
    fs::directory_iterator it(fspath(p), ec);
    return !ec && it != fs::directory_iterator();
}

wxString full_name(const wxString& path)
{
    return wxFileName(path).GetFullName();
}

// Name and extension as the browser splits them: a leading dot starts no extension.
void split_name(const wxString& full, wxString& name, wxString& ext)
{
    // Only the last dot splits: "a.tar.gz" gives "a.tar" and "gz", while ".profile" stays whole
    // with an empty extension.
    const size_t dot = full.rfind('.');
    if (dot == wxString::npos || dot == 0) {
        name = full;
        ext.clear();
        return;
    }
    name = full.substr(0, dot);
    ext = full.substr(dot + 1);
}

} // namespace

bool is_refused_name(const wxString& name)
{
    // A NUL is refused because the system calls take C strings and would cut the name there.
    return name.empty() || name == "." || name == ".." || name.find('/') != wxString::npos ||
           name.find('\\') != wxString::npos || name.find('\0') != wxString::npos;
}

rename_template parse_rename_template(const wxString& typed, size_t count)
{
    rename_template t;
    wxString text = typed;
    // The typed extension is dropped because each entry keeps its own: "Tour_07.wav" leaves
    // "Tour_07". A dot in first place is part of the name and stays.
    const size_t last_dot = text.rfind('.');
    if (last_dot != wxString::npos && last_dot > 0)
        text = text.substr(0, last_dot);

    const size_t last_hash = text.rfind('#');
    if (last_hash != wxString::npos) {
        // Walks back to the start of the last run: "Shot_##_b" gives prefix "Shot_" and suffix
        // "_b". An earlier run stays text, and the number of signs sets no width.
        size_t begin = last_hash;
        while (begin > 0 && text[begin - 1] == '#')
            --begin;
        t.prefix = text.substr(0, begin);
        t.suffix = text.substr(last_hash + 1);
        t.has_counter = true;
        t.start = 0;
        return t;
    }
    size_t end = wxString::npos;
    // i is one past the character looked at, so the unsigned index can stop at 0 and `end` comes
    // out as the exclusive end of the digits.
    for (size_t i = text.length(); i > 0; --i)
        if (wxIsdigit(text[i - 1])) {
            end = i;
            break;
        }
    if (end != wxString::npos) {
        size_t begin = end - 1;
        while (begin > 0 && wxIsdigit(text[begin - 1]))
            --begin;
        // A run too long for a number counts in its last digits that fit; the
        // ones before stay in the prefix.
        if (end - begin > max_counter_digits)
            begin = end - max_counter_digits;
        // "Song_007" gives prefix "Song_", start 7 and width 3. The twelve digits "123456789012"
        // leave "123" in the prefix and count from 456789012.
        const wxString digits = text.substr(begin, end - begin);
        t.prefix = text.substr(0, begin);
        t.suffix = text.substr(end);
        t.has_counter = true;
        t.zero_width = digits.length();
        digits.ToLong(&t.start);
        return t;
    }
    t.prefix = text;
    // A single entry takes the text as it is, "Intro"; two entries need telling apart and become
    // "Intro0" and "Intro1".
    t.has_counter = count >= 2;
    return t;
}

wxString template_name(const rename_template& t, size_t i)
{
    if (!t.has_counter)
        return t.prefix + t.suffix;
    // Added as long long, so that a large start plus the index does not overflow a 32-bit long.
    // The width is a minimum: start 98 with width 2 gives 98, 99, 100.
    const long long n = static_cast<long long>(t.start) + static_cast<long long>(i);
    wxString counter = wxString::Format("%lld", n);
    if (t.zero_width > counter.length())
        counter = wxString('0', t.zero_width - counter.length()) + counter;
    return t.prefix + counter + t.suffix;
}

std::vector<wxString> in_listing_order(const std::set<wxString>& selection, const std::vector<wxString>& listing)
{
    // `placed` keeps a path that stands twice in the listing from coming out twice, and tells the
    // second loop what is still to be added, such as clipboard entries from another folder.
    std::vector<wxString> out;
    std::set<wxString> placed;
    for (const wxString& p : listing)
        if (selection.count(p) && placed.insert(p).second)
            out.push_back(p);
    for (const wxString& p : selection)
        if (!placed.count(p))
            out.push_back(p);
    return out;
}

wxString paste_destination(const wxString& folder, const wxString& entry)
{
    const wxString sep = wxFileName::GetPathSeparator();
    const wxString full = full_name(entry);
    wxString dest = folder + sep + full;
    if (!exists_any(dest))
        return dest;
    wxString name, ext;
    split_name(full, name, ext);
    // The first try has no number, the next ones count from 1. The name found is not reserved; if
    // something takes it before the paste, the copy without overwriting or the no-replace rename
    // fails instead of replacing it.
    for (long n = 0;; ++n) {
        dest = folder + sep + name + "(Copy)" + (n ? wxString::Format("%ld", n) : wxString()) +
               (ext.empty() ? wxString() : "." + ext);
        if (!exists_any(dest))
            return dest;
    }
}

bool paste(const std::vector<wxString>& entries, bool is_copy, const wxString& folder, std::vector<wxString>* left)
{
    // Entries that are skipped below, being gone or refused, make the result false but do not go
    // into `left`; that list holds just those whose copy or move was tried and failed.
    bool all = true;
    bool told_folder = false;
    for (const wxString& entry : entries) {
        if (!exists_any(entry)) {
            all = false;
            continue;
        }
        if (is_copy && is_folder(entry)) {
            if (!told_folder)
                notice(_("Folders cannot be copied; move them with Cut and Paste"), _("Paste"));
            told_folder = true;
            all = false;
            continue;
        }
        // A folder moved into itself or below itself would vanish.
        if (!is_copy && is_folder(entry) && (folder + "/").StartsWith(entry + "/")) {
            all = false;
            continue;
        }
        const wxString dest = paste_destination(folder, entry);
        const bool ok = is_copy ? wxCopyFile(entry, dest, false) : move_entry(entry, dest);
        if (!ok && left)
            left->push_back(entry);
        all = all && ok;
    }
    return all;
}

bool rename_entries(const wxString& folder, const std::vector<wxString>& entries, const wxString& typed)
{
    if (entries.empty())
        return false;
    const rename_template t = parse_rename_template(typed, entries.size());
    const wxString sep = wxFileName::GetPathSeparator();
    std::vector<wxString> targets;
    // `batch` holds the old names, `seen` the new ones so far. A new name that is an old one of
    // the batch is allowed: renaming A_1 and A_2 to A_2 and A_3 works, because phase one clears
    // A_2 first.
    std::set<wxString> batch(entries.begin(), entries.end()), seen;
    for (size_t i = 0; i < entries.size(); ++i) {
        const wxString stem = template_name(t, i);
        wxString name, ext;
        split_name(full_name(entries[i]), name, ext);
        const wxString full = stem + (ext.empty() ? wxString() : "." + ext);
        // The stem is checked by itself too: an empty stem with the extension "txt" would give
        // ".txt", which passes as a full name.
        if (is_refused_name(stem) || is_refused_name(full)) {
            notice(wxString::Format(_("The name \"%s\" cannot be used"), full), _("Rename"));
            return false;
        }
        const wxString target = folder + sep + full;
        if (!seen.insert(target).second) {
            notice(wxString::Format(_("Two entries would both be named \"%s\"; nothing was renamed"), full),
                   _("Rename"));
            return false;
        }
        // The last of the checks; they run for the whole batch before the first rename, so a
        // return from this loop leaves the disk as it was.
        if (!batch.count(target) && exists_any(target)) {
            notice(wxString::Format(_("\"%s\" exists already; nothing was renamed"), full), _("Rename"));
            return false;
        }
        targets.push_back(target);
    }
    // Phase one: every entry to a temporary name of its own, so that no new
    // name can meet an old one of the batch.
    std::vector<wxString> temps;
    // The leading dot keeps the temporary names out of the browser's listing, and the process id
    // keeps two running programs apart. They lie in the same folder, so these renames stay on one
    // file system.
    const wxString tag = wxString::Format(".kvl-rename-%ld-", static_cast<long>(::getpid()));
    for (size_t i = 0; i < entries.size(); ++i) {
        wxString temp;
        for (int n = 0;; ++n) {
            temp = folder + sep + tag + wxString::Format("%zu-%d", i, n);
            if (!exists_any(temp))
                break;
        }
        // One string is pushed per entry, so that temps, entries and targets share an index; an
        // empty one tells phase two to pass the entry over.
        if (entries[i] == targets[i] || !rename_noreplace(entries[i], temp)) {
            temps.push_back(wxString()); // stays as it is
            continue;
        }
        temps.push_back(temp);
    }
    // Phase two: the temporary names to the new ones; one that cannot go gets
    // its old name back.
    bool all = true;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (temps[i].empty())
            continue;
        // The new name can be taken after all, by a batch entry that phase one could not move or
        // by something that came in meanwhile. The old name can be taken by then too; the message
        // then gives the temporary name, which the listing hides.
        if (!rename_noreplace(temps[i], targets[i])) {
            all = false;
            if (!rename_noreplace(temps[i], entries[i]))
                notice(wxString::Format(_("\"%s\" was left as \"%s\""), entries[i], temps[i]), _("Rename"));
        }
    }
    return all;
}

bool delete_entries(const std::vector<wxString>& entries)
{
    // The question is asked only if something may go. Non-empty folders are not filtered out of
    // the removal loop, as rmdir refuses them there.
    bool non_empty = false, deletable = false;
    for (const wxString& p : entries) {
        if (is_folder(p) && folder_has_entries(p))
            non_empty = true;
        else
            deletable = true;
    }
    if (non_empty)
        notice(_("Cannot delete non-empty directories"), _(caption_files));
    if (!deletable || !ask_no_default(_("Delete selected files and directories?"), _(caption_files)))
        return false;
    for (const wxString& p : entries) {
        const std::string path = kvl_path_bytes(p);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        // The type comes from lstat, so a link to a folder is unlinked itself and the folder it
        // leads to stays.
        if (S_ISDIR(st.st_mode))
            ::rmdir(path.c_str()); // fails, as it should, when something came in meanwhile
        else
            ::unlink(path.c_str());
    }
    return true;
}

bool move_into(const wxString& source, const wxString& folder)
{
    if (!is_folder(folder) || !exists_any(source))
        return false;
    // The added slashes make the test work on whole names: "/a/bc/" does not start with "/a/b/",
    // so /a/b may move into /a/bc, but not into /a/b/c.
    if (is_folder(source) && (folder + "/").StartsWith(source + "/"))
        return false;
    const wxString target = folder + wxFileName::GetPathSeparator() + full_name(source);
    // Comes before the test for a taken name; an entry dropped on its own folder would otherwise
    // be reported as a collision with itself.
    if (target == source)
        return false;
    if (exists_any(target)) {
        notice(wxString::Format(_("\"%s\" exists already in \"%s\"; it was not moved"), full_name(source), folder),
               _("Move"));
        return false;
    }
    return move_entry(source, target);
}

bool move_dropped(const std::vector<wxString>& entries, const wxString& folder)
{
    if (!is_folder(folder))
        return false;
    if (!ask_no_default(_("Do you want to move these items?"), _("Do you want to move these items?")))
        return false;
    for (const wxString& p : entries)
        if (p == folder)
            return false;
    // One entry that does not move does not hold up the others.
    for (const wxString& p : entries)
        move_into(p, folder);
    return true;
}

bool create_directory(const wxString& folder, const wxString& name)
{
    if (is_refused_name(name)) {
        notice(wxString::Format(_("The name \"%s\" cannot be used"), name), _("Create Directory"));
        return false;
    }
    const wxString path = folder + wxFileName::GetPathSeparator() + name;
    if (exists_any(path)) {
        notice(wxString::Format(_("\"%s\" exists already"), name), _("Create Directory"));
        return false;
    }
    // The umask narrows the 0777. mkdir fails on a name taken since the check, so nothing is
    // replaced.
    return ::mkdir(kvl_path_bytes(path).c_str(), 0777) == 0;
}

} // namespace kvl_fileops
