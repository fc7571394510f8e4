/*
 * Feeds one source's interleaved blocks to the audio manager, one mono block per channel, passing
 * them through SoundTouch first when the emitter has a stretcher. Beside the sound it keeps atomic
 * counters: sendAudio advances the frames sent, note_mixed and note_queued record what a ring held
 * and how much had been sent by then. seconds_before_heard combines these into a delay without
 * taking a lock. The object deletes itself on the last usage decrease, so a holder must not touch
 * it after giving up its count.
 */
#include "audio/kvl_audioemitter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <soundtouch/SoundTouch.h>

#include "audio/kvl_audiomanager.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"

namespace {

constexpr unsigned long most_stretched_channels = 2;
constexpr size_t staging_samples = kvl_audioemitter::max_block_bytes / sizeof(int16_t);
// Debian's SoundTouch works in floats: full scale is 1.0.
constexpr float sample_scale = 32768.0f;

// Full scale is not symmetric: 1.0 becomes 32768 and is clamped to 32767, while -1.0 gives -32768
// exactly. Without the clamp an overshoot from the stretcher would not fit the 16-bit cast.
int16_t to_sample(float f)
{
    const float x = std::round(f * sample_scale);
    return int16_t(std::clamp(x, -32768.0f, 32767.0f));
}

// Read by every emitter made, so a changed setting counts from the next source.
bool use_time_scale()
{
    kvl_singleton_ref<kvl_config> conf;
    return conf->getBool("/audiomanager/clips/", "use_audio_time_scale", true);
}

int64_t steady_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

kvl_audioemitter::kvl_audioemitter(unsigned long rate, unsigned long count)
    : channels(count), samplerate(rate), split(staging_samples)
{
    if (channels > 0 && channels <= most_stretched_channels && samplerate > 0 && use_time_scale()) {
        stretcher = std::make_unique<soundtouch::SoundTouch>();
        stretcher->setSampleRate(static_cast<unsigned>(samplerate));
        stretcher->setChannels(static_cast<unsigned>(channels));
        // Milliseconds to frames: an overlap of 8 ms at 48000 Hz is 384 frames.
        overlap_frames = int64_t(stretcher->getSetting(SETTING_OVERLAP_MS)) * int64_t(samplerate) / 1000;
        stretch_in.resize(staging_samples);
        stretch_out.resize(staging_samples);
        stretched.resize(staging_samples);
    }
}

kvl_audioemitter::~kvl_audioemitter()
{
    if (on_delete)
        on_delete(this);
}

void kvl_audioemitter::sendAudio(float tempo, int channel, unsigned long bytes, const int16_t* samples,
                                 float level)
{
    // Stored before the checks, so a new level counts even when the block itself is not sent.
    volume.store(level);
    kvl_audiomanager* engine = kvl_widget::aud;
    if (bytes > max_block_bytes || channels == 0 || !samples || !engine || !engine->audioPresent())
        return;
    // Two bytes per sample: 4096 bytes of stereo are 1024 frames. Bytes beyond the last whole
    // frame are left out.
    unsigned long frames = bytes / (2 * channels);
    const int16_t* block = samples;
    if (stretcher) {
        if (stretcher_backlog_dropped.exchange(false))
            stretcher->clear();
        // A tempo of 1.1 runs the stretcher at 0.9, which makes the sound longer; 1.0 leaves its
        // length alone.
        stretcher->setTempo(2.0 - double(tempo));
        const size_t n = size_t(frames) * channels;
        for (size_t i = 0; i < n; ++i)
            stretch_in[i] = float(samples[i]) / sample_scale;
        stretcher->putSamples(stretch_in.data(), static_cast<unsigned>(frames));
        const unsigned most = static_cast<unsigned>(staging_samples / channels);
        frames = stretcher->receiveSamples(stretch_out.data(), most);
        // The front of what it has not processed is already out, in the
        // overlap it mixes into its next output: counting it would put the
        // sound that much later than it is heard.
        held_by_stretcher.store(std::max<int64_t>(0, int64_t(stretcher->numUnprocessedSamples()) - overlap_frames) +
                                int64_t(stretcher->numSamples()));
        // The stretcher may still be gathering input. The held count above is already updated, so
        // the delay includes this block.
        if (frames == 0)
            return;
        const size_t m = size_t(frames) * channels;
        for (size_t i = 0; i < m; ++i)
            stretched[i] = to_sample(stretch_out[i]);
        block = stretched.data();
    }
    // From interleaved to one run per channel: L0 R0 L1 R1 becomes L0 L1 R0 R1, with channel k
    // starting at k * frames.
    for (unsigned long i = 0; i < frames; ++i)
        for (unsigned long k = 0; k < channels; ++k)
            split[k * frames + i] = block[i * channels + k];
    for (unsigned long k = 0; k < channels; ++k)
        engine->emitter_write(this, split.data() + k * frames, frames, long(channel) + long(k));
    sent_blocks.fetch_add(1);
    sent_frames.fetch_add(frames);
}

void kvl_audioemitter::note_mixed(int64_t left, unsigned long frames)
{
    waiting.store(left);
    sent_at_mix.store(sent_frames.load());
    mixed_frames.store(frames);
    mixed_at_ns.store(steady_ns());
}

void kvl_audioemitter::note_queued(int64_t frames)
{
    waiting.store(frames);
    sent_at_mix.store(sent_frames.load());
    if (frames == 0)
        held_by_stretcher.store(0);
}

// Example at 48000 Hz: 4800 waiting, 480 sent since, none held, and a 480-frame block mixed 4 ms
// ago give 0.006 + 5280 / 48000 = 0.116 s. Had that block been mixed 15 ms ago, next would be
// -0.005, which takes 240 frames off the queue: 0.105 s. Returns -1 when there is no output to
// count against.
double kvl_audioemitter::seconds_before_heard() const
{
    const double rate = kvl_audiomanager::current_out_samplerate.load();
    kvl_audiomanager* engine = kvl_widget::aud;
    if (!(rate > 0.0) || !engine || !engine->audioPresent())
        return -1.0;
    double queued = double(waiting.load()) + double(sent_frames.load() - sent_at_mix.load()) +
                    double(held_by_stretcher.load());
    const int64_t at = mixed_at_ns.load();
    double next = 0.0;
    if (at != 0) {
        next = double(at - steady_ns()) / 1e9 + double(mixed_frames.load()) / rate;
        // A block overdue is taken as played: a card that stalls or a stream
        // opened anew never holds the sound back for good.
        if (next < 0.0) {
            queued += next * rate;
            next = 0.0;
        }
    }
    return next + std::max(0.0, queued) / rate;
}

void kvl_audioemitter::signoff()
{
    signed_off.store(true);
    if (kvl_audiomanager* engine = kvl_widget::aud)
        engine->emitter_signoff(this);
}

void kvl_audioemitter::usage_reference_count_add()
{
    usage_count.fetch_add(1);
}

void kvl_audioemitter::usage_reference_count_decrease()
{
    // fetch_sub returns the count before the decrease, so 1 marks the last holder, and just one
    // thread can see it.
    if (usage_count.fetch_sub(1) == 1)
        delete this;
}
