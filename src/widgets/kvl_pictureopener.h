#pragma once
// How the skin opens its single pictures: through the media core's shared
// media objects, which sit above the widget library. The media cache installs
// itself here while it lives; the skin sees only this interface and keeps the
// media objects it is given as opaque pointers (owned by the media cache).
// Main thread only, with the GL context current; nothing here is locked.
#include <cstdint>

#include <wx/string.h>

class kvl_cached_media;

class kvl_pictureopener {
public:
    enum t_picturestate : uint8_t { picture_loading, picture_ready, picture_failed };

    kvl_pictureopener() = default;
    virtual ~kvl_pictureopener() = default;
    kvl_pictureopener(const kvl_pictureopener&) = delete;
    kvl_pictureopener& operator=(const kvl_pictureopener&) = delete;

    // ---- what an opener implements
    // Opens (or finds) the picture at the full path for the system's own use;
    // null when it cannot be opened. Never waits for the picture's pixels.
    virtual kvl_cached_media* open_picture(const wxString& path) = 0;
    // Where the picture's decoding stands; never waits.
    virtual t_picturestate picture_state(kvl_cached_media* picture) = 0;
    // Waits until the picture's decoding has ended; for start-up work only
    // (the skin's atlas), never inside a frame.
    virtual t_picturestate wait_for_picture(kvl_cached_media* picture) = 0;
    virtual uint32_t picture_width(kvl_cached_media* picture) = 0;
    virtual uint32_t picture_height(kvl_cached_media* picture) = 0;
    // The picture's texture, uploaded at the first call after decoding ended;
    // the black texture while it loads.
    virtual uint32_t picture_texture(kvl_cached_media* picture) = 0;
    // Lets a picture that failed go, so that the next open reads the file anew.
    virtual void close_picture(kvl_cached_media* picture) = 0;

    // ---- the installed opener
    // One at a time; uninstalling clears the slot only for the installed one.
    // Every install starts a new generation: what an earlier opener gave is
    // gone with it, even when a new opener happens to live at the same address.
    static void install(kvl_pictureopener* opener)
    {
        s_installed = opener;
        ++s_generation;
    }
    static void uninstall(kvl_pictureopener* opener)
    {
        if (s_installed == opener)
            s_installed = nullptr;
    }
    static kvl_pictureopener* installed() { return s_installed; }
    // The generation of the installed opener; 0 while there is none.
    static uint64_t generation() { return s_installed ? s_generation : 0; }

private:
    static inline kvl_pictureopener* s_installed = nullptr;
    static inline uint64_t s_generation = 0;
};
