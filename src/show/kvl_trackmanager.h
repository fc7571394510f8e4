#pragma once
// The track manager (the service pointer tr): owns the tracks, made in its
// constructor from /windows/misc/ track_count and deleted in its destructor;
// reads the blend-mode and wipe-mode tables; knows the active track, which its
// own value selects (track i is active at the value i / count, exactly); keeps
// the crossfade pair, the at most two tracks whose faders move against each
// other. Most of the system reaches tracks and layers through it. It also walks
// remote-control addresses below "/kvl/track" in both directions.
// Main thread only.
#include <deque>
#include <functional>
#include <map>
#include <string>

#include <wx/string.h>
#include <wx/tokenzr.h>

#include "show/kvl_track_modetables.h"
#include "utils/kvl_geometry.h"
#include "widgets/kvl_widget.h"

class kvl_track;
class kvl_layer;
class kvl_clip;
class kvl_track_patchinterface;

class kvl_trackmanager : public kvl_widget {
public:
    static constexpr int default_track_count = 2;
    // Track, position and fade-time arguments meaning "the default".
    static constexpr int none = -33;

    // Reads the configuration and both tables, becomes tr, makes the tracks
    // and forms the start-up crossfade pair (see the .cpp for the order).
    kvl_trackmanager();
    // Deletes every track (each deletes its layers); tr is cleared when it is this.
    ~kvl_trackmanager() override;

    kvl_wtype getType() override { return kvl_wt::trackmanager; }
    float getValue() const override { return float(value); }
    // The raw value minus 1, truncated toward zero, selects the track.
    void setValue(const t_event& e) override;
    using kvl_widget::setValue;

    // ---- tracks
    int getMaxTrackCount() const { return int(tracks.size()); }
    static int getDefaultTrackCount() { return default_track_count; }
    // A copy of track `index`; empty when the index is not below the count.
    kvl_wptr<kvl_track> getTrack(unsigned int index) const;
    // The track's place in the list; 0 when it is not there.
    int getTrackIndex(kvl_wptr<kvl_track> track) const;

    // ---- active track
    // trunc(count x value), except that a value of i / count (as setActiveTrack
    // stores it) always gives i.
    int getActiveTrackIndex() const;
    kvl_wptr<kvl_track> getActiveTrack() const;
    bool isActiveTrack(kvl_wptr<kvl_track> track) const;
    // A track not in the list, or an index out of range (logged), changes nothing.
    void setActiveTrack(kvl_wptr<kvl_track> track);
    void setActiveTrack(int index);

    // Calls on the active track; each throws "Null pointer" when there is none.
    int getActiveLayerIndex() const;
    void setActiveLayerByIndex(int index);
    void changeLayerOrder(unsigned a, unsigned b);
    int removeLayerByIndex(unsigned slot);
    kvl_wptr<kvl_layer> getActiveTrackLayer(unsigned slot);
    void clearActiveTrack();
    void storeSet(TiXmlElement& e);
    void letActiveTrackLoadXmlCursor(TiXmlElement& e);
    int getActiveTrackSpace();
    int getActiveTrackUsedLayerCount();
    void raiseActiveTrackActiveLayerClip();
    void setActiveLayerByIndexAllTracks(int index);
    int getAllLayerCount() const;

    // ---- layers
    // Track -33: the active track; the target becomes the active track.
    kvl_wptr<kvl_layer> addLayer(kvl_wptr<kvl_clip> clip, int track, int position);
    int removeLayer(kvl_wptr<kvl_track> track, kvl_wptr<kvl_layer> layer);
    bool removeLayer(kvl_wptr<kvl_layer> layer);
    int removeLayerDeferred(kvl_wptr<kvl_layer> layer);

    // ---- crossfade and state
    void crossfademe(kvl_wptr<kvl_track> track, unsigned char on);
    void crossfade(kvl_wptr<kvl_track> track, float value);
    void setTrackDirty(kvl_wptr<kvl_track> track);
    void storeState(const wxString& prefix, std::map<std::string, float>& state);
    // Installed by the application: the OSC server's trigger_sending_osc_updates.
    static inline std::function<void()> state_update_hook;

