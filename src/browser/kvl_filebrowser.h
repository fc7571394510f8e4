#pragma once
// The media browser of the main window (kvl_widget::fb): the entries of one
// folder drawn with GL inside the ImGui window "File Browser", three detail
// grades, shortcut folders, selection by pointer and keys, the file
// operations (kvl_browser_fileops) and the info worker that makes the
// thumbnails (kvl_fileinfo_worker).
//
// A folder is read and sorted off the main thread (kvl_directory_listing) and
// taken over at a frame end, so a folder of ten thousand entries holds no
// frame; the rows are a pool the size of the visible count, and the work of a
// frame grows with the visible rows only. A path that is no folder changes
// nothing. Rows map to the cursor one way: the parent row is cursor 0, row
// i >= 1 is cursor first_entry + i and shows entry first_entry + i - 1.
//
// Made by the engine (after the bottom-left panel), drawn after the editor.
// Main thread only, except get_fileinfo (any thread). The editor's sizer slot
// and show opening come through hooks the application sets.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include <wx/event.h>
#include <wx/string.h>

#include "browser/kvl_directory_listing.h"
#include "browser/kvl_fileinfo_worker.h"
#include "widgets/kvl_editabletextbutton.h"
#include "widgets/kvl_eventreceiver.h"
#include "widgets/kvl_imgui_window.h"
#include "widgets/kvl_panel.h"
#include "widgets/kvl_skinnedbutton.h"
#include "widgets/kvl_slider_ext.h"

class kvl_filebrowseritem;
struct ImDrawList;
struct ImDrawCmd;

