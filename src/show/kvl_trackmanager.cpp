/*
 * Runs the list of tracks and routes requests to them. The manager's own value says which track is
 * active, so the getters work the index out of it and setActiveTrack writes it back; calls meant
 * for the active track go through deref, which throws when there is none. Layers call back through
 * kvl_layer::services, which ends at tr or at the track handed in. The constructor has to fill the
 * mode tables and set tr before it makes tracks, and the destructor drops the crossfade pair's raw
 * pointers before it deletes the tracks behind them.
 */
#include "show/kvl_trackmanager.h"

#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_layermanager.h"
#include "show/kvl_track.h"
#include "show/kvl_track_patchinterface.h"
#include "utils/kvl_config.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_event.h"
#include "widgets/kvl_widgetregistry.h"
#include "widgets/kvl_widgetresolver.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <stdexcept>

namespace {

// Wide literals, built once (see kvl_widgetresolver.cpp).
const wxString track_active_prefix(L"/kvl/track/active/layer/active/");
const wxString fixture_active_prefix(L"/kvl/fixture/active/");
const wxString t_layer(L"layer");

bool fixture_mode_on()
{
    kvl_singleton_ref<kvl_config> cfg;
    return cfg->getBool("/io/", "translate_active_to_fixture_mode", false);
}

kvl_track& deref(const kvl_wptr<kvl_track>& t)
{
    if (!t)
        throw std::runtime_error("Null pointer");
    return *t;
}

// A child's name in an address: its tooltip up to the first ':' (what
// kvl_widget::getChild compares); a description after it would not lead back.
wxString address_name(const kvl_widget& w)
{
    return w.get_tooltip().BeforeFirst(':');
}

// The value that selects track i of count, as setActiveTrack stores it.
float value_of_index(int index, int count)
{
    // Writer and reader must share this one formula: getActiveTrackIndex compares the stored value
    // with it by ==. Callers make sure count is not 0.
    return float(index) / float(count);
}

} // namespace

kvl_trackmanager::kvl_trackmanager()
{
    kvl_singleton_ref<kvl_config> cfg;
    const int64_t wanted = cfg->getLong("/windows/misc/", "track_count", default_track_count);
    // A show has few tracks; a number beyond any show is a damaged setting.
    const int count = int(std::clamp<int64_t>(wanted, 0, 1024));
    tables.read_resource_files();
    // The tracks made next read the wipe-mode names through tr.
    tr = this;
    install_layer_services();
    for (int i = 0; i < count; ++i) {
        kvl_track* t = new kvl_track();
        tracks.push_back(kvl_wptr<kvl_track>(t));
        t->setStatic(wxString::Format("/kvl/track/%d", i + 1));
    }
    if (cfg->getBool("/io/", "translate_active_to_fixture_mode", false)) {
        for (size_t i = 0; i < tracks.size(); ++i)
            tracks[i]->setValue(1.0f);
        return;
    }
    if (tracks.size() >= 2 && cfg->getBool("/windows/misc/", "crossfadeonstart", true)) {
        // Track 0 joins last and so sits at the back of the pair; a third track joining later
        // pushes out track 1 first.
        crossfademe(getTrack(1), 1);
        crossfademe(getTrack(0), 1);
    }
    const kvl_wptr<kvl_track> active = getActiveTrack();
    if (active)
        active->setValue(1.0f);
}

kvl_trackmanager::~kvl_trackmanager()
{
    crossfade_pair.clear();
    for (size_t i = 0; i < tracks.size(); ++i) {
        kvl_track* t = tracks[i].get();
        // The handle is emptied before the delete, so code that walks tracks while the destructor
        // runs finds an empty entry. tr is left alone until all tracks are gone.
        tracks[i].release();
        delete t;
    }
    tracks.clear();
    // If another manager has since become tr, the services now serve that one and must stay
    // installed.
    if (tr == this) {
        tr = nullptr;
        kvl_layer_services& s = kvl_layer::services;
        s.set_track_dirty = nullptr;
        s.check_transformset = nullptr;
        s.remove_layer_deferred = nullptr;
        s.clear_active_track = nullptr;
        s.layer_mode_names = nullptr;
    }
}

