#pragma once
// What a layer asks of the objects above it or beside it in other libraries:
// the track and the track manager (dirty marking, transform sets, removal),
// the editor and its preload bank (new clips, places, drawing order), the media
// cache (opening a path) and the MIDI input (motor faders). The owners install
// the entries they serve while they exist and clear them when they go; an
// entry that is not installed does nothing (a getter gives its stated empty
// answer). Main thread only, like the layer.
#include <functional>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "widgets/kvl_ptr.h"

class kvl_cached_media;
class kvl_clip;
class kvl_layer;
class kvl_preloadclip;
class kvl_track;

struct kvl_layer_services {
    // kvl_trackmanager::setTrackDirty: the track rebuilds its program.
    std::function<void(kvl_wptr<kvl_track>)> set_track_dirty;
    // kvl_track::check_transformset: the track hands all of its layers to
    // kvl_layer::set_transformset.
    std::function<void(kvl_wptr<kvl_track>)> check_transformset;
    // kvl_trackmanager::removeLayerDeferred: removes the layer at the end of the frame.
    std::function<void(kvl_wptr<kvl_layer>)> remove_layer_deferred;
    // kvl_trackmanager::clearActiveTrack: removes every layer of the active track.
    std::function<void()> clear_active_track;
    // The track manager's blend-mode names (from its blend-mode table); empty
    // when there is no track manager.
    std::function<wxArrayString()> layer_mode_names;

    // kvl_editor::createClip with a media (null: a clip without media).
    std::function<kvl_wptr<kvl_clip>(kvl_cached_media*)> create_clip;
    // kvl_editor::createClip as a copy of a source clip, flag 0.
    std::function<kvl_wptr<kvl_clip>(kvl_wptr<kvl_clip>)> create_clip_copy;
    // kvl_editor::setHighestClip.
    std::function<void(kvl_wptr<kvl_clip>)> set_highest_clip;
    // The clip of preload place `index` (zero-based), empty when the bank has
    // no such place or the place holds no clip.
    std::function<kvl_wptr<kvl_clip>(int)> preload_place_clip;
    // kvl_globalmediacache::openMedia(path, 0, 0); null when it opens nothing.
    std::function<kvl_cached_media*(const wxString&)> open_media;

    // The preload place a layer came from (or whose template it is).
    // kvl_preloadclip::getLayerOpacity / setLayerOpacity.
    std::function<float(kvl_wptr<kvl_preloadclip>)> preload_get_layer_opacity;
    std::function<void(kvl_wptr<kvl_preloadclip>, float)> preload_set_layer_opacity;
    // kvl_preloadclip::doLayerCopyOver: the template layer copies this layer.
    std::function<void(kvl_wptr<kvl_preloadclip>, kvl_layer&)> preload_do_layer_copy_over;
    // kvl_preloadclip::on_created_layer_deleted.
    std::function<void(kvl_wptr<kvl_preloadclip>)> preload_on_created_layer_deleted;
    // The place itself as a clip (a preload clip is one), for copying the layer's clip into it.
    std::function<kvl_wptr<kvl_clip>(kvl_wptr<kvl_preloadclip>)> preload_as_clip;
    // Whether a clip of widget type 13 (a preload clip) has been activated once;
    // not installed: never.
    std::function<bool(kvl_clip&)> preload_clip_activated;

    // kvl_iobase::send_value_to_io_through_receiver_string of the MIDI input:
    // (receiver address, value).
    std::function<void(const wxString&, float)> send_to_motorfader;
};
