#pragma once
// The editor: the main work area of the operator window and the holder of the
// open show's documents. One GL-drawn widget with a row of six tabs (Preload,
// Playlist, Live Editor, Keystone, Set, Capture) below whose row it draws the
// selected tab's content; it owns the playlist, the preload bank, the keystone
// manager and the capture panel, makes the current set (kvl_widget::st) at
// start-up and deletes it at the end, holds the Live Editor's clips and the
// kiosk overlay, and lays out the right half of the window for the track and
// layer-manager panels. Remote-control addresses reach it through the
// grammars below "/kvl/preload" and "/kvl/fixture" and its named children.
// It is the document of the packed show file ("*.kvl", kvl_showfile) and keeps
// the show's base folder. While it lives it is what clips reach for their
// removal, their place on top of the drawing order, the editor's extents and
// their media paths, and what the compressor thread reports its progress to.
//
// Main thread only, except the two compressor notices, which take the
// editor's progress lock (called with the compressor's schedule lock held:
// the editor never calls into the compressor while holding its own).
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include <wx/string.h>
#include <wx/tokenzr.h>

#include "documents/kvl_preloadbank.h"
#include "mapping/kvl_keystone2.h"
#include "media/kvl_compressionprogress.h"
#include "media/kvl_compressthread.h"
#include "playlist/kvl_playlist.h"
#include "utils/kvl_geometry.h"
#include "widgets/kvl_button.h"
#include "widgets/kvl_filesaveable.h"
#include "widgets/kvl_imgui_window.h"
#include "widgets/kvl_ioreceiver_widget_indexed.h"
#include "widgets/kvl_panel.h"
#include "widgets/kvl_skinnedbutton.h"
#include "widgets/kvl_textbutton.h"
#include "widgets/kvl_widget.h"

class kvl_cached_media;
class kvl_clip;
class kvl_layer;
class kvl_set;
class kvl_track;
class wxDialog;

class kvl_editor : public kvl_widget, public kvl_filesaveable {
public:
    // The tabs, in the order of the tab row: a tab's index is its type.
    enum t_tabtype : int32_t {
        tab_preload = 0,
        tab_playlist = 1,
        tab_liveeditor = 2,
        tab_keystone = 3,
        tab_set = 4,
        tab_capture = 5,
    };
    static constexpr int tab_count = 6;

    // Callback ids of the editor's own controls; a tab button sends
    // first_tab_id + its index.
    static constexpr int id_new_clip = 0;
    static constexpr int id_kiosk = 1;
    static constexpr int id_add = 2;
    static constexpr int id_swap = 3;
    static constexpr int id_flipflop = 4;
    static constexpr int id_active_track_toggle = 5;
    static constexpr int first_tab_id = 100;

    static constexpr long receiver_settle_ms = 100;
    // The main frame's "Open Movie" command, queued by a double click on the
    // Live Editor.
    static constexpr int open_movie_command = 6012;
    // How long a drag must rest on the Preload or Playlist tab to open it.
    static constexpr uint32_t drag_tab_open_ms = 1000;
    // Widgets of these type numbers and below switch tabs when dragged over them.
    static constexpr kvl_wtype highest_tab_switching_type = kvl_wt::imgui_dummy;
    // The Live Editor, Playlist, Keystone and Capture tabs lay their content
    // out in these units: their widgets' boxes are 30 units wide.
    static constexpr float wide_space = 30;
    // The tab row height when there is no bottom-left panel.
    static constexpr float default_tab_row_h = 0.5f;
    // The right-half layout area is narrowed by this many (scaled) pixels on
    // each side.
    static constexpr float layout_margin_px = 3.75f;
    // The cascade of minimised clips.
    static constexpr int cascade_places = 15;
    static constexpr int cascade_columns = 5;

    static inline const glcolor clear_colour{0, 0, 0, 0};
    static inline const glcolor black{0, 0, 0, 1};
    static inline const glcolor grey25{0.25f, 0.25f, 0.25f, 1};
    static inline const glcolor grey45{0.45f, 0.45f, 0.45f, 1};
    static inline const glcolor grey15{0.15f, 0.15f, 0.15f, 1};
    static inline const glcolor kiosk_colour{1, 0, 0, 0.3f};
    static inline const glcolor edge_colour{0, 0, 0, 0.4f};

