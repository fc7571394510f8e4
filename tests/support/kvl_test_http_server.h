#pragma once
// A small HTTP server of the tests' own on 127.0.0.1 (a free port): answers
// each connection with the response routed for its path, or one fixed
// response for every path, and keeps the request lines. A response may be
// sent whole, slowly (in pieces with a pause between), cut short (only its
// first bytes, then the connection closed), or not at all (the connection
// held open and silent until the client gives up). One connection at a time,
// on a thread of its own; routes and the request log may be used from any
// thread.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvl_test {

class http_server {
public:
    enum class t_delivery { whole, slow, cut_short, silent };
    struct t_route {
        std::string response;
        t_delivery delivery = t_delivery::whole;
        // cut_short: bytes of the response sent; slow: bytes per piece.
        size_t bytes = 0;
        // slow: the pause after each piece.
        std::chrono::milliseconds pause{0};
    };

    // Answers every path with `response`.
    explicit http_server(std::string response);
    // Answers the routed paths; any other with 404.
    http_server();
    ~http_server();
    http_server(const http_server&) = delete;
    http_server& operator=(const http_server&) = delete;

    void route(const std::string& path, t_route r);
    // A 200 answer with the body and its Content-Length.
    void route_body(const std::string& path, const std::string& body);

    unsigned short port() const { return m_port; }
    // The request lines ("GET /path HTTP/1.1"), in order of arrival.
    std::vector<std::string> requests() const;
    // The paths asked for, in order.
    std::vector<std::string> paths() const;

    static std::string ok_response(const std::string& body);
    static std::string not_found_response();

private:
    void serve();
    void answer(int connection, const t_route& r);

    mutable std::mutex m_mutex;
    std::map<std::string, t_route> m_routes;
    bool m_fixed = false;
    t_route m_fixed_route;
    std::vector<std::string> m_requests;
    int m_fd = -1;
    unsigned short m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace kvl_test
