#pragma once
// The audio manager (service pointer kvl_widget::aud). So far its stream clock,
// which is the frame clock of the whole system (any thread), what the clips
// ask of it (the output channel count of the open device) and what the movie
// decoders ask (rate and latency of the output stream, flushing and signing off
// their emitters). No device is opened yet and the engine makes no audio
// manager object, so `aud` stays null, no stream is open and the emitters'
// channel buffers do not exist. Any thread.
class kvl_audioemitter;

class kvl_audiomanager {
public:
    // Stream directions.
    static constexpr int direction_output = 0;
    static constexpr int direction_input = 1;

    kvl_audiomanager() = default;
    kvl_audiomanager(const kvl_audiomanager&) = delete;
    kvl_audiomanager& operator=(const kvl_audiomanager&) = delete;

    // Milliseconds, with fractions, since the first call in the process (that
    // call stores the start). Monotonic: a change of the wall clock does not
    // move it.
    static double getStreamtime();

    // Output channels of the open device; 0 while none is open.
    int getOutputChannelCount() const;
    // Sample rate of the open stream in Hz; 0 without a stream. The direction
    // is not used.
    unsigned long getSamplerate(int direction) const;
    // Latency of the open stream of that direction in seconds; 0 without one.
    double getLatency(int direction) const;
    // Empties the emitter's samples in every output channel buffer.
    void emitter_flush(kvl_audioemitter* emitter);
    // Marks the emitter for removal in every output channel buffer.
    void emitter_signoff(kvl_audioemitter* emitter);
};
