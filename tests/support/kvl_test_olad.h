#pragma once
// olad (the Open Lighting Architecture daemon, a Debian package) as the
// Art-Net peer of the interop tests: started in a fresh folder it owns, with
// only its Art-Net plugin on, bound to 127.0.0.1 (loopback allowed, always
// broadcasting), as nobody when the test runs as root (olad refuses root).
// Its own command-line tools patch ports and set levels; its web server on
// 127.0.0.1:9090 tells the levels it holds. The destructor ends the daemon.
// Test thread only.
#include <string>
#include <vector>

namespace kvl_test {

class olad_peer {
public:
    olad_peer();
    ~olad_peer();
    olad_peer(const olad_peer&) = delete;
    olad_peer& operator=(const olad_peer&) = delete;

    // Whether olad is installed at all; the test skips (fails under the test
    // command) when it is not.
    static bool installed();
    // Started and its Art-Net device listed; why() says what went wrong.
    bool ok() const { return m_ok; }
    const std::string& why() const { return m_why; }
    // The Art-Net device's number in ola_dev_info.
    int device() const { return m_device; }

    // Runs an OLA tool with the arguments; true when it exits with 0.
    bool tool(const std::vector<std::string>& argv);
    // The levels olad holds for universe u (get_dmx on the web server);
    // empty when it could not be asked.
    std::vector<int> get_dmx(int universe);

private:
    bool m_ok = false;
    std::string m_why;
    std::string m_folder;
    int m_pid = -1;
    int m_device = -1;
};

} // namespace kvl_test
