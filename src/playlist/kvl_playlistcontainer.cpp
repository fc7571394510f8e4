/*
 * Keeps one cue list as columns of cell handles with one comment per row, and fires it row by row.
 * A GO enters play_func, which runs the active row, tells the rows above and moves on through
 * set_active_cue, where scrolling and the notice to the callback target happen. The grid only
 * refers to its cells: created_playlistitems, shared between lists, holds them, so a replaced cell
 * lives on until before_render_frame releases it. Menu edits pass through grid_alter and end in
 * grid_post_alteration, which renumbers cells and asks for an undo checkpoint. Cells with a
 * running layer are recorded by column in triggered_items.
 */
#include "playlist/kvl_playlistcontainer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include <wx/ctrlsub.h>
#include <wx/intl.h>

#include "io/kvl_osc.h"
#include "media/kvl_globalmediacache.h"
#include "media/kvl_streamtexture.h"
#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistcuecomment.h"
#include "playlist/kvl_playlistitem.h"
#include "playlist/kvl_playlistitem_factory.h"
#include "playlist/kvl_playlistitem_trigger.h"
#include "show/kvl_layer.h"
#include "show/kvl_trackmanager.h"
#include "utils/kvl_config.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_undo.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

constexpr const char* grid_section = "/windows/misc/playlistgrid";
constexpr const char* log_component = "playlist";

using cell_handle = kvl_playlistcontainer::cell_handle;

kvl_playlistitem_trigger* as_trigger(const cell_handle& h)
{
    // An empty handle and a cell of another type both give null, so callers need one test only.
    return dynamic_cast<kvl_playlistitem_trigger*>(h.get());
}

bool config_flag(const char* key, bool def)
{
    kvl_singleton_ref<kvl_config> conf;
    return conf->getBool(grid_section, key, def);
}

void send_osc_update()
{
    // The pointer is loaded once, so the test and the call use the same value.
    if (kvl_osc* o = kvl_widget::osc.load())
        o->trigger_sending_osc_updates();
}

// Handles to each widget that the registry and the undo manager keep for
// their own bookkeeping: these do not keep a cell that left its grid.
std::unordered_map<const kvl_widget*, size_t> bookkeeping_handles()
{
    // Handles are counted, not widgets: a cell found in one undo group and in the render list
    // counts 2. If the registry or the undo manager gains another member that holds handles, it
    // has to be counted here too, or release_unreferenced_cells will take its handles for real
    // users and keep the cell.
    std::unordered_map<const kvl_widget*, size_t> n;
    const auto count = [&](const kvl_wptr<kvl_widget>& h) {
        if (const kvl_widget* w = h.get())
            ++n[w];
    };
    for (const auto& [id, h] : kvl_undo_state::pending_group)
        count(h);
    for (const auto* stack : {&kvl_undo_state::undo_stack, &kvl_undo_state::redo_stack})
        for (const t_undo_group& g : *stack)
            for (const auto& [id, h] : g.widgets)
                count(h);
    if (kvl_widgetregistry* r = kvl_widget::mr) {
        for (const auto& [id, h] : r->before_render_set)
            count(h);
        for (const auto& [key, h] : r->widgets_by_loadtime_key)
            count(h);
        for (const auto& h : r->render_list)
            count(h);
        for (const auto& h : r->deletion_queue)
            count(h);
        for (const auto& [name, h] : r->static_widgets)
            count(h);
        for (const kvl_wptr<kvl_widget>* h :
             {&r->active_widget, &r->pressed_widget, &r->copied_widget, &r->drop_target})
            count(*h);
    }
    return n;
}

// The number includes the bookkeeping handles, so it means something only next to the count from
// bookkeeping_handles.
size_t handle_count(kvl_ptrbase& p)
{
    wxMutexLocker lock(p.ptr_mutex);
    return p.weak_addresses.size();
}

} // namespace

// ------------------------------------------------------------------ lifetime

kvl_playlistcontainer::kvl_playlistcontainer(kvl_playlist& pl) : playlist(pl)
{
    // Brings the members to their empty state first; grid_create_or_enlarge then finds no rows and
    // sets the start position itself.
    clear();
    long cols = 10, cues = 100;
    {
        kvl_singleton_ref<kvl_config> conf;
        // Clamping comes before the cast to unsigned below: a configured -5 becomes 0 instead of a
        // huge column count.
        cols = long(std::clamp<int64_t>(conf->getLong(grid_section, "cols", 10), 0, max_columns));
        cues = long(std::clamp<int64_t>(conf->getLong(grid_section, "cues", 100), 0, max_cues));
    }
    grid_create_or_enlarge(static_cast<unsigned long>(cols), static_cast<unsigned long>(cues));
    // Puts the list among the widgets called before each frame, which is where a pending release
    // of cells is carried out.
    if (mr)
        mr->insert_into_call_before_render_frame(kvl_wptr<kvl_widget>(this));
}

kvl_playlistcontainer::~kvl_playlistcontainer()
{
    // The shared set would otherwise keep cells whose container pointer leads to a destroyed list.
    clear();
}

void kvl_playlistcontainer::on_first_instance()
{
    // One shader object serves all lists; it is created even without a GL context, and
    // on_last_instance deletes it.
    flurry_line_shader = new kvl_glslproxy();
    // Compiled where a GL context is current (the program's canvas); lists
    // made without one (tests of the grid) draw no outline.
    if (kvl_gl_context_current())
        flurry_line_shader->compileProgramFromResourcePath(
            "flurry_line_shader", "shaders/ui/flurry_outline.vert", "shaders/ui/flurry_outline.frag");
}

