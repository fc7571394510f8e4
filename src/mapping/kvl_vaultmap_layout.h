#pragma once
// The projector layout of the dome correction import: an N x N table of cells
// in which the operator numbers the N projectors by clicking, first projector
// first, and its check. Cells are given as (row, column). By default the
// first row is numbered 1 to N: one row of N projectors. A layout counts only
// when the numbered cells fill a C x R block at the top left with C * R = N
// (an L-shaped or gapped numbering would drop projectors from the maps). The
// layout page shows it in its grid. No toolkit window; main thread.
#include <optional>
#include <utility>
#include <vector>

#include <wx/gdicmn.h>
#include <wx/string.h>

class kvl_vaultmap_layout {
public:
    // What the check found: ok with the layout, else the message box to show.
    struct t_check {
        bool ok = false;
        wxString message;
        wxString caption;
        int columns = 0;
        int rows = 0;
    };

    // N x N cells, the first row numbered "01" to N (N from 0 to the import's
    // maximum; other counts are held to it).
    void reset(int projectors);
    // A click: when all N are numbered or the cell holds a number already,
    // every cell is cleared first; the cell then gets the next number. Cells
    // outside the table are ignored.
    void click(int row, int column);
    // A double click: every cell cleared.
    void clear();

    int projectors() const { return size; }
    int numbered() const { return count; }
    // The cell's text ("%02i"), empty when not numbered or outside.
    wxString cell(int row, int column) const;
    // The first numbered cell (row, column).
    std::pair<int, int> first() const { return first_cell; }
    // The block shown selected, from the first cell to the last numbered one,
    // once all N are numbered; none otherwise.
    std::optional<std::pair<std::pair<int, int>, std::pair<int, int>>> selection() const { return selected; }

    t_check check() const;

private:
    int size = 0;
    int count = 0;
    std::vector<int> numbers; // row-major, 0 = empty
    std::pair<int, int> first_cell{0, 0};
    std::optional<std::pair<std::pair<int, int>, std::pair<int, int>>> selected;
};
