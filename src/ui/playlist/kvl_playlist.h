#pragma once
// The cue playlist. For now the part that remote-control addresses reach: its
// transport children, its active cue list and the grammar below
// "/kvl/playlist"; the two calls the editor makes: going to the start and a
// whole-grid undo checkpoint (nothing to store yet: the last request is
// kept); and its file as a document of the show ("*.kvlplaylist"), kept as
// read and written back unchanged until the cue lists can read it. Main
// thread only.
#include <memory>

#include <tinyxml.h>
#include <wx/tokenzr.h>

#include "widgets/kvl_filesaveable.h"
#include "widgets/kvl_undo.h"
#include "widgets/kvl_widget.h"

class kvl_playlistcontainer;

class kvl_playlist : public kvl_widget, public kvl_filesaveable {
public:
    kvl_playlist();
    ~kvl_playlist() override;

    kvl_wtype getType() override { return kvl_wt::playlist; }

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

    // Back to the first cue.
    void gofirst_func() { at_start = true; }
    // A whole-grid undo checkpoint when playlist undo is on.
    void trigger_undo_checkpoint_creation(t_lockbehaviour behaviour)
    {
        last_checkpoint_request = behaviour;
        ++checkpoint_requests;
    }
    // The editor area below the control row, screen pixels with y up.
    BBOX get_render_in_panel_extents() { return panel_extents; }
    BBOX panel_extents{0, 0, 800, 200};

    bool at_start = true;
    int checkpoint_requests = 0;
    t_lockbehaviour last_checkpoint_request = kvl_undo_store_unless_locked;

    kvl_wptr<kvl_playlistcontainer> active_container;

    static constexpr const char* root_name = "korvalith_playlist_file";
    static constexpr const char* version_name = "KorvalithPlaylistVersion2";
    static constexpr int file_version = 4010;

private:
    std::unique_ptr<TiXmlElement> m_document; // the root element as read
};
