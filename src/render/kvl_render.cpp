/*
 * Turns the tracks into the output picture, one frame per render() call, and hands it to the
 * sinks. A generated GLSL program mixes the track textures under the opacity and the transform
 * sliders; the mix is then measured for brightness, passed through the final effect and through
 * the correction step. These steps hand the picture on in uncorrected_result and corrected_result
 * and share one framebuffer object, so their order matters. Around them lie the panel's callbacks,
 * the address lookup, saving and loading, and the NDI senders, which the constructor makes and
 * which send each picture late by one read-back.
 */
#include "render/kvl_render.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <oscpack/osc/OscReceivedElements.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include "audio/kvl_audiomanager.h"
#include "render/kvl_effectmanager.h"
#include "render/kvl_mixprogram.h"
#include "media/kvl_ndilibrary.h"
#include "render/kvl_render_draw.h"
#include "render/kvl_render_panel.h"
#include "render/kvl_render_sinks.h"
#include "show/kvl_clip.h"
#include "show/kvl_clip_effects.h"
#include "show/kvl_layer.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_gldraw.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "utils/kvl_rendersize.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_texturepool.h"
#include "widgets/kvl_widget_transformset_member.h"
#include "widgets/kvl_widgetresolver.h"

namespace {

// The configuration section whose "open" runs the sinks.
constexpr const char* virtual_section = "/media/virtual/";

// Where each audio channel slider's volume is kept: the section plus the
// slider's index.
constexpr const char* audio_volume_section = "/render/audiocontrol_";
constexpr const char* audio_volume_key = "Volume";
constexpr int64_t default_visible_audio_channels = 8;
// The audio channel sliders, in pixels of the UI scale: each 6 wide and 40
// high, 9 apart, their top 3 below the section toggles' row.
constexpr float audio_slider_width = 6;
constexpr float audio_slider_height = 40;
constexpr float audio_slider_pitch = 9;
constexpr float audio_slider_top = 3;
// The top row of toggles, in box units.
constexpr float section_row_height = 0.25f;

// The effect pass's answer for an effect that is not loaded.
constexpr int64_t unknown_effect_result = -33;

// These are slider positions from 0 to 1, not the values they stand for: scale 0.2 becomes factor
// 1 in getScale, ratio 0.5 becomes 1 in mix_tracks and translation 0.5 becomes 0, so the defaults
// leave the mix untransformed.
constexpr float default_opacity = 1.0f;
constexpr float default_scale = 0.2f; // shown 100
constexpr float default_ratio = 0.5f;
constexpr float default_rotation = 0.0f;
constexpr float default_translation = 0.5f; // shown 0

// The save order of the transform sliders.
struct slider_entry {
    const char* element;
    kvl_slider_ext kvl_render::*slider;
};
// The element names are part of the saved file: load() finds each slider by its name, so a renamed
// entry would leave the value of an older file unread. The order matters for writing only.
constexpr slider_entry saved_sliders[] = {
    {"slider_opacity", &kvl_render::slider_opacity},
    {"slider_scale", &kvl_render::slider_scale},
    {"slider_scaleratio", &kvl_render::slider_scaleratio},
    {"slider_rotation", &kvl_render::slider_rotation},
    {"slider_translationX", &kvl_render::slider_translationX},
    {"slider_translationY", &kvl_render::slider_translationY},
};

} // namespace

kvl_render::kvl_render() : t_kvl_imgui_sizer_member(kvl_wptr<kvl_widget>(this), sizer_member_name)
{
    setStatic(static_name);
    addChild("effect", effect_chooser);

    struct added {
        kvl_slider_ext& slider;
        const char* name;
        wxRealPoint range;
        int id;
    };
    const added sliders[] = {
        {slider_opacity, "Opacity", {0, 1}, cb_opacity},
        {slider_scale, "Scale", {0, 500}, cb_scale},
        {slider_scaleratio, "ScaleXY", {0, 1}, cb_scale_ratio},
        {slider_translationX, "TranslationX", {-1, 1}, cb_translation_x},
        {slider_translationY, "TranslationY", {-1, 1}, cb_translation_y},
        {slider_rotation, "Rotation", {0, 360}, cb_rotation},
    };
    // The range is what the slider shows; the getters below still work on positions from 0 to 1.
    // The slider ids end in the default branch of callback(), because the values are read afresh
    // for each frame.
    for (const added& a : sliders) {
        addChild(a.name, a.slider);
        a.slider.setLimit(a.range);
        a.slider.set_callback(kvl_wptr<kvl_widget>(this), a.id);
    }
    kvl_slider_ext* const order[] = {&slider_opacity, &slider_translationX, &slider_translationY,
                                     &slider_scale,   &slider_scaleratio,   &slider_rotation};
    // Each slider is linked to the one before it in this order, which differs from the save order;
    // the first has no predecessor to link to.
    for (kvl_slider_ext* s : order) {
        s->setName(s->get_tooltip());
        if (!slider_list.empty())
            s->set_sibling_slider(slider_list.back());
        slider_list.emplace_back(s);
    }

    reset_button.set_w(6);
    reset_button.setText(wxGetTranslation("Reset"));
    addChild("Reset", reset_button);
    reset_button.set_callback(kvl_wptr<kvl_widget>(this), cb_reset);

    for (kvl_panel* p : {&effects_panel, &transforms_panel}) {
        p->scrollbar_enabled = false;
        // Both edges locked: the grip is hidden.
        p->lock_width = true;
        p->lock_height = true;
    }
    effects_toggle.set_callback(kvl_wptr<kvl_widget>(this), cb_effects_section);
    transforms_toggle.set_callback(kvl_wptr<kvl_widget>(this), cb_transforms_section);
    view_toggle.set_callback(kvl_wptr<kvl_widget>(this), cb_view);
    view_toggle.setText(wxGetTranslation("Normal"));
    runtime_text.set_callback(kvl_wptr<kvl_widget>(this), cb_runtime);
    addChild("Runtime", runtime_text);

    reset();

    effect_chooser.set_w(20);
    // The effect manager has to be installed before this constructor runs, or the chooser is left
    // without a list.
    if (kvl_clip::effects)
        effect_chooser.setItemArray(&kvl_clip::effects->effect_list());
    effect_chooser.setPositions(12);
    effect_chooser.set_callback(kvl_wptr<kvl_widget>(this), cb_effect);

    preview_final_effect.setValue(1.0f);
    preview_final_effect_label.setText(wxGetTranslation("Preview Final Effect"));
    // The label takes what the toggle leaves of 19.9 units, so the row stays just inside the
    // chooser's width of 20.
    preview_final_effect_label.set_w(19.9f - preview_final_effect.get_w());

    // Names and source are read once. Without a track manager the name list stays empty, and
    // compile() then returns without making a program.
    if (tr) {
        wipe_names = tr->getWipeModeNames();
        wipe_source = tr->getWipeModeLibrary();
    }
    // This hook and the next are static and capture this, so the destructor has to clear both; a
    // call after that would reach a dead object.
    kvl_track::wipemode_changed_hook = [this] { mix_program_dirty = true; };
    // The output's opacity is the last bound of every clip's audio level.
    kvl_clip::output_opacity = [this] { return double(getOpacity()); };

    init_ipc_and_syphon_and_ndi();
}

