#pragma once
// The track manager. For now the part that remote-control addresses reach: the
// tracks (handles), the active track, which the manager's own value selects
// (value 0..1 times the track count, truncated), the walk below "/kvl/track",
// the fixture-mode rewrite of the active layer's address, and the reverse walk
// that names a control living in a track's layer or its clip.
#include <wx/string.h>
#include <wx/tokenzr.h>

#include "widgets/kvl_widget.h"

class kvl_track;

class kvl_trackmanager : public kvl_widget {
public:
    kvl_trackmanager();
    ~kvl_trackmanager() override;

    kvl_wtype getType() override { return kvl_wt::trackmanager; }

    // A copy of track `index`; empty when the index is not below the count.
    kvl_wptr<kvl_track> getTrack(unsigned int index) const;
    kvl_wptr<kvl_track> getActiveTrack() const;
    int getActiveTrackIndex() const;
    // The active track's active layer index; throws "Null pointer" when the
    // active track does not exist.
    int getActiveLayerIndex() const;

    // The rest of an address behind "track": nothing, the active track; a
    // one-based number (or anything else for the active track), then nothing
    // (the track), a child name of the track, or "layer" with a one-based number
    // (or anything else for the active layer) and the rest below that layer
    // (kvl_layer::resolve_layer; an empty slot gives an empty handle).
    kvl_wptr<kvl_widget> resolve_track(wxStringTokenizer& tokens) const;
    // With /io/ translate_active_to_fixture_mode set, an address that begins
    // "/kvl/track/active/layer/active/" or "/kvl/fixture/active/" has that prefix
    // replaced by "/kvl/fixture/<n>/layer/", n = active layer index + active
    // track index x layers per track + 1: the active layer stands for the
    // fixture layer of the preload entry with its running number. Any other
    // address, or the mode off, is left alone. Throws "Null pointer" when the
    // mode is on and the active track does not exist.
    void translate_active_to_fixture(wxString& address) const;

    // The address of `widget` when `parent` is a layer in one of the tracks' slots
    // or the clip of such a layer: "/kvl/track/<t>/layer/<l>/" and the tooltip,
    // or, below the clip, "clip/effect/<e>/param/<p>" for an effect parameter and
    // "clip/" and the tooltip for anything else (numbers one-based). Empty when
    // the parent is none of these.
    wxString resolve(kvl_wptr<kvl_widget> parent, kvl_wptr<kvl_widget> widget) const;

    foreach_vector<kvl_wptr<kvl_track>> tracks;
};
