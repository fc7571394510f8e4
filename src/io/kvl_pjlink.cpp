#include "io/kvl_pjlink.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <wx/string.h>

#include "io/kvl_pjlink_store.h"
#include "utils/kvl_log.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Set while the workers are being stopped: every socket wait ends.
std::atomic<bool> stopping{false};
// Socket waits are cut into slices so that a stop is seen soon.
constexpr int wait_slice_ms = 20;

// Reports of worker threads, logged by the main thread.
std::mutex reports_mutex;
std::vector<wxString> reports;
// A thread's own sink for its reports (kvl_pjlink::report_scope).
thread_local std::function<void(const wxString&)>* report_sink = nullptr;

std::atomic<int64_t> step_timeout_ms{std::chrono::milliseconds(kvl_pjlink::socket_timeout).count()};

void report_from_worker(const wxString& text)
{
    if (report_sink) {
        (*report_sink)(text);
        return;
    }
    const std::lock_guard<std::mutex> lock(reports_mutex);
    reports.push_back(text);
}

wxString peer_detail(const std::string& host, const std::string& said)
{
    if (said.empty())
        return wxString::FromUTF8(host) + ": said nothing before the time-out or its close";
    return wxString::FromUTF8(host) + ": \"" + wxString::FromUTF8(kvl_pjlink::escaped_peer_text(said)) + "\"";
}

std::string md5_hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (!EVP_Digest(text.data(), text.size(), digest, &n, EVP_md5(), nullptr))
        return std::string();
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < n; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

// Waits for the socket; false on time-out or stop.
bool wait_for(int fd, short events, clock_type::time_point deadline)
{
    for (;;) {
        if (stopping.load())
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, int(std::min<long long>(left, wait_slice_ms)));
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
    }
}


struct worker_state {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool abandoned = false;
    bool result = false;
};

struct worker {
    std::shared_ptr<worker_state> state;
    std::thread thread;
};

std::list<worker>& workers()
{
    static std::list<worker> list;
    return list;
}

} // namespace

bool kvl_pjlink::parse_greeting(const std::string& line, bool& auth, std::string& random)
{
    if (line == "PJLINK 0") {
        auth = false;
        return true;
    }
    if (line.size() == 17 && line.compare(0, 9, "PJLINK 1 ") == 0) {
        random = line.substr(9);
        auth = std::all_of(random.begin(), random.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
        return auth;
    }
    return false;
}

bool kvl_pjlink::is_answer_to(command c, const std::string& line)
{
    const std::string expect = std::string(command_text(c)).substr(0, 6) + "=";
    if (line.size() <= expect.size() || line.compare(0, expect.size(), expect) != 0)
        return false;
    return std::all_of(line.begin(), line.end(), [](unsigned char ch) { return ch >= 0x20 && ch <= 0x7E; });
}

std::string kvl_pjlink::escaped_peer_text(const std::string& bytes)
{
    static const char* hex = "0123456789abcdef";
    std::string out;
    const size_t n = std::min(bytes.size(), max_logged_peer_text);
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 0x20 || c > 0x7E) {
            out += "\\x";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        } else {
            out.push_back(char(c));
        }
    }
    if (bytes.size() > n)
        out += "...";
    return out;
}

std::chrono::milliseconds kvl_pjlink::step_timeout()
{
    return std::chrono::milliseconds(step_timeout_ms.load());
}

void kvl_pjlink::set_step_timeout_for_tests(std::chrono::milliseconds t)
{
    step_timeout_ms.store(t.count() > 0 ? t.count() : std::chrono::milliseconds(socket_timeout).count());
}

kvl_pjlink::report_scope::report_scope(std::function<void(const wxString&)> sink) : previous(report_sink), own(std::move(sink))
{
    report_sink = &own;
}

kvl_pjlink::report_scope::~report_scope()
{
    report_sink = previous;
}

kvl_pjlink::~kvl_pjlink()
{
    close_socket();
}

void kvl_pjlink::setup(const std::string& h, int p, int projector_type, const std::string& c)
{
    host = h;
    port = p;
    type = projector_type;
    credential = c;
}

bool kvl_pjlink::On()
{
    return send(command::power_on);
}
bool kvl_pjlink::Off()
{
    return send(command::power_off);
}
bool kvl_pjlink::pjLink_AVMuteOn()
{
    return send(command::avmute_on);
}
bool kvl_pjlink::pjLink_AVMuteOff()
{
    return send(command::avmute_off);
}
bool kvl_pjlink::pjLink_VMuteOn()
{
    return send(command::vmute_on);
}
bool kvl_pjlink::pjLink_VMuteOff()
{
    return send(command::vmute_off);
}

const char* kvl_pjlink::command_text(command c)
{
    switch (c) {
    case command::power_on:
        return "%1POWR 1";
    case command::power_off:
        return "%1POWR 0";
    case command::avmute_on:
        return "%1AVMT 31";
    case command::avmute_off:
        return "%1AVMT 30";
    case command::vmute_on:
        return "%1AVMT 11";
    case command::vmute_off:
        return "%1AVMT 10";
    }
    return "";
}

