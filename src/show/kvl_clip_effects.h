#pragma once
// What a clip needs of the effect manager: one pass of a named effect over a
// media frame or an input texture, whether an effect reads media frames
// itself, the list of effect names its choosers offer, and the parameter and
// colour controls an effect keeps per owning clip, with their saving, loading
// and state map. The effect manager (render layer) implements it and installs
// itself in kvl_clip::effects while it exists. Main thread; the passes with
// the GL context current.
#include <cstdint>
#include <map>
#include <string>

#include <wx/arrstr.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include "widgets/kvl_ptr.h"

class TiXmlElement;
class kvl_cached_media;
class kvl_clip;
class kvl_widget;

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

    // The names the clip's effect choosers list; lives as long as the manager.
    virtual const wxArrayString& effect_list() const = 0;
    virtual bool checkeffect(const wxString& effect) = 0;
    // A replacement for a missing effect: replaces the name and answers true.
    virtual bool suggest_replacement_effect(wxString& effect) = 0;

    // Control `n` (zero-based) of the effect for that owner; empty for an
    // effect it does not know or a number beyond its controls.
    virtual kvl_wptr<kvl_widget> getFxParam(const wxString& effect, kvl_widget& owner, int n) = 0;
    virtual kvl_wptr<kvl_widget> getFxColor(const wxString& effect, kvl_widget& owner, int n) = 0;
    virtual int get_parameter_count(const wxString& effect) = 0;

    // The owner's controls of the effect appended to / read from an "fx"
    // element; nothing for an effect it does not know.
    virtual void save_parameter_slider(const wxString& effect, kvl_widget& owner, TiXmlElement& fx) = 0;
    virtual void load_parameter_slider(const wxString& effect, int n, kvl_widget& owner, TiXmlElement& e,
                                       long load_offset) = 0;
    // The owner's parameter values under the prefix.
    virtual void storeState(const wxString& prefix, std::map<std::string, float>& state,
                            const wxString& effect, kvl_widget& owner) = 0;

    virtual void widget_media_change(kvl_widget& owner) = 0;
    // Forgets every control kept for the owner.
    virtual void widget_remove(kvl_widget& owner) = 0;

protected:
    kvl_clip_effects() = default;
    virtual ~kvl_clip_effects() = default;
};
