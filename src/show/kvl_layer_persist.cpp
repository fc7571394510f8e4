// The layer's "Layer" element with the version fixes, transitions of a kept
// layer, the state map, copies between layers and back into the preload place,
// the reset to the configured defaults, and the layer's own OSC commands.
#include <tinyxml.h>

#include <cmath>
#include <cstdint>

#include <oscpack/osc/OscReceivedElements.h>
#include <wx/intl.h>

#include "media/kvl_cached_media.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_layermanager.h"
#include "utils/kvl_config.h"
#include "utils/kvl_log.h"
#include "utils/kvl_rendersize.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_splineinterpolator.h"
#include "widgets/kvl_valuegenerator.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

// Moves a layer's settings between its controls and XML, a flat state map, other layers, the
// configuration and OSC messages. save() and load() mirror each other: the clip is written ahead
// of the "Layer" element, and load() finds it again by runtime id and offset, restores lists,
// fields and sliders, and then applies the fixes chosen by document_version, which a
// t_document_version_scope sets around the load. load_transition() instead ramps the sliders of an
// existing layer towards stored values. copy_over() carries settings without the clip, while
// updatePreloadclip() and osccallback() also deal with clips, through services.
const char* const layer_corrupt = "LS002: Cannot load layer. Possibly corrupted file.";

// Pairs a slider member with its element name, so saving, loading and transitions run over one
// table. The names are part of the file format: after a rename, load() would no longer find the
// sliders in existing files.
struct t_slider_child {
    kvl_slider_ext kvl_layer::*slider;
    const char* child;
};

// The order of the file and of transitions.
constexpr t_slider_child slider_children[] = {
    {&kvl_layer::slider_opacity, "slider_opacity"},
    {&kvl_layer::slider_scale, "slider_scale"},
    {&kvl_layer::slider_scaleratio, "slider_scaleratio"},
    {&kvl_layer::slider_rotation, "slider_rotation"},
    {&kvl_layer::slider_translationX, "slider_translationX"},
    {&kvl_layer::slider_translationY, "slider_translationY"},
};

// The element inside child `name` of e; null when either is missing.
TiXmlElement* inner_of(TiXmlElement& e, const char* name)
{
    // A child that is present but holds no element gives null as well, so callers treat an empty
    // holder like a missing one.
    TiXmlElement* c = e.FirstChildElement(name);
    return c ? c->FirstChildElement() : nullptr;
}

// A finite integer attribute within int; nothing when missing or unreadable.
std::optional<int> int_attribute(const TiXmlElement& e, const char* name)
{
    // Reading through a double lets the range be checked before the conversion, which would be
    // undefined for a value outside int. "3.7" becomes 3, "-2.9" becomes -2, and "1e12" gives
    // nothing.
    double d = 0;
    if (e.QueryDoubleAttribute(name, &d) != TIXML_SUCCESS || !std::isfinite(d) || d < INT32_MIN ||
        d > INT32_MAX)
        return std::nullopt;
    return int(std::trunc(d));
}

// The numeric OSC argument as a double; nothing for any other type.
std::optional<double> numeric(const osc::ReceivedMessageArgument& a)
{
    if (a.IsFloat())
        return double(a.AsFloat());
    if (a.IsDouble())
        return a.AsDouble();
    if (a.IsInt32())
        return double(a.AsInt32());
    if (a.IsInt64())
        return double(a.AsInt64());
    return std::nullopt;
}

// The media cache's names for a new text or rich text asked of the operator in
// a modal dialog; a remote message that names one gets no media, the same as
// the cache gives a remote open, also while an operator's dialog is up.
bool names_operator_dialog(const wxString& path)
{
    return path == _("New text") || path == _("New Richtext") || path == _("New Richtext Do Not Show Dialog");
}

} // namespace

// ---------------------------------------------------------------- document version

kvl_layer::t_document_version_scope::t_document_version_scope(int version) : m_previous(document_version)
{
    // The version is shared by all layers loaded while the scope lives. The old value is kept so
    // that scopes can nest: the inner one hands back the outer version when it ends.
    document_version = version;
}