std::optional<kvl_pjlink::command> kvl_pjlink::command_of(const std::string& action)
{
    std::string a = action;
    std::transform(a.begin(), a.end(), a.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    static const std::pair<const char*, command> table[] = {
        {"on", command::power_on},          {"off", command::power_off},
        {"avmute_on", command::avmute_on},  {"avmute_off", command::avmute_off},
        {"vmute_on", command::vmute_on},    {"vmute_off", command::vmute_off},
    };
    for (const auto& [name, c] : table)
        if (a == name)
            return c;
    return std::nullopt;
}

bool kvl_pjlink::send(command c)
{
    if (type != 0)
        return false;
    const bool ok = exchange(c);
    close_socket();
    return ok;
}

void kvl_pjlink::close_socket()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

bool kvl_pjlink::connect_to()
{
    if (host.empty() || port < 1 || port > 65535)
        return false;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
        return false;
    const auto deadline = clock_type::now() + step_timeout();
    bool connected = false;
    for (addrinfo* a = found; a && !connected; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (r != 0 && errno == EINPROGRESS && wait_for(fd, POLLOUT, deadline)) {
            int err = 0;
            socklen_t len = sizeof err;
            r = (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) ? 0 : -1;
        }
        if (r == 0)
            connected = true;
        else
            close_socket();
    }
    ::freeaddrinfo(found);
    return connected;
}

bool kvl_pjlink::read_line(std::string& line, clock_type::time_point deadline, size_t limit)
{
    line.clear();
    for (;;) {
        if (!wait_for(fd, POLLIN, deadline))
            return false;
        char c = 0;
        const ssize_t n = ::recv(fd, &c, 1, 0);
        if (n == 0)
            return false;
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return false;
        }
        if (c == '\r')
            return true;
        // Kept as sent: the parser refuses what is not printable, and the
        // report shows it escaped.
        if (line.size() + 1 >= limit)
            return false;
        line.push_back(c);
    }
}

bool kvl_pjlink::write_all(const std::string& bytes, clock_type::time_point deadline)
{
    size_t done = 0;
    while (done < bytes.size()) {
        if (!wait_for(fd, POLLOUT, deadline))
            return false;
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

bool kvl_pjlink::exchange(command c)
{
    if (!connect_to()) {
        report_from_worker(wxString(unreachable_text) + wxString::FromUTF8(host));
        return false;
    }
    std::string line;
    bool auth = false;
    std::string random;
    if (!read_line(line, clock_type::now() + step_timeout(), max_greeting) || !parse_greeting(line, auth, random)) {
        report_from_worker(wxString(bad_answer_text) + peer_detail(host, line));
        return false;
    }
    if (auth && credential.empty()) {
        report_from_worker(wxString(no_credential_text) + wxString::FromUTF8(host));
        return false;
    }
    const std::string text = command_text(c);
    std::string out;
    if (auth)
        out = md5_hex(random + credential);
    out += text + "\r";
    if (!write_all(out, clock_type::now() + step_timeout()))
        return false;
    if (!read_line(line, clock_type::now() + step_timeout())) {
        report_from_worker(wxString(bad_answer_text) + peer_detail(host, line));
        return false;
    }
    if (line == "PJLINK ERRA") {
        report_from_worker(wxString(auth_refused_text) + wxString::FromUTF8(host));
        return false;
    }
    if (!is_answer_to(c, line)) {
        report_from_worker(wxString(bad_answer_text) + peer_detail(host, line));
        return false;
    }
    return true;
}

bool kvl_pjlink::run_on_worker(const std::string& host, int port, const std::string& credential, command c,
                               clock_type::duration wait)
{
    report_late_answers();
    std::string password = credential;
    if (password.empty())
        password = kvl_pjlink_store::password_of(host);
    auto state = std::make_shared<worker_state>();
    worker w;
    w.state = state;
    stopping.store(false);
    w.thread = std::thread([state, host, port, c, password = std::move(password)]() {
        kvl_pjlink client;
        client.setup(host, port, 0, password);
        const bool ok = client.send(c);
        const std::lock_guard<std::mutex> lock(state->m);
        state->result = ok;
        state->done = true;
        if (state->abandoned)
            report_from_worker(wxString(late_answer_text) + wxString::FromUTF8(host));
        state->cv.notify_all();
    });
    workers().push_back(std::move(w));
    std::unique_lock<std::mutex> lock(state->m);
    state->cv.wait_for(lock, wait, [&] { return state->done; });
    if (state->done)
        return state->result;
    state->abandoned = true;
    return false;
}

void kvl_pjlink::report_late_answers()
{
    std::vector<wxString> now;
    {
        const std::lock_guard<std::mutex> lock(reports_mutex);
        now.swap(reports);
    }
    for (const wxString& r : now)
        KVL_ERROR(r.utf8_str());
    auto& list = workers();
    for (auto it = list.begin(); it != list.end();) {
        bool done = false;
        {
            const std::lock_guard<std::mutex> lock(it->state->m);
            done = it->state->done;
        }
        if (done) {
            it->thread.join();
            it = list.erase(it);
        } else {
            ++it;
        }
    }
}

void kvl_pjlink::join_workers()
{
    stopping.store(true);
    for (worker& w : workers())
        if (w.thread.joinable())
            w.thread.join();
    workers().clear();
    stopping.store(false);
    report_late_answers();
}
