#pragma once
// Files the system writes are written whole or not at all: the bytes go to a
// temporary file in the target's folder, no more readable than the target will
// be, reach the disk, and are then renamed over the target. A failure leaves
// the old file and no temporary.
//
// A process killed while it writes leaves its temporary file (".<name>.XXXXXX")
// beside the target. Readers never take it for the target, and the next write of
// the same target removes it: a writer holds a lock on its temporary file until
// the rename, so one that can be locked belongs to a writer that is gone.
//
// Any thread; writes of one target from several threads or processes each end
// whole, the last rename winning.
#include <cstddef>
#include <cstdint>
#include <string>

// Who may read a file written whole.
enum class kvl_file_access {
    // Mode 0600 whatever stood there: settings that name commands the system
    // runs, credentials, and the system's own caches.
    owner_only,
    // What the operator saves and others may share (shows, playlists, sets):
    // the mode of the file it replaces; a new file gets the mode the user's
    // umask gives.
    document,
};

// The same, for a file written piece by piece: begin makes the private
// temporary file (sweeping leftovers of writers that are gone), write appends,
// commit puts the bytes on disk and renames them over the target. Abandoned
// (or destroyed before commit) the temporary file is removed and the target
// stays as it was. One thread uses one writer.
class kvl_whole_file_writer {
public:
    kvl_whole_file_writer() = default;
    ~kvl_whole_file_writer() { abandon(); }
    kvl_whole_file_writer(const kvl_whole_file_writer&) = delete;
    kvl_whole_file_writer& operator=(const kvl_whole_file_writer&) = delete;

    // path is UTF-8. False when no temporary file can be made.
    bool begin(const std::string& path, kvl_file_access access = kvl_file_access::owner_only);
    bool write(const void* bytes, size_t n);
    // The file ends up under its name with the mode begin gave it; false on
    // any failure, which abandons the file.
    bool commit();
    void abandon();
    bool is_open() const { return fd >= 0; }
    // Bytes written since begin.
    size_t written() const { return count; }

private:
    std::string target, dir, tmp;
    int fd = -1;
    size_t count = 0;
};

// path and bytes are UTF-8 / raw; the file's mode as `access` says. False on any failure.
bool kvl_write_whole_file(const std::string& path, const std::string& bytes,
                          kvl_file_access access = kvl_file_access::owner_only);

// Reads the regular file at `path` (UTF-8) whole into `out`, at most
// `max_bytes` of it (a file growing while it is read counts too). With
// `follow_links` false a symbolic link at the path is refused. False with the
// reason in `why` (the system's error text, "not a regular file" or "larger
// than N bytes"); `out` is then empty.
bool kvl_read_whole_file(const std::string& path, std::string& out, std::string& why,
                         size_t max_bytes = SIZE_MAX, bool follow_links = true);
