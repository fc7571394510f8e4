// The cue list's selection, its own clipboard and the moving outline round a
// multi-cell selection.
#include <algorithm>
#include <climits>
#include <stdexcept>

#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistcontainer.h"
#include "playlist/kvl_playlistitem.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_glstate.h"

namespace {
constexpr float outline_line_width = 2.5f;

// For uses where an empty handle in the selection must not pass unnoticed: it throws, whereas the
// outline drawing skips such a handle.
kvl_playlistitem& held(const kvl_playlistcontainer::cell_handle& h)
{
    kvl_playlistitem* c = h.get();
    if (!c)
        throw std::runtime_error("Null pointer");
    return *c;
}
} // namespace

void kvl_playlistcontainer::select_item(cell_handle cell)
{
    if (!cell)
        return;
    // The first pick becomes the active cell; later picks switch a cell in or out of the
    // selection.
    if (!active_item) {
        set_active_item(cell);
        return;
    }
    // erase returns how many it removed, so 0 means the cell was not selected and is added.
    if (!selected_items.erase(cell))
        selected_items.insert(cell);
}

void kvl_playlistcontainer::select_items_from_active_to(cell_handle cell)
{
    if (!cell)
        return;
    kvl_playlistitem* active = active_item.get();
    if (!active) {
        set_active_item(cell);
        return;
    }
    // The two cells are opposite corners in either order: active (1, 2) and cell (3, 0) select
    // columns 1 to 3 and cues 0 to 2, 9 places. The earlier selection is dropped.
    const wxPoint a = active->pos, b = cell->pos;
    selected_items.clear();
    for (int x = std::min(a.x, b.x); x <= std::max(a.x, b.x); ++x)
        for (int y = std::min(a.y, b.y); y <= std::max(a.y, b.y); ++y)
            if (cell_handle h = get_item_at(x, y))
                selected_items.insert(h);
}

std::pair<wxPoint, wxPoint> kvl_playlistcontainer::get_selected_boundary() const
{
    // Both corners are inclusive. With nothing selected the start values come back, lo above hi,
    // so callers must check the selection first.
    wxPoint lo(INT_MAX, INT_MAX), hi(INT_MIN, INT_MIN);
    for (const cell_handle& h : selected_items) {
        const wxPoint p = held(h).pos;
        lo = wxPoint(std::min(lo.x, p.x), std::min(lo.y, p.y));
        hi = wxPoint(std::max(hi.x, p.x), std::max(hi.y, p.y));
    }
    return {lo, hi};
}

std::pair<wxPoint, wxPoint> kvl_playlistcontainer::get_selected_or_full_boundary() const
{
    // A single selected cell counts as no selection and gives the whole list: (0, 0) to (3, 9) for
    // 4 columns of 10 cues.
    if (selected_items.size() > 1)
        return get_selected_boundary();
    const wxPoint size = get_elementgrid_size();
    return {wxPoint(0, 0), wxPoint(size.x - 1, size.y - 1)};
}

bool kvl_playlistcontainer::copy_items()
{
    // Starts beyond every cell so that the minimum below works. Cells (2, 5) and (4, 3) give
    // origin (2, 3), which need not be a selected cell itself.
    copy_origin = grid.empty() ? wxPoint(0, 0) : wxPoint(int(grid.size()), int(get_playlist_length()));
    for (const cell_handle& h : selected_items) {
        const wxPoint p = held(h).pos;
        copy_origin = wxPoint(std::min(copy_origin.x, p.x), std::min(copy_origin.y, p.y));
    }
    std::set<cell_handle> cells = selected_items;
    kvl_playlistitem::copy_to_temp_xml(cells, copy_buffer, false);
    return true;
}

bool kvl_playlistcontainer::cut_items()
{
    // Copying comes first, since the next call empties the cells.
    copy_items();
    kvl_playlistitem::playlistitem_set_type_on_selected(*this, kvl_plitem_none);
    return true;
}

bool kvl_playlistcontainer::paste_items()
{
    kvl_playlistitem* active = active_item.get();
    if (!active)
        return false;
    // Every cell moves by the same offset: with origin (2, 3) and active cell (5, 7) it is (3, 4),
    // so a cell copied from (4, 3) lands at (7, 7).
    kvl_playlistitem::paste_from_temp_xml(this, copy_buffer, active->pos - copy_origin);
    return true;
}

void kvl_playlistcontainer::draw_outline_around_selected_items(double x)
{
    if (selected_items.size() < 2)
        return;
    BBOX outline;
    for (const cell_handle& h : selected_items) {
        kvl_playlistitem* c = h.get();
        if (!c)
            continue;
        const BBOX b = c->get_absolute_bbox_in_container();
        // Zero width means no cell has been taken yet; the first box replaces the outline instead
        // of being joined to its start value.
        if (fp_eq(outline.x2 - outline.x1, 0.0f))
            outline = b;
        else
            outline += b;
    }
    outline.y1 += box.y1;
    outline.y2 += box.y1;
    glmodelmatrixpusher keep;
    // Past the comment column, whose width render passes as x, and one row down, as render places
    // its rows.
    kvl_glTranslated(float(x), -1, 0);
    glLineWidth(outline_line_width);
    if (flurry_line_shader && flurry_line_shader->compiled) {
        kvl_glslproxy_enabler use(*flurry_line_shader);
        use << uf<int>{"framecounter", int(framecounter)};
        outline.do_gl_outline();
    } else {
        outline.do_gl_outline(); // no shader where no context was current at start
    }
    // Line width is GL state that outlasts this call, so it goes back to 1.
    glLineWidth(1);
}
