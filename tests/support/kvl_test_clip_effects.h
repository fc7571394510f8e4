#pragma once
// A stand-in effect manager for tests of clips and of what reaches their
// effect slots: it hands out texture numbers 1, 2, ... and keeps a journal of
// the passes; effect names, replacements and frame-reading effects are what
// the test says; parameter and colour controls are handles the test
// registers per effect and owner. Installs itself as the clips' effect
// manager while it lives. Header-only, for programs that link the clip layer.
// Main thread.
#include <tinyxml.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "show/kvl_clip.h"
#include "show/kvl_clip_effects.h"
#include "widgets/kvl_widget.h"

namespace kvl_test {

class clip_effects : public kvl_clip_effects {
public:
    struct pass {
        bool from_media;
        uint32_t input;
        std::string effect;
        bool operator==(const pass&) const = default;
    };
    struct controls {
        std::vector<kvl_wptr<kvl_widget>> params, colors;
    };

    clip_effects()
    {
        previous = kvl_clip::effects;
        kvl_clip::effects = this;
    }
    ~clip_effects() override { kvl_clip::effects = previous; }

    static std::string narrow(const wxString& s) { return std::string(s.utf8_str().data()); }

    int64_t renderWithFx(kvl_cached_media* source, uint32_t input, const wxString& effect, kvl_clip&,
                         wxRealPoint size) override
    {
        journal.push_back({source != nullptr, input, narrow(effect)});
        sizes.push_back(size);
        if (unknown.count(journal.back().effect))
            return unknown_effect;
        return ++last;
    }
    bool getFXUsesFramelookups(const wxString& effect) override { return lookups.count(narrow(effect)) != 0; }
    const wxArrayString& effect_list() const override { return names; }
    bool checkeffect(const wxString& effect) override { return unknown.count(narrow(effect)) == 0; }
    bool suggest_replacement_effect(wxString& effect) override
    {
        const auto it = replacements.find(narrow(effect));
        if (it == replacements.end())
            return false;
        effect = wxString::FromUTF8(it->second.c_str());
        return true;
    }
    controls* find(const wxString& effect, kvl_widget& owner)
    {
        const auto it = kept.find({&owner, narrow(effect)});
        return it == kept.end() ? nullptr : &it->second;
    }
    kvl_wptr<kvl_widget> getFxParam(const wxString& effect, kvl_widget& owner, int n) override
    {
        const controls* c = find(effect, owner);
        return c && n >= 0 && size_t(n) < c->params.size() ? c->params[size_t(n)] : kvl_wptr<kvl_widget>();
    }
    kvl_wptr<kvl_widget> getFxColor(const wxString& effect, kvl_widget& owner, int n) override
    {
        const controls* c = find(effect, owner);
        return c && n >= 0 && size_t(n) < c->colors.size() ? c->colors[size_t(n)] : kvl_wptr<kvl_widget>();
    }
    int get_parameter_count(const wxString&) override { return 0; }
    // One "Param" element with "value" per parameter control.
    void save_parameter_slider(const wxString& effect, kvl_widget& owner, TiXmlElement& fx) override
    {
        if (const controls* c = find(effect, owner))
            for (const auto& p : c->params) {
                TiXmlElement e("Param");
                e.SetDoubleAttribute("value", p->getValue());
                fx.InsertEndChild(e);
            }
    }
    void load_parameter_slider(const wxString& effect, int n, kvl_widget& owner, TiXmlElement& e,
                               long) override
    {
        double v = 0;
        const controls* c = find(effect, owner);
        if (c && n >= 0 && size_t(n) < c->params.size() &&
            e.QueryDoubleAttribute("value", &v) == TIXML_SUCCESS)
            c->params[size_t(n)]->setValue(float(v));
    }
    void storeState(const wxString& prefix, std::map<std::string, float>& state, const wxString& effect,
                    kvl_widget& owner) override
    {
        if (const controls* c = find(effect, owner))
            for (size_t i = 0; i < c->params.size(); ++i)
                state[narrow(prefix) + "/param/" + std::to_string(i + 1)] = c->params[i]->getValue();
    }
    void widget_media_change(kvl_widget&) override {}
    void widget_remove(kvl_widget& owner) override { removed.push_back(&owner); }

    void clear()
    {
        journal.clear();
        sizes.clear();
        unknown.clear();
        lookups.clear();
        last = 0;
    }

    std::vector<pass> journal;
    std::vector<wxRealPoint> sizes; // each pass's size, in the journal's order
    std::set<std::string> unknown, lookups;
    std::map<std::string, std::string> replacements;
    std::map<std::pair<const kvl_widget*, std::string>, controls> kept;
    std::vector<const kvl_widget*> removed;
    wxArrayString names;
    int64_t last = 0;

private:
    kvl_clip_effects* previous = nullptr;
};

} // namespace kvl_test