kvl_render::~kvl_render()
{
    // The volumes are written while the sliders still exist; after the clear the loop would find
    // nothing to save.
    audiocontrol_check_persistence(0);
    audio_sliders.clear();
    if (kvl_clip::effects)
        kvl_clip::effects->widget_remove(*this);
    shutdown_ipc_and_syphon_and_ndi();
    // The virtual output and the history textures come from the pool with the release lifetime, so
    // they are handed back by hand. Frame-lifetime textures such as corrected_result need no such
    // call.
    kvl_texturepool::release(&virtual_output_texture);
    for (GLuint& t : result_history)
        kvl_texturepool::release(&t);
    result_history.clear();
    kvl_clip::output_opacity = nullptr;
    kvl_track::wipemode_changed_hook = nullptr;
}

// Sets both the current positions and the positions each slider returns to on its own reset. Only
// the opacity and the transforms are touched; the chosen effect and the audio volumes stay as they
// are.
void kvl_render::reset()
{
    slider_rotation.setValue(default_rotation);
    slider_translationY.setValue(default_translation);
    slider_translationX.setValue(default_translation);
    slider_opacity.setValue(default_opacity);
    slider_scale.setValue(default_scale);
    slider_scaleratio.setValue(default_ratio);
    slider_rotation.setResetValue(default_rotation);
    slider_opacity.setResetValue(default_opacity);
    slider_scale.setResetValue(default_scale);
    slider_translationY.setResetValue(default_translation);
    slider_translationX.setResetValue(default_translation);
    slider_scaleratio.setResetValue(default_ratio);
}

// Zero writes the volumes to the configuration, anything else reads them back. The third slider
// uses the section "/render/audiocontrol_2/". A stored 7 is read as 1, -0.5 as 0, and a value that
// is not finite as 1.
void kvl_render::audiocontrol_check_persistence(unsigned char restore)
{
    for (size_t i = 0; i < audio_sliders.size(); ++i) {
        const std::string section = audio_volume_section + std::to_string(i) + "/";
        kvl_singleton_ref<kvl_config> conf;
        if (restore) {
            const double v = conf->getDouble(section, audio_volume_key, 1.0);
            audio_sliders[i]->setValue(std::isfinite(v) ? float(std::clamp(v, 0.0, 1.0)) : 1.0f);
        } else {
            conf->setDouble(section, audio_volume_key, double(audio_sliders[i]->getValue()));
        }
    }
}

