/*
 * Moves a file, link or folder by copying it, for places a plain rename cannot reach.
 * `move_across` has a `copier` build the copy under a temporary name in the target's folder,
 * reading files and links back to compare, then renames it to the target without replacing
 * anything, and only then deletes the source. The copier lists each path it makes, so until
 * deletion of the source has begun a failure can be undone with `roll_back`. Errors travel as
 * errno up to the text in `why`, so errno has to be read before the next system call.
 */
#include "browser/kvl_move_across.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "utils/kvl_fd_scope.h"
#include "utils/kvl_paths.h"

namespace kvl_fileops {
namespace {

constexpr size_t chunk_bytes = size_t(1) << 20;

wxString shown(const std::string& bytes)
{
    return kvl_path_text(bytes.c_str());
}

wxString error_text(int err)
{
    return wxString::FromUTF8(std::strerror(err));
}

// Goes on after short writes and interrupted calls. A write of 0 bytes sets no errno, so EIO is
// put there for callers that turn errno into a message.
bool write_all(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            if (w == 0)
                errno = EIO;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

// Reads up to n bytes, fewer only at the end of the file; -1 on an error.
ssize_t read_full(int fd, char* p, size_t n)
{
    // `same_content` depends on full chunks: a short read on one side alone would make equal files
    // look different.
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, p + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        got += size_t(r);
    }
    return ssize_t(got);
}

// The names in a folder but "." and "..", and closes it; 0, or the errno
// of a failed read.
int names_in(DIR* dir, std::vector<std::string>& names)
{
    // `readdir` returns null at the end and on an error alike; only an errno cleared beforehand
    // tells them apart. It is saved before `closedir` can change it.
    errno = 0;
    while (dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    const int err = errno;
    ::closedir(dir);
    return err;
}

class copier {
public:
    // Copies `from` (of any kind but devices, pipes and sockets) to the free
    // name `to`; false with `why` set when something failed.
    bool copy(const std::string& from, const std::string& to)
    {
        // `lstat` sees a link as a link, so links are copied as links and never followed into
        // another tree.
        struct stat st {};
        if (::lstat(from.c_str(), &st) != 0)
            return fail(from, errno);
        if (S_ISREG(st.st_mode))
            return copy_file(from, to, st);
        if (S_ISDIR(st.st_mode))
            return copy_folder(from, to, st);
        if (S_ISLNK(st.st_mode))
            return copy_link(from, to);
        why = wxString::Format("\"%s\" is no file, folder or link", shown(from));
        return false;
    }

    // The copy's top entry was renamed: what is below it moved with it.
    void renamed(const std::string& from, const std::string& to)
    {
        // The added slash keeps siblings out: with `/m/t` renamed to `/m/Film`, `/m/t/a` becomes
        // `/m/Film/a`, while `/m/tx` stays as it is.
        for (auto& m : made)
            if (m.first == from || m.first.rfind(from + "/", 0) == 0)
                m.first = to + m.first.substr(from.size());
    }

    // Removes what the copy made, the last made first.
    void roll_back()
    {
        // A folder is listed before its content, so going backwards empties it before `rmdir`,
        // which takes only empty folders.
        for (auto it = made.rbegin(); it != made.rend(); ++it) {
            if (it->second)
                ::rmdir(it->first.c_str());
            else
                ::unlink(it->first.c_str());
        }
        made.clear();
    }

    wxString why;

private:
    bool fail(const std::string& path, int err)
    {
        why = wxString::Format("%s: %s", shown(path), error_text(err));
        return false;
    }

    bool copy_file(const std::string& from, const std::string& to, const struct stat& st)
    {
        kvl_fd_scope in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (in.get() < 0)
            return fail(from, errno);
        struct stat opened {};
        // Device and inode must match the earlier `lstat`, or another file has taken the name
        // since then and the mode and times in `st` would not belong to it.
        if (::fstat(in.get(), &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
            why = wxString::Format("\"%s\" changed while it was moved", shown(from));
            return false;
        }
        // O_EXCL refuses a name that exists, so the copy never writes into a file it did not make.
        // Mode 0600 keeps the content to the owner until the real mode is set below.
        kvl_fd_scope out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.get() < 0)
            return fail(to, errno);
        // Listed as soon as it exists, so that a failure in any later step still removes it.
        made.emplace_back(to, false);
        std::vector<char> buffer(chunk_bytes);
        for (;;) {
            const ssize_t n = read_full(in.get(), buffer.data(), buffer.size());
            if (n < 0)
                return fail(from, errno);
            if (n == 0)
                break;
            if (!write_all(out.get(), buffer.data(), size_t(n)))
                return fail(to, errno);
        }
        // Set after the last write, which would otherwise renew the modification time. The `fsync`
        // must come before the cache is dropped, since pages not yet written stay cached.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (::fchmod(out.get(), st.st_mode & 07777) != 0 || ::futimens(out.get(), times) != 0 ||
            ::fsync(out.get()) != 0)
            return fail(to, errno);
        // The check below reads what the target holds, not what is cached of it.
        ::posix_fadvise(out.get(), 0, 0, POSIX_FADV_DONTNEED);
        if (!out.close_checked())
            return fail(to, errno);
        return same_content(in.get(), from, to);
    }

    // Rereads the source through the descriptor it was copied from. A file of 2.5 MiB takes chunks
    // of 1, 1 and 0.5 MiB, then 0 on both sides, which ends in true; a differing length shows as
    // unequal counts.
    bool same_content(int in, const std::string& from, const std::string& to)
    {
        kvl_fd_scope back(::open(to.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (back.get() < 0)
            return fail(to, errno);
        if (::lseek(in, 0, SEEK_SET) != 0)
            return fail(from, errno);
        std::vector<char> a(chunk_bytes), b(chunk_bytes);
        for (;;) {
            const ssize_t na = read_full(in, a.data(), a.size());
            if (na < 0)
                return fail(from, errno);
            const ssize_t nb = read_full(back.get(), b.data(), b.size());
            if (nb < 0)
                return fail(to, errno);
            if (na != nb || std::memcmp(a.data(), b.data(), size_t(na)) != 0) {
                why = wxString::Format("the copy \"%s\" differs from its source", shown(to));
                return false;
            }
            if (na == 0)
                return true;
        }
    }

    bool copy_link(const std::string& from, const std::string& to)
    {
        // `readlink` adds no terminator, hence the spare byte. The target text is taken over
        // unchanged, so a relative link is resolved from its new place.
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t n = ::readlink(from.c_str(), target.data(), target.size() - 1);
        if (n < 0)
            return fail(from, errno);
        target[size_t(n)] = '\0';
        if (::symlink(target.data(), to.c_str()) != 0)
            return fail(to, errno);
        made.emplace_back(to, false);
        std::vector<char> check(PATH_MAX + 1);
        const ssize_t m = ::readlink(to.c_str(), check.data(), check.size() - 1);
        if (m != n || std::memcmp(check.data(), target.data(), size_t(n)) != 0) {
            why = wxString::Format("the copy \"%s\" differs from its source", shown(to));
            return false;
        }
        return true;
    }

    bool copy_folder(const std::string& from, const std::string& to, const struct stat& st)
    {
        const int fd = ::open(from.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return fail(from, errno);
        // On success the stream owns the descriptor and `names_in` closes both, before the
        // recursion, so a deep tree does not hold one open per level.
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            const int err = errno;
            ::close(fd);
            return fail(from, err);
        }
        std::vector<std::string> names;
        const int listed = names_in(dir, names);
        if (listed != 0)
            return fail(from, listed);
        // Made with 0700 so that it can be filled even when the source folder is read-only. Its
        // own mode and times follow after the children, since each new entry changes the folder's
        // modification time.
        if (::mkdir(to.c_str(), 0700) != 0)
            return fail(to, errno);
        made.emplace_back(to, true);
        for (const std::string& name : names)
            if (!copy(from + "/" + name, to + "/" + name))
                return false;
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (::chmod(to.c_str(), st.st_mode & 07777) != 0 || ::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0)
            return fail(to, errno);
        return true;
    }

    // Paths made, with true for folders.
    std::vector<std::pair<std::string, bool>> made;
};

// Removes a tree below and with `path`, never following a link; counts what
// went and notes the first failure.
void remove_tree(const std::string& path, size_t& removed, wxString& why)
{
    // Goes on after a failure. A child that stays makes `rmdir` of its parents fail too, but `why`
    // keeps the child's error, which is the cause.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (why.empty())
            why = wxString::Format("%s: %s", shown(path), error_text(errno));
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        if (DIR* dir = ::opendir(path.c_str())) {
            std::vector<std::string> names;
            names_in(dir, names);
            for (const std::string& name : names)
                remove_tree(path + "/" + name, removed, why);
        }
        if (::rmdir(path.c_str()) == 0)
            ++removed;
        else if (why.empty())
            why = wxString::Format("%s: %s", shown(path), error_text(errno));
        return;
    }
    if (::unlink(path.c_str()) == 0)
        ++removed;
    else if (why.empty())
        why = wxString::Format("%s: %s", shown(path), error_text(errno));
}

} // namespace

bool rename_noreplace_bytes(const std::string& from, const std::string& to)
{
#ifdef SYS_renameat2
    constexpr unsigned no_replace = 1; // RENAME_NOREPLACE
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), no_replace) == 0)
        return true;
    // Any other error, such as EEXIST for a taken name, is final and stays in errno for the
    // caller.
    if (errno != ENOSYS && errno != EINVAL)
        return false;