kvl_layer::t_document_version_scope::~t_document_version_scope()
{
    document_version = m_previous;
}

// ---------------------------------------------------------------- save and load

void kvl_layer::save(TiXmlElement& parent)
{
    // A layer without a clip writes nothing, neither a clip nor a "Layer" element.
    kvl_clip* c = clip.get();
    if (!c)
        return;
    // The clip goes into the parent first, so a reader that takes the elements in order has it
    // registered by the time load() looks up clipid.
    c->save(parent);
    TiXmlElement e("Layer");
    e.SetAttribute("clipid", wxString::Format("%.6d", int(c->runtime_id)).utf8_str().data());
    e.SetAttribute("positioninstack", position_in_stack);
    e.SetAttribute("transformsetmember", is_part_of_transformset() ? 1 : 0);
    e.SetAttribute("enumerate_scalemode", scalemode_list.getSelectionInt());
    e.SetAttribute("enumerate_repeatmode", repeatmode_list.getSelectionInt());
    e.SetAttribute("media_posx", pos_x.getIntValue());
    e.SetAttribute("media_posy", pos_y.getIntValue());
    e.SetAttribute("media_sizex", size_x.getIntValue());
    e.SetAttribute("media_sizey", size_y.getIntValue());
    // InsertEndChild() stores a copy of the element, so each holder has to be filled before it is
    // inserted; later changes to it would not reach the document. The same holds for e and its
    // parent.
    for (const t_slider_child& s : slider_children) {
        TiXmlElement holder(s.child);
        (this->*s.slider).save(holder);
        e.InsertEndChild(holder);
    }
    TiXmlElement mode_holder("listbox_mode");
    mode_list.save(mode_holder);
    e.InsertEndChild(mode_holder);
    kvl_widget::save(e);
    parent.InsertEndChild(e);
}

int kvl_layer::load_int(TiXmlElement& e, wxString name)
{
    return int_attribute(e, name.utf8_str().data()).value_or(0);
}