void kvl_trackmanager::install_layer_services()
{
    // What layers ask of their track and of the manager; each call reaches
    // whichever manager is tr at the time.
    kvl_layer_services& s = kvl_layer::services;
    s.set_track_dirty = [](kvl_wptr<kvl_track> t) {
        if (tr)
            tr->setTrackDirty(t);
    };
    s.check_transformset = [](kvl_wptr<kvl_track> t) {
        if (t)
            t->check_transformset();
    };
    s.remove_layer_deferred = [](kvl_wptr<kvl_layer> l) {
        if (tr)
            tr->removeLayerDeferred(l);
    };
    s.clear_active_track = [] {
        if (tr)
            tr->clearActiveTrack();
    };
    s.layer_mode_names = [] { return tr ? tr->getBlendModeNames() : wxArrayString(); };
}

void kvl_trackmanager::setValue(const t_event& e)
{
    // Raw values count from 1: 2.7 gives 1.7 and index 1, while 0.5 gives -0.5, which truncates to
    // index 0. The range test has to come before the conversion, as converting a float outside
    // int's range is undefined; float(INT32_MAX) rounds up to 2147483648, hence the >= there.
    const float raw = e.raw - 1.0f;
    // Outside input: a number that is no index at all selects nothing.
    if (!std::isfinite(raw) || raw <= float(INT32_MIN) || raw >= float(INT32_MAX)) {
        KVL_INFO("Selected track index out of bounds: %d", INT32_MIN);
        return;
    }
    setActiveTrack(int(raw));
}

kvl_wptr<kvl_track> kvl_trackmanager::getTrack(unsigned int index) const
{
    if (index >= tracks.size())
        return {};
    return tracks[index];
}

int kvl_trackmanager::getTrackIndex(kvl_wptr<kvl_track> track) const
{
    for (size_t i = 0; i < tracks.size(); ++i)
        if (track && tracks[i].get() == track.get())
            return int(i);
    // An unknown track looks like the first one to the caller, so loadPatch starts at index 0 for
    // it.
    return 0;
}

int kvl_trackmanager::getActiveTrackIndex() const
{
    const int count = int(tracks.size());
    if (count == 0)
        return 0;
    // With 10 tracks, index 7 is stored as 0.7f, just under 0.7; the product is about 6.9999999
    // and truncates to 6. The comparison below recognises the stored value and restores 7. A value
    // of 0.75 equals no such quotient and gives 7 by truncation alone.
    const double product = value * double(count);
    int index = int(product);
    // i / count is inexact in float: the product may fall just below i.
    if (index + 1 <= count && float(value) == value_of_index(index + 1, count))
        ++index;
    return index;
}

kvl_wptr<kvl_track> kvl_trackmanager::getActiveTrack() const
{
    const int index = getActiveTrackIndex();
    if (index < 0)
        return {};
    return getTrack(unsigned(index));
}

bool kvl_trackmanager::isActiveTrack(kvl_wptr<kvl_track> track) const
{
    // Two empty handles compare equal, so an empty track counts as active when no track is.
    return getActiveTrack().get() == track.get();
}

void kvl_trackmanager::setActiveTrack(kvl_wptr<kvl_track> track)
{
    // Looked up before the value changes, since afterwards getActiveTrack would give the new track
    // and the old one would keep its active state. Selecting the active track again sends it
    // setActive(0), then setActive(1).
    const kvl_wptr<kvl_track> current = getActiveTrack();
    if (current)
        current->setActive(0);
    for (size_t i = 0; i < tracks.size(); ++i) {
        if (track && tracks[i].get() == track.get()) {
            kvl_widget::setValue(value_of_index(int(i), int(tracks.size())));
            track->setActive(1);
            return;
        }
    }
}

void kvl_trackmanager::setActiveTrack(int index)
{
    if (index < 0 || size_t(index) >= tracks.size()) {
        KVL_INFO("Selected track index out of bounds: %d", index);
        return;
    }
    setActiveTrack(getTrack(unsigned(index)));
}

