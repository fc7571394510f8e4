#pragma once
// A stand-in for the machine's power-off program: a small script in a private
// folder that appends its arguments, one run per line, to a log beside it and
// ends as told (an exit status, or killed by a signal); and standard error
// sent to a file for a scope, so that what the detached power-off process
// writes there can be read back. Header-only; owned by the test that makes
// them, test thread only.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/kvl_test_support.h"
#include "utils/kvl_poweroff.h"

namespace kvl_test {

class poweroff_stub {
public:
    // exit_status >= 0: the script ends with it; below 0: it kills itself
    // with that signal number (negated).
    explicit poweroff_stub(int exit_status = 0, const std::string& name = "poweroff")
        : m_path(m_dir.path() / name), m_log(m_dir.path() / "runs.log")
    {
        std::ofstream script(m_path, std::ios::binary);
        script << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << m_log.string() << "'\n";
        if (exit_status >= 0)
            script << "exit " << exit_status << "\n";
        else
            script << "kill -" << -exit_status << " $$\n";
        script.close();
        chmod(m_path.c_str(), 0700);
    }
    poweroff_stub(const poweroff_stub&) = delete;
    poweroff_stub& operator=(const poweroff_stub&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // The arguments of every run so far, one entry per run.
    std::vector<std::string> runs() const
    {
        std::vector<std::string> out;
        std::istringstream in(file_bytes(m_log));
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    // Waits (polling) until the program ran n times in all.
    bool wait_for_runs(size_t n, std::chrono::seconds limit = std::chrono::seconds(20)) const
    {
        return wait_until([&] { return runs().size() >= n; }, limit);
    }

private:
    temp_dir m_dir;
    std::filesystem::path m_path;
    std::filesystem::path m_log;
};

// True when `stub`, the program set now, has not run and nothing started it
// without a wait: a power-off started now through another stub comes
// through, and one started earlier would have run before it. The stub is the
// program again afterwards.
inline bool poweroff_not_started(const poweroff_stub& stub)
{
    poweroff_stub later;
    kvl_poweroff::set_program(later.path().string());
    const bool ran = kvl_poweroff::start_after(0) && later.wait_for_runs(1);
    kvl_poweroff::set_program(stub.path().string());
    return ran && stub.runs().empty();
}

// Standard error goes to a file while the object lives; processes started
// meanwhile keep writing there afterwards.
class stderr_to_file {
public:
    stderr_to_file() : m_path(m_dir.path() / "stderr.txt")
    {
        m_saved = dup(STDERR_FILENO);
        const int fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            dup2(fd, STDERR_FILENO);
            close(fd);
        }
    }
    ~stderr_to_file() { restore(); }
    stderr_to_file(const stderr_to_file&) = delete;
    stderr_to_file& operator=(const stderr_to_file&) = delete;

    // Standard error back where it was; the file stays readable.
    void restore()
    {
        if (m_saved < 0)
            return;
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        m_saved = -1;
    }
    // The lines written so far that contain `part`.
    std::vector<std::string> lines_with(const std::string& part) const
    {
        std::vector<std::string> out;
        std::istringstream in(file_bytes(m_path));
        for (std::string line; std::getline(in, line);)
            if (line.find(part) != std::string::npos)
                out.push_back(line);
        return out;
    }

private:
    temp_dir m_dir;
    std::filesystem::path m_path;
    int m_saved = -1;
};

} // namespace kvl_test