void kvl_layer::load(TiXmlElement& e, long offset)
{
    // A missing part does not stop the load. What is there gets restored, and one error is logged
    // at the end.
    bool complete = true;
    if (TiXmlElement* inner = e.FirstChildElement("InnerWidget")) {
        kvl_widget::load(*inner, offset);
    } else {
        // kvl_widget::load() is skipped here, so the offset has to be recorded by hand.
        load_offset = offset;
        complete = false;
    }

    // Runtime id 0 is a real widget: only a missing or unreadable id finds none.
    const std::optional<int> clipid = int_attribute(e, "clipid");
    if (clipid && *clipid >= 0 && mr) {
        // The offset goes with the stored id so that the lookup can tell this load's widgets from
        // others. If the id names something other than a clip, the cast gives null and the layer's
        // clip stays as it was.
        const kvl_wptr<kvl_widget> w = mr->getWidget(uint32_t(*clipid), int64_t(offset));
        if (kvl_clip* c = dynamic_cast<kvl_clip*>(w.get())) {
            clip = kvl_wptr<kvl_clip>(c);
            c->sethasLayer(kvl_wptr<kvl_layer>(this), 1);
        }
    }
    // The field ranges follow the clip's media, so the stored rectangle is not
    // clamped by the ranges of a layer that had no media yet.
    reset_position_controls();
    position_in_stack = int_attribute(e, "positioninstack").value_or(kvl_default);
    chain.setValue(load_int(e, "transformsetmember") != 0 ? 1.0f : 0.0f);
    scalemode_list.setSelection(load_int(e, "enumerate_scalemode"));
    repeatmode_list.setSelection(load_int(e, "enumerate_repeatmode"));
    const char* fields[] = {"media_posx", "media_posy", "media_sizex", "media_sizey"};
    for (size_t i = 0; i < positioners.size(); ++i)
        positioners[i]->setIntValue(load_int(e, fields[i]));
    // Both sizes at 0, as when the attributes are missing, means there is no stored rectangle: the
    // fields go back to the media's size at position 0. If just one size is 0, the stored values
    // stay.
    if (size_x.getIntValue() == 0 && size_y.getIntValue() == 0)
        reset_position_controls();

    for (const t_slider_child& s : slider_children) {
        if (TiXmlElement* se = inner_of(e, s.child))
            (this->*s.slider).load(*se, offset);
        else
            complete = false;
    }
    const int version = document_version;
    // A version below 1 gets no fix. The two version checks are independent, so a document within
    // both limits gets both fixes.
    if (version >= 1 && version <= v001_last_version) {
        KVL_INFO("V001 Version Warning, Preload file saved with version <2600 and opened with version >2600, "
                 "ensure output size is correct");
        int W = 1, H = 1;
        kvl_get_render_size(&W, &H);
        // Both translations are read after the sliders were loaded and before either is changed.
        // Should pot() give 2048 for a width of 1920, a translation of 0.3 becomes 0.3 * 2048 /
        // 1920 = 0.32.
        const auto [tx, ty] = getTranslationXY();
        slider_translationX.setRealValue(tx * double(pot(uint32_t(W))) / W, 1);
        slider_translationY.setRealValue(ty * double(pot(uint32_t(H))) / H, 1);
    }
    if (TiXmlElement* me = inner_of(e, "listbox_mode"))
        mode_list.load(*me, offset);
    else
        complete = false;
    // Needs the final scale and translation, so it follows the slider loads and the correction
    // above.
    update_scalepivot();
    if (version >= 1 && version <= v002_last_version) {
        KVL_INFO("V002 Version Warning, Preload file saved with version <3000 and opened with version >3000");
        set_initial_bbox();
    }
    // Comes after the chain toggle has its stored value, since membership in the set depends on
    // it.
    rebuild_transformset();
    if (!complete)
        KVL_ERROR(layer_corrupt);
}

// ---------------------------------------------------------------- transitions

bool kvl_layer::is_clip_transible(TiXmlElement& clip_element)
{
    // Without a clip the answer is false.
    kvl_clip* c = clip.get();
    return c && c->has_same_attributes_for_transition(clip_element);
}

void kvl_layer::load_transition(TiXmlElement& layer_element)
{
    // Just the six sliders move; the mode, the lists, the position fields and the chain toggle
    // keep their present values.
    for (const t_slider_child& s : slider_children)
        load_transition_helper_slider(kvl_wptr<kvl_widget>(&(this->*s.slider)), s.child, layer_element);
    update_scalepivot();
}

void kvl_layer::load_transition_helper_slider(kvl_wptr<kvl_widget> slider, wxString child_name,
                                              TiXmlElement& layer_element)
{
    kvl_widget* s = slider.get();
    TiXmlElement* se = inner_of(layer_element, child_name.utf8_str().data());
    if (!s || !se)
        return;
    // The stored value as a slider would load it: a missing or unreadable
    // value keeps the slider where it is.
    double target = s->getValue();
    double d = 0;
    // A slider at 0.2 with a stored value of 0.8 ramps from 0.2 to 0.8 over transition_ms. A
    // stored 1.5 is clamped to 1.
    if (se->QueryDoubleAttribute("value", &d) == TIXML_SUCCESS && std::isfinite(d))
        target = std::clamp(d, 0.0, 1.0);
    s->getValueGenerator()->charge(double(millis.load()), s->getValue(), 0, transition_ms, target, vg_go_to);
}

// ---------------------------------------------------------------- state and copies