int kvl_trackmanager::getActiveLayerIndex() const
{
    return deref(getActiveTrack()).getActiveLayerIndex();
}

void kvl_trackmanager::setActiveLayerByIndex(int index)
{
    deref(getActiveTrack()).setActiveLayerByIndex(index);
}

void kvl_trackmanager::changeLayerOrder(unsigned a, unsigned b)
{
    deref(getActiveTrack()).changeLayerOrder(a, b);
}

int kvl_trackmanager::removeLayerByIndex(unsigned slot)
{
    // A slot beyond int is no slot of any track.
    return deref(getActiveTrack()).removeLayer(slot > unsigned(INT32_MAX) ? -1 : int(slot));
}

kvl_wptr<kvl_layer> kvl_trackmanager::getActiveTrackLayer(unsigned slot)
{
    return deref(getActiveTrack()).getLayer(slot);
}

void kvl_trackmanager::clearActiveTrack()
{
    deref(getActiveTrack()).clear_layers();
}

void kvl_trackmanager::storeSet(TiXmlElement& e)
{
    deref(getActiveTrack()).storeSet(e);
}

void kvl_trackmanager::letActiveTrackLoadXmlCursor(TiXmlElement& e)
{
    deref(getActiveTrack()).load(e, long(millis));
}

int kvl_trackmanager::getActiveTrackSpace()
{
    kvl_track& t = deref(getActiveTrack());
    // What the session's layer count leaves free: 8 layers per track with 3 used gives 5.
    return kvl_layermanager::getCurrentSessionLayerCount() - t.getUsedLayerCount();
}

int kvl_trackmanager::getActiveTrackUsedLayerCount()
{
    return deref(getActiveTrack()).getUsedLayerCount();
}

void kvl_trackmanager::raiseActiveTrackActiveLayerClip()
{
    const kvl_wptr<kvl_layer> layer = deref(getActiveTrack()).getActiveLayer();
    if (layer)
        layer->raiseClipInEditor();
}

void kvl_trackmanager::setActiveLayerByIndexAllTracks(int index)
{
    for (size_t i = 0; i < tracks.size(); ++i)
        deref(tracks[i]).setActiveLayerByIndex(index);
}

int kvl_trackmanager::getAllLayerCount() const
{
    int n = 0;
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i])
            n += tracks[i]->getUsedLayerCount();
    return n;
}

kvl_wptr<kvl_layer> kvl_trackmanager::addLayer(kvl_wptr<kvl_clip> clip, int track, int position)
{
    kvl_wptr<kvl_track> target;
    if (track == none)
        target = getActiveTrack();
    else if (track >= 0)
        target = getTrack(unsigned(track));
    if (!target)
        return {};
    // Comes before the add, so the track stays selected even when it has no free slot and addLayer
    // returns an empty handle.
    setActiveTrack(target);
    return target->addLayer(clip, position);
}

int kvl_trackmanager::removeLayer(kvl_wptr<kvl_track> track, kvl_wptr<kvl_layer> layer)
{
    if (!track || !layer)
        return 0;
    return track->removeLayerDeferred(layer);
}

bool kvl_trackmanager::removeLayer(kvl_wptr<kvl_layer> layer)
{
    if (deref(getActiveTrack()).removeLayer(layer))
        return true;
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i] && tracks[i]->removeLayer(layer))
            return true;
    return false;
}

int kvl_trackmanager::removeLayerDeferred(kvl_wptr<kvl_layer> layer)
{
    // The layer may sit in another track; it joins the active track's queue all the same, and
    // clear_deletearray empties its slot when its turn comes.
    return deref(getActiveTrack()).removeLayerDeferred(layer);
}

