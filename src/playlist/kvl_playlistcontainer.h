#pragma once
// One cue list of the playlist: a grid of cells by columns and cue rows, one
// cue comment (row header) per row, the column widths, the active cue (the row
// the next Go fires), the active cell and the multi-selection, and per column
// the cells whose clip layers are still alive. Go fires the active row in every
// column and lets the cells above it run their after-action.
//
// Ownership: every cell of every list is owned by the class-wide set
// `created_playlistitems`; the grid, the selection, the records and undo
// snapshots hold kvl_wptr handles only. A cell that left the grid stays while
// any handle other than the registry's and the undo manager's bookkeeping
// refers to it; once none does it is released at the list's next frame step
// (release_unreferenced_cells), and all of a list's own cells go with clear()
// and the list's destructor. Cue comments are owned by the list.
//
// Owned by its playlist (kvl_playlist::lists). Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <tinyxml.h>
#include <wx/arrstr.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include "media/kvl_globalmediacache.h"
#include "playlist/kvl_playlistcontainer_state.h"
#include "playlist/kvl_playlistitem_type.h"
#include "utils/kvl_instancecounted.h"
#include "widgets/kvl_button.h"
#include "widgets/kvl_foreach_vector.h"
#include "widgets/kvl_ptr.h"

class kvl_glslproxy;
class kvl_layer;
class kvl_playlist;
class kvl_playlistcuecomment;
class kvl_playlistitem;
class wxItemContainer;

class kvl_playlistcontainer : public kvl_button, public kvl_instancecounted<kvl_playlistcontainer> {
public:
    using cell_handle = kvl_wptr<kvl_playlistitem>;
    using column = std::vector<cell_handle>;

    // A list of the configured size (`/windows/misc/playlistgrid` `cols` and
    // `cues`, 10 and 100 by default), active cue 0.
    explicit kvl_playlistcontainer(kvl_playlist& playlist);
    // Releases the list's own cells and comments.
    ~kvl_playlistcontainer() override;

    kvl_wtype getType() override { return kvl_wt::playlistcontainer; }
    // The button's handling; a release empties the selection.
    void pointer_callback(ZEIGERSTATUS& zs) override;
    // Comment clicks (ids 100 + row) move the next cue; other callbacks go to
    // every selected cell.
    void callback(KVL_CALLBACK cb) override;
    // Releases the cells that left the grid and that nothing refers to any more.
    void before_render_frame() override;
    // Three numbers: the active cue (-33 none), the columns, the cues.
    void osc_handle_query_info(ostreampacket_ready_for_reply& reply) override;
    // One value, "<prefix>active_cue".
    void storeState(const wxString& prefix, std::map<std::string, float>& state);

    // ------------------------------------------------ the list element
    // Appends the list's element ("KorvalithPlaylistContainerVersion2": its
    // columns with their cells, then its cue comments) to `parent`. An empty
    // cell handle throws "Null pointer"; nothing is appended then.
    void save(TiXmlElement& parent) override;
    // Whether a list element can be read at the offsets (a negative column:
    // replacing) into a list of `size` (columns, cues): the grid it asks for
    // stays within the size a list read from a file may have. The reason in
    // `why` when it cannot.
    static bool check_element(const TiXmlElement& element, int column, int cue, wxPoint size, wxString& why);
    // Reads a list element: a negative column resets the grid and places the
    // cells at their stored places, otherwise they go in shifted by the column
    // and cue. Comments beyond the list's rows are passed over; a cell whose
    // "Type" names no kind becomes an empty cell. Each cell loads with the
    // list's own load offset (`offset` is not used). The problems, one line
    // each, empty when none.
    wxString load_with_col_and_cue(TiXmlElement& element, int column, int cue, long offset);

    // ------------------------------------------------ undo snapshots
    kvl_playlistcontainer_state save_state() const;
    // Puts the snapshot back (the store lock is the caller's); a stored text
    // for a row the list does not have throws std::out_of_range.
    void load_state(const kvl_playlistcontainer_state& state);

    // ------------------------------------------------ firing, run preparation
    // Go. Every caller passes true for the gate.
    void play_func(unsigned char gate);
    // Every cell's preparation, then the textures the run's clips will need.
    void prepare_play_func();
    void skiptonext_func();
    void pause_func(unsigned char paused);

