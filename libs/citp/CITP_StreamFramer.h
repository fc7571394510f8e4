#pragma once
// Cuts the byte stream of one CITP connection into whole messages by the
// MessageSize of their CITP header. Bytes gather until a message is complete;
// a stream that does not start with "CITP", or a MessageSize outside
// min_message_size..max_message_size, is a fault after which the stream is
// out of step for good (its connection is closed). Owned by the connection's
// peer; one thread (the main thread).
#include <cstddef>
#include <cstdint>
#include <vector>

class CITP_StreamFramer {
public:
    // A message holds at least its CITP header.
    static constexpr uint32_t min_message_size = 20;
    // Nothing a console sends comes near this; more is a broken or hostile stream.
    static constexpr uint32_t max_message_size = 64 * 1024;

    enum class result { need_more, message, bad_cookie, too_small, too_large };

    CITP_StreamFramer() = default;
    CITP_StreamFramer(const CITP_StreamFramer&) = delete;
    CITP_StreamFramer& operator=(const CITP_StreamFramer&) = delete;

    void append(const char* data, size_t size);
    // The next whole message: `message` and `length` are set for
    // result::message, and the bytes stay valid until the next append or clear.
    result next(const char*& message, size_t& length);
    void clear();
    size_t buffered() const { return m_bytes.size() - m_start; }

private:
    std::vector<char> m_bytes;
    size_t m_start = 0; // bytes before it were handed out
};
