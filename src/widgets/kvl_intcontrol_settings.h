#pragma once
// What a number field (kvl_intcontrol) hands its settings dialog, and what the
// dialog gives back on OK. Plain data, copied by value; main thread only.
#include <cstdint>

#include <wx/string.h>

struct t_intcontrol_settings {
    // Handed over only.
    int32_t min = 0;
    int32_t max = 100;
    bool text_mode = false;    // a time field: the time text stands in for the number
    bool pool_allowed = false; // the dialog offers a number pool

    // Handed over, and on OK read back as the operator left them.
    int32_t number = 0;  // the number field
    wxString time_text;  // the value in the display format (a time field)
    int time_format = 0; // 0 milliseconds, 1 standard time, 2 time code
    // The pool text: handed over when the field holds a real pool and pools
    // are offered, else empty.
    wxString pool;

    // On OK: the pool type stood chosen.
    bool pool_chosen = false;
};
