#pragma once
// The snapshot of one cue list that the playlist's undo history keeps: which
// cell stands where (handles to the cell objects themselves, so putting it
// back brings back the very cells with the settings they have now), the
// column widths, the cue comments' texts and colours, the selection and the
// active cell. Made by kvl_playlistcontainer::save_state, put back by its
// load_state. A copy copies every handle. Main thread only.
#include <vector>

#include <wx/gdicmn.h>
#include <wx/string.h>

#include "utils/kvl_geometry.h"
#include "widgets/kvl_foreach_vector.h"
#include "widgets/kvl_ptr.h"

class kvl_playlistitem;

struct kvl_playlistcontainer_state {
    std::vector<std::vector<kvl_wptr<kvl_playlistitem>>> grid; // grid[column][row]
    std::vector<double> col_widths;
    foreach_vector<wxString> cue_texts;
    foreach_vector<glcolor> cue_colors;
    foreach_vector<wxPoint> selected_positions; // (column, cue)
    wxPoint active_position{-33, -33};          // (-33, -33): no active cell
};
