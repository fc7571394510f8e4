// The cue list as an element of the playlist document, as a snapshot of the
// playlist's undo history, as remote control sees it, and a patch dropped on
// one of its cells.
#include "playlist/kvl_playlistcontainer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistcuecomment.h"
#include "playlist/kvl_playlistitem.h"
#include "playlist/kvl_playlistitem_factory.h"
#include "playlist/kvl_playlistitem_trigger.h"
#include "show/kvl_trackmanager.h"
#include "widgets/kvl_oscreply.h"

namespace {

// Both save and load_with_col_and_cue take the attribute names from here, so a changed name leaves
// the widths, texts and colours of existing documents unread.
constexpr const char* col_width_name = "ColWidth";
constexpr const char* comment_text_name = "RowComment";
constexpr const char* comment_color_name = "RowColor";
constexpr const char* comment_width_name = "RowCommentWidth";
// Widths beyond this are no width a column can be dragged to.
constexpr double max_width = 1000;
// Start colour of each comment row in loading, before its RowColor text, if it has one, is
// applied.
const glcolor comment_grey{0.5f, 0.5f, 0.5f, 1};

// A width from the file: a finite number above 0 and not absurd.
bool read_width(const TiXmlElement& e, const char* name, double& w)
{
    // w is written only on success, so the caller's value survives a missing or refused width. The
    // isfinite test is needed because a NaN would pass both comparisons after it.
    double v = 0;
    if (e.QueryDoubleAttribute(name, &v) != TIXML_SUCCESS || !std::isfinite(v) || v <= 0 || v > max_width)
        return false;
    w = v;
    return true;
}

// With a null name this counts every child element. check_element needs that for rows, since
// loading takes each child of a column as a cell, whatever its tag.
int child_count(const TiXmlElement& e, const char* name)
{
    int n = 0;
    for (const TiXmlElement* c = name ? e.FirstChildElement(name) : e.FirstChildElement(); c;
         c = name ? c->NextSiblingElement(name) : c->NextSiblingElement())
        ++n;
    return n;
}

} // namespace

// ------------------------------------------------------------------ remote

void kvl_playlistcontainer::osc_handle_query_info(ostreampacket_ready_for_reply& reply)
{
    // Three floats in fixed order: the active cue, the number of columns, the number of cues.
    const wxPoint size = get_elementgrid_size();
    reply << float(active_cue) << float(size.x) << float(size.y);
}

void kvl_playlistcontainer::storeState(const wxString& prefix, std::map<std::string, float>& state)
{
    // The prefix is what keeps lists apart in the shared map: two lists stored under the same
    // prefix would overwrite each other.
    state[std::string((prefix + "active_cue").utf8_str().data())] = float(active_cue);
}

// ------------------------------------------------------------------ the element

void kvl_playlistcontainer::save(TiXmlElement& parent)
{
    // The element is built apart and joined to parent as the last step, so an exception from an
    // empty handle leaves parent as it was.
    TiXmlElement list(element_name);
    for (size_t c = 0; c < grid.size(); ++c) {
        TiXmlElement col(column_element_name);
        // col_widths[0] belongs to the comment column, so grid column c has its width at c + 1.
        // With two widths stored, column 0 writes col_widths[1] and column 1 the default.
        col.SetDoubleAttribute(col_width_name,
                               c + 1 < col_widths.size() ? col_widths[c + 1] : default_column_width);
        for (const cell_handle& h : grid[c]) {
            kvl_playlistitem* cell = h.get();
            if (!cell)
                throw std::runtime_error("Null pointer");
            cell->save(col);
        }
        // InsertEndChild stores a copy, so the column must have all its cells before this call.
        list.InsertEndChild(col);
    }
    for (size_t i = 0; i < cuecomments.size(); ++i) {
        TiXmlElement row(comment_element_name);
        // A row without a comment still writes an element: rows are matched by their order in
        // loading, and a gap would shift the later comments up.
        if (kvl_playlistcuecomment* comment = cuecomments[i].get()) {
            comment->write_text(row, comment_text_name);
            row.SetAttribute(comment_color_name, comment->row_color.to_string().utf8_str().data());
        } else {
            row.SetAttribute(comment_text_name, "");
            row.SetAttribute(comment_color_name, "");
        }
        // The comment column has no column element of its own, so its width travels on the first
        // row.
        if (i == 0)
            row.SetDoubleAttribute(comment_width_name,
                                   col_widths.empty() ? default_comment_width : col_widths[0]);
        list.InsertEndChild(row);
    }
    parent.InsertEndChild(list);
}

