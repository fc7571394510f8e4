/*
 * Runs one olad daemon per object as a child process and asks it for its state. The constructor
 * writes the configuration, starts the daemon and polls `ola_dev_info` until the device appears;
 * it ends with either m_ok set or a reason in m_why. After that, tool goes through the
 * command-line programs and get_dmx through the web server, both relying on the daemon the
 * constructor left running. The destructor ends the process first and deletes its folder
 * afterwards.
 */
#include "support/kvl_test_olad.h"
#include "support/kvl_test_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>


namespace kvl_test {

namespace {

using namespace std::chrono_literals;
// The same number is spelled out in the setpriv arguments of the constructor, so the two must
// change together.
constexpr uid_t nobody = 65534;
// Every plugin of OLA 0.10 but Art-Net, switched off in its own file.
const char* const other_plugins[] = {"dummy",  "e131",       "espnet",  "ftdidmx", "gpio",
                                     "karate", "kinet",      "milinst", "opendmx", "openpixelcontrol",
                                     "osc",    "pathport",   "renard",  "sandnet", "shownet",
                                     "spi",    "stageprofi", "uartdmx", "usbdmx",  "usbserial"};

} // namespace

// Asks for the client tools as well as the daemon, since the constructor cannot tell that olad is
// ready without `ola_dev_info`.
bool olad_peer::installed()
{
    return on_path("olad") && on_path("ola_dev_info") && on_path("ola_patch") && on_path("ola_set_dmx");
}

olad_peer::olad_peer()
{
    // mkdtemp replaces the X's in place, so this has to be a writable array. The folder it makes
    // is open to its owner only.
    char tmpl[] = "/tmp/kvl-olad-XXXXXX";
    if (!::mkdtemp(tmpl)) {
        m_why = "no folder for olad";
        return;
    }
    m_folder = tmpl;
    const bool as_root = ::geteuid() == 0;
    // A failed chown is only noted in m_why here; the check after the last file stops the start.
    auto write = [&](const std::string& name, const std::string& text) {
        const std::string path = m_folder + "/" + name;
        std::ofstream(path) << text;
        if (as_root && ::chown(path.c_str(), nobody, nobody) != 0)
            m_why = "cannot hand " + path + " to nobody";
    };
    for (const char* p : other_plugins)
        write(std::string("ola-") + p + ".conf", "enabled = false\n");
    write("ola-artnet.conf",
          "enabled = true\nip = 127.0.0.1\nuse_loopback = true\nalways_broadcast = true\n"
          "short_name = kvl test peer\nlong_name = kvl test peer\nnet = 0\nsubnet = 0\noutput_ports = 4\n");
    // Without this the daemon, running as nobody, could not enter a folder that only root may
    // open.
    if (as_root && ::chown(m_folder.c_str(), nobody, nobody) != 0)
        m_why = "cannot hand the folder to nobody";
    if (!m_why.empty())
        return;
    std::vector<std::string> argv;
    // setpriv drops the user, the group and root's extra groups, then executes the rest of the
    // line in the same process, so the pid becomes olad's own.
    if (as_root)
        argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    for (const char* a : {"olad", "-c"})
        argv.push_back(a);
    argv.push_back(m_folder);
    argv.push_back("--no-register-with-dns-sd");
    const int pid = start_quietly(argv);
    if (pid < 0) {
        m_why = "olad did not start";
        return;
    }
    // From here on the destructor ends the daemon, also when the wait below runs out.
    m_pid = pid;
    // Ready once its Art-Net device is listed.
    const std::regex device_line("Device ([0-9]+): ArtNet");
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
        std::string out;
        // The tool may fail while the daemon is still coming up, which just means another round. A
        // line "Device 2: ArtNet" sets m_device to 2.
        if (run_tool({"ola_dev_info"}, &out) == 0) {
            std::smatch m;
            if (std::regex_search(out, m, device_line)) {
                m_device = std::stoi(m[1]);
                m_ok = true;
                return;
            }
        }
        int status = 0;
        // This call has already reaped the child, so the pid is cleared: the destructor must not
        // signal a number the system may have given to another process.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_why = "olad ended while starting";
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
    m_why = "olad listed no Art-Net device";
}

olad_peer::~olad_peer()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        const auto end = std::chrono::steady_clock::now() + 10s;
        // waitpid gives 0 while the child still runs; its pid or an error ends the loop. After 10
        // s SIGKILL follows, and the blocking wait then leaves no zombie.
        while (::waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
    }
    // Empty when mkdtemp failed. The error code keeps a failed removal from throwing out of the
    // destructor.
    if (!m_folder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
}

bool olad_peer::tool(const std::vector<std::string>& argv)
{
    return run_tool(argv, nullptr) == 0;
}

// Speaks plain HTTP over a socket and cuts the numbers out of the reply's "dmx" array by text
// search, without a JSON parser.
std::vector<int> olad_peer::get_dmx(int universe)
{
    std::vector<int> levels;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return levels;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(9090);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        // With HTTP/1.0 the server closes the connection after its answer, and that close is what
        // ends the recv loop.
        const std::string request =
            "GET /get_dmx?u=" + std::to_string(universe) + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
            char buf[8192];
            ssize_t n;
            while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
                reply.append(buf, size_t(n));
        }
    }
    ::close(fd);
    // When "dmx" is missing, the inner find gives npos and the searches starting there find
    // nothing, so an empty or foreign reply yields no levels.
    const size_t open = reply.find('[', reply.find("\"dmx\""));
    const size_t close = reply.find(']', open);
    if (open == std::string::npos || close == std::string::npos)
        return levels;
    std::string list = reply.substr(open + 1, close - open - 1);
    size_t at = 0;
    // For "255,0,7" the pieces start at 0, 4 and 6; the last has no comma and runs to the end,
    // which puts `at` past the size.
    while (at < list.size()) {
        size_t end = list.find(',', at);
        if (end == std::string::npos)
            end = list.size();
        levels.push_back(std::atoi(list.substr(at, end - at).c_str()));
        at = end + 1;
    }
    return levels;
}

} // namespace kvl_test
