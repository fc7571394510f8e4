/*
 * Creates the one shared backend on the first instance call.
 */
#include "audio/kvl_portaudio_backend.h"

kvl_portaudio_backend& kvl_portaudio_backend::instance()
{
    static kvl_portaudio_backend backend;
    return backend;
}