// Measures the list as it would be after loading, without changing anything; why is set only on
// refusal. A negative column means replacing from the first cell, otherwise the element goes in at
// column and cue.
bool kvl_playlistcontainer::check_element(const TiXmlElement& element, int column, int cue, wxPoint size,
                                          wxString& why)
{
    const long first_col = column < 0 ? 0 : column;
    const long first_cue = column < 0 ? 0 : std::max(cue, 0);
    const long cols = child_count(element, column_element_name);
    long rows = 0;
    for (const TiXmlElement* c = element.FirstChildElement(column_element_name); c;
         c = c->NextSiblingElement(column_element_name))
        rows = std::max<long>(rows, child_count(*c, nullptr));
    if (first_col + cols > max_columns) {
        why = wxString::Format("more than %ld columns", max_columns);
        return false;
    }
    if (first_cue + rows > max_cues) {
        why = wxString::Format("more than %ld cues", max_cues);
        return false;
    }
    // Loading does not shrink the list, so the present size counts too. Three columns of 5 cells
    // put at column 2, cue 8 of a 4 by 10 list need max(4, 5) by max(10, 13), or 65 cells.
    const long want_cols = std::max<long>(size.x, cols ? first_col + cols : 0);
    const long want_rows = std::max<long>(size.y, first_cue + rows);
    // A list already above the cell limit may still take an element that does not make it larger.
    if (want_cols * want_rows > std::max<long>(max_cells_from_file, long(size.x) * long(size.y))) {
        why = wxString::Format("more than %ld cells", max_cells_from_file);
        return false;
    }
    return true;
}

