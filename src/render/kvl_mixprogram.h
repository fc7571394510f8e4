#pragma once
// The texts of the output's track-mix program: one vertex and one fragment
// stage for n tracks, track j on texture unit j as sampler "TSAMP<j>" with its
// fader "TSTAT<j>", moved and weighted by its wipe mode's coord_/color_
// functions, summed and multiplied by the current colour (the output opacity
// in red, green and blue), written opaque. Pure text, no GL: owned by nobody,
// any thread.
#include <vector>

#include <wx/string.h>

struct kvl_mix_program_text {
    wxString vertex;
    wxString fragment;
};

// `wipe_source` is the track manager's wipe-mode GLSL; `modes` holds each
// track's wipe-mode name, in track order. Without tracks the program outputs
// transparent black (a sum over nothing would name an undeclared colour).
kvl_mix_program_text kvl_make_mix_program_text(const wxString& wipe_source,
                                               const std::vector<wxString>& modes);
