#pragma once
// The effect manager (service pointer `fx`), as far as clips need it before
// the shader effects come: it knows "0-No-Effect", "sys_SlowMotion" and
// "sys_visual_finalizer", draws each of them as a plain copy (the media's
// current frame for the clip, or the input texture) into a frame-lifetime
// pool texture, and keeps four parameter controls per effect and owner. It is
// the clips' kvl_clip_effects while it lives. Main thread; passes with the GL
// context current (the framebuffer object is made at the first pass).
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <wx/arrstr.h>

#include "show/kvl_clip_effects.h"

class FramebufferObject;
class kvl_slider;

class kvl_effectmanager final : public kvl_clip_effects {
public:
    static constexpr const char* no_effect = "0-No-Effect";
    static constexpr const char* slow_motion = "sys_SlowMotion";
    static constexpr const char* finalizer = "sys_visual_finalizer";
    static constexpr int parameter_count = 4;

    // Installs itself in kvl_clip::effects; refused (std::logic_error) while
    // another manager is installed.
    kvl_effectmanager();
    ~kvl_effectmanager() override;

    // One pass into a pool texture of `size` (of the input texture when the
    // size has no area); the transparent black texture when there is nothing
    // to draw. Ends with the media cache's onUnlock.
    int64_t renderWithFx(kvl_cached_media* source, uint32_t input, const wxString& effect, kvl_clip& clip,
                         wxRealPoint size) override;
    bool getFXUsesFramelookups(const wxString& effect) override;
    const wxArrayString& effect_list() const override { return offered; }
    bool checkeffect(const wxString& effect) override;
    // No replacements are known yet: false, the name unchanged.
    bool suggest_replacement_effect(wxString& effect) override;

    kvl_wptr<kvl_widget> getFxParam(const wxString& effect, kvl_widget& owner, int n) override;
    // None of the known effects has colour controls.
    kvl_wptr<kvl_widget> getFxColor(const wxString& effect, kvl_widget& owner, int n) override;
    int get_parameter_count(const wxString& effect) override;

    // One "Slider" element per parameter control, in number order.
    void save_parameter_slider(const wxString& effect, kvl_widget& owner, TiXmlElement& fx) override;
    // Element e into control n; numbers beyond the controls are ignored.
    void load_parameter_slider(const wxString& effect, int n, kvl_widget& owner, TiXmlElement& e,
                               long load_offset) override;
    // prefix + "/param/" + (n + 1) for each control.
    void storeState(const wxString& prefix, std::map<std::string, float>& state, const wxString& effect,
                    kvl_widget& owner) override;
    void widget_media_change(kvl_widget& owner) override;
    void widget_remove(kvl_widget& owner) override;

    // How many owners have controls of any effect (for tests of widget_remove).
    size_t owner_control_sets() const { return controls.size(); }

private:
    using t_controls = std::array<std::unique_ptr<kvl_slider>, parameter_count>;
    // The owner's controls of a known effect, made on first use.
    t_controls* controls_of(const wxString& effect, kvl_widget& owner);

    wxArrayString known;
    wxArrayString offered;
    std::map<std::pair<const kvl_widget*, std::string>, t_controls> controls;
    std::unique_ptr<FramebufferObject> fbo;
};