void kvl_playlistcontainer::on_last_instance()
{
    delete flurry_line_shader;
    flurry_line_shader = nullptr;
}

// Leaves a list without cells, comments, selection or active cue. The grid is emptied after the
// cells are destroyed, and the calls further down then run on an empty grid, where they only reset
// their members.
void kvl_playlistcontainer::clear()
{
    // The handles go first, so no ordered set holds a handle that empties.
    active_item.release();
    selected_items.clear();
    triggered_items.clear();
    // Taken out of the set first and deleted after: a cell's destructor may
    // still reach the list or the set.
    std::vector<std::shared_ptr<kvl_playlistitem>> doomed;
    for (auto it = created_playlistitems.begin(); it != created_playlistitems.end();) {
        // The set also holds the cells of other lists, which must stay.
        if ((*it)->container == this) {
            doomed.push_back(*it);
            it = created_playlistitems.erase(it);
        } else {
            ++it;
        }
    }
    // The cells are destroyed here, once the walk over the set has ended.
    doomed.clear();
    grid.clear();
    col_widths.clear();
    clear_cuecomment();
    set_active_item_at(wxPoint(0, 0));
    fired_timecodes.clear();
    clear_running_clips();
    active_cue = none;
    fired_row = none;
    m_release_pending = false;
}

// Destroys this list's cells that are out of the grid and that nobody but the bookkeeping refers
// to, and returns their number. A cell with three handles, two of them in undo groups, stays
// because 3 > 2; when the third goes, 2 > 2 fails and it can be released. Handles in
// selected_items and triggered_items count as real users. A cell that stays is looked at again
// only when m_release_pending has been set once more or the method is called directly.
size_t kvl_playlistcontainer::release_unreferenced_cells()
{
    m_release_pending = false;
    std::set<const kvl_playlistitem*> in_grid;
    for (const column& c : grid)
        for (const cell_handle& h : c)
            if (h)
                in_grid.insert(h.get());
    // Counted once for the whole walk; this holds because no cell is destroyed until the walk is
    // over.
    const auto bookkeeping = bookkeeping_handles();
    std::vector<std::shared_ptr<kvl_playlistitem>> doomed;
    for (auto it = created_playlistitems.begin(); it != created_playlistitems.end();) {
        kvl_playlistitem* cell = it->get();
        if (cell->container != this || in_grid.count(cell)) {
            ++it;
            continue;
        }
        const auto b = bookkeeping.find(cell);
        const size_t ours = b == bookkeeping.end() ? 0 : b->second;
        if (handle_count(*cell) > ours) {
            ++it;
            continue;
        }
        doomed.push_back(*it);
        it = created_playlistitems.erase(it);
    }
    const size_t released = doomed.size();
    // As in clear(), destruction waits until the set is no longer being walked.
    doomed.clear();
    return released;
}

// Since the release waits for the next frame, a cell that is replaced in the middle of its own
// callback is not destroyed under that call.
void kvl_playlistcontainer::before_render_frame()
{
    kvl_button::before_render_frame();
    if (m_release_pending)
        release_unreferenced_cells();
}

int kvl_playlistcontainer::get_selected_items_common_type() const
{
    return kvl_playlistitem::common_type_of(selected_items);
}

// ------------------------------------------------------------------ grid

cell_handle kvl_playlistcontainer::make_cell(int type, wxPoint p)
{
    // The factory can return null, which leaves an empty handle in the grid; code that walks the
    // cells has to expect such places.
    kvl_playlistitem* cell = kvl_playlistitem_factory::create(this, type, p);
    return cell ? cell_handle(cell) : cell_handle();
}

wxPoint kvl_playlistcontainer::get_elementgrid_size() const
{
    return wxPoint(int(grid.size()), int(get_playlist_length()));
}

long kvl_playlistcontainer::get_playlist_length() const
{
    // The first column speaks for all of them, so every grid change must leave the columns equally
    // long.
    return grid.empty() ? 0 : long(grid[0].size());
}

cell_handle kvl_playlistcontainer::get_item_at(wxPoint p) const
{
    // A place outside the grid gives an empty handle, not an exception. The signs are tested
    // before the casts, since a negative number would turn into a very large size_t.
    if (p.x < 0 || p.y < 0 || size_t(p.x) >= grid.size() || long(p.y) >= get_playlist_length())
        return {};
    const column& c = grid[size_t(p.x)];
    if (size_t(p.y) >= c.size())
        return {};
    return c[size_t(p.y)];
}

// Keeps the size of the grid but gives every place a fresh cell of type 0 and every row its plain
// number as comment.
void kvl_playlistcontainer::grid_reset()
{
    for (size_t c = 0; c < grid.size(); ++c)
        for (size_t r = 0; r < grid[c].size(); ++r)
            grid[c][r] = make_cell(0, wxPoint(int(c), int(r)));
    // The number of comments has to be taken before they are cleared.
    const size_t n = cuecomments.size();
    clear_cuecomment();
    for (size_t i = 0; i < n; ++i)
        cuecomments.push_back(make_cuecomment(unsigned(i)));
    m_release_pending = true;
}