void kvl_render::render_audiocontrols()
{
    kvl_audiomanager* audio = aud;
    const unsigned long outputs = audio ? audio->getOutputChannelCount() : 0;
    int64_t visible = default_visible_audio_channels;
    {
        kvl_singleton_ref<kvl_config> conf;
        visible = conf->getLong("/audiomanager/out/", "visible_audio_channel_count", default_visible_audio_channels);
    }
    // The count is the configured one, bounded by the outputs that exist: 8 configured with 2
    // outputs gives 2 sliders, and -1 gives none. Without an audio manager there are 0 outputs, so
    // the sliders are saved and removed here before the return below.
    resize_slider_volume(unsigned(std::min<int64_t>(std::max<int64_t>(visible, 0), int64_t(outputs))));
    if (audio_sliders.empty() || !audio)
        return;
    const auto& levels = audio->getCurrentVolume();
    // In canvas pixels of the UI scale, converted to the box's units.
    const BBOX px = getExtents().ordered();
    // Box units per canvas pixel. A box 20 units wide on 400 pixels gives 0.05, so at a UI scale
    // of 2 the pitch of 9 pixels becomes 0.9 units. A box without width gives 0 instead of a
    // division by zero.
    const float per_px = px.x2 > px.x1 ? (box.x2 - box.x1) / (px.x2 - px.x1) : 0.0f;
    const float u = per_px * gcs();
    const float pitch = audio_slider_pitch * u;
    glmodelmatrixpusher keep;
    // The row is aligned to the right edge: its origin lies one pitch per slider to the left of
    // that edge, and the loop then moves right by one pitch after each slider.
    kvl_glTranslated(box.x2 - box.x1 - float(audio_sliders.size()) * pitch,
                     box.y2 - box.y1 - section_row_height - audio_slider_top * u - audio_slider_height * u, 0);
    // The level list can be shorter than the slider row, so both lengths bound the index.
    for (size_t i = 0; i < audio_sliders.size() && i < levels.size(); ++i) {
        kvl_audioslider& s = *audio_sliders[i];
        s.level = double(levels[i].load());
        s.set_box(BBOX(0, 0, audio_slider_width * u, audio_slider_height * u));
        s.render();
        // The sliders have no callback; their volumes reach the audio manager here, as they are
        // drawn.
        audio->setCurrentVolume(i, s.getValue());
        kvl_glTranslated(pitch, 0, 0);
    }
}

// Called at each draw, so an unchanged count has to return at once. Otherwise the volumes travel
// through the configuration: the old sliders are saved, new ones are built at 1 and then restored.
// Growing from 2 to 8 keeps the first two volumes and gives the others their stored value, or 1 if
// there is none.
void kvl_render::resize_slider_volume(unsigned count)
{
    if (count == audio_sliders.size())
        return;
    audiocontrol_check_persistence(0);
    audio_sliders.clear();
    for (unsigned i = 0; i < count; ++i) {
        auto s = std::make_unique<kvl_audioslider>();
        s->set_box(BBOX(0, 0, 1, 1));
        s->setValue(1.0f);
        s->setResetValue(1.0f);
        s->set_tooltip(wxGetTranslation("Audio Channel") + " " + wxString::Format("%u", i + 1));
        audio_sliders.push_back(std::move(s));
    }
    audiocontrol_check_persistence(1);
    // The group is formed after the stored volumes are in place. Each slider receives the same
    // set, which contains the slider itself.
    std::set<kvl_wptr<kvl_widget_transformset_member>> group;
    for (auto& s : audio_sliders)
        group.insert(kvl_wptr<kvl_widget_transformset_member>(s.get()));
    for (auto& s : audio_sliders)
        s->transformwidgets_set(group);
}

void kvl_render::reset_runtime_counter()
{
    runtime_start = int64_t(millis);
}

float kvl_render::getOpacity() const
{
    return slider_opacity.getValue();
}
// Positions 0 to 1 become factors 0 to 5, so 0.2 is the original size.
float kvl_render::getScale() const
{
    return 5.0f * slider_scale.getValue();
}
float kvl_render::getRotation() const
{
    return 360.0f * slider_rotation.getValue();
}
// Maps 0 to 1 onto -1 to 1. The projection spans 0 to 1, so position 0.75 gives 0.5 and shifts the
// mix by half the output's width.
float kvl_render::getTranslationX() const
{
    return 2.0f * slider_translationX.getValue() - 1.0f;
}
float kvl_render::getTranslationY() const
{
    return 2.0f * slider_translationY.getValue() - 1.0f;
}

void kvl_render::callback(KVL_CALLBACK cb)
{
    const int kind = cb.kind_number();
    const int id = cb.id_number();
    // The runtime text is served ahead of the release filter because it answers a double click as
    // well; its events go no further than this block.
    if (id == cb_runtime) {
        if (kind == kvl_zs::double_click ||
            ((kind == kvl_zs::press || kind == kvl_zs::release) && !runtime_text.pointer_inside()))
            reset_runtime_counter();
        return;
    }
    if (kind != kvl_zs::release)
        return;
    switch (id) {
    // A toggle set by value reports a release too: only a section that opens
    // closes the other, or closing one would close the one just opened.
    case cb_effects_section:
        if (effects_toggle.getValue() > 0.5f && transforms_toggle.getValue() != 0.0f)
            transforms_toggle.setValue(0.0f);
        break;
    case cb_transforms_section:
        if (transforms_toggle.getValue() > 0.5f && effects_toggle.getValue() != 0.0f)
            effects_toggle.setValue(0.0f);
        break;
    case cb_view:
        view_toggle.setText(wxGetTranslation(view_toggle.getValue() > 0.5f ? "Keystone" : "Normal"));
        break;
    case cb_reset:
        reset();
        break;
    case cb_effect:
        // apply_final_effect and the parameter lookups use this copy of the name, while save()
        // reads the chooser itself. Whoever changes one has to change the other, as load() does.
        final_effect_name = effect_chooser.getStringSelection();
        break;
    default:
        break;
    }
}

// The widget's own value stands for the opacity. It is read back through getValue(), so the slider
// gets what the base class made of v.
void kvl_render::setValue(float v)
{
    kvl_widget::setValue(v);
    slider_opacity.setValue(getValue());
}

