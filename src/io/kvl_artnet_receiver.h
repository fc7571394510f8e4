#pragma once
// The Art-Net receiver thread: waits on the node's socket and a wake
// descriptor, and when a datagram waits handles everything waiting through
// the node under the DMX handler's node lock (the node's DMX callback runs
// there). Owned by the DMX handler, made and deleted on the main thread; the
// destructor wakes the thread and joins it before the node may go.
#include <mutex>
#include <thread>

class kvl_artnet_node;

class artnet_dmxreceiverthread {
public:
    artnet_dmxreceiverthread(kvl_artnet_node& node, std::mutex& node_lock);
    ~artnet_dmxreceiverthread();
    artnet_dmxreceiverthread(const artnet_dmxreceiverthread&) = delete;
    artnet_dmxreceiverthread& operator=(const artnet_dmxreceiverthread&) = delete;

    void start();
    // Asks the loop to end and waits until it has.
    void stop_and_join();

private:
    void Entry();

    kvl_artnet_node& m_node;
    std::mutex& m_node_lock;
    std::mutex m_mutex; // the stop flag
    bool m_stop = false;
    int m_wake_fd = -1;
    std::thread m_thread;
};
