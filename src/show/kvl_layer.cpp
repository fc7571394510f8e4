// The layer's controls and class-wide lists, its getters, texture matrix and
// binding, its links to clip, track and preload place, transform sets and
// motor-fader feedback, and the address walk below a layer.
#include "show/kvl_layer.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include <glm/gtc/type_ptr.hpp>
#include <wx/regex.h>
#include <wx/tokenzr.h>

#include "media/kvl_cached_media.h"
#include "show/kvl_clip.h"
#include "show/kvl_track.h"
#include "utils/kvl_config.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_rendersize.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_texturepool.h"
#include "widgets/kvl_widgetresolver.h"

namespace {

// Wide literals, built once (see kvl_widgetresolver.cpp).
const wxString t_clip(L"clip"), t_media(L"media"), t_effect(L"effect"), t_param(L"param"), t_color(L"color");

// Floor for getScale and getScaleRatio. transform_input divides by the ratio, so a slider at 0
// must still yield a value above zero.
constexpr float smallest_factor = 1e-7f;

// A slash, one digit, a slash: the track and layer numbers that motor faders
// address as "active".
wxRegEx& regex_layer()
{
    // Matches a single digit between slashes: "/track/3/layer/1/scale" becomes
    // "/track/active/layer/active/scale" in on_activate, while a two-digit number such as "/12/"
    // stays as it is.
    static wxRegEx r(wxS("\\/[0-9]\\/"), wxRE_EXTENDED);
    return r;
}

} // namespace

// ---------------------------------------------------------------- life cycle

kvl_layer::kvl_layer()
    : chain(wxRect(370, 434, 0, 64)), pos_x(intctrl_plain), pos_y(intctrl_plain), size_x(intctrl_plain),
      size_y(intctrl_plain)
{
    set_initial_bbox();
    set_tooltip(_("Layer - to remove, drag to deletion area"));
    const kvl_wptr<kvl_widget> self(this);

    struct t_slider_setup {
        kvl_slider_ext* slider;
        const char* name;
        int id;
        wxRealPoint range;
    };
    // The ranges are the units of the controls; the getters work on normalised values instead.
    // Scale 0.2 is 100 of 0..500 here and the factor 1 in getScale, so a changed range needs the
    // matching change in its getter.
    const t_slider_setup setups[] = {
        {&slider_opacity, "Opacity", opacity_id, {0, 1}},
        {&slider_scale, "Scale", scale_id, {0, 500}},
        {&slider_scaleratio, "ScaleXY", scaleratio_id, {0, 1}},
        {&slider_translationX, "TranslationX", translationx_id, {-1, 1}},
        {&slider_translationY, "TranslationY", translationy_id, {-1, 1}},
        {&slider_rotation, "Rotation", rotation_id, {0, 360}},
    };
    for (const t_slider_setup& s : setups) {
        s.slider->set_callback(self, s.id);
        addChild(s.name, *s.slider);
        s.slider->setLimit(s.range);
    }
    // set_transformset pairs the sliders of different layers by their index here and reads six of
    // them, so the order and the count must be the same in every layer.
    sliders = {&slider_opacity, &slider_translationX, &slider_translationY,
               &slider_scale,   &slider_scaleratio,   &slider_rotation};
    for (size_t i = 0; i < sliders.size(); ++i) {
        sliders[i]->set_columns(slider_label_w, slider_track_w, slider_field_w);
        sliders[i]->setName(sliders[i]->get_tooltip());
        if (i > 0)
            sliders[i]->set_sibling_slider(kvl_wptr<kvl_slider_ext>(sliders[i - 1]));
    }

    addChild("Reset", reset_button);
    reset_button.set_callback(self, reset_id);
    reset_button.setText(_("Reset"));
    copytopreload_button.set_callback(self, copytopreload_id);
    copytopreload_button.setText(_("Copy to Preload"));

    // The lists are class-wide and handed over by address: the layers share one set of entries,
    // and on_first_instance and on_last_instance change what these controls refer to.
    mode_list.setItemArray(&layermodes);
    mode_list.setPositions(4);
    mode_list.set_w(10);
    mode_list.set_callback(self, mode_id);
    mode_list.opens_upwards = 1;
    mode_list.setSelection(remembered_mode);
    addChild("Mode", mode_list);

    repeatmode_list.set_w(5);
    repeatmode_list.setItemArray(&repeatmodes);
    repeatmode_list.setPositions(4);
    repeatmode_list.opens_upwards = 1;
    addChild("Tiling", repeatmode_list);
    scalemode_list.set_w(5);
    scalemode_list.setItemArray(&scalemodes);
    // The count is taken once, here, so on_first_instance must have filled scalemodes, configured
    // positions included, before this constructor body runs.
    scalemode_list.setPositions(int(scalemodes.GetCount()));
    scalemode_list.opens_upwards = 1;
    addChild("AspectMode", scalemode_list);

    addChild("Chain", chain);
    chain.set_callback(self, chain_id);
    delete_button.set_callback(self, delete_id);

    first_pivot.set_box(BBOX(-0.125f, -0.125f, 0, 0));
    second_pivot.set_box(BBOX(0, -0.125f, 0.125f, 0));
    first_pivot.set_callback(self, first_pivot_id);
    second_pivot.set_callback(self, second_pivot_id);

    // x, y, width, height: the order of positioners_names and of the four numbers in a predefined
    // position, which transform_input copies in by index.
    positioners = {&pos_x, &pos_y, &size_x, &size_y};
    for (size_t n = 0; n < positioners.size(); ++n) {
        kvl_intcontrol* f = positioners[n];
        f->set_w(2.5f);
        if (n < positioners_names.GetCount())
            f->setText(positioners_names[n]);
        f->plusminus_visible = false;
        addChild(n < positioners_names.GetCount() ? positioners_names[n] : wxString(), *f);
    }

    reset();
    reset_position_controls();
}

