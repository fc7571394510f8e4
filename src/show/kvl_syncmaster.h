#pragma once
// What a media decoder and the audio output read of the clip that plays them:
// where the play head is, where a loop restarted, how loud the clip is and on
// which output channel its audio starts. Decoder and audio threads call these
// while the main thread plays the clip, so an implementation answers from
// state it publishes safely (a snapshot or atomics), never from its controls.
class kvl_syncmaster {
public:
    kvl_syncmaster(const kvl_syncmaster&) = delete;
    kvl_syncmaster& operator=(const kvl_syncmaster&) = delete;
    virtual ~kvl_syncmaster() = default;

    virtual double getAudioFade() = 0;
    // Position in ms, the jump target in ms (-1 for none) and the position in
    // frames; a reported jump is reported once.
    virtual void getSyncTime(double* position_ms, double* jump_ms, double* position_frames) = 0;
    // The same, and the frame clock's time (ms) the position was set at, read
    // together; -1 when it is not known.
    virtual void getSyncTimeAndFrame(double* position_ms, double* jump_ms, double* position_frames,
                                     double* frame_clock_ms)
    {
        getSyncTime(position_ms, jump_ms, position_frames);
        if (frame_clock_ms)
            *frame_clock_ms = -1.0;
    }
    virtual int getAudioStartChannel() = 0;

protected:
    kvl_syncmaster() = default;
};
