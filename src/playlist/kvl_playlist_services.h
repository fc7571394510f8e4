#pragma once
// What the playlist, its cue lists and cells ask of the show documents above
// the playlist's library: the preload places (their number, the size of the
// media each holds, a free place for a dropped patch or media file and
// loading a clip into it) and the
// editor (whether it shows the playlist, and showing it). The application
// installs the entries (src/app/kvl_playlist_hooks) and clears them at its
// end; an entry that is not installed gives its stated empty answer. Main
// thread only, like the playlist.
#include <cstdint>
#include <functional>
#include <optional>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "widgets/kvl_ptr.h"

class TiXmlElement;
class kvl_cached_media;
class kvl_clip;
class kvl_layer;

struct kvl_playlist_services {
    // Width and height in pixels of the media in preload place `index`
    // (counted from 0); nothing when there is no such place, the place holds
    // no clip or the clip has no media.
    struct media_size {
        uint32_t width = 0;
        uint32_t height = 0;
    };
    std::function<std::optional<media_size>(long index)> preload_media_size;

    // The index (from 0) of the first preload place without media, a new
    // place appended when every place holds one; nothing without a bank.
    std::function<std::optional<long>()> first_free_preload_place;
    // Loads a patch's clip and layer elements into preload place `index` for
    // track `track` and layer position `layer` (both counted from 1); false
    // when there is no such place.
    std::function<bool(long index, TiXmlElement& clip, TiXmlElement& layer, int track, int layer_position,
                       long load_offset)>
        load_clip_and_layer;

    // Queues the media file for the first free preload place; the place's
    // index (from 0), nothing without a bank.
    std::function<std::optional<long>(const wxString& path)> load_preload_at_free_index;
    // The number of preload places; 0 without a bank.
    std::function<long()> preload_count;

    // The clip triggers' reach into the bank, by place index from 0. The
    // place itself as a clip; empty without such a place.
    std::function<kvl_wptr<kvl_clip>(long index)> preload_place;
    // A copy of the place's clip on a new layer by the place's placement;
    // empty when nothing was placed.
    std::function<kvl_wptr<kvl_layer>(long index)> add_preload;
    // The place's track and layer placement as the selections of its
    // combos (0: active track, first free layer); nothing without a place.
    struct placement {
        int track = 0;
        int layer = 0;
    };
    std::function<std::optional<placement>(long index)> preload_placement;
    std::function<void(long index, placement p)> set_preload_placement;
    // The place's name; empty without a place or a name.
    std::function<wxString(long index)> preload_name;
    // The opacity of the place's template layer; nothing without a place.
    std::function<std::optional<float>(long index)> preload_template_opacity;
    // The editor shows that tab (its tab number).
    std::function<void(int tab)> select_tab;
    // The trigger's editor: every place's label (its name, else its number
    // from 1), renaming a place, making it the bank's active one, the
    // entries of its layer and track placement combos, and the layer it
    // shows its placement on (its fixture layer, else its template layer).
    std::function<wxArrayString()> preload_labels;
    std::function<void(long index, const wxString& name)> set_preload_name;
    std::function<void(long index)> set_active_preload;
    struct placement_choices {
        wxArrayString layers;
        wxArrayString tracks;
    };
    std::function<std::optional<placement_choices>(long index)> preload_placement_choices;
    std::function<kvl_wptr<kvl_layer>(long index)> preload_fixture_layer;
    // A new clip of the editor for the media; empty without an editor.
    std::function<kvl_wptr<kvl_clip>(kvl_cached_media* media)> createClip;

    // Whether the editor shows its playlist tab; false without an editor.
    std::function<bool()> playlist_showing;
    // The editor switches to its playlist tab.
    std::function<void()> show_playlist;

    // The keystone cue's load of a mapping file, at once; never asks. False
    // when nothing was loaded (a missing or unreadable file is the loader's
    // to report) or without an editor.
    std::function<bool(const wxString& path)> correction_load_cached;
    // Hands a show path and the Go delay in ms (-33: no Go) to the main
    // frame, which loads it at the end of this frame; a later request in the
    // same frame replaces this one. May throw.
    std::function<void(const wxString& path, int64_t delay)> schedule_load;

    // The stated empty answers of entries that are not installed.
    std::optional<media_size> get_preload_media_size(long index) const
    {
        return preload_media_size ? preload_media_size(index) : std::nullopt;
    }
    std::optional<long> get_first_free_preload_place() const
    {
        return first_free_preload_place ? first_free_preload_place() : std::nullopt;
    }
    std::optional<long> load_preload(const wxString& path) const
    {
        return load_preload_at_free_index ? load_preload_at_free_index(path) : std::nullopt;
    }
    kvl_wptr<kvl_clip> get_preload_place(long index) const
    {
        return preload_place ? preload_place(index) : kvl_wptr<kvl_clip>();
    }
    kvl_wptr<kvl_layer> place_preload(long index) const
    {
        return add_preload ? add_preload(index) : kvl_wptr<kvl_layer>();
    }
    std::optional<placement> get_preload_placement(long index) const
    {
        return preload_placement ? preload_placement(index) : std::nullopt;
    }
    void put_preload_placement(long index, placement p) const
    {
        if (set_preload_placement)
            set_preload_placement(index, p);
    }
    wxString get_preload_name(long index) const { return preload_name ? preload_name(index) : wxString(); }
    std::optional<float> get_preload_template_opacity(long index) const
    {
        return preload_template_opacity ? preload_template_opacity(index) : std::nullopt;
    }
    wxArrayString get_preload_labels() const { return preload_labels ? preload_labels() : wxArrayString(); }
    void rename_preload(long index, const wxString& name) const
    {
        if (set_preload_name)
            set_preload_name(index, name);
    }
    void activate_preload(long index) const
    {
        if (set_active_preload)
            set_active_preload(index);
    }
    std::optional<placement_choices> get_preload_placement_choices(long index) const
    {
        return preload_placement_choices ? preload_placement_choices(index) : std::nullopt;
    }
    kvl_wptr<kvl_layer> get_preload_fixture_layer(long index) const
    {
        return preload_fixture_layer ? preload_fixture_layer(index) : kvl_wptr<kvl_layer>();
    }
    void show_tab(int tab) const
    {
        if (select_tab)
            select_tab(tab);
    }
    kvl_wptr<kvl_clip> create_clip(kvl_cached_media* media) const
    {
        return createClip ? createClip(media) : kvl_wptr<kvl_clip>();
    }
    bool load_keystone(const wxString& path) const { return correction_load_cached && correction_load_cached(path); }
    void schedule_show_load(const wxString& path, int64_t delay) const
    {
        if (schedule_load)
            schedule_load(path, delay);
    }
    long get_preload_count() const { return preload_count ? preload_count() : 0; }
    bool is_playlist_showing() const { return playlist_showing && playlist_showing(); }
};
