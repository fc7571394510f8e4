#include "utils/kvl_filestamp.h"

#include <sys/stat.h>

bool kvl_filestamp::of(const std::string& path, kvl_filestamp& out)
{
    out = {};
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    out.mtime_s = int64_t(st.st_mtim.tv_sec);
    out.mtime_ns = int64_t(st.st_mtim.tv_nsec);
    out.size = int64_t(st.st_size);
    out.inode = uint64_t(st.st_ino);
    return true;
}