// Neighbours are told first, while the links still stand; only then are the links dropped. Each
// neighbour is looked up again through its handle, since it may already be gone.
kvl_layer::~kvl_layer()
{
    // A widget that is being destroyed makes no new handles to itself: the
    // clip and the neighbours hear of it through the handles they were given.
    try {
        // Only a clip that lists the layer hears of it: a preload place links its
        // template layer without listing it, and is itself being destroyed when
        // its template goes.
        kvl_clip* c = clip.get();
        const bool listed =
            c && std::any_of(c->layers.begin(), c->layers.end(),
                             [this](const kvl_wptr<kvl_layer>& l) { return l.get() == this; });
        if (listed)
            c->sethasLayer(kvl_wptr<kvl_layer>(this), 0);
        if (preloadclip) {
            if (services.preload_on_created_layer_deleted)
                services.preload_on_created_layer_deleted(preloadclip);
            updatePreloadclip(0);
        }
        clip.release();
        // Needs the track link, so it runs before track is released below.
        rebuild_transformset();
    } catch (const std::exception&) {
        // A layer that is no longer registered cannot hand out handles; what it
        // would have told is moot then.
    }
    // Outside the try block, so that these links are dropped even when the notices above were cut
    // short by an exception.
    preloadclip.release();
    track.release();
}

// Fills the class-wide lists that the constructor hands to its controls. Each list is emptied
// before it is filled, so another first instance after the last one went does not double the
// entries.
void kvl_layer::on_first_instance()
{
    layermodes = services.layer_mode_names ? services.layer_mode_names() : wxArrayString();
    kvl_singleton_ref<kvl_config> cfg;
    layer_affect_preload = cfg->getBool("/windows/misc/", "layer_affect_preload", true);
    positioners_names.Clear();
    for (const char* n : {"PX", "PY", "SX", "SY"})
        positioners_names.Add(n);
    repeatmodes.Clear();
    // The order is that of repeat_none to repeat_xy and of the wrap table in bind_texture; the
    // selection index is used directly for both.
    repeatmodes.Add(_("No rep"));
    repeatmodes.Add(_("X rep"));
    repeatmodes.Add(_("Y rep"));
    repeatmodes.Add(_("XY rep"));
    scalemodes.Clear();
    scalemodes.Add(_("Fill"));
    scalemodes.Add(_("Aspect"));
    scalemodes.Add(_("1:1"));
    scalemodes.Add(_("Pixelwise"));
    // One predefined position per line. The whole line becomes the entry's text, and
    // transform_input parses that text again when the entry is selected.
    const wxString lines = cfg->getString("/windows/misc/", "layer_default_layerpos",
                                          get_default_layer_predefined_positions().utf8_string());
    // wxTOKEN_STRTOK drops empty tokens, so blank lines in the setting make no entries and do not
    // shift the indexes.
    wxStringTokenizer tok(lines, "\n", wxTOKEN_STRTOK);
    while (tok.HasMoreTokens()) {
        const wxString line = tok.GetNextToken();
        if (!line.empty())
            scalemodes.Add(line);
    }
    // The preview program is made with the first preview, with the GL context
    // that draws it: layers are also made where no context is current.
}

