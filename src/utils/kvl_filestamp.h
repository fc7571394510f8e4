#pragma once
// Which content a path names now, as far as the file system tells without
// reading the file: its modification time to the nanosecond, its size and its
// inode. A file rewritten within the second, at the same size, or renamed
// over with an older time kept (`cp -p`, `rsync -a`) differs in one of them.
// A plain value; any thread.
#include <cstdint>
#include <string>

struct stat;

struct kvl_filestamp {
    int64_t mtime_s = 0;
    int64_t mtime_ns = 0;
    int64_t size = 0;
    uint64_t inode = 0;

    bool operator==(const kvl_filestamp&) const = default;

    // The stamp of the file at path (its bytes as the system takes them);
    // false, and the stamp all zeros, when the file cannot be asked.
    static bool of(const std::string& path, kvl_filestamp& out);
    // The stamp of a file the caller asked already.
    static kvl_filestamp of_stat(const struct stat& st);
};
