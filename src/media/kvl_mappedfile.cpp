/*
 * Wraps a POSIX descriptor and mmap in two objects: wxMappedFile opens and measures a file, and
 * MapView fills a wxMappedFileView with a shared mapping of part of it. Create has to succeed
 * before MapView can; an unchanged request keeps the mapping, any other replaces it. The view owns
 * the mapping and the file only the descriptor, so a view stays readable after the file is closed.
 */
#include "media/kvl_mappedfile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {
constexpr mode_t created_file_mode = 0600;
}

void wxMappedFileView::Destroy()
{
    if (addr)
        munmap(addr, size_t(len));
    addr = nullptr;
    len = 0;
    offset = -1;
}

wxMappedFile::~wxMappedFile()
{
    if (fd >= 0)
        ::close(fd);
}

bool wxMappedFile::Create(const wxString& path, long w, long)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    writable = w != 0;
    mapped_offset = -1;
    mapped_length = -1;
    const wxScopedCharBuffer name = path.fn_str();
    if (writable)
        fd = ::open(name.data(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, created_file_mode);
    else
        fd = ::open(name.data(), O_RDONLY | O_CLOEXEC);
    return fd >= 0;
}

int wxMappedFile::GetOffsetMultiple()
{
    static const int page = [] {
        const long p = sysconf(_SC_PAGESIZE);
        return p > 0 ? int(p) : 4096;
    }();
    return page;
}

long wxMappedFile::Size() const
{
    if (fd < 0)
        return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return -1;
    return long(st.st_size);
}

bool wxMappedFile::granularify_size_and_check_identical_remap(const wxMappedFileView& v, long off, long& last)
{
    const long g = GetOffsetMultiple();
    const long filesize = Size();
    if (last < 0)
        last = 0;
    // With 4096-byte pages a last of 5000 gives (1 + 1) * 4096 = 8192 bytes, which a 6000-byte
    // file mapped from offset 0 cuts to 6000. An offset at or past the end gives zero or less,
    // which MapView refuses.
    long length = (last / g + 1) * g; // last + 1 bytes, in whole pages
    if (filesize >= 0)
        length = std::min(length, filesize - off);
    last = length;
    return v.addr != nullptr && v.offset == off && v.len == length;
}

bool wxMappedFile::MapView(wxMappedFileView& v, long off, long last)
{
    if (fd < 0 || off < 0 || off % GetOffsetMultiple() != 0)
        return false;
    long length = last;
    if (granularify_size_and_check_identical_remap(v, off, length))
        return true;
    // The old mapping goes before the new one is tried, so after a failure from here on the view
    // is empty.
    v.Destroy();
    if (length <= 0)
        return false;
    const int prot = writable ? (PROT_READ | PROT_WRITE) : PROT_READ;
    void* a = mmap(nullptr, size_t(length), prot, MAP_SHARED, fd, off_t(off));
    if (a == MAP_FAILED)
        return false;
    v.addr = a;
    v.len = length;
    v.offset = off;
    mapped_offset = off;
    mapped_length = length;
    return true;
}
