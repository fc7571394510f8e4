#pragma once
// One sound source of the audio engine: a movie decoder or a network source
// with audio feeds it interleaved 16-bit samples, and it hands one mono block
// per source channel to the audio manager's channel buffers (through its time
// stretcher when it has one).
//
// Owned by its usage count: its creator adds the first holder, each channel
// buffer it writes into adds one, and the last usage_reference_count_decrease
// deletes it. sendAudio, the stretcher and the staging blocks belong to the
// feeding thread; volume and waiting are read by the mixing callback; the
// counting on any thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/kvl_audiosink.h"

namespace soundtouch {
class SoundTouch;
}

class kvl_audioemitter : public kvl_audiosink {
public:
    // The largest block sendAudio takes; the staging blocks hold one whole.
    static constexpr unsigned long max_block_bytes = 131072;

    // With `/audiomanager/clips/` `use_audio_time_scale` (default 1) and at
    // most two channels the emitter has a time stretcher.
    kvl_audioemitter(unsigned long samplerate, unsigned long channels);

    // tempo: the stretcher runs at 2 - tempo. Nothing is sent for a block above
    // max_block_bytes, without an open output stream or without channels.
    void sendAudio(float tempo, int channel, unsigned long bytes, const int16_t* samples,
                   float volume) override;
    int64_t waiting_samples() const override { return waiting.load(); }
    double seconds_before_heard() const override;
    void signoff() override;
    void usage_reference_count_add() override;
    void usage_reference_count_decrease() override;

    bool has_stretcher() const { return stretcher != nullptr; }
    unsigned long get_samplerate() const { return samplerate; }
    unsigned long get_channels() const { return channels; }
    float get_volume() const { return volume.load(); }
    int get_usage_count() const { return usage_count.load(); }
    // Blocks sendAudio passed on to the engine.
    uint64_t get_sent_blocks() const { return sent_blocks.load(); }
    // Frames per channel sendAudio passed on (after the stretcher).
    uint64_t get_sent_frames() const { return sent_frames.load(); }
    bool is_signed_off() const { return signed_off.load(); }
    // Called with the emitter's address just before it is deleted (tests).
    static inline void (*on_delete)(const kvl_audioemitter*) = nullptr;

    // Samples still waiting in this emitter's ring of the channel mixed last;
    // the mixing callback writes it.
    std::atomic<int64_t> waiting{0};
    // Mixing callback: the ring was read for a block of `frames`, leaving
    // `left` samples. Stamped on the monotonic clock, so that what is queued
    // can be told at any moment between two blocks.
    void note_mixed(int64_t left, unsigned long frames);
    // A channel buffer gave the emitter a fresh ring holding `frames` samples
    // of silence, or flushed its rings (0): what is queued starts from that.
    void note_queued(int64_t frames);
    // Any thread: what the stretcher holds is dropped before the next block,
    // so that sound from before a flush does not come after it.
    void drop_stretcher_backlog() { stretcher_backlog_dropped.store(true); }

private:
    ~kvl_audioemitter() override;

    std::atomic<int> usage_count{0};
    std::atomic<float> volume{1.0f};
    const unsigned long channels;
    const unsigned long samplerate;
    std::unique_ptr<soundtouch::SoundTouch> stretcher;
    // Frames of each output the stretcher cross-fades from input it keeps.
    int64_t overlap_frames = 0;
    // Staging: the stretcher's float frames in and out, the stretched block
    // (A) and the per-channel split (B), each for a whole largest block.
    std::vector<float> stretch_in;
    std::vector<float> stretch_out;
    std::vector<int16_t> stretched;
    std::vector<int16_t> split;
    std::atomic<uint64_t> sent_blocks{0};
    std::atomic<uint64_t> sent_frames{0};
    std::atomic<bool> signed_off{false};
    std::atomic<bool> stretcher_backlog_dropped{false};
    // What seconds_before_heard counts from: the last block's time and
    // length, the frames sent by then and what the stretcher holds.
    std::atomic<int64_t> mixed_at_ns{0};
    std::atomic<unsigned long> mixed_frames{0};
    std::atomic<uint64_t> sent_at_mix{0};
    std::atomic<int64_t> held_by_stretcher{0};
};
