#pragma once
// What a clip needs of the effect manager to make its picture each frame: one
// pass of a named effect over a media frame or an input texture, and whether
// an effect reads media frames itself. The effect manager (render layer)
// implements it and installs itself in kvl_clip::effects while it exists; the
// renderer keeps the GL state of its passes. Main thread, GL context current.
#include <cstdint>

#include <wx/gdicmn.h>
#include <wx/string.h>

class kvl_cached_media;
class kvl_clip;

class kvl_clip_effects {
public:
    // What renderWithFx answers for an effect it does not know.
    static constexpr int64_t unknown_effect = -33;

    kvl_clip_effects(const kvl_clip_effects&) = delete;
    kvl_clip_effects& operator=(const kvl_clip_effects&) = delete;

    // The pass's output texture, or unknown_effect. With a source the media's
    // current frame for the clip is drawn, else the input texture.
    virtual int64_t renderWithFx(kvl_cached_media* source, uint32_t input, const wxString& effect,
                                 kvl_clip& clip, wxRealPoint size) = 0;
    virtual bool getFXUsesFramelookups(const wxString& effect) = 0;

protected:
    kvl_clip_effects() = default;
    virtual ~kvl_clip_effects() = default;
};
