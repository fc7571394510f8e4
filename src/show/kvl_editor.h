#pragma once
// The editor: holder of the open show's documents. For now the part that
// remote-control addresses reach (the keystone manager, the playlist and the
// preload bank it holds, its own named children, and the grammars below
// "/kvl/preload" and "/kvl/fixture") and its clips: it makes them, keeps them
// in drawing order, removes them, and gives their media paths the stored
// form relative to the show's folder. While it lives it is what clips reach
// for their removal, their place on top of the drawing order, the editor's
// extents, their media paths and the OSC play-position sync, and what the
// compressor thread reports its progress to: it owns the compression progress
// list, forwards the compressor's notices to it and draws it.
// Main thread only, except the two compressor notices, which take the
// editor's progress lock (called with the compressor's schedule lock held:
// the editor never calls into the compressor while holding its own).
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include <wx/string.h>
#include <wx/tokenzr.h>

#include "mapping/kvl_keystone2.h"
#include "media/kvl_compressionprogress.h"
#include "media/kvl_compressthread.h"
#include "show/kvl_preloadbank.h"
#include "ui/playlist/kvl_playlist.h"
#include "utils/kvl_geometry.h"
#include "widgets/kvl_widget.h"

class kvl_cached_media;
class kvl_clip;

class kvl_editor : public kvl_widget {
public:
    kvl_editor();
    ~kvl_editor() override;

    kvl_wtype getType() override { return kvl_wt::editor; }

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

    // ---- clips
    // A new clip of the media (null: none yet), placed by the editor's width
    // (kvl_clip::setCenterPosition), appended to the list.
    kvl_wptr<kvl_clip> createClip(kvl_cached_media* media);
    // A new clip as a copy of the source (empty source: a clip without media).
    kvl_wptr<kvl_clip> createClip(kvl_wptr<kvl_clip> source, unsigned char with_speed_before_oneshot);
    // Takes the clip (not a preload clip) off the list and, unless the system
    // is shutting down, hands it to the registry for deletion; whether it was
    // on the list.
    bool removeClip(kvl_wptr<kvl_clip> clip);
    // The clip goes to the end of the list: drawn on top.
    void setHighestClip(kvl_wptr<kvl_clip> clip);
    // A clip for every path that opens as media, in order; always true.
    bool on_drop_files(const std::set<wxString>& files) override;
    // Relative to the show's folder when the file exists, else unchanged.
    wxString getMediaSavePath(const wxString& path) const;
    // Show folder + stored path when that file exists, else unchanged.
    wxString getMediaOpenPath(const wxString& stored) const;

    // ---- layout
    // The pixel box (y up) that the vertical ImGui sizer of the track and
    // layer-manager area gives `widget` this frame: the area, below the title
    // bars and open content of the docked windows above it (the track
    // manager's, then the layer manager's).
    BBOX get_render_track_layermanager_sizer_h(kvl_wptr<kvl_widget> widget) const;
    // That area in canvas pixels (y up); empty until the layout sets it.
    BBOX track_layermanager_area;

    // ---- keystone forwarding: the one door to the keystone manager
    // The output correction pass of the texture-bound output into `target`.
    void correction_draw(unsigned int target) { keystone.draw(target); }
    void correction_reset() { keystone.reset_keystone(); }
    void correction_delete_element(kvl_wptr<kvl_keystone2element> e) { keystone.element_delete(e); }
    // The keystone tab became active.
    void on_set_keystone_active() { keystone.on_set_keystone_in_editor_active(); }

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

    // The open show's folder; empty before a show was saved or opened.
    wxString show_folder;
    std::vector<kvl_wptr<kvl_clip>> clips; // drawing order, top last

    kvl_playlist playlist;
    kvl_preloadbank preload_bank;
    kvl_keystone2 keystone;
    // Its row toggles come back to suspend_compression.
    kvl_compressionprogress compressionprogress;

private:
    mutable std::mutex progressmutex;
    std::map<kvl_cached_media*, t_compression_counts> counts; // under progressmutex
    t_cacheschedule schedule_copy;                            // under progressmutex
};
