/*
 * Keeps the numbering as one row-major vector beside a running count, which is both the last
 * number given and the test for completeness. reset, click and clear change the two together,
 * while cell and check only read them. A selection exists only while every projector is numbered,
 * so each change of the count also sets or drops it.
 */
#include "mapping/kvl_vaultmap_layout.h"

#include <algorithm>

#include "mapping/kvl_vaultmap_maps.h"

void kvl_vaultmap_layout::reset(int projectors)
{
    size = std::clamp(projectors, 0, kvl_vaultmap::max_projectors);
    numbers.assign(size_t(size) * size_t(size), 0);
    for (int c = 0; c < size; ++c)
        numbers[size_t(c)] = c + 1;
    count = size;
    first_cell = {0, 0};
    selected.reset();
    if (size > 0)
        selected = std::make_pair(first_cell, std::make_pair(0, size - 1));
}

void kvl_vaultmap_layout::click(int row, int column)
{
    if (row < 0 || column < 0 || row >= size || column >= size)
        return;
    // This reference survives clear(), which overwrites the elements without resizing the vector.
    // With 3 projectors in the default row, a click on (1, 1) finds count 3, clears everything and
    // gives that cell 1.
    int& n = numbers[size_t(row) * size_t(size) + size_t(column)];
    if (count >= size || n != 0)
        clear();
    if (count == 0)
        first_cell = {row, column};
    n = ++count;
    if (count == size)
        selected = std::make_pair(first_cell, std::make_pair(row, column));
    else
        selected.reset();
}

void kvl_vaultmap_layout::clear()
{
    std::fill(numbers.begin(), numbers.end(), 0);
    count = 0;
    selected.reset();
}

wxString kvl_vaultmap_layout::cell(int row, int column) const
{
    if (row < 0 || column < 0 || row >= size || column >= size)
        return wxString();
    const int n = numbers[size_t(row) * size_t(size) + size_t(column)];
    return n ? wxString::Format("%02i", n) : wxString();
}

kvl_vaultmap_layout::t_check kvl_vaultmap_layout::check() const
{
    t_check r;
    if (count < size || size == 0) {
        r.message = wxString::Format("Projector count must be: %i", size);
        r.caption = "Projectors missing";
        return r;
    }
    // The return above has ruled out size 0, so element 0 exists. Whichever number it holds is
    // accepted.
    if (numbers[0] == 0) {
        r.message = "Projector count must start at top left field ";
        r.caption = "Projectors missarangement";
        return r;
    }
    // The block the numbered cells span must be theirs wholly, and hold all N.
    int columns = 0, rows = 0, inside = 0;
    for (int row = 0; row < size; ++row)
        for (int c = 0; c < size; ++c)
            if (numbers[size_t(row) * size_t(size) + size_t(c)]) {
                columns = std::max(columns, c + 1);
                rows = std::max(rows, row + 1);
            }
    for (int row = 0; row < rows; ++row)
        for (int c = 0; c < columns; ++c)
            inside += numbers[size_t(row) * size_t(size) + size_t(c)] != 0;
    // Four projectors at (0,0), (0,1), (1,0), (1,1) span 2 x 2 = 4 cells and pass; at (0,0),
    // (1,0), (2,0), (2,1) they span 2 x 3 = 6 and are refused.
    if (columns * rows != size || inside != size) {
        r.message = "Projector layout has gaps";
        r.caption = "Projector layout gaps";
        return r;
    }
    r.ok = true;
    r.columns = columns;
    r.rows = rows;
    return r;
}
