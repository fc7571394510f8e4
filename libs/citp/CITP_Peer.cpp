/*
 * Listens for a console, keeps at most one connection to it and moves CITP messages both ways.
 * Input events feed received bytes to m_framer, and parsePacket hands each whole message to the
 * handler registered for its content type. sendPacket writes at once when nothing is waiting and
 * otherwise queues in m_unsent, which output events empty in order. dropConnection resets the
 * framer, the queue and the address together and steps m_connectionGeneration, by which a running
 * read loop notices that its connection has gone.
 */
#include "citp/CITP_Peer.h"

#include <exception>

#include <wx/log.h>

#include "citp/CITP_Headers.h"

namespace {
// One read's worth, and how much one input event takes before the main loop
// gets its turn again (the rest comes with the next input event).
constexpr size_t read_chunk = 16 * 1024;
// That is 16 full chunks. The total is checked before each read, so one event can overshoot by
// less than a chunk.
constexpr size_t max_read_per_event = 256 * 1024;

// A non-blocking socket also reports an error when it merely has no room or no data at the moment;
// counting that as a failure would drop working connections.
bool is_real_error(const wxSocketBase& s)
{
    return s.Error() && s.LastError() != wxSOCKET_WOULDBLOCK && s.LastError() != wxSOCKET_NOERROR;
}

const char* framer_fault_text(CITP_StreamFramer::result r)
{
    switch (r) {
    case CITP_StreamFramer::result::bad_cookie:
        return "the stream's next bytes are not \"CITP\"";
    case CITP_StreamFramer::result::too_small:
        return "a MessageSize below the CITP header";
    case CITP_StreamFramer::result::too_large:
        return "a MessageSize above 64 KiB";
    default:
        return "a framing fault";
    }
}
} // namespace

// Both sockets send their events here, so OnSocket tells them apart by pointer, not by id.
wxBEGIN_EVENT_TABLE(CITP_Peer, wxEvtHandler)
    EVT_SOCKET(wxID_ANY, CITP_Peer::OnSocket)
wxEND_EVENT_TABLE()

CITP_Peer::CITP_Peer(wxIPaddress& address, unsigned short listeningPort, const wxString& name,
                     const wxString& state)
    : CITP_PacketHandler(this), m_state(state), m_name(name), m_listeningPort(listeningPort)
{
    m_address.Hostname(address.IPAddress());
    m_address.Service(address.Service());
    m_server = new wxSocketServer(m_address, wxSOCKET_NOWAIT);
    m_server->SetEventHandler(*this);
    m_server->SetNotify(wxSOCKET_CONNECTION_FLAG | wxSOCKET_INPUT_FLAG | wxSOCKET_LOST_FLAG);
    m_server->Notify(true);
    if (!m_server->IsOk())
        wxLogDebug("CITP_Peer: socket creation error");
}

// Notifications go off before Destroy, because wxWidgets may delete a socket later from the event
// loop and no event may reach this object by then. The handlers are not owned, only forgotten.
CITP_Peer::~CITP_Peer()
{
    if (m_console) {
        m_console->Notify(false);
        m_console->Destroy();
        m_console = nullptr;
    }
    m_server->Notify(false);
    m_server->Destroy();
    m_server = nullptr;
    m_handlers.clear();
}

wxString CITP_Peer::peerHost() const
{
    return m_address.IPAddress();
}

// Opens no connection itself, as the console is the one that connects; it only tells whether this
// peer was given a port to listen on.
bool CITP_Peer::connectToPeer()
{
    if (m_listeningPort == 0) {
        wxLogDebug("CITP_Peer::connect() - CITP_Peer is not listening for connections");
        return false;
    }
    return m_server != nullptr;
}

// One handler per content type: registering a second one for the same type replaces the first.
void CITP_Peer::register_packethandler(uint32_t contentType, CITP_PacketHandler* handler)
{
    m_handlers[contentType] = handler;
}

void CITP_Peer::unregister_packethandler(uint32_t contentType, CITP_PacketHandler*)
{
    m_handlers.erase(contentType);
}