    // Sets kvl_widget::ed and makes the current set (kvl_widget::st); reads the
    // bank size, the last tab and the kiosk flag from the configuration.
    kvl_editor();
    // Stores the selected tab, deletes the tab buttons, the set and the clips
    // still listed, clears kvl_widget::ed.
    ~kvl_editor() override;

    kvl_wtype getType() override { return kvl_wt::editor; }

    // ---- seams the application installs
    // Runs the kiosk chooser modally; answers whether "End Kiosk Mode" passed
    // the interface lock. Without it the kiosk button does nothing.
    static inline std::function<bool()> kiosk_chooser;

    // ---- tabs
    bool preload_active() const { return tab_type_at(active_tab) == tab_preload; }
    bool playlist_active() const { return tab_type_at(active_tab) == tab_playlist; }
    bool liveeditor_active() const { return tab_type_at(active_tab) == tab_liveeditor; }
    bool keystone_active() const { return tab_type_at(active_tab) == tab_keystone; }
    // Ignored unless 0 <= i < the tab count; otherwise the keystone's key
    // receiver goes, the tab dialogs of the old tab hide and those of the new
    // one come back, and the tab's activation step runs.
    void select_tab(int i);
    void select_tab(t_tabtype t) { select_tab(int(t)); }
    // The selected tab changes without activation step or dialog handling.
    void gotoPreload() { active_tab = tab_preload; }
    void gotoPlaylist() { active_tab = tab_playlist; }
    void gotoEditor() { active_tab = tab_liveeditor; }
    void go_to_specific_tab(t_tabtype t);
    // The selected tab's activation step once more.
    void call_tab_action();
    // A widget dragged over the Preload or Playlist tab button for more than
    // a second opens that tab.
    void select_tab_by_mouse_over(unsigned int i, kvl_wptr<kvl_textbutton> button);
    // Dialogs that hide while their tab is not selected; the editor does not own
    // them. A dialog that goes must unregister.
    void register_in_tabbed_dialog_map(wxDialog* d, t_tabtype t, unsigned char on);
    void check_tabbed_dialogs(t_tabtype new_tab, t_tabtype old_tab);
    // Every registered dialog, those of the highest tab first.
    std::vector<wxDialog*> get_registered_dialogs() const;
    t_tabtype tab_type_at(uint32_t i) const;
    // The buttons drawn in the tab row: all of them, less the Capture tab
    // while the capture panel has no tasks.
    int shown_tab_count() const;

    // ---- kiosk mode
    void go_kiosk() { kiosk = true; }
    bool is_kiosk() const { return kiosk; }
    // The translucent red overlay over the whole interface, in kiosk mode only;
    // the canvas draws it after everything else.
    void render_kiosk();

    // ---- widget behaviour
    void render() override;
    // A double click on the Live Editor queues the main frame's "Open Movie".
    void pointer_callback(ZEIGERSTATUS& zs) override;
    void callback(KVL_CALLBACK cb) override;
    // The raw value selects a tab: below 0 nothing, below 1 a share of the tab
    // count, else an index.
    void setValue(const t_event& e) override;
    // The same with the value as the raw value; the editor's own value stays 0.
    void setValue(float v) override;

    // ---- layout
    // The width of one tab button.
    float getWidth() const;
    // The tab row height: the bottom-left panel's height, or 0.5 without one.
    float tab_row_height() const;
    // Content coordinates of a tab: x from 0 to a across the editor, y from 0 to
    // b over the area beside the tab row; b = -1 makes the units square.
    void let_editor_space_be_xy_units(float a, float b);
    void render_track_layermanager_base_init(std::vector<t_kvl_imgui_sizer_member*> members,
                                             std::function<BBOX()> area);
    // The layout anchor's extents (the right half of the window) narrowed on
    // both sides, in canvas pixels.
    BBOX get_render_track_layermanager_area_px() const;
    // The pixel box (y up) that the vertical ImGui sizer of the track and
    // layer-manager area gives `widget` this frame. Until the canvas gave the
    // sizer its members the docked windows of the track and layer managers are
    // stacked in track_layermanager_area.
    BBOX get_render_track_layermanager_sizer_h(kvl_wptr<kvl_widget> widget) const;
    BBOX track_layermanager_area;