class kvl_filebrowser : public wxEvtHandler,
                        public kvl_panel,
                        public kvl_mutual_exclusive_eventreceiver<wxMouseEvent>,
                        public kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent>,
                        public t_kvl_imgui_sizer_member {
public:
    using mouse_receiver = kvl_mutual_exclusive_eventreceiver<wxMouseEvent>;
    using key_receiver = kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent>;

    static constexpr const char* window_title = "File Browser";
    static constexpr int id_path_field = 6099;
    static constexpr int id_parent_item = 6100;
    static constexpr int id_reload = 6101;
    static constexpr int id_first_shortcut = 200;
    static constexpr int id_first_row = 300;
    static constexpr int id_menu_paste = 5999;
    static constexpr int id_menu_create_directory = 6000;
    static constexpr size_t max_shortcuts = 100;
    static constexpr int32_t no_range = -33;
    // The panel is always this many units wide.
    static constexpr float panel_units = 8.25f;
    static constexpr float row_unit = 0.25f;
    // How far the pointer moves with a row held before its drag preview shows.
    static constexpr float drag_preview_distance_px = 5.0f;

    // `cache_dir` is the thumbnail cache folder the worker cleans and fills
    // (the user's by default).
    kvl_filebrowser();
    explicit kvl_filebrowser(const wxString& cache_dir);
    ~kvl_filebrowser() override;

    kvl_wtype getType() override { return kvl_wt::filebrowser; }
    void set_box(BBOX b) override;
    void render() override;
    void callback(KVL_CALLBACK cb) override;
    void pointer_callback(ZEIGERSTATUS& zs) override;
    t_eventreceiver_event_result event_happened(wxMouseEvent event) override;
    t_eventreceiver_event_result event_happened(kvl_wxkeyevent event) override;

    // Folders.
    void change_directory(wxString path);
    void rescan_directory();
    void goto_parent();
    wxString get_current_directory() const { return path_field.getText(); }
    // Takes a finished listing over (the frame end does it; tests call it).
    // True when one was taken.
    bool apply_finished_listing();
    // True while a listing is under way.
    bool listing_pending() const { return m_listing.busy() || m_waiting_for; }

    // Selection and cursor.
    void select(int a, int b);
    void add_to_selection(const wxString& path);
    void select_all();
    bool is_selected(const wxString& path) const { return selection.count(path) > 0; }
    void handle_cursorkey(uint8_t up, uint8_t shift, uint8_t ctrl);
    // The selection in listing order (the order the operator sees).
    std::vector<wxString> selection_in_listing_order() const;

    // Rows.
    unsigned get_visible_button_count();
    unsigned get_start_button();
    float get_vertical_step();
    void check_scrollbar_position();
    void check_relink_filebuttons(unsigned start);
    void clear_buttons(uint8_t make_parent_item);
    // Makes rows until the pool holds the visible count (the frame does it).
    void grow_rows();
    // The frame's row step: grows the pool, follows the scroll with the first
    // shown entry and relinks the rows when needed.
    void update_rows();
    // One wheel step: with Ctrl the detail grade, else the scroll.
    void wheel(bool down, bool ctrl);
    // The row that shows cursor value c (0 the parent row), or -1.
    int row_of_cursor(int c) const;
    int get_detail_grade() const;
    void set_detail_value(float normalised) { detail_slider.setValue(normalised); }

    // Shortcuts.
    void add_shortcut(const wxString& path);
    void remove_shortcut(const wxString& path);
    void load_shortcuts();
    void save_shortcuts();

    // File operations, on the selection and the clipboard.
    void Copy(kvl_wptr<kvl_filebrowseritem> item);
    void Cut(kvl_wptr<kvl_filebrowseritem> item);
    void Paste(const wxString& target);
    void Paste(kvl_wptr<kvl_filebrowseritem> item);
    void OnPaste(wxCommandEvent&);
    void Rename(kvl_wptr<kvl_filebrowseritem> item);
    void Delete(kvl_wptr<kvl_filebrowseritem> item);
    void CreateDirectory();
    void OnCreateDirectory(wxCommandEvent&);
    void Move(const wxString& source, const wxString& folder);

    // The info worker's answer (any thread).
    kvl_fileinfo get_fileinfo(const wxString& path) { return worker->get_fileinfo(path); }
    void on_activate(uint8_t on);

    // Draws the panel's content in its own units (the draw callback does it
    // inside the window; tests call it).
    void render_ui();
    static void render_filebrowser_cb(const ImDrawList* list, const ImDrawCmd* cmd);

    // Hooks the application sets.
    // The browser's slot of the editor's window sizer (pixels, y up).
    static inline std::function<BBOX(kvl_filebrowser&)> sizer_slot_hook;
    // Opens a ".kvl" show file.
    static inline std::function<void(const wxString&)> open_show_hook;
    // Whether a modifier (WXK_SHIFT, WXK_CONTROL) is held; the keyboard state
    // unless a test replaced it.
    static inline std::function<bool(int key)> modifier_held;

    kvl_editabletextbutton path_field;
    kvl_slider_ui_zoom detail_slider;
    kvl_skinnedbutton reload_button;
    kvl_choice dock_choice;

    std::vector<wxString> directory_entries;
    std::set<wxString> selection;
    std::set<wxString> clipboard;
    bool clipboard_is_copy = false;
    wxString selection_anchor;
    int32_t first_entry = 0;
    int32_t cursor = 0;
    int32_t range_anchor = no_range;
    bool relink_needed = false;
    std::vector<kvl_wptr<kvl_filebrowseritem>> file_buttons;
    std::vector<kvl_wptr<kvl_filebrowseritem>> shortcut_items;
    std::unique_ptr<kvl_fileinfo_worker> worker;

private:
    void construct(const wxString& cache_dir);
    void set_scroll_now(float v);
    bool held(int key) const;
    kvl_wptr<kvl_filebrowseritem> make_item(uint8_t shortcut);
    void take_listing(kvl_directory_listing_result&& r);

    std::map<wxString, float> m_scroll_memory;
    kvl_directory_listing m_listing;
    uint64_t m_waiting_for = 0;
    bool m_force_open = false;
    bool m_collapse_next = false;
    bool m_last_open = true;
    bool m_last_floating = false;
    bool m_first_frame = true;
};
