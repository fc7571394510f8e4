#pragma once
// A fixed ring of demultiplexed FFmpeg packets: one per stream kind of a file
// decoder (video, audio). The buffer owns every packet it holds until it is
// deleted, cleared or extracted. No lock: used by the thread that drives its
// decoder.
extern "C" {
#include <libavcodec/packet.h>
}

#include <array>

namespace kvl::ffdec {

class PacketBuffer {
public:
    static constexpr int maxPktNumber = 300;

    PacketBuffer() = default;
    ~PacketBuffer();
    PacketBuffer(const PacketBuffer&) = delete;
    PacketBuffer& operator=(const PacketBuffer&) = delete;

    int count() const { return packetCount; }
    bool empty() const { return packetCount == 0; }
    bool full() const { return packetCount == maxPktNumber; }
    // Frees every held packet.
    void clear();
    // Takes the packet (made to own its data) to the back. 0; on a full buffer
    // the oldest packet is freed to make room and the answer is 1.
    int append(AVPacket* packet);
    // Puts the packet back at the front, unchanged. 0 when stored; 1 when the
    // buffer is full: then the packet stays the caller's.
    int prepend(AVPacket* packet);
    // The front packet, left in the buffer; null when empty.
    AVPacket* readNext() const;
    // Removes and frees the front packet; nothing when empty.
    void deleteNext();
    // Removes the front packet and hands it over (free it with av_packet_free);
    // null when empty.
    AVPacket* extractNext();

private:
    std::array<AVPacket*, maxPktNumber> slots{}; // null = free slot
    int readIndex = 0;
    int writeIndex = 0;
    int packetCount = 0;
};

} // namespace kvl::ffdec
