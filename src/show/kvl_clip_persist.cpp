// The clip's "Clip" element, its state map, its copies and the same-media test.
#include <tinyxml.h>

#include <cfloat>
#include <cmath>
#include <optional>

#include <wx/filename.h>

#include "media/kvl_cached_media.h"
#include "media/kvl_globalmediacache.h"
#include "media/kvl_systemconfig.h"
#include "show/kvl_clip.h"
#include "utils/kvl_log.h"
#include "utils/kvl_xml.h"
#include "widgets/kvl_combo.h"

namespace {

// Pairing a pointer to member with an element name lets save() and load() walk one table, so a
// control cannot be written under one name and read under another.
struct t_control_child {
    kvl_slider kvl_clip::*control;
    const char* child;
};

// The names are part of the file format. load() finds each child by name, so rows may be
// reordered, but a renamed child is no longer found in files saved before.
constexpr t_control_child control_children[] = {
    {&kvl_clip::keyin, "slider_begin"},
    {&kvl_clip::keyout, "slider_end"},
    {&kvl_clip::position_control, "slider_pos"},
    {&kvl_clip::speed, "slider_speed"},
    {&kvl_clip::mode, "slider_mode"},
};

// Paths are stored as UTF-8 whatever the locale says.
wxString from_file_text(const char* text)
{
    return text ? wxString::FromUTF8(text) : wxString();
}

// Every normalisation but case folding: a path that differs in letter case
// names another file here.
wxString normalised_path(const wxString& path)
{
    wxFileName f(path);
    // wxPATH_NORM_DOTS turns "/show/a/../b.mov" into the same path as "/show/b.mov", so two
    // spellings of one location compare equal.
    f.Normalize(wxPATH_NORM_ENV_VARS | wxPATH_NORM_DOTS | wxPATH_NORM_TILDE | wxPATH_NORM_ABSOLUTE |
                wxPATH_NORM_LONG | wxPATH_NORM_SHORTCUT);
    return f.GetFullPath();
}

} // namespace

void kvl_clip::save(TiXmlElement& parent)
{
    // InsertEndChild() stores a copy of the element it is given. Each child must therefore be
    // filled before it is inserted, and e goes into parent only at the very end.
    TiXmlElement e("Clip");
    if (media) {
        const wxString movie = stored_media_path(media->sourcefile.GetFullPath());
        e.SetAttribute("movie", movie.utf8_str().data());
    }
    e.SetDoubleAttribute("currentFrame", current_frame);
    e.SetDoubleAttribute("scale", scale);
    e.SetDoubleAttribute("transX", translation_x);
    e.SetDoubleAttribute("transY", translation_y);
    e.SetDoubleAttribute("clip_audio_fade", clip_audio_fade);
    e.SetAttribute("asio_index_channel", audio_start_channel.load());
    e.SetAttribute("use_cascading_fade", use_cascading_fade ? 1 : 0);
    if (media) {
        TiXmlElement m("media");
        media->save(m);
        e.InsertEndChild(m);
    }
    for (const auto& c : control_children) {
        TiXmlElement child(c.child);
        (this->*c.control).save(child);
        e.InsertEndChild(child);
    }
    TiXmlElement batch("fxbatch");
    for (const wxString& name : effect_names) {
        TiXmlElement fx("fx");
        fx.SetAttribute("name", name.utf8_str().data());
        // Without effects the name is still written and only the parameters are left out, so the
        // list of names keeps its order.
        if (effects)
            effects->save_parameter_slider(name, *this, fx);
        batch.InsertEndChild(fx);
    }
    e.InsertEndChild(batch);
    kvl_widget::save(e);
    parent.InsertEndChild(e);
}

