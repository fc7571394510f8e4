#pragma once
// OSC server (kvl_widget::osc). So far it holds what widgets need to answer
// remote control: reading numeric arguments, the frame-clock time tag and the
// reply channel.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <wx/string.h>

class kvl_osc {
public:
    kvl_osc() = default;
    kvl_osc(const kvl_osc&) = delete;
    kvl_osc& operator=(const kvl_osc&) = delete;

    // Whether the argument under the iterator is 'd', 'f', 'h' or 'i'; false at
    // the end of the arguments.
    static bool is_arg_numeric(const osc::ReceivedMessageArgumentIterator& it);
    // That argument as a double; any other type throws osc::WrongArgumentTypeException.
    static double get_arg_as_double(const osc::ReceivedMessageArgumentIterator& it);

    // Whether a datagram is an OSC packet that oscpack can read without going
    // astray: a size that is not zero, a multiple of 4 and fits an element size;
    // a bundle (and every bundle nested in it) with the "#bundle" head and time
    // tag, then elements whose sizes are positive multiples of 4 that fit what is
    // left; a message (alone or in a bundle) with its address and type tags
    // ended within it, known type tags, balanced arrays, and arguments that fit.
    // oscpack's own reader never ends on a bundle element size of -4 and reads
    // past the datagram after a blob whose size does not fit, so every packet is
    // checked with this before it is read; one that fails is malformed and
    // dropped like any other.
    static bool is_well_formed_packet(const char* data, size_t size);

    // The frame clock in whole ms: the time tag of every bundle we send.
    static osc::uint64 getKVLOSCTime();
    static int64_t getKVLOSCTimeAsLong();

    // Size of every packet buffer (/osc/sending/ mtu_size), read once per run.
    static int getIPMTUSIZE();

    // Sends a finished packet to /osc/sendingreply/ address:port when
    // /osc/ sendingreply is on; otherwise, and during shut-down, nothing.
    void sendoscreply(const osc::OutboundPacketStream& p);
};

// A reply under construction: a bundle stamped with the frame clock holding the
// message "/kvl/reply" with the request's reply id (when not empty), the
// request's address and the frame clock; the answering widget appends its
// arguments, and the destructor closes and sends it through kvl_widget::osc.
// When building the reply throws (arguments that do not fit), nothing is sent.
class ostreampacket_ready_for_reply {
public:
    ostreampacket_ready_for_reply(const osc::ReceivedMessage& request, const wxString& idstring);
    ~ostreampacket_ready_for_reply();
    ostreampacket_ready_for_reply(const ostreampacket_ready_for_reply&) = delete;
    ostreampacket_ready_for_reply& operator=(const ostreampacket_ready_for_reply&) = delete;

    osc::OutboundPacketStream& stream() { return p; }

    template <class T> ostreampacket_ready_for_reply& operator<<(const T& v)
    {
        p << v;
        return *this;
    }
    ostreampacket_ready_for_reply& operator<<(const wxString& s)
    {
        p << s.utf8_str().data();
        return *this;
    }

private:
    std::vector<char> buffer;
    osc::OutboundPacketStream p;
    int uncaught_at_start;
};