// The grid only ever grows: asking 5 columns and 120 rows of a 10 by 100 grid gives 10 by 120.
void kvl_playlistcontainer::grid_create_or_enlarge(unsigned long C, unsigned long R)
{
    const size_t cols_now = grid.size();
    const size_t rows_now = grid.empty() ? 0 : grid[0].size();
    // The test for C == 0 keeps C - 1 from wrapping round below zero.
    if (cuecomments.size() >= R && cols_now >= C && (C == 0 || grid[C - 1].size() >= R))
        return;
    const size_t new_cols = std::max<size_t>(C, cols_now);
    // Without a column there is no row to name.
    const size_t new_rows = new_cols == 0 ? 0 : std::max<size_t>(R, rows_now);
    // Catches requests the first test lets through, such as 0 columns and 100 rows on an empty
    // grid: the comments number fewer than 100, yet there is nothing to add.
    if (new_cols == cols_now && new_rows == rows_now && cuecomments.size() >= new_rows)
        return;
    grid.resize(new_cols);
    // A new column starts at row 0 and an old one at its present length, so one loop fills both up
    // to new_rows.
    for (size_t c = 0; c < new_cols; ++c)
        for (size_t r = grid[c].size(); r < new_rows; ++r)
            grid[c].push_back(make_cell(0, wxPoint(int(c), int(r))));
    // Comments for the new rows only: the names of the rows there were stay.
    for (size_t i = cuecomments.size(); i < new_rows; ++i)
        cuecomments.push_back(make_cuecomment(unsigned(i)));
    // A list that had rows keeps its position, its active cell and its
    // running clips; a new one starts at its first row.
    if (rows_now == 0) {
        set_active_item_at(wxPoint(0, 0));
        fired_timecodes.clear();
        clear_running_clips();
        active_cue = has_rows() ? 0 : none;
        fired_row = none;
    }
}

void kvl_playlistcontainer::reset()
{
    set_active_item_at(wxPoint(0, 0));
    fired_timecodes.clear();
    clear_running_clips();
    active_cue = has_rows() ? 0 : none;
    fired_row = none;
}

cell_handle kvl_playlistcontainer::grid_create_item_at(wxPoint p, t_playlist_item_type type)
{
    // Unlike get_item_at, a place outside the grid throws here, because there is nowhere to put
    // the cell.
    if (p.x < 0 || p.y < 0 || size_t(p.x) >= grid.size() || size_t(p.y) >= grid[size_t(p.x)].size())
        throw std::out_of_range("grid_create_item_at: outside the grid");
    grid[size_t(p.x)][size_t(p.y)] = make_cell(type, p);
    // The cell that stood here is only unlinked; it is destroyed later, when nothing needs it any
    // more.
    m_release_pending = true;
    return grid[size_t(p.x)][size_t(p.y)];
}

// The cell menu's grid changes:
//   "Insert cell"   1 0 0    "Remove cell"   0 0 0
//   "Insert cue"    1 1 0    "Remove cue"    0 1 0
//   "Insert column" 1 0 1    "Remove column" 0 0 1
void kvl_playlistcontainer::grid_alter(wxPoint p, unsigned char insert, unsigned char cue, unsigned char col)
{
    // The selection goes before anything else, also when the change is then refused: its handles
    // could name cells that are about to leave the grid, and would keep them from being released.
    selected_items.clear();
    try {
        const size_t x = size_t(std::max(p.x, 0));
        const size_t y = size_t(std::max(p.y, 0));
        if (p.x < 0 || p.y < 0)
            throw std::out_of_range("grid_alter: negative place");
        const size_t rows = grid.empty() ? 0 : grid[0].size();
        if (insert && cue) {
            // A row equal to the number of rows is allowed and appends.
            if (y > rows)
                throw std::out_of_range("grid_alter: row");
            for (size_t c = 0; c < grid.size(); ++c)
                grid[c].insert(grid[c].begin() + long(y), make_cell(0, wxPoint(int(c), int(y))));
            kvl_wptr<kvl_playlistcuecomment> comment = make_cuecomment(unsigned(y));
            // The new cue takes its name from the one above, so the cues below keep theirs: a row
            // put in under "3" is called "3.1". At the very top there is none above, and the
            // comment stays "1".
            if (y > 0)
                comment->setText(cuecomments.at(y - 1)->getText() + ".1");
            cuecomments.insert(cuecomments.begin() + long(y), comment);
        } else if (insert && col) {
            if (x > grid.size())
                throw std::out_of_range("grid_alter: column");
            column fresh;
            for (size_t r = 0; r < rows; ++r)
                fresh.push_back(make_cell(0, wxPoint(int(x), int(r))));
            grid.insert(grid.begin() + long(x), std::move(fresh));
            // Widths follow their columns; the comment column keeps its own.
            if (col_widths.size() > 1 && x + 1 <= col_widths.size())
                col_widths.insert(col_widths.begin() + long(x + 1), default_column_width);
        } else if (insert) {
            // Only this column moves down. The others get a cell at their end, so that all columns
            // are again equally long.
            column& target = grid.at(x);
            if (y > target.size())
                throw std::out_of_range("grid_alter: row");
            target.insert(target.begin() + long(y), make_cell(0, wxPoint(int(x), int(y))));
            for (size_t c = 0; c < grid.size(); ++c)
                if (c != x)
                    grid[c].push_back(make_cell(0, wxPoint(int(c), int(grid[c].size()))));
            // Comments move along with the first column only. A cell inserted in another column of
            // a list of 100 rows leaves the names where they are and adds the comment "101" at the
            // end.
            if (x == 0) {
                cuecomments.insert(cuecomments.begin() + long(y), make_cuecomment(unsigned(y)));
            } else {
                cuecomments.push_back(make_cuecomment(unsigned(target.size() - 1)));
            }
        } else if (col && !cue) {
            // The last remaining column is not removed; the call returns with no message and no
            // checkpoint.
            if (grid.size() < 2)
                return;
            grid.erase(grid.begin() + long(x));
            if (x + 1 < col_widths.size())
                col_widths.erase(col_widths.begin() + long(x + 1));
        } else if (cue) {
            if (grid.empty())
                throw std::out_of_range("grid_alter: no column");
            // One row has to remain, just as one column does.
            if (grid[0].size() < 2)
                return;
            if (col && grid.size() < 2)
                return;
            if (y >= rows)
                throw std::out_of_range("grid_alter: row");
            for (column& c : grid)
                c.erase(c.begin() + long(y));
            // The handle is copied out before the erase, since its pointer is the key under which
            // m_comments owns the comment.
            const kvl_wptr<kvl_playlistcuecomment> gone = cuecomments.at(y);
            cuecomments.erase(cuecomments.begin() + long(y));
            // Nothing else refers to a comment: it goes with its row.
            m_comments.erase(gone.get());
            update_cuecomment_callbacks();
        } else {
            column& target = grid.at(x);
            if (y >= target.size())
                throw std::out_of_range("grid_alter: row");
            // The cells below move up and a fresh one fills the bottom, so the row count and the
            // comments stay as they are. After the erase, target.size() is the index of that new
            // cell.
            target.erase(target.begin() + long(y));
            target.push_back(make_cell(0, wxPoint(int(x), int(target.size()))));
        }
    } catch (...) {
        // Whatever was thrown above ends here with a log entry, without the refresh and without an
        // undo checkpoint.
        KVL_ERROR("S016: Cannot change playlist");
        return;
    }
    grid_post_alteration();
}

