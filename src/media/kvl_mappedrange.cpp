/*
 * Opens a regular file, checks that the wanted range lies inside it and maps the pages that cover
 * it read-only; close undoes all of it and also clears up after a map that failed halfway.
 */
#include "media/kvl_mappedrange.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

bool kvl_mappedrange::map(const std::string& path, int64_t begin, int64_t end)
{
    close();
    if (begin < 0 || end <= begin)
        return false;
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    struct stat st {};
    if (fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode) || end > int64_t(st.st_size)) {
        close();
        return false;
    }
    const int64_t page = sysconf(_SC_PAGESIZE);
    // mmap needs a page-aligned offset: with 4096-byte pages the range 5000 to 9000 starts at
    // 4096, maps 4904 bytes and puts the view 904 bytes in.
    const int64_t start = begin / page * page;
    const size_t length = size_t(end - start);
    void* p = mmap(nullptr, length, PROT_READ, MAP_SHARED, m_fd, off_t(start));
    if (p == MAP_FAILED) {
        close();
        return false;
    }
    m_base = p;
    m_mapped = length;
    m_view = static_cast<const uint8_t*>(p) + (begin - start);
    m_size = size_t(end - begin);
    return true;
}

void kvl_mappedrange::close()
{
    if (m_base)
        munmap(m_base, m_mapped);
    m_base = nullptr;
    m_mapped = 0;
    m_view = nullptr;
    m_size = 0;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
