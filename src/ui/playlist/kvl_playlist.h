#pragma once
// The cue playlist. For now: its cue lists (one made at construction, from
// the configured size), the active list, the vertical scrollbar that the lists'
// automatic scrolling moves, the callbacks the lists send it, the box of the
// bottom area in which a cell's editor is drawn (fixed for now), the
// whole-grid undo checkpoint requests (nothing is stored yet: the requests are
// counted), the part that remote-control addresses reach (its transport
// children, its active cue list and the grammar below "/kvl/playlist"), going
// to the start, and its file as a document of the show ("*.kvlplaylist"),
// kept as read and written back unchanged until the cue lists can read it.
// The playlist owns its lists; the lists and their cells reach the show
// documents above it through `services`. Main thread only.
#include <memory>
#include <vector>

#include <tinyxml.h>
#include <wx/tokenzr.h>

#include "ui/playlist/kvl_playlist_services.h"
#include "utils/kvl_geometry.h"
#include "widgets/kvl_filesaveable.h"
#include "widgets/kvl_scrollbar.h"
#include "widgets/kvl_undo.h"
#include "widgets/kvl_widget.h"

class kvl_playlistcontainer;

class kvl_playlist : public kvl_widget, public kvl_filesaveable {
public:
    // Makes the first cue list.
    kvl_playlist();
    ~kvl_playlist() override;

    kvl_wtype getType() override { return kvl_wt::playlist; }

    // A list asking for fresh now/next texts (kind 1013) is counted; kind 1
    // from a list's index makes that list the active one. Anything else is
    // ignored.
    void callback(KVL_CALLBACK cb) override;

    // The rest of an address behind "playlist": nothing, the playlist; a child
    // name, that child; "container" and "active" or "1", the active cue list;
    // "container" and five tokens of which the third and fifth are a column c and
    // a row r, the cell at (c, r) of the active list, or for c = 0 the comment of
    // row r (both counted from 1). Anything else: empty.
    kvl_wptr<kvl_widget> resolve_playlist(wxStringTokenizer& tokens);

    // Writes the playlist document whole: what the last good open read, or an
    // empty "korvalith_playlist_file" when none was. A failure reports "Could
    // not save playlist" and keeps the old file.
    bool saveToFile(wxFileName file) override;
    // Takes the file's document when its root is "korvalith_playlist_file";
    // anything else is reported and refused, and the playlist keeps its own.
    bool openFromFile(wxFileName file) override;

    // A new cue list of the configured size at the end of the lists; its
    // callbacks come here with its index as id.
    kvl_playlistcontainer& create_container();
    // Index outside the lists: the first list.
    void set_active_list(int index);
    kvl_playlistcontainer& get_active_list() const { return *lists.at(size_t(active_list)); }

    // Back to the first cue.
    void gofirst_func() { at_start = true; }
    // A whole-grid undo checkpoint when playlist undo is on.
    void trigger_undo_checkpoint_creation(t_lockbehaviour behaviour)
    {
        last_checkpoint_request = behaviour;
        ++checkpoint_requests;
    }
    // The bottom area in canvas pixels (y counted upwards) in which the
    // selected cell's editor is drawn; a fixed box until the panel is laid out.
    BBOX get_render_in_panel_extents() const { return panel_extents; }

    bool at_start = true;
    int checkpoint_requests = 0;
    t_lockbehaviour last_checkpoint_request = kvl_undo_store_unless_locked;
    int now_next_refreshes = 0; // kind-1013 callbacks received

    static constexpr const char* root_name = "korvalith_playlist_file";
    static constexpr const char* version_name = "KorvalithPlaylistVersion2";
    static constexpr int file_version = 4010;

    // What lists and cells reach above the playlist's library.
    static inline kvl_playlist_services services;

    // Vertical position in the active grid; 1 = top.
    kvl_scrollbar vertical_scrollbar;
    BBOX panel_extents{0, 0, 800, 200};

    // The cue lists in file order; index active_list is the active one.
    int active_list = 0;
    std::vector<std::unique_ptr<kvl_playlistcontainer>> lists;
    // A handle to the active list, for the address resolver.
    kvl_wptr<kvl_playlistcontainer> active_container;

private:
    std::unique_ptr<TiXmlElement> m_document; // the root element as read
};