void kvl_layer::on_last_instance()
{
    positioners_names.Clear();
    repeatmodes.Clear();
    scalemodes.Clear();
    // The last layer may go where no GL context is current (a preload bank
    // after the canvas closed): the proxy then leaves its program to its context.
    delete preview_shader;
    // A later first instance then starts without a program instead of with a pointer to the
    // deleted one.
    preview_shader = nullptr;
}

// Looks the entry up by its translated label, the same text on_first_instance added. While the
// list is empty the search fails and the constant is returned.
int kvl_layer::get_default_layerscale_mode()
{
    const int i = scalemodes.Index(_("1:1"));
    return i == wxNOT_FOUND ? kvl_scalemode::one_to_one : i;
}

wxString kvl_layer::get_default_layer_predefined_positions()
{
    // Each line is x, y, width, height in pixels, a slash and a label; line breaks separate the
    // entries.
    return "0, 0, 1920, 1080 / FHD 1\n1920, 0, 1920, 1080 / FHD 2\n0, 0, 3840, 1080 / 2x FHD";
}

// ---------------------------------------------------------------- getters

float kvl_layer::getOpacity() const
{
    return slider_opacity.getValue();
}

float kvl_layer::getScale() const
{
    // Normalised 0.2 gives 1 (100 %), 1 gives 5 (500 %).
    return std::max(5.0f * slider_scale.getValue(), smallest_factor);
}

float kvl_layer::getScaleRatio() const
{
    return std::max(slider_scaleratio.getValue(), smallest_factor);
}

float kvl_layer::getRotation() const
{
    // The middle of the slider is no rotation: 0 gives -180, 0.5 gives 0, 1 gives 180.
    return 360.0f * slider_rotation.getValue() - 180.0f;
}

// The least value counts, not the product: opacity 0.8, track 0.5 and fader 0.9 give 0.5. A result
// that is not finite becomes 0, so it cannot reach the audio as a level.
double kvl_layer::audio_level_of(kvl_layer& layer)
{
    kvl_track* t = layer.track.get();
    if (!t)
        return 0.0;
    double level = std::min(double(layer.getOpacity()), double(t->getValue()));
    if (const kvl_wptr<kvl_widget> fader = t->getChild(wxString("Fader")))
        level = std::min(level, double(fader->getValue()));
    return std::isfinite(level) ? level : 0.0;
}

std::pair<double, double> kvl_layer::getTranslationXY() const
{
    // Maps 0..1 to -1..1: 0.5 is centred, 0.75 gives 0.5.
    return {2.0 * double(slider_translationX.getValue()) - 1.0,
            2.0 * double(slider_translationY.getValue()) - 1.0};
}

int kvl_layer::getMode() const
{
    return mode_list.getSelectionInt();
}

bool kvl_layer::is_part_of_transformset() const
{
    return chain.getValue() > 0.5f;
}

bool kvl_layer::clipIsSameAs(kvl_wptr<kvl_clip> other) const
{
    // Compares the clips themselves, so a layer without a clip is the same as an empty handle.
    return clip.get() == other.get();
}

kvl_cached_media* kvl_layer::clip_media() const
{
    kvl_clip* c = clip.get();
    return c ? c->getMedia() : nullptr;
}

// ---------------------------------------------------------------- matrix