void kvl_layer::storeState(wxString prefix, std::map<std::string, float>& state)
{
    kvl_clip* c = clip.get();
    if (!c)
        return;
    // The key is the prefix followed by the lower-case tooltip: "/a/" and "Opacity" give
    // "/a/opacity". Changing a tooltip therefore changes the key, and two controls with the same
    // tooltip would overwrite each other's entry.
    auto key = [&prefix](const kvl_widget& w) {
        return std::string((prefix + w.get_tooltip().Lower()).mb_str());
    };
    for (const kvl_combo* l : {&mode_list, &scalemode_list, &repeatmode_list})
        state[key(*l)] = l->getValue();
    for (const kvl_slider_ext* s : sliders)
        state[key(*s)] = s->getValue();
    // This key has no prefix, so layers that write into the same map share the one entry.
    state["/kvl/layermanager"] = lm ? lm->getValue() : 0.0f;
    c->storeState(prefix + "clip/", state);
}

void kvl_layer::copy_over(kvl_layer& other)
{
    // The clip, the chain toggle and the link to the preload place are not copied.
    if (&other == this)
        return;
    slider_rotation.setValue(other.slider_rotation.getValue());
    slider_translationY.setValue(other.slider_translationY.getValue());
    slider_translationX.setValue(other.slider_translationX.getValue());
    slider_opacity.setValue(other.slider_opacity.getValue());
    slider_scale.setValue(other.slider_scale.getValue());
    slider_scaleratio.setValue(other.slider_scaleratio.getValue());
    mode_list.setSelection(other.mode_list.getSelectionInt());
    scalemode_list.setSelection(other.scalemode_list.getSelectionInt());
    repeatmode_list.setSelection(other.repeatmode_list.getSelectionInt());
    // Ranges are not copied with the numbers, so the fields take them within this layer's own
    // ranges.
    for (size_t i = 0; i < positioners.size(); ++i)
        positioners[i]->setIntValue(other.positioners[i]->getIntValue());
    update_scalepivot();
}

void kvl_layer::updatePreloadclip(unsigned char force)
{
    // Without a preload place there is nothing to update, even when forced.
    if (!preloadclip || !(force || layer_affect_preload))
        return;
    kvl_singleton_ref<kvl_config> cfg;
    // Read before the copy, which overwrites the template's opacity. If the template stands at 1.0
    // and this layer has faded to 0.3, the copy writes 0.3 and the setting below, on by default,
    // puts 1.0 back.
    const float kept =
        services.preload_get_layer_opacity ? services.preload_get_layer_opacity(preloadclip) : 0;
    if (services.preload_do_layer_copy_over)
        services.preload_do_layer_copy_over(preloadclip, *this);
    if (cfg->getBool("/windows/misc/", "layer_affect_preload_no_opacity", true) &&
        services.preload_set_layer_opacity)
        services.preload_set_layer_opacity(preloadclip, kept);
    kvl_clip* c = clip.get();
    if (c && cfg->getBool("/windows/misc/", "clip_affect_preload", true) && services.preload_as_clip) {
        const kvl_wptr<kvl_clip> place = services.preload_as_clip(preloadclip);
        // The place may itself be this layer's clip; then there is nothing to copy.
        if (kvl_clip* p = place.get(); p && p != c)
            p->copy_over(*c, 0);
    }
}

void kvl_layer::leave_preloadclip(const kvl_widget& place)
{
    // The opacity slider may report to the preload place. It is pointed back at this layer just in
    // that case, so a target set by someone else survives.
    if (slider_opacity.callback_target.get() == &place)
        slider_opacity.set_callback(kvl_wptr<kvl_widget>(this), opacity_id);
    preloadclip.release();
}