// Reads the element into the grid, then the comments, and gathers faults in the returned text
// instead of stopping; an empty result means none were met. Size limits are not tested here but in
// check_element.
wxString kvl_playlistcontainer::load_with_col_and_cue(TiXmlElement& element, int column, int cue, long)
{
    wxString problems;
    const bool replace = column < 0;
    int col_offset = column, cue_offset = std::max(cue, 0);
    // Replacing, the places the element leaves become empty cells once it is
    // read: a cell made for a place the element fills would go at once.
    std::vector<std::vector<bool>> filled;
    if (replace) {
        // The count is taken before the clear, so that the list gets as many fresh comments as it
        // had.
        const size_t n = cuecomments.size();
        clear_cuecomment();
        for (size_t i = 0; i < n; ++i)
            cuecomments.push_back(make_cuecomment(unsigned(i)));
        // Same shape as the grid before loading; false marks a place the element has not filled
        // yet.
        for (const auto& c : grid)
            filled.emplace_back(c.size(), false);
        m_release_pending = true;
        col_offset = 0;
        cue_offset = 0;
    }

    // Declared outside the column loop, so the kind carries over from the last cell of one column
    // to the first of the next. A "Type" that is no number gives kind 0.
    int type = kvl_plitem_none; // the kind a cell without "Type" takes: the one before it
    int k = 0;
    for (TiXmlElement* col = element.FirstChildElement(column_element_name); col;
         col = col->NextSiblingElement(column_element_name), ++k) {
        const int c = col_offset + k;
        // Makes the column even if it holds no cells, so that its width has a column to go to.
        grid_create_or_enlarge(static_cast<unsigned long>(c + 1),
                               static_cast<unsigned long>(get_playlist_length()));
        double w = 0;
        if (read_width(*col, col_width_name, w))
            set_column_width(c, w);
        int j = 0;
        for (TiXmlElement* e = col->FirstChildElement(); e; e = e->NextSiblingElement(), ++j) {
            const int r = cue_offset + j;
            // Must come before grid[c][r] is written. The row count passed may be below the
            // present one, so this counts on the call never cutting rows off.
            grid_create_or_enlarge(static_cast<unsigned long>(c + 1), static_cast<unsigned long>(r + 1));
            if (e->Attribute("Type")) {
                int t = 0;
                type = e->QueryIntAttribute("Type", &t) == TIXML_SUCCESS ? t : 0;
            }
            cell_handle cell = make_cell(type, wxPoint(c, r));
            const bool known = bool(cell);
            if (!known) {
                // Its element describes no cell of ours: the place stays empty.
                problems += wxString::Format("cell at column %d, cue %d: no kind %d\n", c + 1, r + 1, type);
                // Only the place is filled: known stays false, so the element is not loaded into
                // this stand-by empty cell.
                cell = make_cell(kvl_plitem_none, wxPoint(c, r));
            }
            grid[size_t(c)][size_t(r)] = cell;
            m_release_pending = true;
            if (replace) {
                // The grid may have grown since filled was made, so filled follows its size first;
                // marks already set are kept.
                filled.resize(grid.size());
                filled[size_t(c)].resize(grid[size_t(c)].size(), false);
                filled[size_t(c)][size_t(r)] = true;
            }
            // Faults are caught cell by cell: a cell that throws stays in its place with what it
            // had read so far, and the rest still load.
            if (kvl_playlistitem* it = known ? cell.get() : nullptr) {
                try {
                    it->load(*e, long(load_offset));
                } catch (const std::exception& ex) {
                    problems += wxString::Format("cell at column %d, cue %d: %s\n", c + 1, r + 1, ex.what());
                }
            }
        }
    }

    // Places outside filled's range count as unfilled too. A 2 by 3 list replaced by one column of
    // two cells gets fresh empty cells at (0, 2), (1, 0), (1, 1) and (1, 2).
    if (replace)
        for (size_t c = 0; c < grid.size(); ++c)
            for (size_t r = 0; r < grid[c].size(); ++r)
                if (c >= filled.size() || r >= filled[c].size() || !filled[c][r])
                    grid[c][r] = make_cell(kvl_plitem_none, wxPoint(int(c), int(r)));

    int i = 0;
    for (TiXmlElement* row = element.FirstChildElement(comment_element_name); row;
         row = row->NextSiblingElement(comment_element_name), ++i) {
        // An element put into part of a list leaves the list's own comment column width alone.
        double w = 0;
        if (replace && read_width(*row, comment_width_name, w))
            set_column_width(-1, w);
        const size_t r = size_t(cue_offset) + size_t(i);
        // Comments beyond the list's rows name no row: passed over.
        if (r >= cuecomments.size())
            continue;
        kvl_playlistcuecomment* comment = cuecomments[r].get();
        if (!comment)
            continue;
        // read_text leaves the label alone when the attribute is missing, so without this the row
        // would keep its earlier text.
        if (!comment->read_text(*row, comment_text_name))
            comment->setText(wxString());
        // Set anew for each row, so one row's colour does not run on into the next.
        glcolor colour = comment_grey;
        if (const char* text = row->Attribute(comment_color_name))
            colour.from_string(wxString::FromUTF8(text));
        comment->row_color = colour;
    }

    // The cell active until now may be among those replaced, so the first cell takes over.
    set_active_item_at(wxPoint(0, 0));
    updatePlaylist();
    return problems;
}

// ------------------------------------------------------------------ undo snapshots

kvl_playlistcontainer_state kvl_playlistcontainer::save_state() const
{
    // Cells go in as handles, while selection and active cell go in as positions, to be looked up
    // again once the grid is back.
    kvl_playlistcontainer_state s;
    s.grid = grid;
    s.col_widths = col_widths;
    for (const auto& h : cuecomments) {
        const kvl_playlistcuecomment* comment = h.get();
        if (!comment)
            throw std::runtime_error("Null pointer");
        // Texts and colours are pushed in step, so index n means the same row in both.
        s.cue_texts.push_back(comment->getText());
        s.cue_colors.push_back(comment->row_color);
    }
    for (const cell_handle& h : selected_items)
        if (const kvl_playlistitem* cell = h.get())
            s.selected_positions.push_back(cell->pos);
    const kvl_playlistitem* active = active_item.get();
    s.active_position = active ? active->pos : wxPoint(none, none);
    return s;
}