void CITP_Peer::OnSocket(wxSocketEvent& event)
{
    wxSocketBase* from = event.GetSocket();
    switch (event.GetSocketEvent()) {
    case wxSOCKET_CONNECTION:
        if (from == m_server)
            acceptConnection();
        break;
    case wxSOCKET_INPUT:
        if (from != m_console)
            break; // a connection dropped before its event came
        wxLogDebug("CITP_Peer::OnSocket - input");
        // Handlers run inside this call, and an exception must not escape into the wxWidgets event
        // loop.
        try {
            handleReadyRead();
        } catch (const std::exception&) {
            wxLogDebug("CITP_Peer::OnSocket - exception in handleReadyRead()");
        } catch (...) {
            wxLogDebug("CITP_Peer::OnSocket - exception in handleReadyRead()");
        }
        break;
    case wxSOCKET_OUTPUT:
        if (from == m_console)
            flushUnsent();
        break;
    case wxSOCKET_LOST:
        // A late event from a replaced socket must not close the connection that took its place.
        if (from != m_console)
            break;
        wxLogDebug("CITP_Peer::OnSocket - lost");
        dropConnection("connection lost");
        break;
    }
}

void CITP_Peer::acceptConnection()
{
    wxSocketBase* socket = m_server->Accept(false);
    if (!socket)
        return;
    wxIPV4address from;
    const wxString address = socket->GetPeer(from) ? from.IPAddress() : wxString("unknown address");
    wxLogDebug("CITP_Peer::OnSocket - connecting from %s", address);
    if (m_console && address != m_consoleAddress) {
        // Another machine must not take over the live console's requests and streams.
        wxLogDebug("CITP_Peer: refused the connection from %s, the console at %s is connected", address,
                   m_consoleAddress);
        socket->Notify(false);
        socket->Destroy();
        return;
    }
    // A console that reconnects before its old connection is reported lost gets in here. Dropping
    // the old one first also empties the framer and the queue, so the new stream starts clean.
    if (m_console)
        dropConnection("replaced by a new connection from the same address");
    m_console = socket;
    m_consoleAddress = address;
    m_console->SetFlags(wxSOCKET_NOWAIT);
    m_console->SetEventHandler(*this);
    m_console->SetNotify(wxSOCKET_INPUT_FLAG | wxSOCKET_OUTPUT_FLAG | wxSOCKET_LOST_FLAG);
    m_console->Notify(true);
}

void CITP_Peer::handleReadyRead()
{
    char buffer[read_chunk];
    // A handler may drop the connection, and the counter shows this even if m_console points to a
    // newer socket by then, which a null check would miss.
    const uint64_t generation = m_connectionGeneration;
    size_t taken = 0;
    while (m_console && taken < max_read_per_event) {
        m_console->Read(buffer, sizeof buffer);
        const size_t n = m_console->LastReadCount();
        if (n == 0)
            break;
        taken += n;
        m_framer.append(buffer, n);
        // One read can bring several messages or only part of one, so the framer is drained before
        // reading again; an unfinished message stays in it for the next read.
        for (;;) {
            const char* message = nullptr;
            size_t length = 0;
            const CITP_StreamFramer::result r = m_framer.next(message, length);
            if (r == CITP_StreamFramer::result::need_more)
                break;
            if (r != CITP_StreamFramer::result::message) {
                // After a framing fault there is no telling where the next message starts, so the
                // connection is given up.
                dropConnection(framer_fault_text(r));
                return;
            }
            parsePacket(message, length);
            // A handler's answer may have closed the connection.
            if (generation != m_connectionGeneration)
                return;
        }
    }
}

