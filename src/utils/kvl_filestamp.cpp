/*
 * Asks stat about the path, following links, and turns the answer into a stamp through of_stat,
 * which alone picks the fields.
 */
#include "utils/kvl_filestamp.h"

#include <sys/stat.h>

bool kvl_filestamp::of(const std::string& path, kvl_filestamp& out)
{
    out = {};
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    out = of_stat(st);
    return true;
}

kvl_filestamp kvl_filestamp::of_stat(const struct stat& st)
{
    return {int64_t(st.st_mtim.tv_sec), int64_t(st.st_mtim.tv_nsec), int64_t(st.st_size), uint64_t(st.st_ino)};
}
