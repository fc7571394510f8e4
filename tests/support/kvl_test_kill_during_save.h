#pragma once
// Kill-during-save: shows that a document written whole survives its writer
// being killed at any moment. A worker process saves the document over and over,
// each save a new version; it is killed with SIGKILL at seeded random moments,
// and after every kill the document must read back, as a later start reads it,
// as exactly the version saved last or the one that was being saved. A file the
// writer leaves beside the document after a kill (its temporary file) may stand
// until the next save, which must remove it; it never counts as the document.
// Each worker finishes one save, then counts the system calls of the next that
// open, change or close files, and kills itself before a seeded one of the
// calls that follow the open of the file it writes, spread over the calls
// counted up to the save's end. So the kills fall over the write itself,
// wherever it lies in the save, and a loaded machine moves none of them.
//
// fork() is safe only in a process without other threads, and a test program
// that started the toolkit on a display has some. So the call starts the test
// program again, running just the calling test, without a display and with
// KVL_KILL_DURING_SAVE set; in that single-threaded copy the same call forks the
// workers, kills them and checks the files, and its verdict comes back here.
// Everything the test does before the call therefore runs in both processes,
// and so does every check after it.
//
// Main thread of a test body only.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kvl_test {

// How the code under test saves one document and how a later start reads it.
struct saved_document {
    // The folder the document's files live in; anything else that turns up
    // there during the run is a leftover.
    std::filesystem::path folder;
    // The names in the folder that belong to the document itself.
    std::function<bool(const std::string& name)> is_document;
    // Saves version n (from 0 up) through the code under test; true on success.
    // Runs in the worker processes, many times over, and once in the checking
    // process before the first kill. Versions should differ in more than their
    // number (e.g. alternate a short and a long body) so a mix of two shows.
    std::function<bool(int n)> save;
    // Reads the document as a later start of the program would; the version it
    // holds, or nothing when it does not read back as exactly one version.
    std::function<std::optional<int>()> read;
};

struct kill_options {
    // Workers killed at seeded moments, after one timed worker; fewer when the
    // budget runs out first (a slow disk or a busy machine), but never fewer
    // than min_kills: on a loaded machine the run takes longer instead of
    // checking less.
    int kills = 300;
    int min_kills = 100;
    std::chrono::milliseconds budget{10000};
    uint32_t seed = 20240611;
};

// What the run saw, for the caller's own checks (every failure is reported
// with its kill number already).
struct kill_summary {
    int kills = 0;          // workers killed
    int saves = 0;          // saves the workers finished in all
    int kept_old = 0;       // kills that cut a save short: the previous version stayed
    int took_new = 0;       // kills just after a save took effect
    int left_behind = 0;    // kills after which a leftover stood beside the document
    bool completed = false; // the run went through to its end
};

kill_summary kill_during_save(const saved_document& doc, const kill_options& options = {});

// True in the checking copy that kill_during_save starts, where the workers
// are forked and `read` runs; for checks a test makes on what its own
// callbacks saw there.
bool in_kill_checking_copy();

// The saved_document for one file in its folder.
saved_document single_file_document(const std::filesystem::path& file, std::function<bool(int)> save,
                                    std::function<std::optional<int>()> read);

// Versions of an XML document a kill test can tell apart: under the root
// element `root` (its start tag written as `root_start`, attributes and all),
// even versions hold a few `child` elements and odd ones many, each naming its
// version ("v") and position ("i").
std::string versioned_table_text(int version, const std::string& root_start, const std::string& root,
                                 const std::string& child);
// The version a file written from such a text holds, when it is exactly one
// whole version.
std::optional<int> versioned_table_version(const std::filesystem::path& file);

} // namespace kvl_test
