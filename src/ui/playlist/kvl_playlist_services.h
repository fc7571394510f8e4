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

#include <wx/string.h>

class TiXmlElement;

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

    // Whether the editor shows its playlist tab; false without an editor.
    std::function<bool()> playlist_showing;
    // The editor switches to its playlist tab.
    std::function<void()> show_playlist;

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
    long get_preload_count() const { return preload_count ? preload_count() : 0; }
    bool is_playlist_showing() const { return playlist_showing && playlist_showing(); }
};
