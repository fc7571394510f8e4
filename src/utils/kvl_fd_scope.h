#pragma once
// A file descriptor closed when its scope ends. Owned by whoever opened the
// descriptor; used on the thread that holds it.

#include <unistd.h>

class kvl_fd_scope {
public:
    explicit kvl_fd_scope(int fd) : m_fd(fd) {}
    ~kvl_fd_scope()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    kvl_fd_scope(const kvl_fd_scope&) = delete;
    kvl_fd_scope& operator=(const kvl_fd_scope&) = delete;
    int get() const { return m_fd; }
    // Closes now and tells whether the close went well (a full disk may only
    // say so here).
    bool close_checked()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};
