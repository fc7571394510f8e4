#pragma once
// The audio manager (service pointer kvl_widget::aud). So far its stream clock,
// which is the frame clock of the whole system (any thread), and what the clips
// ask of it, the output channel count of the open audio device (main thread).
// No device is opened yet and the engine makes no audio manager object, so
// `aud` stays null and the count is none.
class kvl_audiomanager {
public:
    kvl_audiomanager() = default;
    kvl_audiomanager(const kvl_audiomanager&) = delete;
    kvl_audiomanager& operator=(const kvl_audiomanager&) = delete;

    // Milliseconds, with fractions, since the first call in the process (that
    // call stores the start). Monotonic: a change of the wall clock does not
    // move it.
    static double getStreamtime();

    // Output channels of the open device; 0 while none is open.
    int getOutputChannelCount() const;
};
