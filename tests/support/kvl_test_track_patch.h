#pragma once
// A patch as tracks see it (kvl_track_patchinterface), with its settings in
// plain fields, a journal of what playing it made, and a preview picture the
// test gives it. Header-only, for programs that link the track layer.
// Main thread.
#include <GL/glew.h>

#include <tinyxml.h>

#include <vector>

#include <wx/string.h>

#include "show/kvl_track_patchinterface.h"
#include "widgets/kvl_ptr.h"

namespace kvl_test {

class track_patch final : public kvl_track_patchinterface {
public:
    TiXmlElement& patch_root() override { return root; }
    void addElement(const TiXmlElement& e) override { root.InsertEndChild(e); }
    void addClipToList(kvl_wptr<kvl_clip> c) override { clips.push_back(c); }
    void addLayerToList(kvl_wptr<kvl_layer> l) override { layers.push_back(l); }
    GLuint patch_preview_texture() override { return preview; }
    wxString fade_mode_text() const override { return fade_mode; }
    int fade_time_ms() const override { return fade_ms; }
    float keep_running_value() const override { return keep_running; }
    void on_played() override { ++played; }

    TiXmlElement root{root_name};
    std::vector<kvl_wptr<kvl_clip>> clips;
    std::vector<kvl_wptr<kvl_layer>> layers;
    GLuint preview = 0; // none: no slices are drawn
    wxString fade_mode;
    int fade_ms = 0;
    float keep_running = 0;
    int played = 0;
};

} // namespace kvl_test
