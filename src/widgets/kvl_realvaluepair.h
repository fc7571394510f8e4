#pragma once
// What the curve editor (kvl_splinecontrol) hands its value dialog: the two
// texts and their labels; on OK the texts come back as typed, unconverted.
// Plain data, copied by value; main thread only.
#include <wx/string.h>

struct t_realvalue_pair {
    wxString text_x;
    wxString text_y;
    wxString label_x;
    wxString label_y;
};
