#pragma once
// A small file system of its own for tests of moves between file systems (a
// USB stick, as the operator meets it): a tmpfs of a given size mounted on a
// fresh folder, in a mount namespace of the calling thread's own, so nobody
// else sees it. Processes the thread starts afterwards inherit it. Needs
// CAP_SYS_ADMIN (root); `ok()` is false with `why()` when it cannot be made.
//
// Owned by one test; made and destroyed on the test's main thread.
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/kvl_test_support.h"

namespace kvl_test {

class private_tmpfs {
public:
    // Mounted on `on` when given (an existing folder), else on a fresh one.
    explicit private_tmpfs(const std::string& size = "1m", const std::filesystem::path& on = {})
    {
        m_mount = on.empty() ? m_dir.path() / "other_fs" : on;
        std::filesystem::create_directories(m_mount);
        if (::unshare(CLONE_NEWNS) != 0) {
            m_why = std::string("no private mount namespace: ") + std::strerror(errno);
            return;
        }
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            m_why = std::string("mounts cannot be made private: ") + std::strerror(errno);
            return;
        }
        const std::string options = "size=" + size + ",mode=0700";
        if (::mount("tmpfs", m_mount.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            m_why = std::string("no tmpfs: ") + std::strerror(errno);
            return;
        }
        m_mounted = true;
    }
    ~private_tmpfs()
    {
        if (m_mounted)
            ::umount2(m_mount.c_str(), MNT_DETACH);
    }
    private_tmpfs(const private_tmpfs&) = delete;
    private_tmpfs& operator=(const private_tmpfs&) = delete;

    bool ok() const { return m_mounted; }
    const std::string& why() const { return m_why; }
    // The mounted folder (empty file system of its own).
    const std::filesystem::path& path() const { return m_mount; }

private:
    temp_dir m_dir;
    std::filesystem::path m_mount;
    std::string m_why;
    bool m_mounted = false;
};

} // namespace kvl_test

#define KVL_PRIVATE_TMPFS(var, ...)                                                                          \
    ::kvl_test::private_tmpfs var(__VA_ARGS__);                                                              \
    if (!var.ok())                                                                                           \
    KVL_SKIP_OR_FAIL("a tmpfs in a private mount namespace (run as root): " + var.why())
