// The structure check of received OSC datagrams: what it lets through oscpack
// reads to its end, every argument included, and what would make oscpack's
// bundle reader loop for ever (an element size of -4) or its message reader
// go past the datagram (a blob size that does not fit) is refused.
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

// A message from its address, type tags and argument bytes, the two strings
// padded as OSC pads them.
bytes raw_message(const std::string& address, const std::string& tags, const bytes& arguments)
{
    bytes m;
    for (const std::string& s : {address, tags}) {
        m.insert(m.end(), s.begin(), s.end());
        m.resize(m.size() + 4 - s.size() % 4, '\0');
    }
    m.insert(m.end(), arguments.begin(), arguments.end());
    return m;
}

// Reads every argument of a message the way its receivers step through them.
void read_arguments(const osc::ReceivedMessage& m)
{
    for (auto it = m.ArgumentsBegin(); it != m.ArgumentsEnd(); ++it) {
        if (it->IsBlob()) {
            const void* data = nullptr;
            osc::osc_bundle_element_size_t size = 0;
            it->AsBlob(data, size);
        } else if (it->IsString()) {
            it->AsString();
        }
    }
}

// Messages oscpack reads out of a packet, nested bundles included.
int messages_in(const osc::ReceivedPacket& p)
{
    if (p.IsMessage()) {
        read_arguments(osc::ReceivedMessage(p));
        return 1;
    }
    int n = 0;
    const osc::ReceivedBundle b(p);
    for (auto it = b.ElementsBegin(); it != b.ElementsEnd(); ++it) {
        if (it->IsMessage()) {
            read_arguments(osc::ReceivedMessage(*it));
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
    bool well_formed;
    int messages; // read by oscpack when well formed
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

        {"a message of every argument kind", packet([](osc::OutboundPacketStream& p) {
             const char blob[5] = {1, 2, 3, 4, 5};
             p << osc::BeginMessage("/kvl/test/combo") << true << osc::Nil << osc::int32(3) << 2.5f << 'c'
               << osc::RgbaColor(1) << osc::MidiMessage(2) << osc::int64(4) << osc::TimeTag(5) << 6.5
               << "select" << osc::Symbol("two") << osc::Blob(blob, sizeof blob) << osc::BeginArray << 1.0f
               << osc::EndArray << osc::EndMessage;
         }),
         true, 1},
        {"only an address", bytes{'/', 'k', 'v', 'l', '\0', '\0', '\0', '\0'}, true, 1},
        {"an address and no type tags", raw_message("/kvl", ",", {}), true, 1},
        {"a blob of no bytes", raw_message("/kvl", ",b", big_endian(0)), true, 1},
        // As the fuzzer found it: the blob's size runs past the datagram.
        {"a blob size past the end", raw_message("/kvl/track/-8888888888", ",bbbbf", big_endian(0x7F80006C)),
         false, 0},
        {"the largest blob size", raw_message("/kvl", ",b", cat(big_endian(-1), big_endian(0))), false, 0},
        {"a blob without its size", raw_message("/kvl", ",fb", big_endian(0)), false, 0},
        {"a bad blob inside a bundle",
         bundle_of({element(one), element(raw_message("/kvl", ",b", big_endian(64)))}), false, 0},
        {"an address that does not end", bytes{'/', 'k', 'v', 'l', '/', 's', 'e', 't'}, false, 0},
        {"type tags without their comma", raw_message("/kvl", "ff", cat(big_endian(0), big_endian(0))), false,
         0},
        {"type tags that do not end", bytes{'/', 'k', 'v', 'l', '\0', '\0', '\0', '\0', ',', 'f', 'f', 'f'},
         false, 0},
        {"an unknown type tag", raw_message("/kvl", ",fq", cat(big_endian(0), big_endian(0))), false, 0},
        {"a number past the end", raw_message("/kvl", ",ff", big_endian(0)), false, 0},
        {"a double past the end", raw_message("/kvl", ",d", big_endian(0)), false, 0},
        {"a string that does not end", raw_message("/kvl", ",s", bytes{'a', 'b', 'c', 'd'}), false, 0},
        {"a string where no bytes are left", raw_message("/kvl", ",fs", big_endian(0)), false, 0},
        {"an array that is not closed", raw_message("/kvl", ",[f", big_endian(0)), false, 0},
    };
}

} // namespace

TEST(OscPacketCheck, LetsThroughWhatOscpackReadsToTheEndAndRefusesTheRest)
{
    for (const row& r : rows()) {
        ASSERT_EQ(kvl_osc::is_well_formed_packet(r.data.data(), r.data.size()), r.well_formed) << r.what;
        if (!r.well_formed)
            continue;
        int n = -1;
        EXPECT_NO_THROW(n = messages_in(osc::ReceivedPacket(r.data.data(), r.data.size()))) << r.what;
        EXPECT_EQ(n, r.messages) << r.what;
    }
}

TEST(OscPacketCheck, NothingAndNoBytesAreRefused)
{
    const char none[4] = {};
    EXPECT_FALSE(kvl_osc::is_well_formed_packet(nullptr, 0));
    EXPECT_FALSE(kvl_osc::is_well_formed_packet(nullptr, 16));
    EXPECT_FALSE(kvl_osc::is_well_formed_packet(none, 0));
}
