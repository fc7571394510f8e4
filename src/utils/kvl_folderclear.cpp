#include "utils/kvl_folderclear.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Deeper than this the walk does not go: a tree the system's caches never make.
constexpr int max_depth = 64;

// Empties the folder open as `fd` (closed here). Every entry is looked at
// through the folder's descriptor without following links, so a link swapped
// in for a folder during the walk is deleted as a link, not entered.
void empty_at(int fd, int depth)
{
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        names.emplace_back(e->d_name);
    }
    const int dfd = ::dirfd(dir);
    for (const std::string& n : names) {
        struct stat st {};
        if (::fstatat(dfd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISDIR(st.st_mode)) {
            ::unlinkat(dfd, n.c_str(), 0);
            continue;
        }
        if (depth >= max_depth)
            continue;
        const int sub = ::openat(dfd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0)
            continue;
        empty_at(sub, depth + 1);
        ::unlinkat(dfd, n.c_str(), AT_REMOVEDIR);
    }
    ::closedir(dir);
}

} // namespace

bool kvl_empty_folder_tree(const std::string& root)
{
    // Without trailing separators, so that a link as the root is refused.
    std::string path = root;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.empty())
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    empty_at(fd, 0);
    return true;
}