// Has to follow a change of the grid's layout, because cells carry their own place:
// inform_layer_triggered_by_item files them by pos.x and set_active_cue compares pos.y. The
// checkpoint is asked for after the renumbering.
void kvl_playlistcontainer::grid_post_alteration()
{
    for (size_t c = 0; c < grid.size(); ++c)
        for (size_t r = 0; r < grid[c].size(); ++r)
            grid[c][r]->pos = wxPoint(int(c), int(r));
    updatePlaylist();
    update_cuecomment_callbacks();
    playlist.trigger_undo_checkpoint_creation(kvl_undo_store_unless_locked);
    m_release_pending = true;
}

// Works on the selected cells only, not on the whole list, and returns true even when nothing is
// selected.
bool kvl_playlistcontainer::clear_items()
{
    kvl_playlistitem::playlistitem_set_type_on_selected(*this, kvl_plitem_none);
    return true;
}

double kvl_playlistcontainer::get_column_width(int c) const
{
    // Index 0 belongs to the comment column, addressed as -1, so the width of column 2 is at index
    // 3.
    const long i = long(c) + 1;
    if (i >= 0 && size_t(i) < col_widths.size())
        return col_widths[size_t(i)];
    return c == -1 ? default_comment_width : default_column_width;
}

void kvl_playlistcontainer::set_column_width(int c, double w)
{
    // One more than the columns, for the comment column in front.
    const size_t want = grid.size() + 1;
    if (col_widths.size() != want) {
        // Widths that are there stay where they are, the comment column's too;
        // only the missing ones take their defaults.
        const bool had_comment_width = !col_widths.empty();
        col_widths.resize(want, default_column_width);
        if (!had_comment_width)
            col_widths[0] = default_comment_width;
    }
    const long i = long(c) + 1;
    if (i < 0)
        throw std::out_of_range("set_column_width: column");
    // An index past the last column throws, like one below -1.
    col_widths.at(size_t(i)) = w;
}

void kvl_playlistcontainer::set_col_widths(std::vector<double>& w)
{
    // Copies as many widths as both vectors hold and never changes the size of col_widths.
    const size_t n = std::min(w.size(), col_widths.size());
    std::copy(w.begin(), w.begin() + long(n), col_widths.begin());
}

void kvl_playlistcontainer::set_playlistcontainer_itemscale(float s)
{
    // Written as a negation so that NaN, which fails every comparison, ends at 0.1 too.
    if (!(s >= 0.1f))
        itemscale = 0.1f;
    else if (s > 1)
        itemscale = 1;
    else
        itemscale = s;
}

// ------------------------------------------------------------------ selection

void kvl_playlistcontainer::set_active_item(cell_handle cell)
{
    // A cell that is already selected keeps the whole selection, so one of several chosen cells
    // can become the active one. Any other cell, or an empty handle, starts the selection anew.
    if (!cell || !selected_items.count(cell))
        selected_items.clear();
    active_item = cell;
    if (kvl_playlistitem* c = cell.get()) {
        c->on_set_active();
        selected_items.insert(cell);
    }
}

void kvl_playlistcontainer::set_active_item_at(wxPoint p)
{
    // A place outside the grid yields an empty handle, which leaves the list with no active cell
    // and no selection.
    set_active_item(get_item_at(p));
}

void kvl_playlistcontainer::pointer_callback(ZEIGERSTATUS& zs)
{
    kvl_button::pointer_callback(zs);
    if (zs.state == kvl_zs::release)
        selected_items.clear();
}