#endif
    // Where the flag is not known (older kernels, some file systems) a hard
    // link stands in for files, else the name is checked just before.
    if (::link(from.c_str(), to.c_str()) == 0)
        return ::unlink(from.c_str()) == 0;
    if (errno == EEXIST)
        return false;
    struct stat taken {};
    if (::lstat(to.c_str(), &taken) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

move_across_result move_across(const wxString& from, const wxString& to)
{
    move_across_result r;
    const std::string source = kvl_path_bytes(from), target = kvl_path_bytes(to);
    // The copy is made under a name of its own beside the target and takes
    // the target's name only when whole: a stick pulled half-way holds no
    // partial file under the real name.
    const std::string folder = target.substr(0, target.rfind('/') + 1);
    // For `/mnt/a.mov` the folder is `/mnt/` and the first name tried `/mnt/.kvl-move-<pid>-0`.
    // Lying beside the target keeps the final step a rename within one folder.
    std::string temp;
    for (int n = 0;; ++n) {
        temp = folder + ".kvl-move-" + std::to_string(::getpid()) + "-" + std::to_string(n);
        struct stat taken {};
        if (::lstat(temp.c_str(), &taken) != 0)
            break;
    }
    copier c;
    if (!c.copy(source, temp)) {
        c.roll_back();
        r.why = c.why;
        return r;
    }
    if (!rename_noreplace_bytes(temp, target)) {
        // The text is made before `roll_back`, whose calls may overwrite errno.
        r.why = wxString::Format("%s: %s", to, error_text(errno));
        c.roll_back();
        return r;
    }
    // From here on a rollback has to delete under the target's name, as the temporary one is gone.
    c.renamed(temp, target);
    struct stat st {};
    // A link to a folder counts as no folder, so only the link itself is unlinked.
    const bool is_folder = ::lstat(source.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (!is_folder) {
        if (::unlink(source.c_str()) != 0) {
            r.why = wxString::Format("%s: %s", from, error_text(errno));
            c.roll_back();
            return r;
        }
        r.result = move_across_result::outcome::moved;
        return r;
    }
    size_t removed = 0;
    // If one of three files cannot be deleted, `removed` is 2 and `why` is set: the source is no
    // longer whole, so the copy must stay and the result is `moved_source_left`.
    remove_tree(source, removed, r.why);
    if (r.why.empty())
        r.result = move_across_result::outcome::moved;
    else if (removed == 0)
        c.roll_back(); // the source is whole: as if nothing had happened
    else
        r.result = move_across_result::outcome::moved_source_left;
    return r;
}

} // namespace kvl_fileops