t_layer_transform_input kvl_layer::transform_input()
{
    // Without media the defaults of the struct are returned; get_texture_transform_matrix leaves
    // before it gets here in that case.
    t_layer_transform_input in;
    kvl_cached_media* m = clip_media();
    if (!m)
        return in;
    in.media_w = m->width;
    in.media_h = m->height;
    int rw = 1, rh = 1, W = 1, H = 1;
    kvl_get_result_size(&rw, &rh);
    kvl_get_render_size(&W, &H);
    kvl_clip* c = clip.get();
    const bool unused_template = c->getType() == kvl_wt::preloadclip &&
                                 !(services.preload_clip_activated && services.preload_clip_activated(*c));
    // Halves the size until the width fits, both sides by the same power of two to keep the
    // aspect: 1920 x 1080 tries 960, then takes 480 x 270. A width of 1024 stops at 512. The
    // result size is not reduced.
    if (unused_template && W > unused_preload_max_width) {
        int h = 2;
        while (W / h > unused_preload_max_width)
            h *= 2;
        W /= h;
        H /= h;
    }
    in.render_w = W;
    in.render_h = H;
    in.result_w = rw;
    in.result_h = rh;
    in.scale = getScale();
    in.ratio = getScaleRatio();
    const auto [tx, ty] = getTranslationXY();
    in.tx = float(tx);
    in.ty = float(ty);
    in.angle = getRotation();

    int mode = scalemode_list.getSelectionInt();
    if (mode >= kvl_scalemode::first_predefined) {
        // Entries from first_predefined on are text lines, not modes of their own: they are turned
        // into a pixel rectangle here, and the matrix code gets one of the built-in modes.
        const auto rect = mode < int(scalemodes.GetCount())
                              ? kvl_layer_parse_predefined_position(scalemodes[size_t(mode)])
                              : std::nullopt;
        if (rect) {
            // Overwrites the position fields on every call while such an entry is selected. It
            // must come before px to sy are read below: "0, 0, 1920, 1080 / FHD 1" reaches the
            // matrix through these fields.
            for (size_t i = 0; i < 4; ++i)
                positioners[i]->setIntValue((*rect)[i]);
            mode = kvl_scalemode::pixelwise;
        } else {
            // An index past the list or a line that does not parse falls back to 1:1 and leaves
            // the fields alone.
            mode = kvl_scalemode::one_to_one;
        }
    }
    in.scalemode = mode;
    in.px = pos_x.getIntValue();
    in.py = pos_y.getIntValue();
    in.sx = size_x.getIntValue();
    in.sy = size_y.getIntValue();
    // The ratio stretches one axis by as much as it shrinks the other: at 0.5 both factors equal
    // the scale; at ratio 1 and scale 1 they are 2 and 0.5.
    const wxRealPoint f =
        m->getMediaTranslationFactorXY(2.0f * in.ratio * in.scale, in.scale / (2.0f * in.ratio));
    in.factor_x = f.x;
    in.factor_y = f.y;
    return in;
}

glm::mat4 kvl_layer::get_texture_transform_matrix()
{
    // Leaving here also keeps bind_texture from throwing, as it does without a clip.
    if (!clip_media())
        return glm::mat4(1.0f);
    bind_texture();
    return kvl_layer_texture_matrix(transform_input());
}

void kvl_layer::apply_texture_transform_matrix(unsigned char compute)
{
    const glm::mat4 m = compute ? get_texture_transform_matrix() : glm::mat4(1.0f);
    // The load goes to the matrix that is current, so the texture matrix is selected first and the
    // modelview matrix restored after, for the drawing code that follows.
    set_texture_matrix();
    kvl_glLoadMatrix(m);
    set_modelview_matrix();
}

unsigned int kvl_layer::bind_texture()
{
    kvl_clip* c = clip.get();
    if (!c)
        throw std::runtime_error("Null pointer");
    // Returns before any wrap parameter is set, so the pooled black texture is not altered by this
    // layer's repeat mode.
    if (c->clip_texture == 0)
        return kvl_texturepool::black();
    glBindTexture(GL_TEXTURE_2D, c->clip_texture);
    struct t_wrap {
        GLfloat s, t;
    };
    static const t_wrap wraps[] = {
        {GL_CLAMP_TO_BORDER, GL_CLAMP_TO_BORDER},
        {GL_REPEAT, GL_CLAMP_TO_BORDER},
        {GL_CLAMP_TO_BORDER, GL_REPEAT},
        {GL_REPEAT, GL_REPEAT},
    };
    const int r = repeatmode_list.getSelectionInt();
    // Wrap parameters belong to the texture object, not to the binding, so they are set again at
    // each bind. A selection outside the table leaves the texture's last setting in place.
    if (r >= repeat_none && r <= repeat_xy) {
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wraps[r].s);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wraps[r].t);
    }
    return c->clip_texture;
}

void kvl_layer::updatecliptex()
{
    if (kvl_clip* c = clip.get())
        c->updatecliptex();
}

// ---------------------------------------------------------------- links

void kvl_layer::mark_track_dirty()
{
    if (services.set_track_dirty)
        services.set_track_dirty(track);
}

void kvl_layer::rebuild_transformset()
{
    if (track && services.check_transformset)
        services.check_transformset(track);
}

void kvl_layer::setClip(kvl_wptr<kvl_clip> c)
{
    // Telling the same clip "lost" first would let it ask the editor to
    // remove it; the new clip is told before the old one for the same reason.
    if (c.get() != clip.get()) {
        // A copy, because the member is overwritten before the old clip is told. By then getClip()
        // already returns the new clip, or nothing when c is empty.
        const kvl_wptr<kvl_clip> old = clip;
        const kvl_wptr<kvl_layer> self(this);
        if (kvl_clip* n = c.get())
            n->sethasLayer(self, 1);
        clip = c;
        if (kvl_clip* o = old.get())
            o->sethasLayer(self, 0);
    }
    // Done for an unchanged clip too: only the notices to the clips are skipped in that case.
    mark_track_dirty();
    reset_position_controls();
}

