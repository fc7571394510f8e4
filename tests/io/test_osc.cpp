// The structure check of received OSC datagrams: what it lets through is
// walked by oscpack to its end, and what would make oscpack's bundle reader
// loop for ever (an element size of -4) or read past the datagram is refused.
#include <gtest/gtest.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "io/kvl_osc.h"

namespace {

using bytes = std::vector<char>;

bytes packet(const std::function<void(osc::OutboundPacketStream&)>& fill)
{
    char buf[1024];
    osc::OutboundPacketStream p(buf, sizeof buf);
    fill(p);
    return bytes(p.Data(), p.Data() + p.Size());
}

bytes message(const char* address)
{
    return packet(
        [&](osc::OutboundPacketStream& p) { p << osc::BeginMessage(address) << 0.5f << osc::EndMessage; });
}

bytes big_endian(int32_t v)
{
    const auto u = static_cast<uint32_t>(v);
    return {char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
}

// A bundle head and time tag followed by raw element bytes as given.
bytes bundle_of(const std::vector<bytes>& raw_elements)
{
    bytes b = {'#', 'b', 'u', 'n', 'd', 'l', 'e', '\0', 0, 0, 0, 0, 0, 0, 0, 1};
    for (const bytes& e : raw_elements)
        b.insert(b.end(), e.begin(), e.end());
    return b;
}

// One element: its size, then its bytes.
bytes element(const bytes& content)
{
    bytes e = big_endian(int32_t(content.size()));
    e.insert(e.end(), content.begin(), content.end());
    return e;
}

bytes cat(bytes a, const bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Messages oscpack reads out of a packet, nested bundles included.
int messages_in(const osc::ReceivedPacket& p)
{
    if (p.IsMessage()) {
        // Reading a message checks its address, type tags and arguments.
        const osc::ReceivedMessage m(p);
        static_cast<void>(m);
        return 1;
    }
    int n = 0;
    const osc::ReceivedBundle b(p);
    for (auto it = b.ElementsBegin(); it != b.ElementsEnd(); ++it) {
        if (it->IsMessage()) {
            const osc::ReceivedMessage m(*it);
            static_cast<void>(m);
            ++n;
        } else {
            n += messages_in(osc::ReceivedPacket(it->Contents(), it->Size()));
        }
    }
    return n;
}

struct row {
    const char* what;
    bytes data;
    bool walkable;
    int messages; // read by oscpack when walkable
};

std::vector<row> rows()
{
    const bytes one = message("/kvl/test/slider");
    const bytes two = message("/kvl/set/Play");
    const bytes inner = bundle_of({element(one), element(two)});
    return {
        {"a message", one, true, 1},
        {"a bundle of two messages", bundle_of({element(one), element(two)}), true, 2},
        {"an empty bundle", bundle_of({}), true, 0},
        {"a bundle in a bundle", bundle_of({element(one), element(inner)}), true, 3},
        // As the fuzzer found it: oscpack steps back by the size it just read.
        {"element size -4", bundle_of({element(one), big_endian(-4), one}), false, 0},
        {"element size -4 in a nested bundle", bundle_of({element(bundle_of({big_endian(-4), one}))}), false,
         0},
        {"element size 0", bundle_of({big_endian(0), one}), false, 0},
        {"element size past the end", bundle_of({big_endian(int32_t(one.size()) + 4), one}), false, 0},
        {"element size not a multiple of 4", bundle_of({big_endian(int32_t(one.size()) - 1), one}), false, 0},
        {"bytes after the last element that hold no size", cat(bundle_of({element(one)}), {0, 0}), false, 0},
        {"bundle shorter than its head", bytes{'#', 'b', 'u', 'n', 'd', 'l', 'e', '\0'}, false, 0},
        {"bundle with another head",
         cat(bytes{'#', 'b', 'u', 'n', 'd', 'l', 'x', '\0', 0, 0, 0, 0, 0, 0, 0, 1}, element(one)), false, 0},
        {"size not a multiple of 4", bytes(one.begin(), one.end() - 1), false, 0},
    };
}

} // namespace

TEST(OscPacketCheck, LetsThroughWhatOscpackWalksToTheEndAndRefusesTheRest)
{
    for (const row& r : rows()) {
        ASSERT_EQ(kvl_osc::is_walkable_packet(r.data.data(), r.data.size()), r.walkable) << r.what;
        if (!r.walkable)
            continue;
        int n = -1;
        EXPECT_NO_THROW(n = messages_in(osc::ReceivedPacket(r.data.data(), r.data.size()))) << r.what;
        EXPECT_EQ(n, r.messages) << r.what;
    }
}

TEST(OscPacketCheck, NothingAndNoBytesAreRefused)
{
    const char none[4] = {};
    EXPECT_FALSE(kvl_osc::is_walkable_packet(nullptr, 0));
    EXPECT_FALSE(kvl_osc::is_walkable_packet(nullptr, 16));
    EXPECT_FALSE(kvl_osc::is_walkable_packet(none, 0));
}