// A message that fails a check or has no handler is logged and skipped, and the connection stays
// open.
void CITP_Peer::parsePacket(const char* message, size_t length)
{
    if (length < sizeof(CITP_Header)) {
        wxLogDebug("parsePacket: message shorter than the CITP header");
        return;
    }
    if (citp_read32(message + offsetof(CITP_Header, Cookie)) != COOKIE_CITP) {
        wxLogDebug("parsePacket:invalidCookie");
        return;
    }
    // Without the cast a byte of 200 would read as -56 where char is signed.
    const int major = uint8_t(message[offsetof(CITP_Header, VersionMajor)]);
    if (major != CITP_VERSION_MAJOR) {
        wxLogDebug("parsePacket:invalidVersionMajor:%d", major);
        return;
    }
    const int minor = uint8_t(message[offsetof(CITP_Header, VersionMinor)]);
    if (minor != CITP_VERSION_MINOR) {
        wxLogDebug("parsePacket:invalidVersionMinor:%d", minor);
        return;
    }
    const uint32_t type = citp_read32(message + offsetof(CITP_Header, ContentType));
    const auto it = m_handlers.find(type);
    if (it == m_handlers.end() || !it->second) {
        wxLogDebug("CITP parsePacket: no handler for%u", unsigned(type));
        return;
    }
    it->second->handle_packet(message, length);
}

bool CITP_Peer::sendPacket(wxMemoryOutputStream& stream)
{
    const size_t size = size_t(stream.GetSize());
    // Nothing to send, so the result only tells whether a console is connected.
    if (size == 0)
        return m_console != nullptr;
    return sendPacket(static_cast<const char*>(stream.GetOutputStreamBuffer()->GetBufferStart()), size);
}

// True means the whole message was written or queued, not that it has arrived. False means there
// is no console, or that the connection was dropped here.
bool CITP_Peer::sendPacket(const char* data, size_t size)
{
    if (!m_console)
        return false;
    size_t written = 0;
    // Behind a backlog the message waits its turn, so messages stay in order.
    if (unsentBytes() == 0) {
        // The socket may take only part: if 600 of 1000 bytes go out, the other 400 are queued
        // below, as a message cut short would upset the receiver's framing.
        m_console->Write(data, uint32_t(size));
        written = m_console->LastWriteCount();
        if (written < size && is_real_error(*m_console)) {
            dropConnection("a write failed");
            return false;
        }
    }
    if (written == size)
        return true;
    // Bounds the memory a console that reads too slowly can tie up.
    if (unsentBytes() + (size - written) > max_unsent_bytes) {
        dropConnection(wxString::Format("more than %zu bytes wait unsent", max_unsent_bytes));
        return false;
    }
    // Bytes already sent are cut off before new ones are added, so the buffer does not keep
    // growing while a backlog lasts. With 5000 bytes held and 3000 sent, 2000 move to the front.
    if (m_unsentStart > 0) {
        m_unsent.erase(m_unsent.begin(), m_unsent.begin() + ptrdiff_t(m_unsentStart));
        m_unsentStart = 0;
    }
    m_unsent.insert(m_unsent.end(), data + written, data + size);
    return true;
}

void CITP_Peer::flushUnsent()
{
    while (m_console && unsentBytes() > 0) {
        m_console->Write(m_unsent.data() + m_unsentStart, uint32_t(unsentBytes()));
        const size_t n = m_console->LastWriteCount();
        // Only the start index moves here, which spares shifting the buffer after every partial
        // write.
        m_unsentStart += n;
        if (n == 0) {
            if (is_real_error(*m_console))
                dropConnection("a write failed");
            // With the socket merely full, the rest stays queued until the next output event.
            return;
        }
    }
    m_unsent.clear();
    m_unsentStart = 0;
}

void CITP_Peer::dropConnection(const wxString& why)
{
    if (!m_console)
        return;
    wxLogDebug("CITP_Peer: closing the connection of %s: %s", m_consoleAddress, why);
    m_console->Notify(false);
    m_console->Destroy();
    m_console = nullptr;
    m_consoleAddress.clear();
    // Half a message left here would be joined to the first bytes of the next connection.
    m_framer.clear();
    m_unsent.clear();
    m_unsentStart = 0;
    ++m_connectionGeneration;
}