// The order matters: grid first, then the comments fitted to its rows, and last the selection and
// active cell, whose positions are looked up in the restored grid.
void kvl_playlistcontainer::load_state(const kvl_playlistcontainer_state& state)
{
    grid = state.grid;
    col_widths = state.col_widths;
    m_release_pending = true;
    if (grid.empty())
        return;
    // The first column stands for the row count of all; the return above makes sure there is one.
    const size_t rows = grid[0].size();
    grid_create_or_enlarge(static_cast<unsigned long>(grid.size()), static_cast<unsigned long>(rows));
    // One comment per row: those of rows the snapshot does not have go.
    while (cuecomments.size() > rows) {
        // Copied before pop_back, since the pointer is still needed as the key for m_comments.
        // With 12 comments and 10 rows, the last two go, from the end.
        const kvl_wptr<kvl_playlistcuecomment> gone = cuecomments.back();
        cuecomments.pop_back();
        m_comments.erase(gone.get());
    }
    grid_post_alteration();
    // There must be a comment for every text by now: at() throws std::out_of_range where the row
    // is missing.
    for (size_t n = 0; n < state.cue_texts.size(); ++n) {
        kvl_playlistcuecomment* comment = cuecomments.at(n).get();
        if (!comment)
            throw std::runtime_error("Null pointer");
        comment->setText(state.cue_texts[n]);
        if (n < state.cue_colors.size())
            comment->row_color = state.cue_colors[n];
    }
    // A stored position where no cell is found is left out of the selection.
    selected_items.clear();
    for (const wxPoint& p : state.selected_positions)
        if (cell_handle h = get_item_at(p))
            selected_items.insert(h);
    set_active_item_at(state.active_position);
}

// ------------------------------------------------------------------ patch drops

bool kvl_playlistcontainer::create_from_patch(const TiXmlElement& snapshot, int fade_in_ms,
                                              kvl_playlistitem& cell)
{
    // Works on a copy, because attributes are removed from the clips below. False means only that
    // the element is no patch; true does not promise that every clip was loaded.
    TiXmlElement patch(snapshot);
    if (std::string(patch.Value()) != patch_element_name)
        return false;
    int track = tr ? tr->getActiveTrackIndex() : 0;
    int position = 0;
    cell_handle target(&cell);
    // target lives outside this loop, so the cells run on to the right from track to track. Tracks
    // with 2 and 1 clips dropped on column 3 fill columns 3, 4 and 5 of the same cue.
    for (TiXmlElement* t = patch.FirstChildElement("Track"); t; t = t->NextSiblingElement("Track")) {
        TiXmlElement* clip = t->FirstChildElement("Clip");
        TiXmlElement* layer = t->FirstChildElement("Layer");
        // Clips and layers are paired by order, and the shorter of the two ends the track.
        while (clip && layer && target) {
            // Asked anew for each clip. When no place is left, the drop ends and the cells already
            // made stay.
            const std::optional<long> place = kvl_playlist::services.get_first_free_preload_place();
            if (!place || !kvl_playlist::services.load_clip_and_layer)
                return true;
            clip->RemoveAttribute("transX");
            clip->RemoveAttribute("transY");
            clip->RemoveAttribute("scale");
            int p = 0;
            // A layer's own stack position, if given, replaces the running one.
            if (layer->QueryIntAttribute("positioninstack", &p) == TIXML_SUCCESS)
                position = p;
            // Track and position count from 0 here and are passed one higher.
            kvl_playlist::services.load_clip_and_layer(*place, *clip, *layer, track + 1, position + 1,
                                                       long(millis));
            ++position;
            // Kept by value before the cell changes its kind; the steps after that use this
            // position and the returned handle, not target.
            const wxPoint at = target->pos;
            const cell_handle made =
                kvl_playlistitem::playlistitem_set_type_on_singular(at, *this, kvl_plitem_trigger);
            if (auto* trigger = dynamic_cast<kvl_playlistitem_trigger*>(made.get())) {
                // The trigger keeps the place counted from 1: place 0 is stored as 1.
                trigger->PreloadIndex = *place + 1;
                trigger->FadeInTime = fade_in_ms;
                trigger->FadeOutTime = fade_in_ms;
                trigger->ClipPlayMode = "oneshot";
            }
            playlist.trigger_undo_checkpoint_creation(kvl_undo_store_unless_locked);
            // at.x + 2 columns make sure that the right neighbour exists: from column 3 the list
            // needs 5 columns, so that column 4 is there for the next clip.
            grid_create_or_enlarge(static_cast<unsigned long>(at.x + 2), static_cast<unsigned long>(at.y));
            target = get_item_at(at.x + 1, at.y);
            clip = clip->NextSiblingElement("Clip");
            layer = layer->NextSiblingElement("Layer");
            ++position;
        }
        // Without a track the number stays: nothing to go round.
        const int tracks = tr ? tr->getMaxTrackCount() : 0;
        // Wraps to the first track: with 4 tracks, 3 is followed by 0. The test also keeps the
        // remainder from dividing by zero.
        if (tracks > 0)
            track = (track + 1) % tracks;
    }
    return true;
}