bool kvl_render::osccallback(const osc::ReceivedMessage& m, wxString idstring)
{
    auto it = m.ArgumentsBegin();
    // With an idstring the first argument is the id, so the command is looked for in the second.
    if (!idstring.empty() && it != m.ArgumentsEnd())
        ++it;
    // The type is tested first because AsStringUnchecked does not test it. "preview" in upper or
    // lower case asks for a snapshot and does not reach the base class.
    if (it != m.ArgumentsEnd() && it->IsString() &&
        wxString(it->AsStringUnchecked()).CmpNoCase("preview") == 0) {
        oscsendsnapshot(m, idstring);
        return true;
    }
    const bool handled = kvl_widget::osccallback(m, idstring);
    if (handled)
        slider_opacity.setValue(getValue());
    return handled;
}

// ---- addresses

kvl_wptr<kvl_widget> kvl_render::resolve_render(wxStringTokenizer& tokens, size_t total_tokens)
{
    const wxString t = tokens.GetNextToken();
    // A last token names a direct child, such as "Opacity" or "Reset".
    if (!tokens.HasMoreTokens())
        return getChild(t);
    // The longer form is "effect", a number, "param" or "color", and an index, and a colour takes
    // one token more for its component. Everything else yields an empty pointer.
    if (total_tokens <= 5 || t.CmpNoCase("effect") != 0)
        return {};
    tokens.GetNextToken(); // the effect number: there is only the one final effect
    const wxString kind = tokens.GetNextToken();
    const int index = kvl_widgetresolver::extractIndexFrom(tokens.GetNextToken());
    if (kind.CmpNoCase("param") == 0)
        return getFXParam(index);
    if (kind.CmpNoCase("color") == 0) {
        const kvl_wptr<kvl_widget> color = getFXColor(index);
        // The colour is dereferenced below, so an index without a colour has to leave here.
        if (!color)
            return {};
        return color->getChild(tokens.GetNextToken());
    }
    return {};
}

// Parameters are looked up by effect name and by this widget as their owner. The same owner is
// passed when saving, loading, drawing the effect and removing the widget, so all of them refer to
// one set of parameters.
kvl_wptr<kvl_widget> kvl_render::getFXParam(int index)
{
    if (!kvl_clip::effects)
        return {};
    return kvl_clip::effects->getFxParam(final_effect_name, *this, index);
}

kvl_wptr<kvl_widget> kvl_render::getFXColor(int index)
{
    if (!kvl_clip::effects)
        return {};
    return kvl_clip::effects->getFxColor(final_effect_name, *this, index);
}

// ---- "RenderOutput"

void kvl_render::save(TiXmlElement& parent)
{
    // TinyXML's InsertEndChild stores a copy, so every element here is filled before it is
    // inserted, and the outer one goes into the parent last.
    TiXmlElement out(element_name);
    for (const slider_entry& s : saved_sliders) {
        TiXmlElement e(s.element);
        (this->*s.slider).save(e);
        out.InsertEndChild(e);
    }
    TiXmlElement finalfx(final_fx_element);
    finalfx.SetAttribute("name", effect_chooser.getStringSelection().utf8_string());
    // The final effect's element is written even without an effect manager; it then holds the name
    // but no parameters.
    if (kvl_clip::effects)
        kvl_clip::effects->save_parameter_slider(effect_chooser.getStringSelection(), *this, finalfx);
    out.InsertEndChild(finalfx);
    for (size_t i = 0; i < audio_sliders.size(); ++i) {
        TiXmlElement e(audio_slider_element_prefix + std::to_string(i));
        audio_sliders[i]->save(e);
        out.InsertEndChild(e);
    }
    kvl_widget::save(out);
    parent.InsertEndChild(out);
}

void kvl_render::load(TiXmlElement& e, long load_offset)
{
    // Each slider wrote its own element inside the named holder, hence the step to the holder's
    // first child. A missing holder or child leaves the slider at its present value.
    for (const slider_entry& s : saved_sliders)
        if (TiXmlElement* holder = e.FirstChildElement(s.element))
            if (TiXmlElement* inner = holder->FirstChildElement())
                (this->*s.slider).load(*inner, load_offset);

    // Forwarding inside the audio group is off during the loop, so that each slider keeps the
    // volume stored for it. It has to be switched on again before the early returns below.
    kvl_widget_transformset_member::global_do_forward = false;
    for (size_t i = 0; i < audio_sliders.size(); ++i)
        if (TiXmlElement* holder = e.FirstChildElement(audio_slider_element_prefix + std::to_string(i)))
            if (TiXmlElement* inner = holder->FirstChildElement())
                audio_sliders[i]->load(*inner, load_offset);
    kvl_widget_transformset_member::global_do_forward = true;

    TiXmlElement* finalfx = e.FirstChildElement(final_fx_element);
    if (!finalfx || !kvl_clip::effects)
        return;
    const char* raw = finalfx->Attribute("name");
    if (!raw)
        return;
    const wxString name = wxString::FromUTF8(raw);
    // The comparison is case-sensitive. A name that the effect list does not hold leaves the
    // current effect chosen and skips the stored parameters.
    if (kvl_clip::effects->effect_list().Index(name, true) == wxNOT_FOUND)
        return;
    final_effect_name = name;
    effect_chooser.setSelection(name);
    // Parameters are matched by position: the first child element is number 0, whatever its name.
    int k = 0;
    for (TiXmlElement* p = finalfx->FirstChildElement(); p; p = p->NextSiblingElement(), ++k)
        kvl_clip::effects->load_parameter_slider(name, k, *this, *p, load_offset);
}

