#pragma once
// The audio manager (service pointer `aud`). So far only its stream clock,
// which is the frame clock of the whole system; the engine makes no audio
// manager object yet, so `aud` stays null. Any thread.
class kvl_audiomanager {
public:
    kvl_audiomanager() = delete;

    // Milliseconds, with fractions, since the first call in the process (that
    // call stores the start). Monotonic: a change of the wall clock does not
    // move it.
    static double getStreamtime();
};
