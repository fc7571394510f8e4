#pragma once
// A patch of a set: a stored snapshot of tracks and their layers (root
// "KorvalithPatch_V2_0", one "Track" element per stored track) with a preview
// picture, and the settings of playing it: the wipe mode to fade with, the fade
// time and whether running clips are kept. Tracks store into it and play it
// through kvl_track_patchinterface. Owned by its set; main thread only.
#include <GL/glew.h>

#include <memory>
#include <vector>

#include <wx/arrstr.h>

#include <tinyxml.h>

#include "show/kvl_track_patchinterface.h"
#include "widgets/kvl_combo.h"
#include "widgets/kvl_intcontrol.h"
#include "widgets/kvl_skinnedbutton.h"
#include "widgets/kvl_widget.h"

class kvl_patch : public kvl_widget, public kvl_track_patchinterface {
public:
    static constexpr int preview_width = 512;
    static constexpr int preview_height = 128;
    static constexpr int max_fade_time_ms = 3600000;

    // Lists the track manager's wipe-mode names (when there is one).
    kvl_patch();
    ~kvl_patch() override;

    kvl_wtype getType() override { return kvl_wt::patch; }

    TiXmlElement& patch_root() override { return root; }
    void addElement(const TiXmlElement& e) override;
    void addClipToList(kvl_wptr<kvl_clip> clip) override;
    void addLayerToList(kvl_wptr<kvl_layer> layer) override;
    GLuint patch_preview_texture() override;
    wxString fade_mode_text() const override { return fade_mode.getStringSelection(); }
    int fade_time_ms() const override { return fade_time.getIntValue(); }
    float keep_running_value() const override { return keep_running.getValue(); }
    void on_played() override;

    TiXmlElement root{root_name};
    wxArrayString wipemode_names;
    kvl_combo fade_mode;
    kvl_intcontrol fade_time;
    kvl_choice keep_running;
    std::vector<kvl_wptr<kvl_clip>> created_clips;
    std::vector<kvl_wptr<kvl_layer>> created_layers;
    GLuint preview = 0;
};
