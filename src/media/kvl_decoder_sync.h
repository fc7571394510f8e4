#pragma once
// What a decoder thread reads of the clip it follows: the clip's time, a jump
// it asks for, its audio level and first audio output channel. The media layer
// cannot see the clips, so the application hands one of these out per widget
// (kvl_ffmpegmedia::sync_of_widget) as a view onto the clip. The decoder thread
// calls it under the decoder's sync lock while the main thread plays the clip;
// the decoder drops its view (on the main thread) before the clip goes.
class kvl_decoder_sync {
public:
    kvl_decoder_sync() = default;
    virtual ~kvl_decoder_sync() = default;
    kvl_decoder_sync(const kvl_decoder_sync&) = delete;
    kvl_decoder_sync& operator=(const kvl_decoder_sync&) = delete;

    virtual double getAudioFade() = 0;
    // Clip time in ms, the jump target in ms (negative for none; a jump is
    // reported once) and the clip's position in frames.
    virtual void getSyncTime(double* position_ms, double* jump_ms, double* position_frames) = 0;
    // The same, and the frame clock's time (ms) the clip's time was set at:
    // the two belong together, read at once; -1 when it is not known.
    virtual void getSyncTimeAndFrame(double* position_ms, double* jump_ms, double* position_frames,
                                     double* frame_clock_ms)
    {
        getSyncTime(position_ms, jump_ms, position_frames);
        if (frame_clock_ms)
            *frame_clock_ms = -1.0;
    }
    virtual int getAudioStartChannel() = 0;
};