    // ------------------------------------------------ active cue, navigation
    // Held to the rows (-1 for a list without rows); always true.
    bool set_active_cue(int cue, unsigned char scroll);
    // The row after the first comment beginning with `name`; false (and nothing
    // changes) when none does.
    bool set_active_cue(const wxString& name, unsigned char scroll);
    // The first comment from the top whose text begins with `name`; -33 when none.
    int get_cue_index(const wxString& name) const;
    // Rewinds: active cue 0 when the list has a row, else -33. Whether it has
    // more than one row.
    bool go_first();
    // Time-code cues: the latest cue-comment time code at or before the
    // running time that is not before the cue point fires its row once
    // until the list goes to start. True when such a code was found.
    bool mtc_handle_mtc(const wxString& time, const wxString& cue);
    bool go_next_title();
    bool go_prev_title();
    bool has_more_titles() const;
    bool has_more_than_one_title() const;
    bool has_more_previous_titles() const;
    // Tells every cell that the list jumps to `cue`: one set per column.
    void on_navigate(int cue);
    void set_active_item(cell_handle cell);
    void set_active_item_at(wxPoint p);
    // The cell at (column, row); empty outside the grid.
    cell_handle get_item_at(wxPoint p) const;
    cell_handle get_item_at(int column, int row) const { return get_item_at(wxPoint(column, row)); }

    // ------------------------------------------------ running clips, layers
    void clear_running_clips();
    // Removes the live layers of the column's triggers; true when one went.
    bool clear_running_clips_of_item_cue(int column);
    void inform_layer_triggered_by_item(cell_handle cell, kvl_wptr<kvl_layer> layer);
    std::set<cell_handle> get_items_with_layers_triggered_on_column(long column);
    // Milliseconds: the duration of the row fired last, else of the first live
    // recorded cell; 0 otherwise.
    long getPlayingClipCountdownTime();

    // ------------------------------------------------ titles
    wxString get_playlistelementtitle(int cue) const;
    wxString next_playlistcuetitle() const { return get_playlistelementtitle(active_cue); }
    wxString current_playlistcuetitle() const { return get_playlistelementtitle(active_cue - 1); }
    // The next cue's number counted from 1, or empty when there is none.
    wxString get_item_direct_text() const;
    // Asks the playlist for fresh now/next texts.
    void updatePlaylist();

    // ------------------------------------------------ grid, sizes, lifetime
    void clear();
    void grid_reset();
    void grid_create_or_enlarge(unsigned long columns, unsigned long cues);
    // The cell menu's grid changes; see the table of flags in the .cpp.
    void grid_alter(wxPoint p, unsigned char insert, unsigned char cue, unsigned char column);
    // p must lie inside the grid (std::out_of_range otherwise); a kind
    // without a row leaves an empty handle at p.
    cell_handle grid_create_item_at(wxPoint p, t_playlist_item_type type);
    void grid_post_alteration();
    bool clear_items();
    void reset();
    wxPoint get_elementgrid_size() const;
    long get_playlist_length() const;
    double get_column_width(int c) const;
    void set_column_width(int c, double w);
    std::vector<double> get_col_widths() const { return col_widths; }
    void set_col_widths(std::vector<double>& w);
    void set_playlistcontainer_itemscale(float s);
    // Deletes the list's cells that left the grid and that no handle refers to
    // but the registry's and the undo manager's bookkeeping. How many went.
    size_t release_unreferenced_cells();
    // A patch (its snapshot element and fade-in time) dropped on a cell: each
    // clip and layer pair of each track goes into a free preload place and a
    // clip trigger of it replaces the cell, from `cell` rightwards (columns
    // added as needed); the tracks aim at the active track and those after
    // it. False, nothing changed, for an element that is no patch.
    bool create_from_patch(const TiXmlElement& snapshot, int fade_in_ms, kvl_playlistitem& cell);
    // The common kind of the selection: 21 none selected, 23 no common kind.
    int get_selected_items_common_type() const;

    // ------------------------------------------------ cue comments
    kvl_wptr<kvl_playlistcuecomment> make_cuecomment(unsigned int cue);
    void update_cuecomment_callbacks();
    void clear_cuecomment();
    kvl_wptr<kvl_playlistcuecomment> get_cuecomment_at(unsigned int index) const;
    wxString get_cue_text(int cue) const;
    // The texts as written, in cue order (user data is never translated).
    wxArrayString get_cuecomment_array() const;
    void fill_item_container_with_cuecomments(wxItemContainer& list) const;
    void reindex_cuecomments();

