#pragma once
// OSC server (kvl_widget::osc). So far it holds what widgets need to answer
// remote control: reading numeric arguments, the frame-clock time tag and the
// reply channel. The reading helpers and the reply under construction live
// with the widget library (widgets/kvl_oscreply.h); the statics here forward
// to them. Main thread only.
#include <cstddef>
#include <cstdint>

#include <wx/string.h>

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include "widgets/kvl_oscreply.h"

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

    // Play-position sync between servers: the master's extrapolated position
    // (0..1) last stored for a clip address (lower case), or -33 when
    // /osc/broadcast/ synchronize_clips is off (the default) or none is known.
    // Any thread; under the sync mutex.
    static double synced_playback_position_get(const wxString& address);
    static void synced_playback_position_clear(const wxString& address);
    // Stores a received position; a position that is no number in 0..1 is dropped.
    static void synced_playback_position_set(const wxString& address, double position);

    // Makes the next frame send the track manager's state update. So far only
    // the request is kept; the frame that sends takes it.
    void trigger_sending_osc_updates();
    // Whether an update was asked for since the last take; clears the request.
    bool take_state_update_request();

    // The widgets' reply sink that the application installs: it sends through
    // the server in kvl_widget::osc, and is unavailable while there is none.
    static kvl_oscreply_sink& widget_reply_sink();

private:
    bool m_state_update_due = false;
};
