#pragma once
// One sound source of the audio engine: a movie decoder or a network source
// with audio feeds it interleaved 16-bit samples, and the engine plays them on
// the source's output channels, through a time stretcher when the source has
// one. The engine has no output stream yet, so nothing is played: sendAudio
// checks and drops what it is given.
//
// Owned by its usage count: its creator adds the first holder, and the last
// usage_reference_count_decrease deletes it. sendAudio and the waiting
// count on the feeding thread; the rest on any thread.
#include <atomic>
#include <cstdint>
#include <memory>

#include "media/kvl_audiosink.h"

namespace soundtouch {
class SoundTouch;
}

class kvl_audioemitter : public kvl_audiosink {
public:
    // The largest block sendAudio takes.
    static constexpr unsigned long max_block_bytes = 131072;

    // With `/audiomanager/clips/` `use_audio_time_scale` (default 1) and at
    // most two channels the emitter has a time stretcher.
    kvl_audioemitter(unsigned long samplerate, unsigned long channels);

    // tempo: the stretcher runs at 2 - tempo. Nothing is sent for a block above
    // max_block_bytes, without an open output stream or without channels.
    void sendAudio(float tempo, int channel, unsigned long bytes, const int16_t* samples,
                   float level) override;
    int64_t waiting_samples() const override { return waiting.load(); }
    void signoff() override;
    void usage_reference_count_add() override;
    void usage_reference_count_decrease() override;

    bool has_stretcher() const { return stretcher != nullptr; }
    unsigned long get_samplerate() const { return samplerate; }
    unsigned long get_channels() const { return channels; }
    float get_level() const { return level.load(); }
    // Blocks sendAudio passed on to the engine.
    uint64_t get_sent_blocks() const { return sent_blocks.load(); }
    bool is_signed_off() const { return signed_off.load(); }

    // Samples written into the engine's buffers and not yet played; the engine
    // updates it when it writes and plays.
    std::atomic<int64_t> waiting{0};

private:
    ~kvl_audioemitter() override;

    const unsigned long samplerate;
    const unsigned long channels;
    std::unique_ptr<soundtouch::SoundTouch> stretcher;
    std::atomic<float> level{1.0f};
    std::atomic<int> usage{0};
    std::atomic<uint64_t> sent_blocks{0};
    std::atomic<bool> signed_off{false};
};