    // ---- patches
    // count tracks, the active one first, then the ones below it (wrapping).
    void makePatch(kvl_track_patchinterface* patch, int count);
    // Every failure is caught and reported ("track cannot load patch").
    void loadPatch(kvl_track_patchinterface* patch, kvl_wptr<kvl_track> track);

    // ---- mode tables
    const wxArrayString& getBlendModeCodes() const { return tables.blendmode_codes; }
    const wxArrayString& getBlendModeNames() const { return tables.blendmode_names; }
    const wxArrayString& getWipeModeNames() const { return tables.wipemode_names; }
    const wxString& getWipeModeLibrary() const { return tables.wipemode_library; }

    // ---- addresses (unchanged walkers of the remote-control resolver)
    // The rest of an address behind "track": nothing, the active track; a
    // one-based number (or anything else for the active track), then nothing
    // (the track), a child name of the track, or "layer" with a one-based number
    // (or anything else for the active layer) and the rest below that layer
    // (kvl_layer::resolve_layer; an empty slot gives an empty handle).
    kvl_wptr<kvl_widget> resolve_track(wxStringTokenizer& tokens) const;
    // With /io/ translate_active_to_fixture_mode set, an address that begins
    // "/kvl/track/active/layer/active/" or "/kvl/fixture/active/" has that prefix
    // replaced by "/kvl/fixture/<n>/layer/", n = active layer index + active
    // track index x layers per track + 1. Any other address, or the mode off, is
    // left alone. Throws "Null pointer" when the mode is on and the active track
    // does not exist.
    void translate_active_to_fixture(wxString& address) const;
    // The address of `widget` when `parent` is a layer in one of the tracks' slots
    // or the clip of such a layer: "/kvl/track/<t>/layer/<l>/" and the tooltip,
    // or, below the clip, "clip/effect/<e>/param/<p>" for an effect parameter and
    // "clip/" and the tooltip for anything else (numbers one-based). The tooltip
    // is written up to its first ':', the part the forward walk matches, so the
    // address always leads back. Empty when the parent is none of these.
    wxString resolve(kvl_wptr<kvl_widget> parent, kvl_wptr<kvl_widget> widget) const;

    // ---- remote control of "/kvl/trackmanager" (kvl_trackmanager_osc.cpp)
    // After the id argument (when idstring is set): a number in (0, 1) selects
    // track trunc(v x count), a number of at least 1 the one-based track
    // trunc(v); "clear" (any case) clears every track's layers; "select" (any
    // case) with "track<n>" selects track n (any other second string is
    // accepted and changes nothing). Everything else goes to the base handler.
    bool osccallback(const osc::ReceivedMessage& m, wxString idstring) override;
    // Active track number and "track<n>" (one-based), the track count and
    // "track1,track2,...," with its last comma.
    void osc_handle_query_info(ostreampacket_ready_for_reply& reply) override;

    // ---- panel (kvl_trackmanager_panel.cpp)
    // The "Track Manager" window; the tracks themselves are drawn by its draw
    // callback through render_ui.
    void render() override;
    // The background in panel_colour over the box (0, 0, 8.25, 2.5), then every
    // track in a unit cell of its own, side by side in list order.
    void render_ui();
    static inline const glcolor panel_colour{0.15f, 0.15f, 0.15f, 1.0f};
    static constexpr float panel_w = 8.25f;
    static constexpr float panel_h = 2.5f;
    // Just above the background.
    static constexpr float track_depth = 0.0001f;

    // Installs what layers ask of tracks and of the manager (kvl_layer::services).
    static void install_layer_services();

    // ---- members
    foreach_vector<kvl_wptr<kvl_track>> tracks;
    kvl_track_modetables tables;
    std::deque<kvl_track*> crossfade_pair; // oldest at the front, at most two
};
