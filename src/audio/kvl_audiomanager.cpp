#include "audio/kvl_audiomanager.h"

#include <chrono>

#include "audio/kvl_audioemitter.h"

double kvl_audiomanager::getStreamtime()
{
    using clock = std::chrono::steady_clock;
    static const clock::time_point start = clock::now();
    return std::chrono::duration<double, std::milli>(clock::now() - start).count();
}

int kvl_audiomanager::getOutputChannelCount() const
{
    return 0;
}

unsigned long kvl_audiomanager::getSamplerate(int) const
{
    return 0;
}

double kvl_audiomanager::getLatency(int) const
{
    return 0.0;
}

void kvl_audiomanager::emitter_flush(kvl_audioemitter* emitter)
{
    // Without channel buffers nothing waits to be played.
    if (emitter)
        emitter->waiting.store(0);
}

void kvl_audiomanager::emitter_signoff(kvl_audioemitter*)
{
    // No channel buffer holds the emitter while no stream is open.
}
