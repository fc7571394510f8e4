#pragma once
// The texts of a track's two generated GLSL programs: the compositing program
// (one sampler, opacity and blend statement per occupied layer slot, in slot
// order over opaque black) and the wipe preview program (the track texture
// through one wipe mode of the wipe library). Pure text, no GL: the track
// compiles what these return. Any thread.
#include <vector>

#include <wx/arrstr.h>
#include <wx/string.h>

class kvl_track_program {
public:
    // Marks an empty slot in the list of slot modes.
    static constexpr int empty_slot = -1;

    // "uniform sampler2D L<slot>;\n" and "uniform float opacityL<slot>;\n".
    static wxString giveLayerUniforms(unsigned slot);
    // The blend code of `mode` (a mode beyond the table takes the last code)
    // with BUFCOL, LAYCOL and OPACITY filled in. An empty table has no code:
    // the result is empty and nothing past the table is read.
    static wxString giveLayercode(const wxArrayString& codes, unsigned mode, unsigned slot,
                                  const wxString& prefix, const wxString& suffix, const wxString& buffer);

    // The compositing program for `slot_count` slots; slot_modes holds each
    // slot's blend index, or empty_slot. Entries beyond slot_count are ignored,
    // missing ones are empty slots.
    static wxString fragment_text(unsigned slot_count, const std::vector<int>& slot_modes,
                                  const wxArrayString& codes);
    static wxString vertex_text(unsigned slot_count);

    // The wipe preview program of the wipe mode `name` over `library`.
    static wxString wipe_vertex_text();
    static wxString wipe_fragment_text(const wxString& library, const wxString& name);
};