void kvl_clip::load(TiXmlElement& e, long load_offset)
{
    // current_frame falls back to 0 when the value is absent or too big for a float, 1e39 for
    // instance, since casting an out-of-range double is undefined. The placement fields below keep
    // what they hold instead.
    if (const std::optional<double> f = tixml_finite_double(e, "currentFrame"); f && std::fabs(*f) <= FLT_MAX)
        current_frame = static_cast<float>(*f);
    else
        current_frame = 0;
    const struct {
        const char* name;
        float* field;
    } placement[] = {{"scale", &scale}, {"transX", &translation_x}, {"transY", &translation_y}};
    for (const auto& p : placement)
        if (const std::optional<double> v = tixml_finite_double(e, p.name); v && std::fabs(*v) <= FLT_MAX)
            *p.field = static_cast<float>(*v);

    wxString path = from_file_text(e.Attribute("movie"));
    if (!path.empty())
        path = opened_media_path(path);
    kvl_cached_media* m = nullptr;
    if (!path.empty() && mc)
        m = mc->openMedia(path, 0, 0);
    // Called with null too, when the path is empty, there is no cache or the open fails, so a clip
    // that is loaded again does not keep its former media.
    setMedia(m, 1);
    if (media) {
        if (TiXmlElement* mchild = e.FirstChildElement("media"))
            media->load(*mchild, load_offset);
    }
    if (TiXmlElement* inner = e.FirstChildElement("InnerWidget"))
        kvl_widget::load(*inner, load_offset);
    for (const auto& c : control_children) {
        TiXmlElement* child = e.FirstChildElement(c.child);
        // The slider's own element is the first one inside its named child. A missing child leaves
        // the control as it is.
        TiXmlElement* slider = child ? child->FirstChildElement() : nullptr;
        if (slider)
            (this->*c.control).load(*slider, load_offset);
    }
    // These steps build on the sliders loaded above: speed_before_oneshot is read after
    // on_set_speed(), and position starts from the loaded keyin.
    on_set_speed();
    speed_before_oneshot = getCurrentspeed();
    position = keyin.getValue();
    on_set_position();

    if (TiXmlElement* batch = e.FirstChildElement("fxbatch")) {
        // Read once, at the first load that meets an fxbatch; a later change of the setting shows
        // only after a restart.
        static const bool suggest_replacements =
            kvl_system_config_long("/stability/", "check_suggest_replacement_effect", 1) != 0;
        effect_names.Clear();
        for (TiXmlElement* fx = batch->FirstChildElement("fx"); fx; fx = fx->NextSiblingElement("fx")) {
            wxString name = from_file_text(fx->Attribute("name"));
            if (suggest_replacements && effects && !effects->checkeffect(name)) {
                const wxString stored = name;
                // runlock is raised while a replacement is sought and put back on both ways out;
                // without the catch it would stay at 1 after an exception.
                const uint8_t runlock_before = runlock;
                runlock = 1;
                bool replaced = false;
                try {
                    replaced = effects->suggest_replacement_effect(name);
                } catch (...) {
                    runlock = runlock_before;
                    throw;
                }
                runlock = runlock_before;
                if (replaced)
                    KVL_INFO("FX004: Shader replacement: " + stored + " replaced with " + name);
                else
                    name = stored;
            }
            effect_names.Add(name);
            // Parameters are matched by position, not by name: n is the place of the child element
            // within its fx, counted from 0.
            int n = 0;
            for (TiXmlElement* p = fx->FirstChildElement(); p; p = p->NextSiblingElement(), ++n)
                if (effects)
                    effects->load_parameter_slider(name, n, *this, *p, load_offset);
        }
    }
    update_fx_choices();
    if (const std::optional<double> fade = tixml_finite_double(e, "clip_audio_fade"))
        clip_audio_fade = *fade;
    int channel = 0;
    // An absent, malformed or negative channel leaves the present one in force. For
    // use_cascading_fade below, any nonzero number, 7 say, becomes 1.
    if (e.QueryIntAttribute("asio_index_channel", &channel) == TIXML_SUCCESS && channel >= 0)
        audio_start_channel.store(channel);
    int cascading = 0;
    if (e.QueryIntAttribute("use_cascading_fade", &cascading) == TIXML_SUCCESS)
        use_cascading_fade = cascading != 0 ? 1 : 0;
    box = BBOX{-5, -5, 5, 5};
    publish_sync_snapshot();
}

