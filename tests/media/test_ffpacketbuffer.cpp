// The packet ring of the file decoder: order across the wrap, the full ring
// dropping its oldest packet, a refused put-back, and ownership (the leak
// checker sees every packet freed).
#include <gtest/gtest.h>

#include "media/kvl_ffpacketbuffer.h"

namespace {

using kvl::ffdec::PacketBuffer;

// A packet with its own data, numbered by its presentation time.
AVPacket* numbered(int64_t n)
{
    AVPacket* p = av_packet_alloc();
    av_new_packet(p, 8);
    p->pts = n;
    return p;
}

TEST(FfPacketBuffer, KeepsOrderAcrossTheWrapAndDropsTheOldestWhenFull)
{
    PacketBuffer q;
    // Walk the indexes past the end of the ring first.
    for (int i = 0; i < 250; ++i)
        ASSERT_EQ(q.append(numbered(i)), 0);
    for (int i = 0; i < 200; ++i)
        q.deleteNext();
    for (int i = 250; i < 500; ++i)
        ASSERT_EQ(q.append(numbered(i)), 0);
    ASSERT_EQ(q.count(), PacketBuffer::maxPktNumber);
    ASSERT_TRUE(q.full());

    // The 301st packet drops the oldest (200).
    EXPECT_EQ(q.append(numbered(500)), 1);
    EXPECT_EQ(q.count(), PacketBuffer::maxPktNumber);
    for (int expect = 201; expect <= 500; ++expect) {
        AVPacket* p = q.extractNext();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->pts, expect);
        av_packet_free(&p);
    }
    EXPECT_TRUE(q.empty());
    EXPECT_EQ(q.readNext(), nullptr);
    EXPECT_EQ(q.extractNext(), nullptr);
    q.deleteNext(); // nothing to delete: no effect
}

TEST(FfPacketBuffer, PutsBackAtTheFrontAndRefusesWhenFull)
{
    PacketBuffer q;
    q.append(numbered(1));
    q.append(numbered(2));
    AVPacket* first = q.extractNext();
    EXPECT_EQ(q.prepend(first), 0);
    EXPECT_EQ(q.readNext()->pts, 1);
    EXPECT_EQ(q.count(), 2);

    for (int i = 3; q.count() < PacketBuffer::maxPktNumber; ++i)
        q.append(numbered(i));
    AVPacket* refused = numbered(99);
    EXPECT_EQ(q.prepend(refused), 1);
    EXPECT_EQ(q.readNext()->pts, 1) << "a refused packet is not stored";
    av_packet_free(&refused); // still the caller's

    q.clear();
    EXPECT_EQ(q.count(), 0);
    q.append(numbered(7));
    EXPECT_EQ(q.readNext()->pts, 7);
}

} // namespace