// ---- results

GLuint kvl_render::getResultTextureBeforeCorrection(int offset)
{
    if (offset >= 0)
        return uncorrected_result;
    // An offset of -1 needs two pictures, the current one and the one before, so the depth becomes
    // 2. The history starts with the first such request and its depth does not shrink here. The
    // 64-bit type keeps the negation of the smallest int from overflowing.
    const int64_t wanted = 1 - int64_t(offset);
    if (wanted > int64_t(history_depth))
        history_depth = uint32_t(std::min<int64_t>(wanted, UINT32_MAX));
    if (result_history.empty())
        return uncorrected_result;
    // With three pictures kept, -1 gives index 1, and -5 is raised to 0, the oldest. While the
    // history is still filling, a caller therefore gets a more recent picture than it asked for.
    const int64_t i = std::max<int64_t>(int64_t(result_history.size()) - 1 + offset, 0);
    return result_history[size_t(i)];
}

GLuint kvl_render::getRenderResultTexture(unsigned char before_keystone) const
{
    return before_keystone ? uncorrected_result : corrected_result;
}

void kvl_render::bindRenderResult(unsigned char before_keystone) const
{
    glBindTexture(GL_TEXTURE_2D, getRenderResultTexture(before_keystone));
}

GLuint kvl_render::getResultTextureForProcessing() const
{
    // Without a hook the picture before the correction is used, for the previews and for the sinks
    // alike.
    const bool before = render_before_keystone_hook ? render_before_keystone_hook() : true;
    return before ? uncorrected_result : corrected_result;
}

void kvl_render::make_preview(wxSize size, unsigned char fx)
{
    kvl_previewable::make_preview(getResultTextureForProcessing(), size, fx);
}

GLuint kvl_render::get_fbotarget()
{
    int w = 1, h = 1;
    kvl_get_render_size(&w, &h);
    // Without a history the target lasts one frame. With one, the mix is drawn straight into a
    // texture that is itself the newest entry, so no copy is needed unless the final effect
    // replaces the picture.
    if (history_depth == 0)
        return kvl_texturepool::give(uint32_t(w), uint32_t(h), kvl_texturepool::texlifetime_frame,
                                     kvl_texturepool::compression_raw, result_format);
    uncorrected_result = kvl_texturepool::give(uint32_t(w), uint32_t(h), kvl_texturepool::texlifetime_release,
                                               kvl_texturepool::compression_raw, history_format);
    result_history.push_back(uncorrected_result);
    // At depth 2 a third entry sends the oldest back to the pool. The new texture is at the back
    // and the depth is above 0 here, so the loop cannot release it.
    while (result_history.size() > history_depth) {
        kvl_texturepool::release(&result_history.front());
        result_history.pop_front();
    }
    return result_history.back();
}

