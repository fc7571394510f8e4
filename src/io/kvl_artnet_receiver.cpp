/*
 * Runs a thread that sleeps in poll on two descriptors, the node's socket and an eventfd, and lets
 * the node drain its socket when input is there. To end it, stop_and_join sets a flag and writes
 * the eventfd, which gets the thread out of a poll that has no timeout, and then joins.
 */
#include "io/kvl_artnet_receiver.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "io/kvl_artnet_node.h"
#include "utils/kvl_crashhandler.h"

artnet_dmxreceiverthread::artnet_dmxreceiverthread(kvl_artnet_node& node, std::mutex& node_lock)
    : m_node(node), m_node_lock(node_lock)
{
    m_wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake_fd < 0)
        throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
}

artnet_dmxreceiverthread::~artnet_dmxreceiverthread()
{
    // The join comes first, so the thread is never left polling a closed descriptor.
    stop_and_join();
    ::close(m_wake_fd);
}

void artnet_dmxreceiverthread::start()
{
    m_thread = std::thread([this] { Entry(); });
}

void artnet_dmxreceiverthread::stop_and_join()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        // The counter is not read back, so the descriptor stays readable and a stop asked for
        // before the thread reaches poll still ends that poll.
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake_fd, &one, sizeof one);
    }
    if (m_thread.joinable())
        m_thread.join();
}

void artnet_dmxreceiverthread::Entry()
{
    set_exception_handlers();
    set_thread_name("artnet_dmxreceiverthread::Entry");
    for (;;) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop)
                return;
        }
        try {
            pollfd fds[2] = {{m_node.fd(), POLLIN, 0}, {m_wake_fd, POLLIN, 0}};
            const int r = ::poll(fds, 2, -1);
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents)
                return;
            if (fds[0].revents & (POLLERR | POLLNVAL))
                return;
            if (!(fds[0].revents & POLLIN))
                continue;
            // Taken after the wait, so the main thread can send while this one sleeps.
            const std::lock_guard<std::mutex> lock(m_node_lock);
            m_node.read();
        } catch (...) {
            // A bad pass must not end the input; the next datagram starts afresh.
        }
    }
}