    // ---- remote control (kvl_editor_remote.cpp)
    // "/kvl/editor": after the reply id (when there is one), the string
    // "load_keystonefile" (any case) and a path load that mapping, never
    // asking, logged with the sender and the path; anything else is the
    // widget's: a number selects a tab.
    bool osccallback(const osc::ReceivedMessage& m, wxString idstring) override;
    // The rest of an address behind "preload": two tokens, each a one-based
    // place number or a name. Neither a number: the editor's child named by the
    // first. Otherwise the first number picks the entry and the other token names
    // its child ("1/add", "trigger/1"); no name gives the entry itself.
    kvl_wptr<kvl_widget> resolve_preload(wxStringTokenizer& tokens);
    // The rest of an address behind "fixture": a one-based place number, then
    // "layer" (any case) and the rest below the entry's fixture layer
    // (kvl_layer::resolve_layer), or a child name of the entry. No entry at that
    // place gives an empty handle; a place that holds none throws "Null pointer".
    kvl_wptr<kvl_widget> resolve_fixture(wxStringTokenizer& tokens);
    // A command receiver's value v: the preload of place v - 1 gets its child
    // of the command's name pressed (set to 0); "Could not resolve command"
    // when it has no such child.
    void run_preload_command(int id, float v);

    // ---- clips
    // A new clip, registered; throws "No strong pointer yet" when the registry
    // did not take it.
    kvl_wptr<kvl_clip> create_new_clip();
    // A new clip of the media (null: none yet), placed by the editor's width
    // (kvl_clip::setCenterPosition), appended to the list.
    kvl_wptr<kvl_clip> createClip(kvl_cached_media* media);
    // A new clip as a copy of the source; an empty source throws "Null pointer".
    kvl_wptr<kvl_clip> createClip(kvl_wptr<kvl_clip> source, unsigned char with_speed_before_oneshot);
    // Takes the clip off the list and, unless the system is shutting down,
    // hands it to the registry for deletion (at once while shutting down);
    // whether it was on the list. A preload clip answers true and stays; an
    // empty handle throws "Null pointer".
    bool removeClip(kvl_wptr<kvl_clip> clip);
    // The clip goes to the end of the list: drawn on top.
    void setHighestClip(kvl_wptr<kvl_clip> clip);
    // A clip for every path that opens as media, in order; always true.
    bool on_drop_files(const std::set<wxString>& files) override;
    // Relative to base_path when the file exists, else unchanged
    // (kvl_editor_showfile.cpp).
    wxString getMediaSavePath(const wxString& path) const;
    // base_path + the stored relative path when that is a sane path of an
    // existing file, else unchanged.
    wxString getMediaOpenPath(const wxString& stored) const;
    // Where a minimised clip goes, in the editor's units: over its layer's slot
    // in the track manager when both are given, else the next of 15 cascaded
    // places.
    wxRealPoint getMinimizePosition(kvl_wptr<kvl_layer> layer, kvl_wptr<kvl_track> track);
    // Whether the clip plays on a layer of the active track.
    static bool clip_on_active_track(kvl_clip& clip);
    // Whether "Show active track only" hides the clip: it plays, but on no
    // layer of the active track.
    bool clip_hidden_by_toggle(kvl_clip& clip) const;
    // The Live Editor tab: the frame, the tool bar and the clips.
    void doEditor();

    // ---- the show file (kvl_editor_showfile.cpp)
    // The packed show file of every document below and the configuration
    // (kvl_showfile): base_path moves to the file's folder; false, with an
    // error, when it could not be written or read, everything then kept. A
    // save marks the show saved (kvl_set::show_saved_hook) once the whole
    // file is written, never before.
    bool saveToFile(wxFileName file) override;
    // Before the documents open: the file browser's folder (once per run),
    // the set emptied, the script engine made anew.
    bool openFromFile(wxFileName file) override;
    // The show's documents in their order in the file: the set (when there is
    // one), the preload bank, the playlist, the keystone, then the DMX, MIDI,
    // keyboard, timer and TUIO handlers (null while one does not exist).
    std::vector<kvl_filesaveable*> get_saveable_vector();
    // The first call moves the file browser to the file's folder; later ones
    // do nothing.
    void set_filebrowserpath_once_per_session(wxFileName& file);
    // What moves the file browser; the browser installs it, empty: nothing.
    static inline std::function<void(const wxString& folder)> filebrowser_change_directory;
    // base_path once a show was saved or opened, empty before: the folder
    // remote commands may name files in.
    wxString show_folder() const { return base_path_from_show ? base_path : wxString(); }
    // The show's base folder (no trailing separator): the working directory
    // at first, then the folder of the show file saved or opened last.
    wxString base_path;