void kvl_render::update_fbotargets()
{
    if (result_history.empty())
        return;
    int w = 1, h = 1;
    kvl_get_render_size(&w, &h);
    glBindTexture(GL_TEXTURE_2D, result_history.back());
    // Copies from the framebuffer bound for reading, so the caller must have attached the finished
    // picture and selected the read buffer. The newest history entry, which holds the plain mix,
    // is overwritten.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, w, h);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// ---- the mix program

void kvl_render::compile()
{
    // Cleared before the early return too: without wipe modes the attempt is not repeated in every
    // frame but waits for the next change.
    mix_program_dirty = false;
    if (wipe_names.empty())
        return;
    std::vector<wxString> modes;
    const size_t n = tr ? tr->tracks.size() : 0;
    for (size_t i = 0; i < n; ++i) {
        const kvl_wptr<kvl_track> track = tr->getTrack(unsigned(i));
        // A missing track still gets a mode, the first, so that entry j of the list stays with
        // track j and its texture unit.
        const int w = track ? track->getWipemodeIntVal() : 0;
        // An index outside the list is not expected; the first mode stands in.
        modes.push_back(w >= 0 && size_t(w) < wipe_names.size() ? wipe_names[size_t(w)] : wipe_names[0]);
    }
    const kvl_mix_program_text text = kvl_make_mix_program_text(wipe_source, modes);
    glsl_shader_sources s;
    s.text[0] = text.vertex.utf8_string();
    s.text[1] = text.fragment.utf8_string();
    mix_program.compileProgram("kvl_render::compile", s);
}

void kvl_render::render_traversal_all_tracks()
{
    if (mix_program_dirty)
        compile();
    const size_t n = tr ? tr->tracks.size() : 0;
    // The layers of all tracks update their clip textures first; the track textures are composed
    // in a second loop.
    for (size_t i = 0; i < n; ++i) {
        const kvl_wptr<kvl_track> track = tr->getTrack(unsigned(i));
        const int layers = track->getLayerCount();
        for (int j = 0; j < layers; ++j)
            if (const kvl_wptr<kvl_layer> layer = track->getLayer(unsigned(j)))
                layer->updatecliptex();
    }
    {
        // A track's texture is its program's output: the program composites
        // the layers over opaque black itself, so the canvas's blending would
        // only lay that result over the cleared target once more (no change
        // for an opaque result, but a read of every pixel of the target).
        glautorestorer blend(GL_BLEND, 0);
        for (size_t i = 0; i < n; ++i)
            tr->getTrack(unsigned(i))->updatetracktexture();
    }
    // The program stays bound on return, with track j's texture on unit j. mix_tracks relies on
    // this and undoes it after drawing.
    mix_program.bindProgram(1);
    for (size_t j = 0; j < n; ++j) {
        const kvl_wptr<kvl_track> track = tr->getTrack(unsigned(j));
        glActiveTexture(GLenum(GL_TEXTURE0 + j));
        glBindTexture(GL_TEXTURE_2D, track->getTextureHandle());
        const GLint sampler = mix_program.getUniformLocation(wxString::Format("TSAMP%u", unsigned(j)));
        // -1 means that the program has no such active uniform, for example a fader that the wipe
        // mode's functions do not use.
        if (sampler != -1)
            glUniform1i(sampler, GLint(j));
        const GLint fader = mix_program.getUniformLocation(wxString::Format("TSTAT%u", unsigned(j)));
        if (fader != -1)
            glUniform1f(fader, track->getSliderValue());
    }
    // Unit 0 is active again, so the next plain bind would replace the first track's texture;
    // render() saves and restores that binding around get_fbotarget.
    glActiveTexture(GL_TEXTURE0);
}

// ---- one frame

void kvl_render::mix_tracks(int w, int h, size_t track_count)
{
    const float o = getOpacity();
    // The opacity rides on the current colour for the mix only: whatever
    // draws next (previews, senders, panels) gets the colour it had, and the
    // colour cache, which those draws trust, hears of both changes.
    GLfloat colour_before[4] = {1, 1, 1, 1};
    glGetFloatv(GL_CURRENT_COLOR, colour_before);
    glColor4f(o, o, o, 1.0f);
    glcolor::invalidate_lastcolor();
    mix_framebuffer->AttachTexture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, uncorrected_result);
    kvl_glViewport(0, 0, w, h);
    glClear(GL_COLOR_BUFFER_BIT);
    // The mix's texels are the program's output: the canvas's blending would
    // lay them over the cleared target once more.
    glautorestorer blend(GL_BLEND, 0);
    int rw = 1, rh = 1;
    kvl_get_result_size(&rw, &rh);
    const float a = float(rw) / float(rh);
    // Position 0.5 gives 1. At 0.25, r2 is 0.5: the picture becomes twice as wide and half as
    // high, so its area stays the same.
    const float r2 = 2.0f * slider_scaleratio.getValue();
    const float scale = getScale();
    {
        glmodelmatrixpusher model(t_matrixpushertype::identity);
        // OpenGL applies these to the quad from the last call to the first: ratio, scale, widening
        // by the aspect, rotation, narrowing, shift. At 1920 x 1080 the aspect is 1.78; turning
        // between the two aspect steps happens in square units and so does not skew the picture.
        // The shift comes last and is not scaled or turned.
        kvl_glTranslated(getTranslationX(), getTranslationY(), 0);
        kvl_glScaled(1.0f / a, 1, 1);
        kvl_glRotated(getRotation(), 0, 0, 1);
        kvl_glScaled(a, 1, 1);
        kvl_glScaled(scale, scale, 1);
        // r2 of 0 would be an infinite stretch: nothing is drawn then.
        if (r2 > 0.0f) {
            kvl_glScaled(1.0f / r2, r2, 1);
            BBOX quad(0, 0, 1, 1), tex(0, 0, 1, 1);
            draw_multitexturednormalquad(int(track_count), quad, tex);
        }
    }
    reset_texture_slots();
    mix_program.bindProgram(0);
    glColor4fv(colour_before);
    glcolor::invalidate_lastcolor();
}

// Replaces uncorrected_result with the effect's drawing of it. The steps that follow take the new
// picture from there, while the brightness has already been measured on the plain mix.
void kvl_render::apply_final_effect()
{
    if (final_effect_name == no_effect || !fx)
        return;
    int rw = 1, rh = 1;
    // The effect is told the result size, which can differ from the render size used for the
    // targets.
    kvl_get_result_size(&rw, &rh);
    int64_t result = unknown_effect_result;
    {
        glstatesaver state;
        result = fx->renderWithFx(nullptr, uncorrected_result, final_effect_name, kvl_wptr<kvl_widget>(this),
                                  wxRealPoint(rw, rh));
    }
    // An effect that is not loaded (gone after a reload) leaves the mix as the
    // result and the history as it is.
    if (result == unknown_effect_result || result < 0)
        return;
    uncorrected_result = GLuint(result);
    // The effect pass gives the framebuffer binding back as it found it, so
    // the history copy reads the effect's image from the mix framebuffer.
    mix_framebuffer->AttachTexture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, uncorrected_result);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    update_fbotargets();
}

void kvl_render::keystone_step(int w, int h)
{
    glstatesaver state;
    corrected_result = kvl_texturepool::give(uint32_t(w), uint32_t(h), kvl_texturepool::texlifetime_frame,
                                             kvl_texturepool::compression_raw, result_format);
    set_projection_matrix();
    kvl_glLoadIdentity();
    kvl_glOrtho(0, 1, 0, 1, -1, 1);
    set_modelview_matrix();
    kvl_glViewport(0, 0, w, h);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, uncorrected_result);
    // The hook receives only the target; the picture to correct is the texture bound just above.
    // Without a hook the picture goes over unchanged, so corrected_result holds a picture either
    // way.
    if (correction_draw_hook)
        correction_draw_hook(corrected_result);
    else
        draw_uncorrected(corrected_result);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