void kvl_clip::storeState(const wxString& prefix, std::map<std::string, float>& state)
{
    const auto key = [&prefix](const wxString& rest) {
        return std::string((prefix + rest).utf8_str().data());
    };
    // The keys come from the lower-cased tooltips, so changing a tooltip changes its key, and two
    // controls with the same tooltip would overwrite each other.
    for (const kvl_slider* c : {&keyin, &keyout, &speed, &position_control, &mode})
        state[key(c->get_tooltip().Lower())] = c->getValue();
    if (effect_combos.empty())
        return;
    for (size_t n = 0; n < effect_names.GetCount() && n < effect_combos.size(); ++n) {
        // Slots count from 1: with the prefix "clip/" the first effect is stored as
        // "clip/effect/1", and its parameters are stored with that string as their prefix.
        const wxString slot = wxString::Format("effect/%u", static_cast<unsigned>(n + 1));
        state[key(slot)] = effect_combos[n]->getValue();
        if (effects)
            effects->storeState(prefix + slot, state, effect_names[n], *this);
    }
}

void kvl_clip::copy_over(kvl_clip& from, unsigned char with_speed_before_oneshot)
{
    if (&from == this)
        return;
    setMedia(from.media, 0);
    keyin.setValue(from.keyin.getValue());
    keyout.setValue(from.keyout.getValue());
    // A finished one-shot hands on the speed it ran at; a stopped clip hands
    // on neither speed nor mode.
    if (from.is_oneshot() && from.is_stopped()) {
        // Maps speeds from -5 to 5 onto 0 to 1: speed 1 gives (1 + 5) / 10 = 0.6, and standstill
        // gives 0.5.
        speed.setValue((static_cast<float>(from.speed_before_oneshot) + 5.0f) / 10.0f);
        mode.setValue(from.mode.getValue());
    } else if (from.getModeAsString() != "stop") {
        speed.setValue(from.speed.getValue());
        mode.setValue(from.mode.getValue());
    }
    if (with_speed_before_oneshot)
        speed_before_oneshot = from.speed_before_oneshot;
    position_mirror.setValue(static_cast<float>(from.position));
    position = from.position;
    current_frame = from.current_frame;
    effect_names = from.effect_names;
    for (size_t n = 0; n < effect_names.GetCount(); ++n) {
        if (n < effect_combos.size())
            effect_combos[n]->setSelection(effect_names[n]);
        if (!effects)
            continue;
        // The parameters travel through a temporary element: the source writes them, and this clip
        // reads them back by index, as load() does from a file.
        TiXmlElement fx("fx");
        effects->save_parameter_slider(effect_names[n], from, fx);
        int i = 0;
        for (TiXmlElement* p = fx.FirstChildElement(); p; p = p->NextSiblingElement(), ++i)
            effects->load_parameter_slider(effect_names[n], i, *this, *p, static_cast<long>(millis.load()));
    }
    clip_audio_fade = from.clip_audio_fade;
    audio_start_channel.store(from.audio_start_channel.load());
    use_cascading_fade = from.use_cascading_fade;
    on_set_speed();
    // The copy does not start where the source stands: position goes back to the copy's own keyin.
    position = keyin.getValue();
    on_set_position();
}

// Only the media file is compared; sliders, effects and placement play no part. Without media or a
// movie attribute the answer is false.
bool kvl_clip::has_same_attributes_for_transition(TiXmlElement& e) const
{
    const char* movie = e.Attribute("movie");
    if (!media || !movie)
        return false;
    return normalised_path(from_file_text(movie)) == normalised_path(media->sourcefile.GetFullPath());
}