void kvl_playlistcontainer::callback(KVL_CALLBACK cb)
{
    const int id = cb.id_number();
    const int kind = cb.kind_number();
    const int n = int(cuecomments.size());
    // Ids from cuecomment_callback_base on are row numbers set by make_cuecomment and
    // update_cuecomment_callbacks. These events end here and never reach the selected cells.
    if (id >= cuecomment_callback_base && id < cuecomment_callback_base + n) {
        if (kind == kvl_zs::release) {
            // A click on a comment makes its row the active cue but does not fire it.
            set_active_cue(id - cuecomment_callback_base, false);
            on_navigate(active_cue);
        } else if (kind == kvl_cb::text_replaced) {
            playlist.trigger_undo_checkpoint_creation(kvl_undo_store_unless_locked);
        }
        return;
    }
    // A copy: a cell's callback may change the selection.
    const std::set<cell_handle> cells = selected_items;
    // Every selected cell gets the event, so one edit applies to all of them; a single checkpoint
    // follows after the last.
    for (const cell_handle& h : cells)
        if (kvl_playlistitem* c = h.get())
            c->callback(cb);
    if (kind == kvl_cb::number_set || kind == kvl_cb::text_replaced)
        playlist.trigger_undo_checkpoint_creation(kvl_undo_store_unless_locked);
}

// ------------------------------------------------------------------ firing

void kvl_playlistcontainer::play_func(unsigned char gate)
{
    const long rows = get_playlist_length();
    // The row to fire is fixed here, whatever an action does to active_cue while the columns are
    // worked through.
    const int c = active_cue;
    if (rows > 0) {
        if (c < 0 || c >= rows) {
            KVL_DEBUG(log_component, "warn, jump outside playlist range %d", c);
            return;
        }
    } else {
        // Without rows, c + 1 is 0 or 1, both past the last row at -1, so active_cue ends at -1
        // and the GO does no more than refresh the display and send OSC.
        if (c == 0 || c == -1) {
            set_active_cue(c + 1, true);
            send_osc_update();
        } else {
            KVL_DEBUG(log_component, "warn, jump outside playlist range %d", c);
        }
        return;
    }
    // A GO with the gate set first asks the triggers in the row above, the one fired before. The
    // first that holds the GO is given the callback and the row is not fired; without the gate
    // nobody is asked.
    if (gate && c > 0) {
        for (const column& col : grid) {
            if (size_t(c - 1) >= col.size())
                continue;
            kvl_playlistitem_trigger* t = as_trigger(col[size_t(c - 1)]);
            if (t && t->holds_go()) {
                t->set_set_callbackforadvancewhenclipend();
                return;
            }
        }
    }
    // Column by column: the cell of the row acts, then the cells above it in the same column get
    // post_action from the nearest up to the top. For c = 3 that is rows 2, 1, 0, before the next
    // column starts.
    for (size_t i = 0; i < grid.size(); ++i) {
        grid[i].at(size_t(c))->action();
        for (int r = c - 1; r >= 0; --r)
            grid.at(i).at(size_t(r))->post_action();
    }
    // Counts from active_cue and not from c, so a jump made by an action is kept. The mark for the
    // last row must come after this call, which resets fired_row: with 5 rows and c = 4, cue 5 is
    // cut back to 4 and fired_row becomes 4.
    set_active_cue(active_cue + 1, true);
    // On the last row the active cue cannot move past it.
    if (c == rows - 1 && active_cue == c)
        fired_row = c;
    send_osc_update();
}

void kvl_playlistcontainer::skiptonext_func()
{
    if (grid.empty() || active_cue < 0 || active_cue >= get_playlist_length())
        return;
    // Meant for the row that waits for the next GO, not for the one fired last.
    for (size_t i = 0; i < grid.size(); ++i)
        grid[i].at(size_t(active_cue))->skiptonext();
}

// Reaches every cell of the grid, not just those recorded in triggered_items.
void kvl_playlistcontainer::pause_func(unsigned char paused)
{
    for (size_t i = 0; i < grid.size(); ++i)
        for (size_t r = 0; r < grid[i].size(); ++r)
            if (kvl_playlistitem* cell = grid[i][r].get())
                cell->pause(paused);
}

