// How a cue list draws its grid: the cue-comment column, the item columns,
// only the rows in the visible band, scaled by the list's cell scale and
// scrolled by the playlist's scrollbars; the bracket round the row fired last
// and the selection outline on top.
#include <algorithm>
#include <cmath>

#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistcontainer.h"
#include "playlist/kvl_playlistcuecomment.h"
#include "playlist/kvl_playlistitem.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_rectbatch.h"
#include "utils/kvl_zorderhelper.h"

namespace {
// Kept clear on the right for the playlist's vertical scrollbar.
constexpr float scrollbar_pixels = 17;
constexpr float bracket_line_width = 2.5f;
} // namespace

double kvl_playlistcontainer::get_comment_width() const
{
    return get_column_width(-1);
}

double kvl_playlistcontainer::get_grid_width() const
{
    double g = get_comment_width();
    for (size_t k = 0; k < grid.size(); ++k)
        g += get_column_width(int(k));
    return g;
}

std::pair<float, float> kvl_playlistcontainer::get_full_grid_bbox_size() const
{
    const double comment = cuecomments.empty() ? 0.0 : get_comment_width();
    const double width = get_grid_width() - get_comment_width() + comment;
    const double height = double(get_playlist_length());
    return {float(width * itemscale), float(height * itemscale)};
}

void kvl_playlistcontainer::render()
{
    list_colour.set_color();
    kvl_widget::render();

    const BBOX e = extents.ordered();
    glscissorrestorer clip(BBOX(e.x1, e.y1, e.x2 - scrollbar_pixels * gcs(), e.y2));
    // Everything below, the layers' z steps too, is undone with the matrix.
    glmodelmatrixpusher keep;
    zorderhelper z;
    z.lift(); // the cells above the list's own box
    const float s = itemscale;
    kvl_glTranslated(0, box.y2, 0);
    kvl_glScaled(s, s, 1);
    kvl_glTranslated(0, -box.y2, 0);
    if (grid.empty())
        return;

    const double c = get_comment_width();
    const long rows = get_playlist_length();
    const double H = double(box.y2) - double(box.y1);
    const double W = double(box.x2) - double(box.x1);
    const double G = get_grid_width();
    const double v = double(playlist.vertical_scrollbar.getValue());
    const double h = double(playlist.horizontal_scrollbar.getValue());

    kvl_glTranslated(0, float(H), 0);
    double scrolled_rows = 0;
    if (double(rows) * s > H) {
        scrolled_rows = (double(rows) * s - H) * (1 - v) / s;
        kvl_glTranslated(0, float(scrolled_rows), 0);
    }
    if (G * s > W)
        kvl_glTranslated(float(-h * (G * s - W) / s), 0, 0);

    const long f = long(std::floor(scrolled_rows));
    const long first = std::max<long>(0, f - 1);
    const long last = std::min<long>(rows - 1, f + 1 + long(H / s));
    for (size_t k = 0; k < grid.size(); ++k) {
        const double width = get_column_width(int(k));
        const long end = std::min<long>(last + 1, long(grid[k].size()));
        // Row i lies i units below the list's top.
        const auto row_matrix = [&](long i) { kvl_glTranslated(0, box.y1 - 1 - float(i), 0); };
        {
            // The column's boxes in one draw: the cells do not overlap, so
            // each box still lies under its own cell's marks and label.
            kvl_rectbatch boxes;
            for (long i = first; i < end; ++i) {
                kvl_playlistitem* cell = grid[k][size_t(i)].get();
                if (!cell)
                    continue;
                glmodelmatrixpusher keep_row;
                row_matrix(i);
                // Where the row's cue comment leaves the cell (as drawn below).
                if (k == 0 && has_cuecomment(unsigned(i)))
                    kvl_glTranslated(float(c), 0, 0);
                cell->set_box(BBOX(0, 0, float(width), 1));
                cell->render_button_base();
            }
        }
        for (long i = first; i < end; ++i) {
            kvl_playlistitem* cell = grid[k][size_t(i)].get();
            glmodelmatrixpusher keep_row;
            row_matrix(i);
            if (k == 0)
                draw_cuecomment_col(unsigned(i), c);
            if (cell)
                cell->render_over_base();
        }
        kvl_glTranslated(float(width + (k == 0 ? c : 0)), 0, 0);
    }
    // Back to the grid's own x: the bracket and the outline are placed in it.
    kvl_glTranslated(float(-(G)), 0, 0);
    z.lift(2 * zorderhelper::step);
    draw_line_indicating_current_playback_position(G, int(grid.size()), c);
    draw_outline_around_selected_items(c);
}

bool kvl_playlistcontainer::has_cuecomment(unsigned int cue) const
{
    return cue < cuecomments.size() && cuecomments[cue];
}

void kvl_playlistcontainer::draw_cuecomment_col(unsigned int cue, double comment_width)
{
    if (!has_cuecomment(cue))
        return;
    kvl_playlistcuecomment* comment = cuecomments[cue].get();
    if (int64_t(active_cue) == int64_t(cue) + 1)
        fired_comment_colour.set_color();
    else
        comment->row_color.set_color();
    comment->set_box(BBOX(0, 0, float(comment_width), 1));
    comment->render();
    kvl_glTranslated(float(comment_width), 0, 0);
}

void kvl_playlistcontainer::draw_line_indicating_current_playback_position(double grid_width, int,
                                                                            double comment_width)
{
    const float y0 = box.y1;
    const float a = float(active_cue);
    const float x1 = float(comment_width), x2 = float(grid_width);
    const GLfloat v[8] = {x1, y0 - a + 1, x2, y0 - a + 1, x2, y0 - a, x1, y0 - a};
    bracket_colour.set_color();
    glLineWidth(bracket_line_width);
    glVertexPointer(2, GL_FLOAT, 0, v);
    glDrawArrays(GL_LINE_STRIP, 0, 4);
    glLineWidth(1);
}