void kvl_layer::setTrack(kvl_wptr<kvl_track> t)
{
    track = t;
}

void kvl_layer::setPreloadclip(kvl_wptr<kvl_preloadclip> p)
{
    preloadclip = p;
    on_activate();
}

void kvl_layer::on_activate()
{
    kvl_singleton_ref<kvl_config> cfg;
    if (!cfg->getBool("/io/midi/", "send_to_motorfader", false))
        return;
    for (kvl_slider_ext* s : sliders) {
        // Without a resolver the address stays empty; the value is sent in normalised form, not in
        // the units of the slider's range.
        wxString address = resolv ? resolv->lookup(kvl_wptr<kvl_widget>(s)) : wxString();
        regex_layer().ReplaceAll(&address, wxS("/active/"));
        if (io_mid && services.send_to_motorfader)
            services.send_to_motorfader(address.Lower(), s->getValue());
    }
}

void kvl_layer::setSliderOpacityCallback(kvl_wptr<kvl_widget> target, int id)
{
    slider_opacity.set_callback(target, id);
}

// ---------------------------------------------------------------- transform sets

void kvl_layer::set_transformset(std::set<kvl_wptr<kvl_layer>> layers)
{
    // First pass: the links of every given layer are cleared, chained or not, so a layer that just
    // left the set does not keep moving with it. Linking waits until all are cleared.
    std::vector<kvl_layer*> chained;
    for (const kvl_wptr<kvl_layer>& h : layers) {
        kvl_layer* l = h.get();
        if (!l)
            continue;
        for (kvl_slider_ext* s : l->sliders)
            s->transformwidgets_clear();
        if (l->is_part_of_transformset())
            chained.push_back(l);
    }
    // One group per slider index: with A and B chained and C not, the opacities of A and B form a
    // group, their X translations the next, and C stays unlinked.
    for (size_t i = 0; i < 6; ++i) {
        std::set<kvl_wptr<kvl_widget_transformset_member>> group;
        for (kvl_layer* l : chained)
            group.insert(kvl_wptr<kvl_widget_transformset_member>(l->sliders[i]));
        for (kvl_layer* l : chained)
            l->sliders[i]->transformwidgets_set(group);
    }
}

// ---------------------------------------------------------------- addresses

kvl_wptr<kvl_widget> kvl_layer::resolve_layer(kvl_wptr<kvl_layer> layer, wxStringTokenizer& tokens)
{
    // Must come before the layer is dereferenced: an empty layer is a valid argument when no token
    // is left.
    if (!tokens.HasMoreTokens())
        return layer;
    const wxString t = tokens.GetNextToken();
    // An empty layer throws "Null pointer" here, for the caller's guard.
    if (t.CmpNoCase(t_clip) != 0)
        return layer->getChild(t);
    const kvl_wptr<kvl_clip> clip = layer->clip;
    // A layer without a clip gives an empty handle, whatever tokens follow.
    if (!clip)
        return {};
    if (!tokens.HasMoreTokens())
        return clip;

    const wxString u = tokens.GetNextToken();
    if (u.CmpNoCase(t_media) == 0)
        return clip;
    if (u.CmpNoCase(t_effect) != 0)
        return clip->getChild(u);

    // Below "effect" come slot, kind and index, as in "clip/effect/2/param/1". GetNextToken
    // returns an empty string once the tokens run out, so the missing parts of a shorter address
    // simply read as empty.
    const wxString slot = tokens.GetNextToken();
    const wxString kind = tokens.GetNextToken();
    const int index = kvl_widgetresolver::extractIndexFrom(tokens.GetNextToken());
    if (kind.CmpNoCase(t_param) == 0)
        return clip->getFXParam(slot, index);
    if (kind.CmpNoCase(t_color) == 0) {
        const kvl_wptr<kvl_widget> color = clip->getFXColor(slot, index);
        if (!color)
            return {};
        // A colour takes one token more than a parameter: the name of the child of the colour
        // control.
        return color->getChild(tokens.GetNextToken());
    }
    // Reached when the kind is neither "param" nor "color": "clip/effect" alone gives the active
    // effect, "clip/effect/2" the effect of that slot.
    if (slot.empty())
        return clip->getCurrentActiveFX();
    return clip->getFX(slot);
}
