#pragma once
// The effect manager (service pointer `fx`): the registry of every effect
// pack of the resource folder "effects/", by name; the effect list the
// choosers offer and the transition list; the check of an effect before each
// use; the replacement chooser for a missing saved effect; the per-widget
// parameter operations forwarded by effect name; and the effect pass, the one
// place where the system draws with an effect, with its framebuffer object.
// It is the clips' kvl_clip_effects while it lives.
//
// Main thread only; construction, reload, passes and deletion with the GL
// context current (made without one, its packs compile at their first check).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <wx/arrstr.h>
#include <wx/filename.h>

#include "show/kvl_clip_effects.h"

class FramebufferObject;
class kvl_effectbase;

class kvl_effectmanager final : public kvl_clip_effects {
public:
    static constexpr const char* no_effect = "0-No-Effect";
    static constexpr const char* slow_motion = "sys_SlowMotion";
    static constexpr const char* finalizer = "sys_visual_finalizer";
    static constexpr const char* internal_prefix = "sys_";
    static constexpr const char* transition_prefix = "transition_";

    // Installs itself in kvl_clip::effects (refused, std::logic_error, while
    // another manager is installed), then loads the effects folder.
    kvl_effectmanager();
    // kvl_widget::fx and kvl_clip::effects read as none from its start.
    ~kvl_effectmanager() override;

    // ---- loading
    // unload, then every pack of the effects folder (or of `folder` when set).
    void reload();
    // Empties both lists and the map and deletes every effect, last first;
    // the parameter widgets of every widget go with them.
    void unload();
    void add_fx_to_list(const wxString& name, kvl_effectbase* effect);
    // Case-insensitive order, ties broken case-sensitively (a strict order).
    static int compare_fx_names(const wxString& a, const wxString& b);
    // The folder the next reload reads; empty: the resource folder "effects/".
    wxString folder;

    // ---- queries
    bool checkeffect(const wxString& name) override;
    kvl_effectbase* lookup_fxmap(const wxString& name);
    wxString getName(unsigned index) const;
    // At loglevel 0 the name is kept and no dialog shows (false).
    bool suggest_replacement_effect(wxString& name) override;
    bool getFXUsesFramelookups(const wxString& name) override;
    float get_parameter_h(const wxString& name, kvl_wptr<kvl_widget> widget, float spacing);
    const wxArrayString& effect_list() const override { return fxlist; }

    // ---- fan-out to every effect
    void widget_remove(const kvl_wptr<kvl_widget>& widget);
    void widget_media_change(const kvl_wptr<kvl_widget>& widget);

    // ---- forwarding by name (nothing, or the empty value, when the check fails)
    int get_parameter_count(const wxString& name) override;
    void save_parameter_slider(const wxString& name, const kvl_wptr<kvl_widget>& widget,
                               TiXmlElement& element);
    void load_parameter_slider(const wxString& name, int n, kvl_wptr<kvl_widget> widget,
                               TiXmlElement& element, long load_offset);
    kvl_wptr<kvl_widget> getFxParam(const wxString& name, kvl_wptr<kvl_widget> widget, int n);
    kvl_wptr<kvl_widget> getFxColor(const wxString& name, kvl_wptr<kvl_widget> widget, int n);
    void storeState(const wxString& path, std::map<std::string, float>& state, const wxString& name,
                    kvl_wptr<kvl_widget> widget);
    void renderParamSliders(const wxString& name, kvl_wptr<kvl_widget> widget);

    // ---- the effect pass
    // A frame-lifetime pool texture holding the effect drawn over the media or
    // the source texture; the transparent black texture when the bind fails;
    // unknown_effect (-33) without any GL call when the effect is not loaded.
    // The framebuffer bound before is bound again; the viewport is left at the
    // pass size.
    int64_t renderWithFx(kvl_cached_media* media, uint32_t source, const wxString& name,
                         kvl_wptr<kvl_widget> widget, wxRealPoint footage);
    // The pass size for the widget (std::runtime_error "Null pointer" when empty).
    static std::pair<int, int> calc_rendersize(kvl_wptr<kvl_widget> widget, wxRealPoint footage);
    // GL_MAX_DRAW_BUFFERS, asked once.
    static int max_fbo_color_attachments();
    FramebufferObject& fbo();

    // ---- the clips' seam
    int64_t renderWithFx(kvl_cached_media* source, uint32_t input, const wxString& effect, kvl_clip& clip,
                         wxRealPoint size) override;
    kvl_wptr<kvl_widget> getFxParam(const wxString& effect, kvl_widget& owner, int n) override;
    kvl_wptr<kvl_widget> getFxColor(const wxString& effect, kvl_widget& owner, int n) override;
    void save_parameter_slider(const wxString& effect, kvl_widget& owner, TiXmlElement& fx) override;
    void load_parameter_slider(const wxString& effect, int n, kvl_widget& owner, TiXmlElement& e,
                               long load_offset) override;
    void storeState(const wxString& prefix, std::map<std::string, float>& state, const wxString& effect,
                    kvl_widget& owner) override;
    void widget_media_change(kvl_widget& owner) override;
    void widget_remove(kvl_widget& owner) override;

    wxArrayString fxlist;
    wxArrayString transitionlist;
    std::vector<kvl_effectbase*> fxvector;
    std::map<std::string, kvl_effectbase*> fxmap;
    wxFileName fxdir;

private:
    std::unique_ptr<FramebufferObject> framebuffer;
    // An accumulation pass attached textures beyond attachment 0.
    bool extra_attachments = false;
};
