#include "audio/kvl_audiomanager.h"

#include <chrono>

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
