#pragma once
// What a play position calculator reads and writes of the clip that owns it:
// the clip's "Speed", "KeyIn", "KeyOut" and "Mode" controls, its stored
// position, clock and wrapped flag, and its media's frame count, frame duration
// and kind. The clip implements it; keeping the calculator on this seam lets it
// run on a fake frame clock without a whole clip. Main thread only, like the
// calculator.
#include <cstdint>

class kvl_calcframe_host {
public:
    kvl_calcframe_host(const kvl_calcframe_host&) = delete;
    kvl_calcframe_host& operator=(const kvl_calcframe_host&) = delete;

    // The media: whether there is one, its frames and their length in ms, and
    // whether it is the FFmpeg movie kind, which never plays backwards in time.
    virtual bool calc_has_media() const = 0;
    virtual uint32_t calc_framecount() const = 0;
    virtual float calc_frameduration() const = 0;
    virtual bool calc_media_is_movie() const = 0;

    // The controls, on their 0..1 scales; setting goes through the slider.
    virtual double calc_speed_value() const = 0;
    virtual void calc_set_speed_value(float v) = 0;
    virtual double calc_keyin_value() const = 0;
    virtual double calc_keyout_value() const = 0;
    virtual double calc_mode_value() const = 0;
    virtual void calc_set_mode_value(float v) = 0;

    // The clip's playback state.
    virtual double calc_position() const = 0;
    virtual double getMyMillisDouble() = 0; // the clip clock; may pause time
    virtual double calc_last_advance_millis() const = 0;
    virtual void calc_set_last_advance_millis(double ms) = 0;
    virtual bool calc_has_wrapped() const = 0;
    // Only ever raises the flag: the decoders clear it on their own threads.
    virtual void calc_raise_wrapped() = 0;
    virtual void calc_set_speed_before_oneshot(double speed) = 0;
    virtual void on_set_speed() = 0;

protected:
    kvl_calcframe_host() = default;
    virtual ~kvl_calcframe_host() = default;
};
