#pragma once
// The cue playlist: the widget through which a show is run from its cue lists.
// It owns one or more cue lists (one made at construction; one of them is the
// active list), the transport (Go, pause, halt, step, skip, go to start, go to
// a cue, remote cue numbers), the now/next texts, the rehearsal toggle, the
// zoom slider, the scrollbars and the bottom area for the selected cell's
// editor. Once per frame, before rendering, it runs a pending go to start and
// a pending scheduled Go. It reads and writes its lists as one playlist
// document ("*.kvlplaylist"), is reached below "/kvl/playlist" by the
// remote-control resolver, exports its transport state to the OSC server and
// keeps one undo history of whole-grid snapshots of all its lists.
//
// The editor holds exactly one playlist as a member for its whole life. The
// playlist owns its lists; lists and cells reach the show documents above it
// through `services`.
//
// Main thread only, except schedule_gofirst_event (an atomic flag, set from
// the MIDI thread) and the time-code texts, read and written only under
// mtc_mutex.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tinyxml.h>
#include <wx/event.h>
#include <wx/thread.h>
#include <wx/tokenzr.h>

#include "playlist/kvl_playlist_services.h"
#include "playlist/kvl_playlistcontainer_state.h"
#include "utils/kvl_geometry.h"
#include "utils/kvl_glslproxy.h"
#include "widgets/kvl_eventreceiver.h"
#include "widgets/kvl_filesaveable.h"
#include "widgets/kvl_glyphbutton.h"
#include "widgets/kvl_panel.h"
#include "widgets/kvl_scrollbar.h"
#include "widgets/kvl_skinnedbutton.h"
#include "widgets/kvl_slider_ext.h"
#include "widgets/kvl_textbutton.h"
#include "widgets/kvl_undo.h"
#include "widgets/kvl_widget.h"

class kvl_playlistcontainer;
class wxFileDialog;

