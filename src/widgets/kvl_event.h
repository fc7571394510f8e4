#pragma once
// One input event as the input mapping hands it to a widget, copied by value.
#include <cstdint>

struct t_event {
    enum t_sourcetype : int32_t {
        source_none = 0,
        source_iomap = 1, // the IO map panel's own clicks
        source_keyboard = 2,
        source_midi = 3,
        source_dmx = 4,
        source_timer = 6,
        source_tuio = 7,
        source_osc = 8,
    };
    enum t_kind : int32_t {
        kind_none = 0,
        kind_set = 1,
        kind_increment = 2,
        kind_decrement = 3,
    };

    float value = 0; // normally 0..1
    float raw = 0;   // the source's own number (DMX byte, list index, ...)
    int32_t kind = kind_none;
    int32_t source = source_none;
};
