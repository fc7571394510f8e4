#pragma once
// What tracks need of a patch to store themselves into it and to play it back:
// the stored document, its preview picture, its fade and keep-running settings
// and the lists of the clips and layers a playing made. The patch (a show
// document, above the tracks) implements it, so tracks never include it.
// Main thread only.
#include <GL/glew.h>

#include <wx/string.h>

#include "widgets/kvl_ptr.h"

class TiXmlElement;
class kvl_clip;
class kvl_layer;

class kvl_track_patchinterface {
public:
    static constexpr const char* root_name = "KorvalithPatch_V2_0";

    kvl_track_patchinterface() = default;
    virtual ~kvl_track_patchinterface() = default;
    kvl_track_patchinterface(const kvl_track_patchinterface&) = delete;
    kvl_track_patchinterface& operator=(const kvl_track_patchinterface&) = delete;

    // The stored root element ("KorvalithPatch_V2_0" when made here).
    virtual TiXmlElement& patch_root() = 0;
    // Appends a copy of the element to the root.
    virtual void addElement(const TiXmlElement& e) = 0;
    virtual void addClipToList(kvl_wptr<kvl_clip> clip) = 0;
    virtual void addLayerToList(kvl_wptr<kvl_layer> layer) = 0;
    // The preview picture the tracks draw their slices into; made on demand.
    virtual GLuint patch_preview_texture() = 0;
    // The wipe-mode name chosen for fading, the fade time in ms and whether
    // running clips are kept (above 0.5).
    virtual wxString fade_mode_text() const = 0;
    virtual int fade_time_ms() const = 0;
    virtual float keep_running_value() const = 0;
    // The patch has been played (the current set remembers it).
    virtual void on_played() = 0;
};