class kvl_playlist : public kvl_widget,
                     public kvl_filesaveable,
                     public kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent>,
                     public kvl_mutual_exclusive_eventreceiver<wxMouseEvent>,
                     public kvl_undoable<foreach_vector<kvl_playlistcontainer_state>> {
public:
    using t_states = foreach_vector<kvl_playlistcontainer_state>;

    // Callback ids of the children and other senders.
    enum : int {
        id_gofirst = 1007,
        id_goprev = 1008,
        id_play = 1009,
        id_pause = 1010,
        id_gonext = 1011,
        id_skiptonext = 1012,
        id_gotocue = 1014,
        id_gotocueandplay = 1015,
        id_rehearsal_label = 1016,
        id_rehearsal_toggle = 1017,
        id_scheduled_show_go = 1018,
    };

    // Messages, exactly as reported.
    static constexpr const char* save_error_text = "Could not save playlist";
    static constexpr const char* load_error_format = "LS002: Cannot load playlist %s: %s";
    static constexpr const char* old_format_text =
        "PL001: Import of very old playlist files ( <1772, KVL 3.0 ) not supported in build >4000";

    static constexpr const char* root_name = "korvalith_playlist_file";
    static constexpr const char* version_name = "KorvalithPlaylistVersion2";
    static constexpr const char* list_name = "KorvalithPlaylistContainerVersion2";
    static constexpr const char* old_list_name = "playlistcontainer";
    static constexpr int file_version = 4010;
    static constexpr const char* grid_section = "/windows/misc/playlistgrid";
    static constexpr const char* no_timecode = "XX:XX:XX:XX";
    static constexpr int none = -33;

    // Builds the children, the first cue list and the receivers; reads the
    // zoom and the bottom area's height from the configuration.
    kvl_playlist();
    // Deletes the lists, the last first, and stores the zoom and the bottom
    // area's height.
    ~kvl_playlist() override;

    kvl_wtype getType() override { return kvl_wt::playlist; }
    // The pending go to start, then a scheduled Go, then the widget's own step.
    void before_render_frame() override;
    // Id 1018 first, then kind 1013, then kind 1 by id, then kind 4 by id.
    void callback(KVL_CALLBACK cb) override;
    // "paused", "playing" (the active list's clip counts down) or "stopped".
    void osc_handle_query_info(ostreampacket_ready_for_reply& reply) override;
    // "select" and a name positions the active list after the cue of that
    // name; anything else goes to the widget's handler.
    bool osccallback(const osc::ReceivedMessage& m, wxString idstring) override;
    // The undo of whole-grid snapshots, only while the editor shows the
    // playlist; redo always.
    void widget_undo() override;
    void widget_redo() override;

    // The wheel scrolls and zooms the grid, Delete empties the selected cells;
    // only while the playlist tab shows and the pointer is over the grid
    // (kvl_playlist_panel.cpp).
    t_eventreceiver_event_result event_happened(wxMouseEvent event) override;
    t_eventreceiver_event_result event_happened(kvl_wxkeyevent event) override;

    // ------------------------------------------------------------ undo
    bool would_handle_undo() override;
    t_states get_state() override;
    // Goes to start, puts every list that has an entry back under the store
    // lock (released also on an exception), makes the first list active and
    // goes to start again; the scroll position stays.
    void put_state(t_states states) override;
    // A checkpoint of all lists while `checkbox_playlist_undo` is on.
    void trigger_undo_checkpoint_creation(t_lockbehaviour lock);

    // ------------------------------------------------------------ file
    bool saveToFile(wxFileName file) override;
    // Replaces the lists with the file's (both offsets -1).
    bool openFromFile(wxFileName file) override;
    // The document, written whole; false and "Could not save playlist" when
    // it cannot be built or written (the old file stays).
    bool savePlaylist(const wxString& path);
    // Appends the playlist's root element to `doc`; throws when a list cannot
    // be written (an empty cell handle, a text without a UTF-8 form).
    void save_to_xml_doc(TiXmlDocument& doc);
    // Reads the file under the undo store lock: a negative column offset
    // replaces the lists, offsets of 0 or more insert the document's cells
    // shifted by them. A file that is missing, unreadable, malformed, of
    // another kind or holds a list that cannot be read is reported as
    // "LS002: Cannot load playlist <path>: <reason>" and gives false; the
    // lists and the position are then as they were before.
    bool loadPlaylist(const wxString& path, int column_offset, int cue_offset);
    // Reads a parsed document into the lists. False with the reason in `why`
    // when the document is no playlist or a list of it cannot be read; the
    // lists change only when every list element of it can be read.
    bool load_from_xml_doc(TiXmlDocument& doc, int column_offset, int cue_offset, wxString& why);

    // ------------------------------------------------------------ transport
    void play_func();
    void pause_func();
    void toggle_play_pause() { pause_func(); }
    void halt_func(bool halt);
    void gonext_func();
    void skiptonext_func();
    void goprev_func();
    void gofirst_func();
    // The step-next button: every list after the active cue, prepared, then
    // one step on.
    void stepnext_button_func();
    void on_navigate(int cue);
    void on_navigate(const wxString& name);
    void prepare_play_func();
    // True while the preparation is part of reading a playlist document (a
    // playlist or a show opened): cells run no script of their own then.
    bool preparing_for_load = false;
    // A Go at the next before-render step; returns the frame it runs from.
    int64_t schedule_play_event();
    // A go to start at the next before-render step. Any thread.
    void schedule_gofirst_event() { gofirst_pending.store(true); }
    bool isRehearsalMode() const { return rehearsal_toggle.getValue() > 0.5f; }
    long getPlayingClipCountdownTime();
    void updateNextNowButtons();
    // Milliseconds as "%H:%M:%S".
    static wxString duration_text(long ms);

    // ------------------------------------------------------------ lists
    // A new cue list of the configured size at the end of the lists; its
    // callbacks come here with its index as id.
    kvl_playlistcontainer& create_container();
    // Index outside the lists: the first list.
    void set_active_list(int index);
    kvl_playlistcontainer& get_active_list() const { return *lists.at(size_t(active_list)); }
    // Deletes every list, the last first; create_container must follow.
    void erase_playlists();
    // Every list becomes a reset grid of its size.
    void clearplaylists_and_rebuild();

    // ------------------------------------------------------------ remote
    // The rest of an address behind "playlist": nothing, the playlist; a child
    // name (any case), that child; "container" and "active" or "1", the active
    // cue list; "container" and five tokens of which the third and fifth are a
    // column c and a row r, the cell at (c, r) of the active list, or for
    // c = 0 the comment of row r (both counted from 1). Anything else: empty.
    kvl_wptr<kvl_widget> resolve_playlist(wxStringTokenizer& tokens);
    // "<prefix>playlist/play_state", ".../pause_state" and per list n
    // ".../playlistcontainer<n>/active_cue".
    void storeState(const wxString& prefix, std::map<std::string, float>& state);

    // ------------------------------------------------------------ panel
    // The whole area: rehearsal strip, transport and title rows, the lists'
    // grids, the scrollbars, the control row, the selected cell's editor and
    // the bottom area's drag bar (kvl_playlist_panel.cpp).
    void render() override;
    void render_buttonrow();
    void render_panel_rehearsal();
    void render_dragarea_of_bottom_area();
    // The part of the bottom area below its control row, in canvas pixels
    // (y upwards), in which the selected cell's editor is drawn.
    BBOX get_render_in_panel_extents() const;
    // A cell dragged near the grid's border (p in canvas pixels, y upwards)
    // scrolls the grid by one step; true when it did.
    bool handle_plitem_drag_by_scrolling(wxPoint p);
    // The time code shown above the go-to-cue button: a copy of mtc_time
    // taken under mtc_mutex when it holds one, else empty.
    wxString get_timecode_text();

    // ------------------------------------------------------------ time code
    // The running time and the cue point the MIDI input hands over, as
    // "hh:mm:ss:ff" texts under mtc_mutex ("XX:XX:XX:XX" for none). A row
    // whose cue comment holds a time code fires when the running time
    // reaches it: the before-render step evaluates the copies of the texts
    // outside the lock with every list's mtc_handle_mtc.
    void mtc_reset_time();
    // The running time. Any thread.
    void mtc_set_time(const std::string& time);
    // A locate: a go to start is requested, the texts are reset and the cue
    // point stored. Any thread.
    void mtc_handle_cue(const std::string& cue);
    // A copy of the running time, taken under the lock (for display).
    wxString mtc_get_time();
    // Whether the text holds a time code anywhere in it.
    static bool mtc_is_mtc_code(const wxString& text);
    // The first time code in the text; empty when it holds none.
    static wxString mtc_code_of(const wxString& text);
    // -1 when a is no time code; else 1 when b is none; else the sign of
    // the text comparison of a with b.
    static int mtc_is_time_larger(const wxString& a, const wxString& b);
    // The editor's playlist, which the MIDI input reaches from its poll
    // thread; published and withdrawn by the editor.
    static inline std::atomic<kvl_playlist*> mtc_receiver{nullptr};

    // ------------------------------------------------------------ transfer
    // The clip triggers' texts of the active list's selected block (or whole
    // grid) to a CSV file, and back (kvl_playlist_csv.cpp).
    void export_selected_to_csv();
    void import_selected_from_csv();
    // The same with the file given: the export writes it whole (false and
    // "LS005: Cannot store to.csv" when it cannot).
    bool export_selected_to_csv(const wxString& path);
    void import_selected_from_csv(const wxString& path);
    // Every list as an HTML table, to a file the operator picks
    // (kvl_playlist_print.cpp); print_document builds the page.
    void printplaylist();
    std::string print_document();
    // The page written whole; false and "LS005: Cannot store to.htm" when it cannot.
    static bool store_print_document(const wxString& path, const std::string& page);
    // A stored playlist merged in at an insertion point; the creation wizard
    // (kvl_playlist_wizard.cpp).
    bool insert_playlist();
    void preload2playlist();
    bool preload2playlist_internal();
    // A file picked in the export, import and print dialogs; an existing
    // file is only replaced when the operator says so. Nothing on cancel.
    static std::optional<wxString> ask_transfer_file(const wxString& title, const wxString& name,
                                                     const wxString& wildcard, bool save);
    // Runs those dialogs; a test puts its own answer in place of the modal loop.
    static inline std::function<t_filedialog_result(wxFileDialog&)> run_file_dialog;

    static constexpr const char* csv_store_error = "LS005: Cannot store to.csv";
    static constexpr const char* html_store_error = "LS005: Cannot store to.htm";
    static constexpr const char* csv_incomplete_text =
        "PL007: CSV Import warning. Not all CSV values could be applied.";

    // What lists and cells reach above the playlist's library.
    static inline kvl_playlist_services services;
    // Set while the playlist was paused by halt_func(true); one for the process.
    static inline bool halted_by_halt = false;

    // ------------------------------------------------------------ fields
    int64_t scheduled_play_frame = none;
    std::atomic<bool> gofirst_pending{false};
    kvl_playbutton playbutton;
    kvl_pausebutton pausebutton;
    kvl_stepnextbutton stepnextbutton;
    kvl_skiptonextbutton skiptonextbutton;
    kvl_stepprevbutton stepprevbutton;
    kvl_stepfirstbutton stepfirstbutton;
    kvl_internalindexforwarding_textbutton gotocue_button;
    kvl_internalindexforwarding_textbutton gotocueandplay_button;
    std::vector<kvl_button*> transport_buttons; // drawing order, not owned
    kvl_panel rehearsal_panel;
    kvl_textbutton rehearsal_label;
    kvl_choice rehearsal_toggle{kvl_choice::default_cell};
    kvl_button bottom_area;
    kvl_glslproxy handle_grid_shader;
    kvl_textbutton now_time_text;
    kvl_textbutton next_time_text;
    kvl_textbutton now_title_text;
    kvl_textbutton next_title_text;
    kvl_textbutton mtc_time_text;
    int32_t active_list = 0;
    std::vector<std::unique_ptr<kvl_playlistcontainer>> lists;
    kvl_scrollbar vertical_scrollbar;   // 1 = top
    kvl_scrollbar horizontal_scrollbar; // 0 = left
    kvl_slider_ui_zoom zoom_slider;
    bool paused = false;
    wxString mtc_time;
    wxString mtc_last_time;
    wxString mtc_cue;
    wxMutex mtc_mutex;

private:
    // A remote cue number from the go-to-cue buttons (kind 4).
    void remote_cue_number(int id, float value);
    // The go-to-cue question (id 1014, kind 1).
    void ask_gotocue();
    void set_pause_button_running(bool running) { pausebutton.toggled = running ? 1 : 0; }
    kvl_wptr<kvl_playlistcontainer> active_container() const;
    // The time-code step of before_render_frame.
    void mtc_evaluate();
};
