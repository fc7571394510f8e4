#pragma once
// How a widget answers remote control: reading the numeric arguments of a
// request, the frame-clock time tag, the size of a packet buffer, and the
// reply under construction. A finished reply leaves through the reply sink,
// which the application installs at start-up (the OSC server's sending) and
// clears at shut-down; without a sink replies go nowhere. Main thread only:
// the sink is installed before any OSC work starts and cleared after it ends.
#include <cstdint>
#include <exception>
#include <vector>

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <wx/string.h>

// Where finished replies go. Not owned by the widget library.
class kvl_oscreply_sink {
public:
    kvl_oscreply_sink() = default;
    virtual ~kvl_oscreply_sink() = default;
    kvl_oscreply_sink(const kvl_oscreply_sink&) = delete;
    kvl_oscreply_sink& operator=(const kvl_oscreply_sink&) = delete;

    // Whether a reply could leave at all; widgets skip costly answers otherwise.
    virtual bool available() const = 0;
    // Sends a finished packet; the sink applies its own settings and may drop it.
    virtual void send(const osc::OutboundPacketStream& p) = 0;
};

namespace kvl_oscreply {

// Whether the argument under the iterator is 'd', 'f', 'h' or 'i'; false at
// the end of the arguments.
bool is_arg_numeric(const osc::ReceivedMessageArgumentIterator& it);
// That argument as a double; any other type throws osc::WrongArgumentTypeException.
double get_arg_as_double(const osc::ReceivedMessageArgumentIterator& it);

// The frame clock in whole ms: the time tag of every bundle we send.
osc::uint64 time_tag();
int64_t time_as_long();

// Size of every packet buffer (/osc/sending/ mtu_size, kept within 512 and the
// largest UDP datagram), read once per run.
int packet_size();

// The installed sink, or null.
inline kvl_oscreply_sink* sink = nullptr;
// A sink is installed and says a reply could leave.
bool can_send();
// Hands the packet to the sink; without one nothing happens.
void send(const osc::OutboundPacketStream& p);

} // namespace kvl_oscreply

// A reply under construction: a bundle stamped with the frame clock holding the
// message "/kvl/reply" with the request's reply id (when not empty), the
// request's address and the frame clock; the answering widget appends its
// arguments, and finish() closes it and hands it to the reply sink. A reply
// that does not fit its buffer is not sent; finish() never throws. The
// destructor sends nothing and never throws: an unfinished reply is dropped.
class ostreampacket_ready_for_reply {
public:
    ostreampacket_ready_for_reply(const osc::ReceivedMessage& request, const wxString& idstring);
    ~ostreampacket_ready_for_reply();
    // Closes the message and the bundle and sends the reply, once; false when it
    // could not be closed (arguments that did not fit) and nothing left.
    bool finish() noexcept;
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
    bool finished = false;
};