void kvl_playlistcontainer::prepare_play_func()
{
    // Every cell is prepared, columns in order and rows from the top; in the
    // same walk the media size of every clip trigger is looked up once:
    // sizes[column][row] is an index into `kinds`, or -1 for a cell that is no
    // counted trigger.
    const size_t rows = grid.empty() ? 0 : grid[0].size();
    std::vector<std::pair<uint32_t, uint32_t>> kinds;
    std::vector<std::vector<int>> sizes(grid.size(), std::vector<int>(rows, -1));
    for (size_t i = 0; i < grid.size(); ++i)
        for (size_t r = 0; r < grid[i].size(); ++r) {
            if (!grid[i][r])
                continue;
            kvl_playlistitem& cell = *grid[i][r];
            cell.prepare_play_func();
            // Cells below the length of the first column are prepared but not counted, since
            // `sizes` has no room for them.
            auto* t = r < rows ? dynamic_cast<kvl_playlistitem_trigger*>(&cell) : nullptr;
            if (!t)
                continue;
            // PreloadIndex counts from 1 and the service from 0. An index that names no place
            // gives no size, and the trigger is left out.
            const auto size = kvl_playlist::services.get_preload_media_size(long(t->PreloadIndex) - 1);
            if (!size)
                continue;
            const std::pair<uint32_t, uint32_t> key(size->width, size->height);
            // A run has few sizes: a look along them is the quickest.
            auto k = std::find(kinds.begin(), kinds.end(), key);
            if (k == kinds.end())
                k = kinds.insert(kinds.end(), key);
            sizes[i][r] = int(k - kinds.begin());
        }
    if (kinds.empty())
        return;

    // Each visit of row r >= 2 takes back, column by column, one count for
    // every trigger of rows 1 .. r - 1 of that column, before the trigger of
    // row r counts. The counts of rows 1 .. r - 1 are kept per column, so a
    // visit costs the distinct sizes of its column, not its rows.
    std::vector<long> current(kinds.size(), 0), peak(kinds.size(), 0);
    std::vector<bool> counted(kinds.size(), false);
    std::vector<std::vector<std::pair<int, long>>> above(grid.size()); // (kind, count) of rows 1 .. r - 1
    // Four triggers of one size in rows 0 to 3 of a single column show the count: row 0 gives 1
    // and row 1 gives 2. At row 2, row 1 is taken back and the new one added, 2 - 1 + 1 = 2. At
    // row 3, rows 1 and 2 are taken back, 2 - 2 + 1 = 1. The peak stays 2. The running count can
    // fall below zero further down, so it has to be signed.
    for (size_t r = 0; r < rows; ++r) {
        for (size_t i = 0; i < grid.size(); ++i) {
            std::vector<std::pair<int, long>>& seen = above[i];
            if (r >= 2) {
                // Row r - 1 joins the rows taken back from now on.
                const int k = sizes[i][r - 1];
                if (k >= 0) {
                    auto it = std::find_if(seen.begin(), seen.end(), [k](const auto& e) { return e.first == k; });
                    if (it == seen.end())
                        seen.emplace_back(k, 1);
                    else
                        ++it->second;
                }
                for (const auto& [kind, n] : seen)
                    current[size_t(kind)] -= n;
            }
            const int k = sizes[i][r];
            if (k >= 0) {
                ++current[size_t(k)];
                if (!counted[size_t(k)] || current[size_t(k)] > peak[size_t(k)])
                    peak[size_t(k)] = current[size_t(k)];
                counted[size_t(k)] = true;
            }
        }
    }

    // Per width, in ascending order, only its smallest height.
    std::map<uint32_t, std::pair<uint32_t, long>> per_width;
    for (size_t k = 0; k < kinds.size(); ++k) {
        if (!counted[k])
            continue;
        const auto [w, h] = kinds[k];
        auto it = per_width.find(w);
        // With 1920/1080 and 1920/800 only 800 remains, together with the peak counted for that
        // size.
        if (it == per_width.end() || h < it->second.first)
            per_width[w] = {h, peak[k]};
    }
    for (const auto& [w, hn] : per_width) {
        const auto [h, n] = hn;
        KVL_DEBUG(log_component, "will create %i textures of size %i/%i", int(n), int(w), int(h));
        std::vector<kvl_globalmediacache::t_texture> requests;
        // Each counted clip asks for two textures, one at the packed YUV height and one at the
        // plain height, so n = 2 makes four requests.
        for (long j = 0; j < n; ++j) {
            // A packed YUV frame is filled as BGRA bytes into an RGBA8 texture:
            // BGRA is a pixel format, never an internal one.
            requests.push_back({w, kvl_streamtexture::calculate_optimal_height_for_yuv420(h), GL_RGBA8,
                                kvl_globalmediacache::compression_raw});
            requests.push_back({w, h, GL_RGBA8, kvl_globalmediacache::compression_raw});
        }
        // An installed hook takes the requests in place of the media cache. With neither a hook
        // nor a current GL context they are dropped.
        if (texture_request_hook)
            texture_request_hook(std::move(requests));
        else if (kvl_gl_context_current())
            kvl_globalmediacache::prepare_textures(std::move(requests));
    }
}

// ------------------------------------------------------------------ active cue

bool kvl_playlistcontainer::set_active_cue(int cue, unsigned char scroll)
{
    // Any move of the cue, even to the row it is on, ends the state in which the last row counts
    // as fired.
    fired_row = none;
    const long rows = get_playlist_length();
    // Cues outside the list are cut back, not refused: with 10 rows, 12 becomes 9 and -3 becomes
    // 0.
    if (long(cue) > rows - 1)
        active_cue = int32_t(rows - 1);
    else if (cue < 0)
        active_cue = 0;
    else
        active_cue = cue;

    if (kvl_playlistitem* a = active_item.get()) {
        // The active cell follows only if it sat on the row fired before: when the cue goes from 5
        // to 6, a cell on row 4 hands over to row 5 in the same column. A cell chosen anywhere
        // else stays active.
        if (a->pos.y == active_cue - 2 && config_flag("checkbox_playlist_autofollow", true))
            set_active_item(get_item_at(wxPoint(a->pos.x, active_cue - 1)));
    }
    if (scroll && config_flag("checkbox_playlist_autoscroll", true)) {
        const double h = get_h();
        // The rows that do not fit the height. The bar reads 1 at the top and 0 at the bottom:
        // with 100 rows, a height of 20 and cue 24 the value is 1 - 20 / 80 = 0.75. Cues 0 to 4
        // leave the list at the top.
        const double spare = double(rows) - h;
        // A list that fits its height stays at the top.
        double v = 1;
        if (spare > 0 && std::isfinite(spare))
            v = 1 - double(std::max(active_cue - 4, 0)) / spare;
        if (!std::isfinite(v))
            v = 1;
        playlist.vertical_scrollbar.setValue(float(std::clamp(v, 0.0, 1.0)));
    }
    updatePlaylist();
    return true;
}

bool kvl_playlistcontainer::set_active_cue(const wxString& name, unsigned char scroll)
{
    const int k = get_cue_index(name);
    if (k < 0)
        return false;
    // The row after the named one becomes active, as if the named cue had just been fired: a name
    // found at index 3 gives cue 4.
    return set_active_cue(k + 1, scroll);
}

