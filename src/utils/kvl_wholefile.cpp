#include "utils/kvl_wholefile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// mkostemp replaces these with letters and digits.
constexpr char kRandomPart[] = "XXXXXX";
constexpr size_t kRandomLength = sizeof kRandomPart - 1;
// A temporary file swept away between its creation and its lock is made again;
// with several writers of one target sweeping at once, on a busy machine that
// can happen a few times in a row.
constexpr int kCreateTries = 64;

// The rename itself reaches the disk only with its folder.
void fsync_dir(const std::string& dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

bool lock_exclusive(int fd, int how)
{
    int rc;
    while ((rc = ::flock(fd, how)) != 0 && errno == EINTR) {
    }
    return rc == 0;
}

// ".<name>." followed by exactly what mkostemp puts in.
bool is_temporary_name(const char* entry, const std::string& prefix)
{
    const size_t len = std::strlen(entry);
    if (len != prefix.size() + kRandomLength || std::strncmp(entry, prefix.c_str(), prefix.size()) != 0)
        return false;
    for (size_t i = prefix.size(); i < len; ++i)
        if (!std::isalnum(static_cast<unsigned char>(entry[i])))
            return false;
    return true;
}

// Removes the temporary files of the target that no live writer holds: regular
// files of this user, locked here without waiting, and still under their name.
void remove_leftovers(const std::string& dir, const std::string& prefix)
{
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return;
    const int dfd = ::dirfd(d);
    while (const dirent* e = ::readdir(d)) {
        if (!is_temporary_name(e->d_name, prefix))
            continue;
        const int fd = ::openat(dfd, e->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat held {
        }, named{};
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
            lock_exclusive(fd, LOCK_EX | LOCK_NB) &&
            ::fstatat(dfd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino)
            ::unlinkat(dfd, e->d_name, 0);
        ::close(fd);
    }
    ::closedir(d);
}

// A private, unguessable temporary file in the folder, locked for its writer;
// -1 on failure. Where the file system has no locks, none is held, and none can
// be taken by a sweep either.
int create_locked_temporary(std::string& tmp, const std::string& templ)
{
    for (int i = 0; i < kCreateTries; ++i) {
        tmp = templ;
        const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
        if (fd < 0)
            return -1;
        // Waits out a sweep that holds the lock for a moment, then checks that
        // the sweep did not take the file away.
        struct stat st {};
        if (!lock_exclusive(fd, LOCK_EX) || (::fstat(fd, &st) == 0 && st.st_nlink > 0))
            return fd;
        ::close(fd);
    }
    return -1;
}

} // namespace

bool kvl_whole_file_writer::begin(const std::string& path)
{
    abandon();
    const size_t slash = path.find_last_of('/');
    dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty())
        return false;
    // Private and unguessable, in the target's own folder so the rename stays on
    // one file system.
    const std::string temporary_prefix = "." + name + ".";
    remove_leftovers(dir, temporary_prefix);
    fd = create_locked_temporary(tmp, dir + "/" + temporary_prefix + kRandomPart);
    if (fd < 0)
        return false;
    if (::fchmod(fd, 0600) != 0) {
        abandon();
        return false;
    }
    target = path;
    count = 0;
    return true;
}

bool kvl_whole_file_writer::write(const void* bytes, size_t n)
{
    if (fd < 0)
        return false;
    const char* p = static_cast<const char*>(bytes);
    size_t left = n;
    while (left > 0) {
        const ssize_t w = ::write(fd, p, left);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        left -= size_t(w);
    }
    count += n;
    return true;
}

bool kvl_whole_file_writer::commit()
{
    if (fd < 0)
        return false;
    // The lock goes with the descriptor, so it is closed only after the rename;
    // the bytes are on disk by then and closing has nothing left to report.
    const bool ok = ::fsync(fd) == 0 && std::rename(tmp.c_str(), target.c_str()) == 0;
    if (!ok) {
        abandon();
        return false;
    }
    ::close(fd);
    fd = -1;
    fsync_dir(dir);
    return true;
}

void kvl_whole_file_writer::abandon()
{
    if (fd < 0)
        return;
    ::unlink(tmp.c_str());
    ::close(fd);
    fd = -1;
}

bool kvl_write_whole_file(const std::string& path, const std::string& bytes)
{
    kvl_whole_file_writer w;
    return w.begin(path) && w.write(bytes.data(), bytes.size()) && w.commit();
}

bool kvl_read_whole_file(const std::string& path, std::string& out, std::string& why, size_t max_bytes,
                         bool follow_links)
{
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    const auto fail = [&](std::string reason) {
        ::close(fd);
        out.clear();
        why = std::move(reason);
        return false;
    };
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return fail("not a regular file");
    const std::string too_large = "larger than " + std::to_string(max_bytes) + " bytes";
    if (static_cast<unsigned long long>(st.st_size) > max_bytes)
        return fail(too_large);
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof(buf))) != 0) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(std::strerror(errno));
        }
        if (out.size() + size_t(n) > max_bytes)
            return fail(too_large);
        out.append(buf, size_t(n));
    }
    ::close(fd);
    return true;
}