void kvl_render::draw_uncorrected(GLuint target)
{
    // Blending off, or the canvas's blending would darken translucent pixels;
    // the quad covers the whole target, so nothing needs clearing first.
    glautorestorer blend(GL_BLEND, 0);
    mix_framebuffer->AttachTexture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target);
    // A copy where it gives the same pixels: no full-screen pass for them.
    if (!kvl_copy_texture_over_target(uncorrected_result, target))
        draw_textured_rect(BBOX(0, 0, 1, 1), BBOX(0, 0, 1, 1), uncorrected_result);
}

// The probe expects the mix on colour attachment 0, as mix_tracks leaves it, so this belongs
// between the mix and the final effect.
void kvl_render::evaluate_result_luminance()
{
    if (mix_framebuffer)
        luminance.evaluate(*mix_framebuffer, uncorrected_result);
}

void kvl_render::render()
{
    kvl_render_panel_draw(*this);
    kvl_singleton_ref<kvl_config> conf;
    int w = 1, h = 1;
    kvl_get_render_size(&w, &h);
    const size_t n = tr ? tr->tracks.size() : 0;
    render_traversal_all_tracks();
    // A target the pool has to make comes bound on the active unit, where the
    // first track's texture waits for the mix.
    GLint first_track = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &first_track);
    const GLuint t = get_fbotarget();
    glBindTexture(GL_TEXTURE_2D, GLuint(first_track));
    uncorrected_result = t;
    preview_texture = t;
    if (!mix_framebuffer)
        mix_framebuffer = std::make_unique<FramebufferObject>();
    {
        glviewportrestorer viewport;
        glmodelmatrixpusher model(t_matrixpushertype::identity);
        set_projection_matrix();
        // The projection matrix is pushed here and popped after the framebuffer is released.
        // Matrix calls act on whichever mode is current, so the mode is set again before each
        // group of them.
        kvl_glPushMatrix();
        kvl_glLoadIdentity();
        mix_framebuffer->Bind();
        {
            // Ends before the framebuffer goes: it restores the draw buffer.
            gldrawbufferrestorer draw(GL_COLOR_ATTACHMENT0);
            // With this projection the unit square covers the whole target, which is why the quads
            // are drawn from 0 to 1.
            kvl_glOrtho(0, 1, 0, 1, -1, 1);
            set_modelview_matrix();
            mix_tracks(w, h, n);
            evaluate_result_luminance();
            apply_final_effect();
            // Tested after the effect, which may have put another texture into uncorrected_result.
            if (preview_final_effect.getValue() > 0.5f)
                preview_texture = uncorrected_result;
            keystone_step(w, h);
        }
        FramebufferObject::Disable();
        set_projection_matrix();
        kvl_glPopMatrix();
        set_modelview_matrix();
    }
    // Governs all sinks, the NDI senders included. While the section is closed, an armed
    // screenshot stays armed.
    if (conf->getBool(virtual_section, "open", true))
        makeScreenshot();
}

// ---- sinks

void kvl_render::make_screenshot_pngfile_set_flags(const wxString& name, const wxRect& crop)
{
    // Only notes the wish; the file is written by the next makeScreenshot. A second call before
    // that replaces the name and the crop of the first.
    screenshot_name = name;
    screenshot_crop = crop;
    screenshot_armed = true;
}

void kvl_render::makeScreenshot()
{
    // The size is taken once, when it is still unset, and the virtual output texture is made with
    // it. Later frames are drawn into that same size.
    if (sink_size.x < 1 || sink_size.y < 1) {
        int w = 1, h = 1;
        kvl_get_render_size(&w, &h);
        sink_size = wxSize(std::max(w, 1), std::max(h, 1));
    }
    make_screenshot_ndi_worker();
    if (!mix_framebuffer)
        mix_framebuffer = std::make_unique<FramebufferObject>();
    mix_framebuffer->Bind();
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    if (!virtual_output_texture)
        virtual_output_texture = kvl_texturepool::give(uint32_t(sink_size.x), uint32_t(sink_size.y),
                                                       kvl_texturepool::texlifetime_release,
                                                       kvl_texturepool::compression_raw, history_format);
    const GLuint source = getResultTextureForProcessing();
    // No pool (no texture to be had): the framebuffer would be incomplete.
    if (virtual_output_texture) {
        mix_framebuffer->AttachTexture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, virtual_output_texture);
        glviewportrestorer viewport;
        // Blending off, as in the keystone step: the canvas's blending would
        // darken the translucent pixels of the output's own source.
        glautorestorer blend(GL_BLEND, 0);
        kvl_glViewport(0, 0, sink_size.x, sink_size.y);
        // A copy where it gives the same pixels: no clear and no pass.
        if (!kvl_copy_texture_over_target(source, virtual_output_texture)) {
            glClear(GL_COLOR_BUFFER_BIT);
            kvl_draw_texture_over_target(source);
        }
    }
    FramebufferObject::Disable();
    // The file is made from the result texture, not from the virtual output, so it does not depend
    // on the sink size or on a pool texture being available.
    make_screenshot_pngfile_worker(source);
}

