#include "audio/kvl_audiomanager.h"

int kvl_audiomanager::getOutputChannelCount() const
{
    return 0;
}