void kvl_layer::reset()
{
    kvl_singleton_ref<kvl_config> cfg;
    double o = cfg->getDouble("/windows/misc/", "layer_default_fadein_value", 1.0);
    // std::clamp would pass a NaN through, so values that are not finite are replaced first. A
    // setting of 1.7 ends as 1.0.
    if (!std::isfinite(o))
        o = 1.0;
    const float opacity = float(std::clamp(o, 0.0, 1.0));
    slider_rotation.setValue(neutral_value);
    slider_translationY.setValue(neutral_value);
    slider_translationX.setValue(neutral_value);
    slider_opacity.setValue(opacity);
    slider_scale.setValue(neutral_scale);
    slider_scaleratio.setValue(neutral_value);
    chain.setValue(0);
    // The reset values are set along with the current ones, so resetting a single slider later
    // gives the same result as this method. Scale has its own neutral value.
    slider_scale.setResetValue(neutral_scale);
    slider_rotation.setResetValue(neutral_value);
    slider_translationY.setResetValue(neutral_value);
    slider_translationX.setResetValue(neutral_value);
    slider_opacity.setResetValue(opacity);
    slider_scaleratio.setResetValue(neutral_value);
    reset_position_controls();
    scalemode_list.setSelection(
        int(cfg->getLong("/windows/misc/", "scalemode", get_default_layerscale_mode())));
    repeatmode_list.setSelection(int(cfg->getLong("/windows/misc/", "repeatmode", repeat_none)));
    // An empty name list has no element 0 to serve as the default, so the mode then stays as it
    // is.
    if (!layermodes.IsEmpty())
        mode_list.setSelection(
            cfg->getString("/windows/misc/", "layer_blitmode", layermodes[0].utf8_string()));
    update_scalepivot();
}

// ---------------------------------------------------------------- OSC

bool kvl_layer::osccallback(const osc::ReceivedMessage& m, wxString idstring)
{
    // With a non-empty idstring the first argument is the address of the widget and is skipped:
    // both (id, "load", 3) and, without an idstring, ("load", 3) arrive at "load".
    auto arg = m.ArgumentsBegin();
    if (!idstring.empty() && arg != m.ArgumentsEnd())
        ++arg;
    if (arg == m.ArgumentsEnd() || !arg->IsString())
        return kvl_widget::osccallback(m, idstring);
    const wxString command = wxString::FromUTF8(arg->AsString());
    if (command.CmpNoCase("preview") == 0) {
        oscsendsnapshot(m, idstring);
        return true;
    }
    // "load" has to match exactly, while "preview" above is accepted in any case. Other commands
    // go to the base widget.
    if (command != "load")
        return kvl_widget::osccallback(m, idstring);

    mark_track_dirty();
    const kvl_wptr<kvl_layer> self(this);
    if (kvl_clip* c = clip.get()) {
        // The layer lets go of the clip before telling it, so if that call removes the clip, this
        // layer no longer refers to it. c must not be used afterwards.
        clip.release();
        c->sethasLayer(self, 0); // may remove the clip
    }
    // A "load" without a further argument leaves the layer with no clip.
    ++arg;
    if (arg != m.ArgumentsEnd()) {
        if (const std::optional<double> n = numeric(*arg)) {
            // Converting an out-of-range float to int is undefined, hence the limit just under
            // 2^31 tested before the cast.
            const float f = float(*n);
            // A place number that is no finite number within int names no place.
            if (std::isfinite(f) && std::fabs(f) < 2147483520.0f && services.preload_place_clip &&
                services.create_clip_copy) {
                // Places are counted from 1 in the message and from 0 in the bank: 3 asks for
                // index 2, and 2.9 is cut to 2 and asks for index 1. The layer gets a copy, so the
                // clip in the place stays there.
                const kvl_wptr<kvl_clip> place = services.preload_place_clip(int(f) - 1);
                if (place)
                    clip = services.create_clip_copy(place);
            }
        } else if (arg->IsString() && services.create_clip) {
            const wxString path = wxString::FromUTF8(arg->AsString());
            // Stays null for a refused name or a path that opens nothing; the layer then gets a
            // clip without media.
            kvl_cached_media* media = nullptr;
            if (names_operator_dialog(path))
                KVL_ERROR(("Error: Cannot open this media type: " + path).utf8_str().data());
            else if (services.open_media)
                media = services.open_media(path);
            clip = services.create_clip(media);
        }
    }
    // Tells the new clip about its layer, the counterpart of the call with 0 above. The message
    // counts as handled even if no clip came of it.
    if (kvl_clip* c = clip.get())
        c->sethasLayer(self, 1);
    return true;
}
