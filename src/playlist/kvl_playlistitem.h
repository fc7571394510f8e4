#pragma once
// One cell of a cue list's grid, the abstract base of every cell kind. A cell
// sits at one column and cue of its list (kvl_playlistcontainer), runs its
// action when its cue fires and its after-action when a cue below it fires,
// saves the common cell attributes into its kind's element, and offers the
// context menu through which its kind, the grid, its label and colour change.
//
// Ownership: the process-wide set kvl_playlistcontainer::created_playlistitems
// owns every cell; the factory (kvl_playlistitem_factory) puts a cell there
// only once the cell is whole. Everybody else holds kvl_wptr handles, which
// read empty once the cell is gone.
//
// Main thread only: frame drawing, before-render step, pointer and menu
// handling, loading and saving.
#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include <tinyxml.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include <vector>

#include "playlist/kvl_playlistitem_state.h"
#include "playlist/kvl_playlistitem_type.h"
#include "utils/kvl_instancecounted.h"
#include "widgets/kvl_textbutton.h"

class kvl_playlistcontainer;

class kvl_playlistitem : public kvl_textbutton,
                         public kvl_instancecounted<kvl_playlistitem>,
                         public kvl_playlistitem_state {
public:
    // Messages of this class, exactly as reported.
    static constexpr const char* load_error_text = "kvl_playlistitem::load : cannot load";
    static constexpr const char* text_not_utf8_text = "LS007: Text of a playlist cell is not UTF-8, read byte by byte";
    static constexpr const char* text_not_unicode_text =
        "LS008: Text of a playlist cell holds characters that cannot be saved, saved with replacements";

    // The common state as a step of a cell's undo history holds it, and one
    // put back; each kind's get_state and put_state add its own data.
    kvl_playlistitem_state common_state() const { return *this; }
    void put_common_state(const kvl_playlistitem_state& state)
    {
        static_cast<kvl_playlistitem_state&>(*this) = state;
    }

    // Keys of the colour favourites: "stored_color_" and 0 to 11.
    static constexpr const char* favourite_key_prefix = "stored_color_";
    static constexpr int favourite_count = 12;

    // The cell's resize limits: only the width changes (up to 1000 units).
    static inline const BBOX resize_min{0, 0, 1, 1};
    static inline const BBOX resize_max{0, 0, 1000, 1};
    static constexpr uint32_t top_edge = 8; // render_edge mask

    kvl_playlistitem(kvl_playlistcontainer* container, wxPoint pos);
    ~kvl_playlistitem() override;

    // ------------------------------------------------- slots, in order
    // 0: the text button's pointer handling.
    void pointer_callback(ZEIGERSTATUS& zs) override;
    // 7: 26 for every kind.
    kvl_wtype getType() override { return kvl_wt::playlistitem; }
    // 8-10: the list's clipboard; false while the list has none.
    bool on_cut() override;
    bool on_copy() override;
    bool on_paste() override;
    // 11: media files dropped on the cell; false: nothing was made.
    bool on_drop_files(const std::set<wxString>& files) override;
    // 12: the explanation text of the selection (the base explanation).
    virtual void render_explain();
    // 13: the kind's editor in the cell editor panel (through imgui_panel_scope).
    virtual void render_in_panel() = 0;
    // 14: the common cell attributes into e, the kind's own element.
    void save(TiXmlElement& e) override;
    // 15: the common cell attributes from e; the load offset is not used.
    void load(TiXmlElement& e, long load_offset) override;
    // 16-22: what the cue list calls; nothing in the base.
    virtual void action() {}
    virtual void skiptonext() {}
    virtual void post_action() {}
    virtual void on_set_active() {}
    virtual void prepare_play_func() {}
    virtual void pause(unsigned char paused) { (void)paused; }
    virtual long get_item_action_duration() { return 0; }
    // 23: before the list jumps to a cue; the cells of a column share the set.
    // The base forgets what runs: conditions, the pause flag, the action time.
    virtual void on_navigate(int cue, std::set<wxString>& shared);
    // 24-26
    virtual void post_edit_base_item() {}
    virtual void on_update_member_variables() {}
    virtual void set_timeline_pause_ignore() {}
    // 27, 28
    virtual wxString get_playlist_item_tooltip() = 0;
    // The base explains the selection (nothing, a mix, or its first cell).
    virtual wxString get_playlist_item_explain();
    // 29: the empty grey for kind 0; returns item_type.
    virtual int check_item_color();
    // 30: the label becomes the cell text.
    virtual void set_playlist_item_text();
    // 31, 32: grid drawing hooks.
    virtual void render_in_grid_callback() {}
    virtual void render_progressbar(double const& marker_width) { (void)marker_width; }
    // 33: true while the cell has pending conditional callbacks.
    virtual bool shall_render_in_grid_blinking();
    // 34: millis - time_action_issued.
    virtual double time_passed_since_action_issued_millis() const;
    // 35: the clip trigger removes its layer; nothing here.
    virtual void remove_layer_and_restore_values() {}
    // 36: the new box's width becomes the column width (at least 1).
    void resize_update_bbox(BBOX& new_box) override;
    // 37: the widget base step.
    void before_render_frame() override;

    // ----------------------------------------------- other operations
    static void on_first_instance();
    static void on_last_instance();

    // Stops what the cell started: its layer, its conditions, its action time.
    void clear_running_stuff();
    // The cell's cue is the one fired last.
    bool is_on_active_cue();
    // The widget box in cue-list coordinates.
    BBOX get_absolute_bbox_in_container();
    // Five pixels in the box's vertical units; 0 before the cell was drawn.
    double get_marker_width() const;
    // A patch dropped on the cell (its snapshot element and fade-in time);
    // false: nothing was made.
    bool create_from_patch(const TiXmlElement& snapshot, int fade_in_ms);

    // ------------------------------------------------- kind changes
    // Replaces every selected cell by a fresh cell of the kind, each made
    // active in turn; one undo checkpoint afterwards. An empty handle in the
    // selection throws "Null pointer" (cells replaced before it stay replaced).
    static std::set<kvl_wptr<kvl_playlistitem>> playlistitem_set_type_on_selected(kvl_playlistcontainer& container,
                                                                                  t_playlist_item_type kind);
    // Replaces the cell at one place; empty handle, nothing done, outside the grid.
    static kvl_wptr<kvl_playlistitem> playlistitem_set_type_on_singular(wxPoint place,
                                                                        kvl_playlistcontainer& container,
                                                                        t_playlist_item_type kind);
    // 21 for an empty selection, 23 when the cells cannot be edited together,
    // otherwise their common kind. Empty handles in the selection are passed over.
    static int common_type_of(const std::set<kvl_wptr<kvl_playlistitem>>& selection);

    // ------------------------------------------------- clipboard and drops
    // (kvl_playlistitem_clipboard.cpp)
    // Empties target, then appends each cell's element in the set's order;
    // with cut each cell's place then gets an empty cell.
    static void copy_to_temp_xml(std::set<kvl_wptr<kvl_playlistitem>>& cells, TiXmlElement& target, bool cut);
    // Each child element with a "Type" becomes a new cell of that kind at
    // its stored place plus offset (none outside the grid); "PL002: Copy &
    // Paste failed" ends it on any fault, the cells placed so far stay.
    static void paste_from_temp_xml(kvl_playlistcontainer* container, TiXmlElement& source, wxPoint offset);
    // Whether every cell's place plus offset lies on the grid; otherwise says
    // "Can't paste or drop outside of playlist" and answers false.
    static bool test_paste_or_drop_range(kvl_playlistcontainer* container,
                                         std::set<kvl_wptr<kvl_playlistitem>>& cells, wxPoint offset);
    // This cell's selection dropped on the hovered cell: moved, or copied
    // with Shift held.
    void handle_drop_on_playlistitem(kvl_playlistcontainer& list);
    // This cell's selection dropped on the bottom-left panel: the labels go.
    void handle_drop_on_linksunten();
    static constexpr const char* paste_error_text = "PL002: Copy & Paste failed";
    static constexpr const char* outside_text = "Can't paste or drop outside of playlist";
    // Shift and Ctrl as the pointer handling reads them: the toolkit's key
    // states unless a test puts its own in place.
    static inline std::function<bool()> shift_held;
    static inline std::function<bool()> ctrl_held;

    // ------------------------------------------------- drawing in the grid
    // (kvl_playlistitem_grid.cpp)
    void render_in_grid();
    // render_in_grid in two steps, for a grid that draws the boxes of a whole
    // column in one batch before the rest of its cells: the box, then what
    // goes over it (the same drawing at the same matrix).
    void render_button_base();
    void render_over_base();
    void render_selection_level_indicator();
    void render_outline_once();
    void render_tooltip();
    // The cell editor panel's content for two or more selected cells.
    void render_multiselection();
    static inline const glcolor selected_colour{0.2f, 0.4f, 1.0f, 0.5f};
    static inline const glcolor active_colour{1.0f, 0.6313726f, 0.0f, 1.0f};
    static inline const glcolor outline_colour{0.75f, 0.75f, 0.75f, 1};
    static inline const glcolor tooltip_background{0.25f, 0.25f, 0.25f, 0.8f};
    static inline const glcolor tooltip_text{1, 1, 1, 0.8f};
    // Milliseconds the pointer rests on a cell before its tooltip shows and
    // after which it goes; read once per run.
    static inline float start_tooltip_after = -1;
    static inline float close_tooltip_after = -1;

    // ------------------------------------------------- context menu
    // "p<column>_<cue>": unique per place.
    wxString get_context_popup_name() const;
    // Every frame the cell is drawn: the active cell's right-click popup.
    void show_imgui_contextmenu();
    // The menu's entries for the cell at place (its own column and cue).
    void show_imgui_contextmenu_content(wxPoint place);

    // ------------------------------------------------- text in files
    // Cell texts cross files as UTF-8 whatever the locale. Bytes that are not
    // UTF-8 are kept byte by byte and reported, never emptied.
    static bool read_text_attribute(const TiXmlElement& e, const char* name, wxString& text);
    // Text that cannot be written as UTF-8 is written with replacements and reported.
    static void write_text_attribute(TiXmlElement& e, const char* name, const wxString& text);
    // The same two rules for any file's texts (CSV, print).
    static wxString text_from_utf8(const std::string& bytes);
    static std::string text_to_utf8(const wxString& text);
    // The cell's column and cue as the grid shows them, counted from 1: the
    // numbers every message naming a cell gives.
    int shown_column() const { return pos.x + 1; }
    int shown_cue() const { return pos.y + 1; }

    // ------------------------------------------------------ fields
    kvl_playlistcontainer* container = nullptr; // not owned
    int64_t time_action_issued = 0;             // millis of the last action still running; 0: none
    bool paused_during_action = false;
    wxPoint pos{0, 0};          // x column, y cue
    wxPoint previous_pos{0, 0}; // the place stored in the element last loaded
    bool outline_once = false;

    // Colour favourites of the cell and cue-comment menus: read when the first
    // cell is made (once per run), written when the last one goes.
    static inline std::vector<glcolor> plitem_color_favourites_array;
    // True while a cell's context menu is open; tooltips wait meanwhile.
    static inline bool keep_imgui_contextmenu_open = false;
};
