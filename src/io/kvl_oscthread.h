#pragma once
// The OSC receive thread: binds a UDP socket to the server's endpoint and
// hands every datagram to an OscListener, which checks it and queues a copy
// on the server. Owned by kvl_osc; made and deleted on the main thread, which
// may stop it at any moment: a stop asked before the loop starts keeps it from
// starting, one asked during the loop wakes it at once.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include <oscpack/ip/IpEndpointName.h>
#include <oscpack/osc/OscPacketListener.h>

class kvl_osc;

// Called on the receive thread once per datagram.
class OscListener : public osc::OscPacketListener {
public:
    explicit OscListener(kvl_osc& server) : m_server(server) {}
    OscListener(const OscListener&) = delete;
    OscListener& operator=(const OscListener&) = delete;

    // Drops what is not an OSC packet; runs the flip check on a single message
    // and queues the datagram while the server accepts packets. Never throws.
    void ProcessPacket(const char* data, int size, const IpEndpointName& remote) override;

protected:
    void ProcessMessage(const osc::ReceivedMessage& m, const IpEndpointName& remote) override;

private:
    kvl_osc& m_server;
};

class kvl_oscthread {
public:
    kvl_oscthread(kvl_osc& server, const IpEndpointName& endpoint);
    // Stops and joins the thread, then closes the socket.
    ~kvl_oscthread();
    kvl_oscthread(const kvl_oscthread&) = delete;
    kvl_oscthread& operator=(const kvl_oscthread&) = delete;

    void start();
    // Asks the loop to end; safe before, during and after it runs.
    void stop();
    // Whether the socket is bound and the loop runs.
    bool is_listening() const { return m_listening.load(); }
    // The bound port (useful when port 0 was asked for); 0 before binding.
    int bound_port() const { return m_bound_port.load(); }

private:
    void Entry();

    kvl_osc& m_server;
    IpEndpointName m_endpoint;
    std::mutex m_mutex; // the stop flag and the wake descriptor
    bool m_stop = false;
    int m_wake_fd = -1;
    std::atomic<bool> m_listening{false};
    std::atomic<int> m_bound_port{0};
    std::thread m_thread;
};
