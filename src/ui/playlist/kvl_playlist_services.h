#pragma once
// What cue lists and cells ask of the show documents above the playlist's
// library: for now the preload places and the size of the media each holds.
// The application installs the entries (src/app/kvl_playlist_hooks) and clears
// them at its end; an entry that is not installed gives its stated empty
// answer. Main thread only, like the playlist.
#include <cstdint>
#include <functional>
#include <optional>

struct kvl_playlist_services {
    // Width and height in pixels of the media in preload place `index`
    // (counted from 0); nothing when there is no such place, the place holds
    // no clip or the clip has no media.
    struct media_size {
        uint32_t width = 0;
        uint32_t height = 0;
    };
    std::function<std::optional<media_size>(long index)> preload_media_size;

    // The stated empty answers of entries that are not installed.
    std::optional<media_size> get_preload_media_size(long index) const
    {
        return preload_media_size ? preload_media_size(index) : std::nullopt;
    }
};