int kvl_playlistcontainer::get_cue_index(const wxString& name) const
{
    // The name need only be the beginning of a comment, and the first match from the top wins, so
    // "1" finds "10" if that row stands above "1".
    for (size_t i = 0; i < cuecomments.size(); ++i)
        if (cuecomments[i]->getText().StartsWith(name))
            return int(i);
    return none;
}

bool kvl_playlistcontainer::go_first()
{
    // Forgetting the fired time codes lets them fire again on the next run. active_cue is set
    // directly, so there is no scrolling, no following cell and no notice to the target from here.
    fired_timecodes.clear();
    clear_running_clips();
    // A list of one row can be fired again after going to start.
    active_cue = has_rows() ? 0 : none;
    fired_row = none;
    return get_playlist_length() > 1;
}

bool kvl_playlistcontainer::mtc_handle_mtc(const wxString& time, const wxString& cue)
{
    // A comment counts by the time code in it, so "Intro 00:00:10:00"
    // fires at ten seconds; a later row with the same code wins.
    std::map<wxString, int> codes;
    for (size_t i = 0; i < cuecomments.size(); ++i)
        if (const kvl_wptr<kvl_playlistcuecomment>& c = cuecomments[i]) {
            const wxString code = kvl_playlist::mtc_code_of(c->getText());
            if (!code.empty())
                codes[code] = int(i);
        }
    const bool have_cue = kvl_playlist::mtc_is_mtc_code(cue);
    const bool have_time = kvl_playlist::mtc_is_mtc_code(time);
    // Walks from the latest code to the earliest and lets one row at most fire. With codes at 10
    // and 20 seconds and a time of 25, the row at 20 fires. A valid `cue` is a lower limit: codes
    // before it are skipped.
    for (auto k = codes.rbegin(); k != codes.rend(); ++k) {
        if (have_cue && kvl_playlist::mtc_is_time_larger(cue, k->first) > 0)
            continue;
        if (!have_time || kvl_playlist::mtc_is_time_larger(time, k->first) < 0)
            continue;
        // Returning here, instead of looking further, keeps an earlier row from firing once the
        // latest one has.
        if (fired_timecodes.count(k->first))
            return true;
        // If the active cue is already the row after this one, the row counts as played, for
        // example by a GO from hand, and its code is only marked as fired.
        if (active_cue != k->second + 1) {
            set_active_cue(k->second, true);
            playlist.schedule_play_event();
        }
        fired_timecodes.insert(k->first);
        return true;
    }
    return false;
}

bool kvl_playlistcontainer::go_next_title()
{
    return set_active_cue(active_cue + 1, true);
}

bool kvl_playlistcontainer::go_prev_title()
{
    // Going back ends the running clips, which going forward does not. On the first row the cue
    // stays at 0.
    clear_running_clips();
    return set_active_cue(active_cue - 1, true);
}

bool kvl_playlistcontainer::has_more_titles() const
{
    return long(active_cue) < get_playlist_length();
}

bool kvl_playlistcontainer::has_more_than_one_title() const
{
    return get_playlist_length() > 1;
}

bool kvl_playlistcontainer::has_more_previous_titles() const
{
    return active_cue > 0;
}

void kvl_playlistcontainer::on_navigate(int cue)
{
    for (size_t i = 0; i < grid.size(); ++i) {
        // One set for each column, passed from cell to cell, so what a cell leaves in it reaches
        // only the cells above it in the same column.
        std::set<wxString> shared;
        // Runs from the bottom row to the top; the decrement inside the test lets the unsigned
        // index stop after row 0.
        for (size_t r = grid[i].size(); r-- > 0;)
            // A place without a cell (the factory had no row for it) is told nothing.
            if (kvl_playlistitem* cell = grid.at(i).at(r).get())
                cell->on_navigate(cue, shared);
    }
}

void kvl_playlistcontainer::updatePlaylist()
{
    if (callback_target)
        tell_target(0, float(kvl_cb::now_next_refresh));
}

// ------------------------------------------------------------------ running clips

void kvl_playlistcontainer::clear_running_clips()
{
    triggered_items.clear();
    for (size_t i = 0; i < grid.size(); ++i)
        for (size_t r = 0; r < grid[i].size(); ++r) {
            // A place without a cell (the factory had no row for it) runs nothing.
            kvl_playlistitem* cell = grid[i][r].get();
            if (cell && cell->item_type != kvl_plitem_none)
                cell->clear_running_stuff();
        }
}

bool kvl_playlistcontainer::clear_running_clips_of_item_cue(int col)
{
    // A copy, because inform_layer_triggered_by_item takes cells out of this very set during the
    // loop and may erase the whole entry.
    const std::set<cell_handle> cells = triggered_items[col];
    bool removed = false;
    for (const cell_handle& h : cells) {
        kvl_playlistitem_trigger* t = as_trigger(h);
        if (!t)
            continue;
        const kvl_wptr<kvl_layer> layer = t->get_triggered_layer();
        // The record goes only after the track manager has removed the layer. A cell whose layer
        // could not be removed stays listed, and the result tells whether at least one went.
        if (layer && tr && tr->removeLayer(layer)) {
            inform_layer_triggered_by_item(h, kvl_wptr<kvl_layer>());
            removed = true;
        }
    }
    return removed;
}