    // ------------------------------------------------ selection, clipboard
    // (kvl_playlistcontainer_selection.cpp)
    bool is_item_selected(const cell_handle& cell) const { return selected_items.count(cell) != 0; }
    void on_change_selection_set() {}
    void clear_selection() { selected_items.clear(); }
    // Without an active cell the cell becomes it; otherwise it joins the
    // selection or leaves it, and the active cell stays.
    void select_item(cell_handle cell);
    // Without an active cell the cell becomes it; otherwise the selection is
    // every cell of the rectangle from the active cell to this one.
    void select_items_from_active_to(cell_handle cell);
    // Smallest and largest column and cue of the selection; an empty one
    // gives (INT_MAX, INT_MAX) and (INT_MIN, INT_MIN). An empty handle in the
    // selection throws "Null pointer".
    std::pair<wxPoint, wxPoint> get_selected_boundary() const;
    // The selected boundary with two or more cells selected, else the whole grid.
    std::pair<wxPoint, wxPoint> get_selected_or_full_boundary() const;
    // The selection into the list's clipboard, its top-left corner as the
    // copy origin; true.
    bool copy_items();
    // Copy, then the selected cells become empty cells (one undo checkpoint); true.
    bool cut_items();
    // The clipboard with its top-left corner on the active cell; cells that
    // would land outside the grid are not placed. False without an active cell.
    bool paste_items();
    // The moving outline round a selection of two or more cells; x is the
    // cue-comment column's width.
    void draw_outline_around_selected_items(double x);

    // ------------------------------------------------ drawing
    // (kvl_playlistcontainer_draw.cpp)
    // The cue-comment column, then the item columns, only the visible rows,
    // scaled and scrolled by the playlist; the bracket round the row fired
    // last and the selection outline on top.
    void render() override;
    void draw_cuecomment_col(unsigned int cue, double comment_width);
    bool has_cuecomment(unsigned int cue) const;
    void draw_line_indicating_current_playback_position(double grid_width, int columns, double comment_width);
    // The whole grid's width and height at the list's cell scale.
    std::pair<float, float> get_full_grid_bbox_size() const;
    // The cue-comment column's width and the width of all columns.
    double get_comment_width() const;
    double get_grid_width() const;

    static inline const glcolor list_colour{0.15f, 0.15f, 0.15f, 1};
    static inline const glcolor fired_comment_colour{0.1f, 0.6f, 0.1f, 1};
    static inline const glcolor bracket_colour{0.75f, 0.75f, 0.75f, 1};

    static void on_first_instance();
    static void on_last_instance();

    static constexpr int none = -33;
    // A list never grows beyond these, neither from the configuration nor
    // from a file: a list is made whole, so an absurd size must not exhaust
    // the memory.
    static constexpr long max_columns = 1000;
    static constexpr long max_cues = 100000;
    // Cells a file may ask one list for: each is a widget, and a file of a
    // few megabytes could otherwise ask for a grid of every column by every cue.
    static constexpr long max_cells_from_file = 200000;
    static constexpr const char* element_name = "KorvalithPlaylistContainerVersion2";
    static constexpr const char* column_element_name = "PlaylistContainerCol";
    static constexpr const char* comment_element_name = "PlaylistContainerRowComment";
    static constexpr const char* patch_element_name = "KorvalithPatch_V2_0";
    static constexpr int cuecomment_callback_base = 100;
    static constexpr double default_comment_width = 4.5;
    static constexpr double default_column_width = 9;

    // ------------------------------------------------ fields
    std::vector<column> grid; // grid[column][row]
    std::vector<double> col_widths;
    TiXmlElement copy_buffer{"temp_xml_for_copy_paste"};
    wxPoint copy_origin{0, 0};
    kvl_playlist& playlist;
    foreach_vector<kvl_wptr<kvl_playlistcuecomment>> cuecomments;
    float itemscale = 1;
    int32_t active_cue = none;
    // The last row, once a Go fired it and while the active cue has not
    // moved since (it stays put there); none otherwise.
    int32_t fired_row = none;
    // The row whose cue is current: the last row just fired, else the one
    // above the active cue.
    int32_t current_row() const { return fired_row != none ? fired_row : active_cue - 1; }
    cell_handle active_item;
    wxPoint drag_offset{0, 0};
    std::set<cell_handle> selected_items;
    std::map<int64_t, std::set<cell_handle>> triggered_items;
    std::set<wxString> fired_timecodes;

    static inline std::set<std::shared_ptr<kvl_playlistitem>> created_playlistitems;
    static inline kvl_glslproxy* flurry_line_shader = nullptr;
    // Where the texture estimate's requests go: the media cache's
    // prepare_textures (only while a GL context is current) unless a test puts
    // its own in place.
    static inline std::function<void(std::vector<kvl_globalmediacache::t_texture>)> texture_request_hook;

private:
    // A cell of the kind at p through the factory; empty when the kind has no row.
    cell_handle make_cell(int type, wxPoint p);
    // Whether the list has at least one row.
    bool has_rows() const { return get_playlist_length() > 0; }

    // The comments, by address; cuecomments holds handles to them.
    std::map<const kvl_playlistcuecomment*, std::unique_ptr<kvl_playlistcuecomment>> m_comments;
    bool m_release_pending = false;
};