void kvl_render::make_screenshot_pngfile_worker(GLuint source)
{
    if (!screenshot_armed)
        return;
    // Disarmed before the write, so a write that fails is not tried again in the next frame.
    screenshot_armed = false;
    kvl_write_screenshot_png_from_texture(
        source, screenshot_crop,
        kvl_screenshot_filename(screenshot_name, screenshot_dir, kvl_frameclock::framecounter));
}

void kvl_render::make_screenshot_ndi_worker()
{
    if (!ndi_library || ndi_senders.empty())
        return;
    for (auto& [address, item] : ndi_senders) {
        kvl_previewable* source = nullptr;
        try {
            kvl_singleton_ref<kvl_widgetresolver> resolver;
            // A sender's name is also the address of the widget it shows. It is looked up anew for
            // each frame, so a sender follows a widget that goes and comes back.
            const kvl_wptr<kvl_widget> widget = resolver->lookup(wxString::FromUTF8(address));
            source = widget ? dynamic_cast<kvl_previewable*>(widget.get()) : nullptr;
        } catch (const std::exception&) {
            source = nullptr; // a part of the address is gone: nothing this frame
        }
        // The toggle is not switched on a skipped frame, so after a gap the first picture sent is
        // the one read before the gap.
        if (!source)
            continue;
        // Upside down, so the rows read back run from the top of the picture.
        source->make_preview(wxSize(item.width, -item.height), 0);
        const size_t bytes = size_t(item.width) * size_t(item.height) * 4;
        // The two buffers swap roles in each frame. With the toggle set, buffer 0 is filled and
        // buffer 1 is mapped; in the next frame it is the other way round, so the map does not
        // have to wait for the read just issued.
        glBindBuffer(GL_PIXEL_PACK_BUFFER, item.pixel_buffers[item.buffer_toggle ? 0 : 1]);
        glBindTexture(GL_TEXTURE_2D, source->get_preview_texture());
        // With a pack buffer bound, the null pointer means offset 0 in that buffer. The whole
        // texture is read, so the preview must have exactly the item's size: the buffer holds
        // width * height * 4 bytes.
        glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        // The other buffer holds the picture read in the previous frame.
        std::vector<uint8_t>& sent = item.sent_pixels[item.buffer_toggle ? 1 : 0];
        // The library may read the last pixels until the next send, so they must not be
        // overwritten now. The two arrays alternate: this frame fills the one that was not handed
        // over last time.
        sent.resize(bytes);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, item.pixel_buffers[item.buffer_toggle ? 1 : 0]);
        // If the map fails, the array goes out with what it held before: zeros at first, later an
        // older picture.
        if (const void* mapped =
                glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(bytes), GL_MAP_READ_BIT)) {
            std::memcpy(sent.data(), mapped, bytes);
            glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
        }
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        item.buffer_toggle = !item.buffer_toggle;
        try {
            ndi_library->send_video_async(item.sender, item.video_frame, sent.data());
        } catch (...) {
            KVL_INFO("S019: Exception during ndi send");
        }
    }
}

// ---- NDI senders

void kvl_render::init_ipc_and_syphon_and_ndi()
{
    // The constructor calls this, so the library and the sink hook must be set before the renderer
    // is made. If one is missing, or the table lacks an entry, no sender is made.
    if (!ndi_library || !ndi_library->complete() || !ndi_sinks_hook)
        return;
    int w = 1, h = 1;
    kvl_get_render_size(&w, &h);
    int64_t fps = 30;
    {
        kvl_singleton_ref<kvl_config> conf;
        fps = conf->getLong("/performance/", "framerate", 30);
    }
    // A configured 0 becomes 1 and 5000 becomes 1000; clamping comes before the narrowing to int,
    // so a huge value cannot wrap.
    const int rate = int(std::clamp<int64_t>(fps, 1, 1000));
    // The factors are widened before they are multiplied, so a large size does not overflow int.
    const std::vector<uint8_t> zeros(size_t(w) * size_t(h) * 4, 0);
    for (const std::string& sink : ndi_sinks_hook()) {
        void* sender = nullptr;
        try {
            sender = ndi_library->send_create(sink.c_str());
        } catch (...) {
            sender = nullptr;
        }
        if (!sender)
            continue; // skipped silently, the rest go on
        ndi_send_item_t item;
        item.name = sink;
        item.sender = sender;
        item.video_frame = ndi_library->video_frame_create(w, h, rate);
        item.width = w;
        item.height = h;
        glGenBuffers(2, item.pixel_buffers);
        for (GLuint b : item.pixel_buffers) {
            glBindBuffer(GL_PIXEL_PACK_BUFFER, b);
            // Zeros, so the first send (one frame late) is black, not undefined memory.
            glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(zeros.size()), zeros.data(), GL_STREAM_READ);
        }
        // Left bound, the buffer would make later pixel reads take their memory pointers for
        // offsets into it.
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        ndi_senders[sink] = item;
    }
}

void kvl_render::shutdown_ipc_and_syphon_and_ndi()
{
    for (auto& [name, item] : ndi_senders) {
        if (ndi_library) {
            try {
                // The sender goes first, while the video frame and the pixels it may still be
                // reading exist; the pixels go with the clear at the end. Without a library only
                // the GL buffers are deleted.
                ndi_library->send_destroy(item.sender);
            } catch (...) {
                // a failing destroy must not stop the others
            }
            ndi_library->video_frame_free(item.video_frame);
        }
        glDeleteBuffers(2, item.pixel_buffers);
    }
    ndi_senders.clear();
}