// A layer records the cell under its present column and an empty layer takes the record away; a
// column without records loses its entry.
void kvl_playlistcontainer::inform_layer_triggered_by_item(cell_handle cell, kvl_wptr<kvl_layer> layer)
{
    kvl_playlistitem* c = cell.get();
    if (!c)
        return;
    const int64_t key = c->pos.x;
    std::set<cell_handle>& cells = triggered_items[key];
    if (layer) {
        cells.insert(cell);
    } else {
        cells.erase(cell);
        if (cells.empty())
            triggered_items.erase(key);
    }
}

std::set<cell_handle> kvl_playlistcontainer::get_items_with_layers_triggered_on_column(long col)
{
    // The caller gets a copy. Asking for a column without records leaves an empty entry behind,
    // which getPlayingClipCountdownTime passes over.
    return triggered_items[col];
}

long kvl_playlistcontainer::getPlayingClipCountdownTime()
{
    // The row above the active cue is the one fired last, and its first cell from the left
    // answers, whatever its type and even with 0. The recorded cells are asked only when there is
    // no such row or it holds no cell.
    if (active_cue - 1 >= 0) {
        for (const column& c : grid)
            if (size_t(active_cue - 1) < c.size())
                if (kvl_playlistitem* cell = c[size_t(active_cue - 1)].get())
                    return cell->get_item_action_duration();
    }
    for (auto it = triggered_items.begin(); it != triggered_items.end(); ++it) {
        std::set<cell_handle>& cells = it->second;
        // A cell that went reads empty: only that entry is dropped, the live
        // records of every column stay.
        for (auto c = cells.begin(); c != cells.end();) {
            if (kvl_playlistitem* cell = c->get())
                return cell->get_item_action_duration();
            c = cells.erase(c);
        }
    }
    return 0;
}

// ------------------------------------------------------------------ titles

wxString kvl_playlistcontainer::get_playlistelementtitle(int cue) const
{
    if (cue < 0 || long(cue) >= get_playlist_length() || size_t(cue) >= cuecomments.size())
        return wxGetTranslation("-");
    wxString title = cuecomments[size_t(cue)]->getText();
    // A comment of digits alone is taken for the automatic number, so the first trigger in the row
    // supplies the title instead. "3.1" or "Intro" is shown as it is, and so is the number when
    // the row has no trigger.
    if (title.IsNumber()) {
        for (const column& c : grid)
            if (kvl_playlistitem_trigger* t = as_trigger(c.at(size_t(cue))))
                return t->getText();
    }
    return title;
}

wxString kvl_playlistcontainer::get_item_direct_text() const
{
    // Shown counted from 1, so cue 0 reads "1"; without an active row the text is empty.
    if (active_cue >= 0 && long(active_cue) < get_playlist_length())
        return wxString::Format("%d", active_cue + 1);
    return wxString();
}

// ------------------------------------------------------------------ cue comments

kvl_wptr<kvl_playlistcuecomment> kvl_playlistcontainer::make_cuecomment(unsigned int cue)
{
    // m_comments owns the comment under its own pointer, while the returned handle only refers to
    // it. Erasing that entry deletes the comment, and placing the handle in cuecomments is left to
    // the caller.
    auto comment = std::make_unique<kvl_playlistcuecomment>(this);
    kvl_playlistcuecomment* c = comment.get();
    c->setText(wxString::Format("%u", cue + 1));
    c->set_callback(kvl_wptr<kvl_widget>(this), cuecomment_callback_base + int(cue));
    m_comments.emplace(c, std::move(comment));
    return kvl_wptr<kvl_playlistcuecomment>(c);
}

void kvl_playlistcontainer::update_cuecomment_callbacks()
{
    // callback() takes the row from the id, so after rows were inserted or removed each id must
    // match its index again. The texts are not touched.
    for (size_t i = 0; i < cuecomments.size(); ++i)
        cuecomments[i]->set_callback(kvl_wptr<kvl_widget>(this), cuecomment_callback_base + int(i));
}

void kvl_playlistcontainer::clear_cuecomment()
{
    // The handles go before the comments they refer to.
    cuecomments.clear();
    m_comments.clear();
}

kvl_wptr<kvl_playlistcuecomment> kvl_playlistcontainer::get_cuecomment_at(unsigned int index) const
{
    if (index >= cuecomments.size())
        return {};
    return cuecomments[index];
}

wxString kvl_playlistcontainer::get_cue_text(int cue) const
{
    if (cue < 0 || size_t(cue) >= cuecomments.size())
        return wxString();
    return cuecomments[size_t(cue)]->getText();
}

wxArrayString kvl_playlistcontainer::get_cuecomment_array() const
{
    wxArrayString texts;
    for (const auto& c : cuecomments)
        texts.Add(c->getText());
    return texts;
}

void kvl_playlistcontainer::fill_item_container_with_cuecomments(wxItemContainer& list) const
{
    for (const auto& c : cuecomments)
        list.Append(c->getText());
}

void kvl_playlistcontainer::reindex_cuecomments()
{
    for (size_t i = 0; i < cuecomments.size(); ++i) {
        kvl_playlistcuecomment& c = *cuecomments[i];
        wxString digits = c.getText();
        // Without its dots "3.1" reads "31" and counts as a number, so names made by inserted cues
        // are renumbered too. The parsed value itself is not used: "1", "2", "2.1", "Intro", "3"
        // become "1", "2", "3", "Intro", "5". A time code keeps its colons, does not parse and
        // stays.
        digits.Replace(".", "");
        long n = 0;
        if (digits.ToLong(&n, 10))
            c.setText(wxString::Format("%u", unsigned(i + 1)));
    }
}
