/*
 * A small loopback HTTP server that plays back canned responses to tests. The constructor binds a
 * port and starts one thread, which accepts a connection, reads the request head, records its
 * first line, picks a route and sends the response in the route's delivery style. Connections are
 * served one after another, so a slow or silent answer holds up the next client. The mutex guards
 * the routes and the request list, which the test thread and the server thread share.
 */
#include "support/kvl_test_http_server.h"

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kvl_test {

namespace {

constexpr int backlog = 8;
constexpr int poll_ms = 20;
constexpr size_t request_limit = 16 * 1024;

bool send_all(int c, const char* data, size_t n)
{
    size_t sent = 0;
    while (sent < n) {
        // The call may take fewer bytes than offered, hence the loop. Without MSG_NOSIGNAL, a
        // client that has hung up would raise SIGPIPE and end the test program.
        const ssize_t k = send(c, data + sent, n - sent, MSG_NOSIGNAL);
        if (k <= 0)
            return false;
        sent += size_t(k);
    }
    return true;
}

} // namespace

http_server::http_server(std::string response) : http_server()
{
    // The delegated constructor has already started the server thread, so the fixed route is set
    // under the lock.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fixed = true;
    m_fixed_route.response = std::move(response);
}

http_server::http_server()
{
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one, so tests running side by side don't collide;
    // `getsockname` then reads back the choice.
    a.sin_port = 0;
    bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    listen(m_fd, backlog);
    m_thread = std::thread([this] { serve(); });
}

http_server::~http_server()
{
    // Set before the socket is shut down, so slow and silent answers leave their loops; the
    // shutdown wakes a thread blocked in `accept4`. The join comes last because it waits for both.
    m_stop = true;
    shutdown(m_fd, SHUT_RDWR);
    close(m_fd);
    m_thread.join();
}

void http_server::route(const std::string& path, t_route r)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_routes[path] = std::move(r);
}

void http_server::route_body(const std::string& path, const std::string& body)
{
    route(path, {ok_response(body)});
}

std::vector<std::string> http_server::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::vector<std::string> http_server::paths() const
{
    std::vector<std::string> out;
    // `requests()` takes the lock and returns a copy, so this method must not hold the mutex
    // itself.
    for (const std::string& line : requests()) {
        const size_t a = line.find(' ');
        const size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
        // "GET /a HTTP/1.0" has its spaces at 3 and 6, which gives "/a". With no second space the
        // rest of the line is taken, and with none at all the whole line.
        out.push_back(a == std::string::npos ? line : line.substr(a + 1, b - a - 1));
    }
    return out;
}

std::string http_server::ok_response(const std::string& body)
{
    return "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string http_server::not_found_response()
{
    return "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found";
}

void http_server::answer(int c, const t_route& r)
{
    switch (r.delivery) {
    case t_delivery::whole:
        send_all(c, r.response.data(), r.response.size());
        break;
    case t_delivery::cut_short:
        // A `bytes` value beyond the response's size sends all of it.
        send_all(c, r.response.data(), std::min(r.bytes, r.response.size()));
        break;
    case t_delivery::slow: {
        // Zero counts as one, or the loop would never advance. Ten bytes in pieces of 4 go out as
        // 4, 4 and 2.
        const size_t piece = r.bytes ? r.bytes : 1;
        for (size_t at = 0; at < r.response.size() && !m_stop; at += piece) {
            if (!send_all(c, r.response.data() + at, std::min(piece, r.response.size() - at)))
                break;
            std::this_thread::sleep_for(r.pause);
        }
        break;
    }
    case t_delivery::silent:
        // Held until the client hangs up or the server stops.
        while (!m_stop) {
            pollfd p{c, POLLIN, 0};
            // The short timeout lets the loop look at `m_stop` again even when the client sends
            // nothing.
            if (poll(&p, 1, poll_ms) > 0) {
                char b[256];
                if (recv(c, b, sizeof(b), 0) <= 0)
                    break;
            }
        }
        break;
    }
}

void http_server::serve()
{
    while (!m_stop) {
        const int c = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            return;
        std::string request;
        char buf[1024];
        // The size is checked before each read, so the request can pass the limit by less than one
        // buffer.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < request_limit) {
            const ssize_t n = recv(c, buf, sizeof(buf), 0);
            if (n <= 0)
                break;
            request.append(buf, size_t(n));
        }
        const std::string line = request.substr(0, request.find("\r\n"));
        t_route r;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Recorded before the answer goes out, so a test that has received its response finds
            // the request in the list. A client that sends nothing leaves an empty line.
            m_requests.push_back(line);
            if (m_fixed) {
                r = m_fixed_route;
            } else {
                const size_t a = line.find(' ');
                const size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
                const std::string path = a == std::string::npos ? "" : line.substr(a + 1, b - a - 1);
                // The match is exact, and a query string counts as part of the path.
                const auto it = m_routes.find(path);
                r = it != m_routes.end() ? it->second : t_route{not_found_response()};
            }
        }
        // Works on a copy of the route with the lock released, so a long answer blocks neither
        // `route()` nor `requests()`.
        answer(c, r);
        close(c);
    }
}

} // namespace kvl_test
