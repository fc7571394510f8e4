#pragma once
// One sound source of the audio engine as the media decoders see it. The
// engine lives above the media layer: it makes these (through the hooks of
// t_decoder, which the application installs) and the decoders only feed them.
// Usage counted: the last holder's decrease deletes the object. sendAudio,
// waiting_samples and seconds_before_heard are called on the decoder thread; signoff and the counting
// on the main or the decoder thread.
#include <cstdint>

class kvl_audiosink {
public:
    kvl_audiosink() = default;
    kvl_audiosink(const kvl_audiosink&) = delete;
    kvl_audiosink& operator=(const kvl_audiosink&) = delete;

    // Interleaved signed 16-bit samples (bytes / (2 x channels) frames) to the
    // output channels from `channel` on; tempo 0.95 plays 5 % faster.
    virtual void sendAudio(float tempo, int channel, unsigned long bytes, const int16_t* samples,
                           float level) = 0;
    // Samples handed on and not yet played.
    virtual int64_t waiting_samples() const = 0;
    // Seconds until a sample sent now leaves the engine for the card: what the
    // engine and the time stretcher still hold ahead of it, and the wait for
    // the next block; the card's own latency is not counted. Negative while
    // no card plays (no output stream): nothing sent is heard.
    virtual double seconds_before_heard() const = 0;
    // The source ends: the engine marks it for removal in every channel buffer.
    virtual void signoff() = 0;
    virtual void usage_reference_count_add() = 0;
    virtual void usage_reference_count_decrease() = 0;

protected:
    virtual ~kvl_audiosink() = default;
};