// A track already in the pair is taken out first, so joining again moves it to the back as the
// newest: (A, B) with A joining becomes (B, A). When C joins (A, B), A gets checkCrossFader(0) and
// (B, C) remains. With on at 0 the track just leaves.
void kvl_trackmanager::crossfademe(kvl_wptr<kvl_track> track, unsigned char on)
{
    kvl_track* t = track.get();
    if (!t)
        return;
    const auto it = std::find(crossfade_pair.begin(), crossfade_pair.end(), t);
    if (it != crossfade_pair.end()) {
        t->checkCrossFader(0);
        crossfade_pair.erase(it);
    }
    if (on) {
        crossfade_pair.push_back(t);
        t->checkCrossFader(1);
    }
    while (crossfade_pair.size() > 2) {
        crossfade_pair.front()->checkCrossFader(0);
        crossfade_pair.pop_front();
    }
}

void kvl_trackmanager::crossfade(kvl_wptr<kvl_track> track, float v)
{
    if (crossfade_pair.size() != 2)
        return;
    // The partner is the front track unless that is the caller's, so a track outside the pair also
    // moves the front one. At v = 0.3 the partner gets 0.7.
    kvl_track* partner =
        crossfade_pair.front() != track.get() ? crossfade_pair.front() : crossfade_pair.back();
    partner->setValueByCrossfade(1.0f - v);
}

void kvl_trackmanager::setTrackDirty(kvl_wptr<kvl_track> track)
{
    if (shuttingdown || !track)
        return;
    if (state_update_hook)
        state_update_hook();
    track->program_dirty = 1;
}

void kvl_trackmanager::storeState(const wxString& prefix, std::map<std::string, float>& state)
{
    state[(prefix + "trackmanager").utf8_string()] = getValue();
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i])
            tracks[i]->storeState(prefix + wxString::Format("track/%d/", int(i + 1)), state);
}

void kvl_trackmanager::makePatch(kvl_track_patchinterface* patch, int count)
{
    const int n = int(tracks.size());
    if (n == 0)
        return;
    const int active = getActiveTrackIndex();
    for (int k = 0; k < count; ++k) {
        // Steps down from the active track and wraps: 4 tracks with index 1 active give 1, 0, 3,
        // 2. Once k exceeds n + active the first remainder can turn negative (k = 6 gives -1), and
        // the second + n brings it back to 3. A count above n repeats tracks.
        const int index = (((n + active - k) % n) + n) % n;
        kvl_track& t = deref(getTrack(unsigned(index)));
        t.makePatch(patch);
        t.makeScreenshot(count, k, patch);
    }
}

void kvl_trackmanager::loadPatch(kvl_track_patchinterface* patch, kvl_wptr<kvl_track> track)
{
    if (!patch || !track)
        return;
    // A failure part-way leaves the tracks already loaded as they are and skips on_played.
    try {
        if (mr)
            mr->active_widget.release();
        TiXmlElement root(patch->patch_root());
        if (root.ValueStr() != kvl_track_patchinterface::root_name)
            return;
        const wxString fade_mode = patch->fade_mode_text();
        const int fade_ms = patch->fade_time_ms();
        const float keep_running = patch->keep_running_value();
        const int start = getTrackIndex(track);
        const int n = int(tracks.size());
        int k = 0;
        for (TiXmlElement* e = n > 0 ? root.FirstChildElement("Track") : nullptr; e;
             e = e->NextSiblingElement("Track"), ++k) {
            // The same downward walk as in makePatch: with 3 tracks and start 0, the targets are
            // 0, 2, 1. The n > 0 test in the loop head keeps the remainder from dividing by zero.
            const int index = (((start - k) % n) + n) % n;
            kvl_track& target = deref(getTrack(unsigned(index)));
            target.load_patch(patch, *e, long(millis));
            if (keep_running > 0.5f)
                continue;
            target.setWipeMode(fade_mode);
            if (fade_ms > kvl_track::patch_fade_threshold_ms) {
                // The fader drops to 0 before the generator is charged with 0.0, 1.0 and the fade
                // time; at or below the threshold this method leaves the value alone.
                target.setValue(0.0f);
                target.getValueGenerator()->charge(millis_double, 0.0, 1.0, double(fade_ms), 1.0, vg_go_to);
            }
        }
        patch->on_played();
    } catch (...) {
        KVL_ERROR("track cannot load patch");
    }
}

