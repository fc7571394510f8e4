#include "support/kvl_test_displaylock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace kvl_test {

display_lock::display_lock()
{
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    // Every test program lives in the same folder, so they all meet at one file
    // per display (the program tests each run on an X server of their own).
    const fs::path dir = n > 0 ? fs::path(std::string(exe, size_t(n))).parent_path() : fs::current_path();
    std::string name = "desktop-display";
    const char* display = std::getenv("DISPLAY");
    for (const char* c = display ? display : ""; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
    m_fd = open((dir / (name + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd >= 0)
        while (flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
}

display_lock::~display_lock()
{
    if (m_fd >= 0)
        close(m_fd);
}

} // namespace kvl_test