    // ---- keystone forwarding: the one door to the keystone manager
    // (kvl_editor_remote.cpp). The open and save calls answer the document's
    // result.
    // The output correction pass of the texture-bound output into `target`.
    void correction_draw(unsigned int target);
    void correction_reset();
    void correction_delete_element(kvl_wptr<kvl_keystone2element> e);
    // The element panel's order buttons (modes 0..3) and its Duplicate button.
    void correction_raise_element(int mode);
    void correction_duplicate_active_element();
    // The keystone tab became active.
    void on_set_keystone_active();
    // The main frame's commands: ask for a keystone file and load it; save to
    // the current file (asking when there is none); ask for a name and save.
    bool correction_openfile();
    bool correction_save2file(unsigned char overwrite_prompt);
    bool correction_save2file_as();
    // A keystone file by path (show lists, cues, remote control): never asks.
    // A path that is no regular file is logged and gives false; a damaged or
    // foreign file is the reader's to report; either way the mapping stays.
    bool correction_openfile(const wxString& path);
    // The keystone cue's load: the same, no cache yet.
    bool correction_load_cached(const wxString& path);

    // ---- compression progress
    // Draws the progress list (the compressor tab's content).
    void doCompressor();
    // Passes the counts on to the progress panel; compressor thread.
    void frame_compressed_callback(kvl_cached_media* media, int requested, int compressed);
    // Keeps a copy of the compressor's schedule for the panel; the thread that
    // requested a block.
    void update_cacheset(const t_cacheschedule& schedule);
    // Flips the media's suspension on the compressor's schedule (an entry is
    // made, suspended, when missing); nothing while no media cache runs one.
    void suspend_compression(kvl_cached_media* media);
    // What the panel shows: the last counts heard per media and the last
    // schedule copy. Any thread.
    struct t_compression_counts {
        int requested = 0;
        int compressed = 0;
    };
    std::map<kvl_cached_media*, t_compression_counts> compression_counts() const;
    t_cacheschedule cacheset() const;

    // ---- members, in the order they are made
    bool kiosk = false;
    kvl_textbutton kiosk_button;
    kvl_textbutton new_clip_button;
    kvl_textbutton active_track_label;
    kvl_choice active_track_toggle;
    kvl_panel toolbar_panel;
    std::vector<kvl_wptr<kvl_clip>> clips; // drawing order, top last
    int32_t minimize_counter = 0;
    kvl_ioreceiver_widget_indexed add_receiver;
    kvl_ioreceiver_widget_indexed swap_receiver;
    kvl_ioreceiver_widget_indexed flipflop_receiver;
    kvl_playlist playlist;
    kvl_preloadbank preload_bank;
    kvl_keystone2 keystone;
    // The capture panel; its row toggles come back to suspend_compression.
    kvl_compressionprogress compressionprogress;
    uint32_t active_tab = tab_liveeditor;
    std::vector<t_tabtype> tab_types;
    std::vector<kvl_wptr<kvl_textbutton>> tab_buttons;
    std::map<t_tabtype, std::set<wxDialog*>> tabbed_dialogs;
    // The dialogs the editor hid when their tab was left.
    std::map<t_tabtype, std::set<wxDialog*>> hidden_dialogs;
    // Invisible, over the right half of the window: its extents are the area
    // of the layout sizer.
    kvl_button layout_anchor;
    mutable t_kvl_imgui_sizer_vertical layout_sizer; // its extents query is not const

private:
    // The tab's activation step.
    void activate_tab(t_tabtype t);
    // Selects the tab a raw value names.
    void select_tab_by_raw_value(double raw);
    void draw_tab_row();
    void draw_tab_content();
    void draw_toolbar();

    // The set this editor made (kvl_widget::st while nobody replaced it).
    kvl_set* own_set = nullptr;
    // Whether base_path came from a show file; whether the file browser moved.
    bool base_path_from_show = false;
    bool filebrowser_moved = false;
    mutable std::mutex progressmutex;
    std::map<kvl_cached_media*, t_compression_counts> counts; // under progressmutex
    t_cacheschedule schedule_copy;                            // under progressmutex
};
