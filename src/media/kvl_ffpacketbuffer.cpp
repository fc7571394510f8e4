/*
 * Keeps packets in a ring: readIndex marks the oldest, writeIndex the next slot to fill, and
 * packetCount tells a full ring from an empty one, since the two indexes are equal in both states.
 */
#include "media/kvl_ffpacketbuffer.h"

namespace kvl::ffdec {

PacketBuffer::~PacketBuffer()
{
    clear();
}

void PacketBuffer::clear()
{
    for (AVPacket*& slot : slots)
        av_packet_free(&slot);
    readIndex = writeIndex = packetCount = 0;
}

int PacketBuffer::append(AVPacket* packet)
{
    // A packet that borrows the demuxer's memory would be overwritten by the
    // next read.
    av_packet_make_refcounted(packet);
    int result = 0;
    if (packetCount == maxPktNumber) {
        av_packet_free(&slots[readIndex]);
        readIndex = (readIndex + 1) % maxPktNumber;
        --packetCount;
        result = 1;
    }
    slots[writeIndex] = packet;
    writeIndex = (writeIndex + 1) % maxPktNumber;
    ++packetCount;
    return result;
}

int PacketBuffer::prepend(AVPacket* packet)
{
    if (packetCount == maxPktNumber)
        return 1;
    // Adding maxPktNumber first keeps the index from going negative: from readIndex 0 it steps to
    // (0 + 299) % 300 = 299.
    readIndex = (readIndex + maxPktNumber - 1) % maxPktNumber;
    slots[readIndex] = packet;
    ++packetCount;
    return 0;
}

AVPacket* PacketBuffer::readNext() const
{
    return packetCount > 0 ? slots[readIndex] : nullptr;
}

void PacketBuffer::deleteNext()
{
    AVPacket* packet = extractNext();
    av_packet_free(&packet);
}

AVPacket* PacketBuffer::extractNext()
{
    if (packetCount == 0)
        return nullptr;
    AVPacket* packet = slots[readIndex];
    // clear frees every slot, filled or not, so a pointer left here would be freed a second time
    // after the caller freed it.
    slots[readIndex] = nullptr;
    readIndex = (readIndex + 1) % maxPktNumber;
    --packetCount;
    return packet;
}

} // namespace kvl::ffdec