kvl_wptr<kvl_widget> kvl_trackmanager::resolve_track(wxStringTokenizer& tokens) const
{
    if (!tokens.HasMoreTokens())
        return getActiveTrack();

    const int ti = kvl_widgetresolver::extractIndexFrom(tokens.GetNextToken());
    const kvl_wptr<kvl_track> track =
        ti == kvl_widgetresolver::no_index ? getActiveTrack() : getTrack(static_cast<unsigned int>(ti));
    if (!track || !tokens.HasMoreTokens())
        return track;

    const wxString t = tokens.GetNextToken();
    // Any other word is a child of the track and ends the walk; tokens behind it stay unread.
    if (t.CmpNoCase(t_layer) != 0)
        return track->getChild(t);
    // For "2/layer/active/clip" the track is number 2, the word "active" is no number and picks
    // its active layer, and resolve_layer goes on from "clip".
    const int li = kvl_widgetresolver::extractIndexFrom(tokens.GetNextToken());
    const kvl_wptr<kvl_layer> layer = li == kvl_widgetresolver::no_index
                                          ? track->getActiveLayer()
                                          : track->getLayer(static_cast<unsigned int>(li));
    if (!tokens.HasMoreTokens())
        return layer;
    if (!layer)
        return {};
    return kvl_layer::resolve_layer(layer, tokens);
}

void kvl_trackmanager::translate_active_to_fixture(wxString& address) const
{
    const bool track_form = address.StartsWith(track_active_prefix);
    if (!track_form && !address.StartsWith(fixture_active_prefix))
        return;
    if (!fixture_mode_on())
        return;
    const int64_t layers = kvl_layermanager::getCurrentSessionLayerCount();
    // Fixtures are numbered through all tracks from 1: with 4 layers per track, track index 1 and
    // layer index 2, n = 2 + 1 x 4 + 1 = 7.
    const int64_t n = int64_t(getActiveLayerIndex()) + int64_t(getActiveTrackIndex()) * layers + 1;
    address.Replace(track_form ? track_active_prefix : fixture_active_prefix,
                    wxString::Format("/kvl/fixture/%u/layer/", static_cast<unsigned>(n)), true);
}

wxString kvl_trackmanager::resolve(kvl_wptr<kvl_widget> parent, kvl_wptr<kvl_widget> widget) const
{
    kvl_widget* p = parent.get();
    if (!p)
        return wxString();
    const int slots = kvl_layermanager::getCurrentSessionLayerCount();
    for (size_t t = 0; t < tracks.size(); ++t) {
        const kvl_wptr<kvl_track> track = tracks[t];
        if (!track)
            continue;
        for (int m = 0; m < slots; ++m) {
            const kvl_wptr<kvl_layer> layer = track->getLayer(static_cast<unsigned int>(m));
            if (!layer)
                continue;
            const kvl_wptr<kvl_clip> clip = layer->clip;
            const bool below_clip = clip && static_cast<kvl_widget*>(clip.get()) == p;
            if (layer.get() != p && !below_clip)
                continue;
            const wxString prefix = wxString::Format("/kvl/track/%u/layer/%d/", unsigned(t + 1), m + 1);
            if (layer.get() == p)
                return prefix + address_name(*widget);
            // Effects are asked for from 1 but parameters from 0, so the address adds 1 to n; the
            // inner loop ends at the first empty handle. The first parameter of effect 3 in the
            // second track's first layer gives "/kvl/track/2/layer/1/clip/effect/3/param/1".
            for (int e = 1; e <= clip->getFXCount(); ++e) {
                const wxString slot = wxString::Format("%d", e);
                for (int n = 0;; ++n) {
                    const kvl_wptr<kvl_widget> param = clip->getFXParam(slot, n);
                    if (!param)
                        break;
                    if (param.get() == widget.get())
                        return prefix + wxString::Format("clip/effect/%d/param/%d", e, n + 1);
                }
            }
            return prefix + "clip/" + address_name(*widget);
        }
    }
    return wxString();
}
