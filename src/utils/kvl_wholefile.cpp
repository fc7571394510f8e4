#include "utils/kvl_wholefile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Replaced with letters and digits, as mkostemp does.
constexpr char kRandomPart[] = "XXXXXX";
constexpr size_t kRandomLength = sizeof kRandomPart - 1;
constexpr char kNameLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr mode_t kOwnerOnly = 0600;
// Before the umask, as any program creates a file.
constexpr mode_t kNewDocument = 0666;
constexpr mode_t kPermissionBits = 0777;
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

// mkostemp with the creation mode given (the umask applies to it): a new,
// unguessable file; -1 on failure.
int create_unique(std::string& tmp, const std::string& templ, mode_t mode)
{
    for (int i = 0; i < kCreateTries; ++i) {
        tmp = templ;
        unsigned char random[kRandomLength];
        if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random))
            return -1;
        for (size_t k = 0; k < kRandomLength; ++k)
            tmp[tmp.size() - kRandomLength + k] = kNameLetters[random[k] % (sizeof kNameLetters - 1)];
        const int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// An unguessable temporary file in the folder, locked for its writer; -1 on
// failure. Where the file system has no locks, none is held, and none can be
// taken by a sweep either.
int create_locked_temporary(std::string& tmp, const std::string& templ, mode_t mode)
{
    for (int i = 0; i < kCreateTries; ++i) {
        const int fd = create_unique(tmp, templ, mode);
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

bool kvl_whole_file_writer::begin(const std::string& path, kvl_file_access access)
{
    abandon();
    const size_t slash = path.find_last_of('/');
    dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty())
        return false;
    // A document that replaces a file keeps that file's mode (others sharing
    // the folder go on reading it); a new one is made as any new file is.
    mode_t mode = kOwnerOnly;
    bool keep_mode = access == kvl_file_access::owner_only;
    if (access == kvl_file_access::document) {
        struct stat before {};
        if (::stat(path.c_str(), &before) == 0 && S_ISREG(before.st_mode)) {
            mode = before.st_mode & kPermissionBits;
            keep_mode = true;
        } else {
            mode = kNewDocument;
        }
    }
    // Unguessable, in the target's own folder so the rename stays on one file
    // system, and created no more open than the target will be.
    const std::string temporary_prefix = "." + name + ".";
    remove_leftovers(dir, temporary_prefix);
    fd = create_locked_temporary(tmp, dir + "/" + temporary_prefix + kRandomPart, mode);
    if (fd < 0)
        return false;
    // The umask narrowed the creation mode; what stood there had its own.
    if (keep_mode && ::fchmod(fd, mode) != 0) {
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

bool kvl_write_whole_file(const std::string& path, const std::string& bytes, kvl_file_access access)
{
    kvl_whole_file_writer w;
    return w.begin(path, access) && w.write(bytes.data(), bytes.size()) && w.commit();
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
