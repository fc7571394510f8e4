/*
 * Turns one prepared clip into playing layers: the clip holds medium and settings, a template
 * layer linked to it holds the layer settings, and placing copies both onto a track. A layer
 * placed for tracking is remembered in created_layer, through which the cell's buttons, the end of
 * a one-time run and the fixture opacity remove it again. Loading goes clip first, then template,
 * placement and name, because binding a medium can set the later ones by itself. Changes of the
 * open state, speed or medium are published as plain values, from which the look-ahead is worked
 * out.
 */
#include "documents/kvl_preloadclip.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <stdexcept>

#include <tinyxml.h>
#include <wx/defs.h>
#include <wx/intl.h>
#include <wx/utils.h>

#include "documents/kvl_editor.h"
#include "media/kvl_cached_media.h"
#include "media/kvl_globalmediacache.h"
#include "show/kvl_layermanager.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_glstate.h"
#include "widgets/kvl_question.h"
#include "widgets/kvl_textcache.h"

namespace {

const glcolor mid_grey{0.45f, 0.45f, 0.45f, 1};
const glcolor clip_background{0.25f, 0.25f, 0.25f, 1};
const glcolor black{0, 0, 0, 1};
const glcolor white{1, 1, 1, 1};
const glcolor clear_colour{0, 0, 0, 0};
const glcolor shade{0, 0, 0, 0.5f};

// Each drawing layer lies this much in front of the one before.
constexpr float depth_step = 0.0001f;
// Handed over together with an empty receiver when the template's opacity callback is taken off.
constexpr int no_index = -33;
constexpr int combo_width = 10;
constexpr float label_right_edge = 13;
// The closed cell's name label in pixels: half a pixel under the small font
// size, so that the text button keeps to that size.
float name_label_px()
{
    return kvl_textcache::get_ui_small_font_size() - 0.5f;
}
// Zero-based like the configured values that replace them; setMedia adds one, because entry 0 of
// both combos is the automatic choice. Left alone, a text goes to Layer 8 on Track 1.
constexpr int default_text_layer_pos = 7;
constexpr int default_text_track_pos = 0;
// The closed look-ahead: one block per this many milliseconds of one frame's playing.
constexpr int lookahead_ms_per_second = 50;
// Caps the span at 50 x 3600 = 180000 before it becomes an int, so an extreme speed can't leave
// the int range.
constexpr int lookahead_max_seconds = 3600;
// Below this width the place number falls back to the medium font size.
constexpr float medium_font_below_px = 54;

int layers_per_track()
{
    // At least one, since the fixture selections divide by this count.
    return std::max(1, kvl_layermanager::getCurrentSessionLayerCount());
}

// The receivers' raw number as a selection; a value that is no int selects
// nothing that exists.
int raw_selection(float raw)
{
    return KVL_CALLBACK::as_number(raw);
}

// Moves the drawing origin forward by one step and remembers how far it went.
void step_forward(float& depth)
{
    kvl_glTranslated(0, 0, depth_step);
    depth += depth_step;
}

// A missing or non-numeric attribute reads as 0, which for a stored placement means the active
// track and the first free layer.
int int_attribute_or_zero(const TiXmlElement& e, const char* name)
{
    int v = 0;
    if (e.QueryIntAttribute(name, &v) != TIXML_SUCCESS)
        return 0;
    return v;
}

} // namespace

// ---------------------------------------------------------------- construction

kvl_preloadclip::kvl_preloadclip(unsigned int index)
    : place_index(index), place_number_text(wxString::Format("%u", index + 1))
{
    // Filled only while both lists are empty. Entry 0 is the automatic choice, so entry n names
    // track or layer n and a selection is one above the zero-based number the track manager takes.
    // Without a track manager the track list holds just its first entry.
    if (track_items.IsEmpty() && layer_items.IsEmpty()) {
        const int tracks = tr ? tr->getMaxTrackCount() : 0;
        const int layers = layers_per_track();
        track_items.Add(_("Active Track"));
        for (int i = 1; i <= tracks; ++i)
            track_items.Add(wxString(_("Track")) + " " + wxString::Format("%d", i));
        layer_items.Add(_("First Free"));
        for (int i = 1; i <= layers; ++i)
            layer_items.Add(wxString(_("Layer")) + " " + wxString::Format("%d", i));
    }
    const struct {
        kvl_combo& combo;
        const char* tip;
        const wxArrayString& items;
    } combos[] = {
        {track_combo, "Place this Preload on Track ..", track_items},
        {layer_combo, "Place this Preload on Layer ..", layer_items},
    };
    for (const auto& c : combos) {
        c.combo.set_tooltip(_(c.tip));
        c.combo.set_w(combo_width);
        c.combo.setItemArray(&c.items);
        c.combo.setPositions(int(c.items.GetCount()));
        c.combo.opens_upwards = 1;
    }

    const kvl_wptr<kvl_widget> me(this);
    add_button.set_callback(me, add_button_id);
    once_button.set_callback(me, once_button_id);
    trigger_button.set_callback(me, trigger_button_id);
    flipflop_button.set_callback(me, flipflop_button_id);
    clear_button.set_callback(me, clear_button_id);
    tracknumber_receiver.set_callback(me, tracknumber_id);
    layernumber_receiver.set_callback(me, layernumber_id);

    const struct {
        const char* name;
        kvl_widget& child;
        bool is_static;
    } children[] = {
        {"Add", add_button, true},
        {"Once", once_button, true},
        {"Trigger", trigger_button, true},
        {"Flipflop", flipflop_button, true},
        {"Tracknumber", tracknumber_receiver, false},
        {"Layernumber", layernumber_receiver, false},
    };
    for (const auto& c : children)
        addChild(c.name, c.child);
    // The path carries the one-based place number: the Add button of place index 4 ends in
    // "5/Add". The two number receivers get no such path.
    for (const auto& c : children)
        if (c.is_static)
            c.child.setStatic(wxString(static_root) + wxString::Format("%u", index + 1) + "/" + c.name);

    // The order here is the order from left to right in the closed cell, and the length of the
    // list sets the button size there.
    for (kvl_button* b : std::initializer_list<kvl_button*>{&add_button, &once_button, &trigger_button,
                                                            &flipflop_button, &clear_button}) {
        grid_buttons.push_back(kvl_wptr<kvl_button>(b));
        b->edge_flags = 1;
        b->signal_do_render_during_drag(1);
    }

    name_label.set_w(label_right_edge);
    name_label.set_callback(me, name_label_id);

    // The template is linked, not listed: it never asks for this clip's removal.
    template_layer.clip = kvl_wptr<kvl_clip>(this);
    template_layer.setPreloadclip(kvl_wptr<kvl_preloadclip>(this));
    template_layer.set_tooltip("");

    active = 0;
    // Starts full, so the first closed renders try to make a preview.
    preview_countdown = preview_refresh_frames;
    invalidate_preview();
    signal_do_render_during_drag(1);

    kvl_singleton_ref<kvl_config> cfg;
    fixture_mode = cfg->getBool("/io/", "translate_active_to_fixture_mode", false) ? 1 : 0;
    // Outside fixture mode this returns before it touches the template, the combos or the opacity
    // callback.
    go_fixture_mode(fixture_mode);
    set_description();
    publish_lookahead();
}

kvl_preloadclip::~kvl_preloadclip()
{
    // The template's own destruction must not call back into this clip.
    template_layer.preloadclip.release();
    // Gives up the link without going through remove_created_layer, so this destructor asks the
    // track manager to remove nothing.
    created_layer.release();
}

// ---------------------------------------------------------------- callbacks

void kvl_preloadclip::callback(KVL_CALLBACK cb)
{
    // Once, Trigger and Flipflop share the single created_layer. While it stands, Once and a
    // Trigger press place nothing, but letting go of Trigger or Flipflop takes it away whichever
    // of them placed it. Add places untracked layers, so it can be used repeatedly and none of
    // them is removed from here.
    const int id = cb.id_number();
    const int kind = cb.kind_number();
    switch (id) {
    case add_button_id:
        if (kind == kvl_zs::release)
            add_layer(caller_untracked);
        break;
    case once_button_id:
        if (kind == kvl_zs::release && !created_layer) {
            const kvl_wptr<kvl_layer> l = add_layer(caller_tracked_toggle);
            // Placing may have been refused, hence the check. The placed copy, not this clip, is
            // what runs to its end; it then reports once_end_id back here, and that case removes
            // the layer.
            if (l && l->getClip())
                l->getClip()->set_conditional_callback(once_end_condition, kvl_wptr<kvl_widget>(this),
                                                       once_end_id, 1);
        }
        break;
    case trigger_button_id:
        if (kind == kvl_zs::press && !created_layer)
            add_layer(caller_tracked);
        else if (kind == kvl_zs::release)
            remove_created_layer();
        break;
    case flipflop_button_id:
        if (kind != kvl_zs::release)
            break;
        if (created_layer)
            remove_created_layer();
        else
            add_layer(caller_tracked_toggle);
        break;
    case clear_button_id:
        // Asked on release only; an answer other than Yes leaves the preload as it is.
        if (kind == kvl_zs::release &&
            kvl_ask_question_modal(_("Clear preload?"), _("Clear preload?"), wxYES_NO) == wxID_YES)
            reset_full();
        break;
    case once_end_id:
        remove_created_layer();
        break;
    case name_label_id:
        // The bank caches one label per place, so a name typed into the label must drop that cache
        // just as setName does.
        if (kind == kvl_cb::text_replaced)
            clear_comments_array();
        break;
    case tracknumber_id:
        if (kind == kvl_cb::value_changed)
            callBackTrackChanged(cb);
        break;
    case layernumber_id:
        if (kind == kvl_cb::value_changed)
            callBackLayerChanged(cb);
        break;
    case opacity_id:
        // The template's callback can be attached outside fixture mode too, by setLayerOpacity or
        // a layer copy, so the mode is checked here. A raised level places a layer once: further
        // changes find created_layer set and do nothing more.
        if (kind != kvl_cb::value_changed || !fixture_mode)
            break;
        // A level too small to see is off, though above 0.
        if (std::fabs(cb.value) < FLT_EPSILON)
            remove_created_layer();
        else if (cb.value > 0 && !created_layer)
            add_layer(caller_tracked);
        break;
    default:
        kvl_clip::callback(cb);
        break;
    }
    // The cases leave by break, not return, so that this runs after them; the clip's own callbacks
    // may have changed the speed or the medium.
    publish_lookahead();
}

// ---------------------------------------------------------------- name

bool kvl_preloadclip::getName(wxString& name)
{
    // A label text wins over the medium's own name. With neither, name is left untouched and the
    // result is false, so a caller that ignores the result should pass an empty string, as
    // fullsave does.
    const wxString label = name_label.getText();
    if (!label.empty()) {
        name = label;
        return true;
    }
    if (kvl_cached_media* m = getMedia()) {
        name = m->getDisplayName();
        return true;
    }
    return false;
}

void kvl_preloadclip::setName(wxString name)
{
    name_label.setText(name);
    clear_comments_array();
}

// Does nothing while the bank has set no hook, so a clip can be named before or without a bank.
void kvl_preloadclip::clear_comments_array()
{
    if (bank.clear_comments)
        bank.clear_comments();
}

void kvl_preloadclip::set_description()
{
    // Reads active, so it has to be called after active has changed.
    set_tooltip(active ? wxString() : wxString("Preload Clip: Click to Open Settings"));
}

// ---------------------------------------------------------------- placement

int kvl_preloadclip::fixture_track_selection() const
{
    // Fixture mode numbers the slots track by track. With 8 layers per track, place index 19 gives
    // 19 / 8 + 1 = 3 here and 19 % 8 + 1 = 4 for the layer: Track 3, Layer 4. The one added skips
    // the automatic entry 0.
    return int(place_index / unsigned(layers_per_track())) + 1;
}

int kvl_preloadclip::fixture_layer_selection() const
{
    return int(place_index % unsigned(layers_per_track())) + 1;
}

void kvl_preloadclip::set_track_position(int selection)
{
    // In fixture mode the wanted selection is ignored: neither a remote number, a stored placement
    // nor the text defaults can move a place off its slot. The layer setter below keeps the same
    // rule.
    track_combo.setSelection(fixture_mode ? fixture_track_selection() : selection);
}

void kvl_preloadclip::set_layer_position(int selection)
{
    layer_combo.setSelection(fixture_mode ? fixture_layer_selection() : selection);
}

// The receivers pass their raw number in the notice only.
void kvl_preloadclip::callBackTrackChanged(KVL_CALLBACK cb)
{
    set_track_position(raw_selection(cb.value));
}

void kvl_preloadclip::callBackLayerChanged(KVL_CALLBACK cb)
{
    set_layer_position(raw_selection(cb.value));
}

kvl_wptr<kvl_layer> kvl_preloadclip::get_fixturelayer()
{
    // The placed layer while there is one, else the template, so the caller gets a layer to work
    // on in both states.
    if (created_layer)
        return created_layer;
    return kvl_wptr<kvl_layer>(&template_layer);
}

// ---------------------------------------------------------------- template layer

void kvl_preloadclip::detach_template_opacity()
{
    template_layer.setSliderOpacityCallback(kvl_wptr<kvl_widget>(), no_index);
}

void kvl_preloadclip::attach_template_opacity()
{
    template_layer.setSliderOpacityCallback(kvl_wptr<kvl_widget>(this), opacity_id);
}

// Sets the slider with its callback taken off. Otherwise the change could come back as opacity_id
// and, in fixture mode, place or remove a layer. The callback is attached afterwards even if it
// was not before.
void kvl_preloadclip::set_template_opacity_quietly(float opacity)
{
    detach_template_opacity();
    template_layer.slider_opacity.setValue(opacity);
    attach_template_opacity();
}

void kvl_preloadclip::setLayerOpacity(float opacity)
{
    set_template_opacity_quietly(opacity);
}

void kvl_preloadclip::doLayerCopyOver(kvl_wptr<kvl_layer> layer)
{
    if (!layer)
        throw std::runtime_error("Null pointer");
    doLayerCopyOver(*layer);
}

void kvl_preloadclip::doLayerCopyOver(kvl_layer& layer)
{
    // Copying the layer settings may move the opacity slider, so the callback is off meanwhile,
    // for the same reason as in set_template_opacity_quietly.
    detach_template_opacity();
    template_layer.copy_over(layer);
    attach_template_opacity();
}

// ---------------------------------------------------------------- media

void kvl_preloadclip::setMedia(kvl_cached_media* m, unsigned char jump_to_keyin)
{
    // Whatever the place is given now replaces the medium it could not open.
    missing_medium.reset();
    // Three cases follow: nothing before and nothing now, a change of medium, and the same medium
    // bound again. Only a change renews the preview and may rename the place.
    kvl_cached_media* old = getMedia();
    if (!old && !m) {
        kvl_clip::setMedia(nullptr, jump_to_keyin);
        publish_lookahead();
        return;
    }
    if (old != m) {
        // Worked out before the swap, while the old medium can still be asked. A label "Intro"
        // over a medium named "clip" counts as the user's and stays; a label still reading "clip"
        // follows the new medium. A place without an old medium never counts as named, so its
        // label is overwritten: callers with a name of their own must set it afterwards.
        const bool user_named = old && name_label.getText() != old->getDisplayName();
        preview_countdown = preview_refresh_frames;
        invalidate_preview();
        kvl_clip::setMedia(m, jump_to_keyin);
        publish_lookahead();
        // Taking the medium away ends here, with the label untouched by this method.
        if (!m)
            return;
        if (!user_named) {
            name_label.setText(m->getDisplayName());
            clear_comments_array();
        }
    } else {
        kvl_clip::setMedia(m, jump_to_keyin);
        publish_lookahead();
    }

    // The medium can't be null from here on: both ways of arriving with none have returned above.
    const mediatype type = m->getType();
    if (type == mediatype_live) {
        setPlayMode("loop");
    } else if (type == mediatype_text) {
        kvl_singleton_ref<kvl_config> cfg;
        // Held to the combo: the layer count may be lower than the configured slot.
        const int64_t slot = cfg->getLong("/media/text/", "text_layer_pos", default_text_layer_pos) + 1;
        // The configured numbers are zero-based, the selections one-based. A configured layer 7
        // becomes selection 8; in a combo with First Free and 4 layers the last entry is 4, so the
        // text goes to Layer 4. A negative setting ends at 0, the automatic choice.
        const int64_t track = cfg->getLong("/media/text/", "text_track_pos", default_text_track_pos) + 1;
        const int64_t last_slot = std::max<int64_t>(
            0, int64_t(layer_combo.getItemArray() ? layer_combo.getItemArray()->GetCount() : 1) - 1);
        const int64_t last_track = std::max<int64_t>(
            0, int64_t(track_combo.getItemArray() ? track_combo.getItemArray()->GetCount() : 1) - 1);
        set_layer_position(int(std::clamp<int64_t>(slot, 0, last_slot)));
        set_track_position(int(std::clamp<int64_t>(track, 0, last_track)));
    }
}

void kvl_preloadclip::setMedia(const wxString& path, t_clip_setmedia_behaviour behaviour)
{
    // A reset happens before the medium is opened, so the new medium meets the defaults. With
    // setmedia_ask a question comes up only for a place that was opened or loaded since its last
    // reset; otherwise the settings are kept silently.
    if (behaviour == setmedia_reset) {
        reset_full();
    } else if (behaviour == setmedia_ask && modified) {
        const wxString question = wxString(_("Preload")) + " " + wxString::Format("%u", place_index + 1) +
                                  ": " + wxString(_("Reset clip?"));
        // Without an installed question the settings are kept.
        const int answer = ask_reset_question ? ask_reset_question(question) : int(reset_answer_keep);
        switch (answer) {
        case reset_answer_reset:
            reset_full();
            break;
        case reset_answer_skip:
            return;
        case reset_answer_cancel_all:
            // Thrown out of the load on purpose: the bank's check_loadmap catches this type apart
            // from other failures and drops its whole queue. Skip, by contrast, returns and gives
            // up this one file.
            throw kvl_preload_cancel_all();
        default: // keep, or a window closed without an answer
            break;
        }
    }
    // A null result counts as removing the medium, so the place ends up empty rather than keeping
    // its old one.
    setMedia(mc ? mc->openMedia(path, 0, 0) : nullptr, 1);
}

void kvl_preloadclip::setMediaDefaults()
{
    set_description();
    if (kvl_cached_media* m = getMedia(); m && m->getType() == mediatype_richtext)
        template_layer.setScaleMode1x1();
}

void kvl_preloadclip::setMediaByCallback()
{
    kvl_clip::setMediaByCallback();
    // A layer already placed plays a copy of this clip, so the new medium has to be passed on to
    // that copy as well.
    if (created_layer) {
        if (kvl_clip* c = created_layer->getClip().get())
            c->setMedia(getMedia(), 1);
    }
    // Plays the present opacity through as if the slider had just moved. In fixture mode a level
    // raised while the place was empty could place nothing, since add_layer needs a medium; now it
    // does. Outside fixture mode this only publishes the look-ahead.
    callback(KVL_CALLBACK{float(opacity_id), getLayerOpacity(), 0, float(kvl_cb::value_changed)});
}

void kvl_preloadclip::on_set_speed()
{
    kvl_clip::on_set_speed();
    publish_lookahead();
}

void kvl_preloadclip::reset_full()
{
    name_label.setText("");
    kvl_clip::reset_full();
    // Read before the template is reset. Fixture mode puts this level back with the callback off,
    // so that clearing the settings neither places nor removes a layer; other modes take the
    // template's default.
    const float o = getLayerOpacity();
    if (fixture_mode)
        detach_template_opacity();
    template_layer.reset();
    if (fixture_mode) {
        template_layer.slider_opacity.setValue(o);
        attach_template_opacity();
        layer_combo.setSelection(fixture_layer_selection());
        track_combo.setSelection(fixture_track_selection());
    } else {
        layer_combo.setSelection(0);
        track_combo.setSelection(0);
    }
    // Until the place is opened or loaded again, setmedia_ask has nothing to ask about.
    modified = 0;
    clear_comments_array();
}

// ---------------------------------------------------------------- placing

kvl_wptr<kvl_layer> kvl_preloadclip::add_layer(t_caller caller)
{
    // An empty result means nothing was placed. The checks come before the clip is copied, so a
    // refusal here leaves no copy behind.
    if (!getMedia() || !tr)
        return {};
    // The track the placement names must have room, unless a named slot is
    // replaced: a full active track does not hold back the other tracks.
    const int s = get_track_selection();
    // Selection 3 is track number 2 for the track manager; 0 takes the active track.
    const kvl_wptr<kvl_track> target = s == 0 ? tr->getActiveTrack() : tr->getTrack(unsigned(s - 1));
    if (!target)
        return {};
    // Only the First Free choice needs room: with 8 layers per track and 8 in use it is refused,
    // while a named layer goes on.
    if (get_layer_selection() == 0 && layers_per_track() - target->getUsedLayerCount() <= 0)
        return {};
    if (!ed)
        return {};
    const kvl_wptr<kvl_clip> copy = ed->createClip(kvl_wptr<kvl_clip>(this), 1);
    const kvl_wptr<kvl_layer> layer = add_layer(copy);
    // Set even when the placing failed: created_layer is then empty, which is what the buttons
    // test for.
    if (caller != caller_untracked)
        created_layer = layer;
    if (!layer)
        return {};
    // The settings are copied before the opacity callback is attached below, so the copying itself
    // does not report to this clip as a level change.
    layer->copy_over(template_layer);
    layer->setPreloadclip(kvl_wptr<kvl_preloadclip>(this));
    // In fixture mode the placed layer's own slider reports here too, so pulling it down to zero
    // removes the layer. In the other mode a layer above the lowest stack position gets the
    // default fade-in time instead.
    if (fixture_mode)
        layer->setSliderOpacityCallback(kvl_wptr<kvl_widget>(this), opacity_id);
    else if (layer->position_in_stack > 0)
        layer->setFadeInTime(kvl_layer::kvl_default);
    return layer;
}

kvl_wptr<kvl_layer> kvl_preloadclip::add_layer(kvl_wptr<kvl_clip> copy)
{
    if (!copy)
        return {};
    // Turns the one-based selections into zero-based numbers, with none for the automatic entry:
    // Track 2 and First Free become 1 and none.
    const int s = get_track_selection();
    const int t = get_layer_selection();
    kvl_wptr<kvl_layer> layer;
    if (tr)
        layer = tr->addLayer(copy, s == 0 ? kvl_trackmanager::none : s - 1,
                             t == 0 ? kvl_trackmanager::none : t - 1);
    // The copy was created through the editor. If no layer took it, it has to be removed there
    // again, or it would stay behind without a layer.
    if (!layer && ed)
        ed->removeClip(copy);
    return layer;
}

kvl_wptr<kvl_layer> kvl_preloadclip::trigger_preload()
{
    // Goes through the Trigger button's press, so the same rule holds: a tracked layer that
    // already stands is returned instead of a second one. The result is empty when nothing could
    // be placed.
    callback(KVL_CALLBACK{float(trigger_button_id), 0, 0, float(kvl_zs::press)});
    return created_layer;
}

void kvl_preloadclip::remove_created_layer()
{
    if (created_layer && tr)
        tr->removeLayer(created_layer->getTrack(), created_layer);
    // Lets the template's slider follow the removal, quietly, so that it does not come back as
    // another opacity change. This happens also when no layer stood.
    if (fixture_mode)
        set_template_opacity_quietly(0);
}

void kvl_preloadclip::go_fixture_mode(unsigned char on)
{
    // Switching off changes just the flag; the selections and the opacity stay as fixture mode
    // left them.
    fixture_mode = on ? 1 : 0;
    if (!fixture_mode)
        return;
    set_template_opacity_quietly(0);
    layer_combo.setSelection(fixture_layer_selection());
    track_combo.setSelection(fixture_track_selection());
}

// ---------------------------------------------------------------- persistence

void kvl_preloadclip::fullsave(TiXmlElement& e)
{
    e.SetAttribute("track_placement_index", get_track_selection());
    e.SetAttribute("layer_placement_index", get_layer_selection());
    wxString name;
    getName(name);
    e.SetAttribute("comment", name.utf8_str().data());
    // The template saves its clip (this one) first, then itself.
    template_layer.save(e);
    TiXmlElement* clip = e.FirstChildElement("Clip");
    // A medium that could not be opened is written back with its path and its stored media
    // element. Saving while the file is out of reach therefore does not lose the reference.
    if (getMedia() || !missing_medium || !clip)
        return;
    clip->SetAttribute("movie", stored_media_path(missing_medium->path).utf8_str().data());
    if (missing_medium->media)
        clip->InsertEndChild(*missing_medium->media);
}

void kvl_preloadclip::fullsave_importing(TiXmlElement& e, const wxString& path,
                                         t_clip_setmedia_behaviour behaviour)
{
    const wxString movie = stored_media_path(path);
    // This entry carries no placement, layer or comment: load reads the missing placement as 0 and
    // takes the name from the medium.
    if (behaviour == setmedia_reset) {
        // A reset place given the file: the clip's defaults and the file.
        TiXmlElement clip("Clip");
        clip.SetAttribute("movie", movie.utf8_str().data());
        e.InsertEndChild(clip);
        return;
    }
    kvl_cached_media* old = getMedia();
    // The same test as in setMedia, so the saved entry names the place as the queued load would. A
    // label that only repeated the old medium's name is dropped, and load then uses the new
    // medium's name.
    const bool user_named = old && name_label.getText() != old->getDisplayName();
    fullsave(e);
    if (!user_named)
        e.RemoveAttribute("comment");
    if (TiXmlElement* clip = e.FirstChildElement("Clip")) {
        clip->SetAttribute("movie", movie.utf8_str().data());
        // This element was saved for the old medium and does not belong to the new path.
        if (TiXmlElement* m = clip->FirstChildElement("media"))
            clip->RemoveChild(m);
    }
}

void kvl_preloadclip::load(TiXmlElement& e, long load_offset)
{
    load_clip_and_layer(e.FirstChildElement("Clip"), e.FirstChildElement("Layer"),
                        int_attribute_or_zero(e, "track_placement_index"),
                        int_attribute_or_zero(e, "layer_placement_index"), load_offset);
    // The name comes after the clip, because binding a medium to an unnamed place overwrites the
    // label. An empty comment counts as none.
    const char* comment = e.Attribute("comment");
    const wxString name = comment ? wxString::FromUTF8(comment) : wxString();
    if (!name.empty())
        name_label.setText(name);
    else if (kvl_cached_media* m = getMedia())
        name_label.setText(m->getDisplayName());
    clear_comments_array();
}

void kvl_preloadclip::load_clip_and_layer(TiXmlElement* clip_element, TiXmlElement* layer_element,
                                          int track_selection, int layer_selection, long load_offset)
{
    if (clip_element) {
        kvl_clip::load(*clip_element, load_offset);
        const char* movie = clip_element->Attribute("movie");
        // The file names a medium but none was bound: it is remembered so that fullsave can write
        // it back. The media element is copied, since the bank takes a served element out of its
        // document right after the load.
        if (!getMedia() && movie && *movie) {
            t_missing_medium missing;
            missing.path = opened_media_path(wxString::FromUTF8(movie));
            if (const TiXmlElement* m = clip_element->FirstChildElement("media"))
                missing.media = std::make_shared<const TiXmlElement>(*m);
            missing_medium = std::move(missing);
        }
    }
    if (layer_element) {
        template_layer.load(*layer_element, load_offset);
        // The stored clip id names the clip that was saved with it (this one,
        // or the preload it was copied from): whichever listed the template
        // lets go of it, and the template stays linked to this clip, unlisted.
        const kvl_wptr<kvl_layer> t(&template_layer);
        // The clip linked after loading may be another one than this, so both lists are cleared of
        // the template before the link is set back.
        if (kvl_clip* c = template_layer.clip.get())
            c->layers.erase(t);
        layers.erase(t);
        template_layer.clip = kvl_wptr<kvl_clip>(this);
    }
    // After the clip, as binding a text medium picks the configured slot; the stored placement has
    // to win over it. Fixture mode overrides both.
    set_layer_position(layer_selection);
    set_track_position(track_selection);
    modified = 1;
    publish_lookahead();
}

// ---------------------------------------------------------------- opening and closing

void kvl_preloadclip::on_activate()
{
    create_subwidgets();
    open_panel();
    // Held in this widget's name while open; the preview code gives the medium up under the same
    // name.
    if (kvl_cached_media* m = getMedia())
        m->load(kvl_wptr<kvl_widget>(this));
    // Goes to the key-in point only when the clip was closed, so a repeated call on an open clip
    // keeps its position. The test therefore has to come before active is set.
    if (!active)
        goToKeyIn();
    active = 1;
    modified = 1;
    set_description();
    publish_lookahead();
}

void kvl_preloadclip::on_deactivate()
{
    // Cleared before publishing, so that the look-ahead changes to the closed count. The preview
    // is renewed because the settings may have changed while the clip was open.
    active = 0;
    preview_countdown = preview_refresh_frames;
    invalidate_preview();
    publish_lookahead();
    kvl_cached_media* m = getMedia();
    if (!m)
        return;
    set_position(getKeyInValue());
    // A picture gets its former speed back without a question. Other media are asked about only
    // when stopped in oneshot mode and no longer than reset_speed_max_frames.
    if (m->getType() == mediatype_picture) {
        setSpeedToValueBeforeOneshotResetted();
    } else if (is_oneshot() && is_stopped() && m->framecount <= unsigned(reset_speed_max_frames)) {
        // Asked through the system's message box, which answers by itself when
        // nobody is there.
        if (kvl_ask_question_modal(
                _("This clip is stopped (oneshot mode?). It will not play. Do you want to reset the speed?"),
                _("Reset Speed"), wxYES_NO) == wxID_YES)
            setSpeedToValueBeforeOneshotResetted();
    }
    set_description();
    publish_lookahead();
}

// ---------------------------------------------------------------- look-ahead

void kvl_preloadclip::publish_lookahead()
{
    lookahead_active.store(active);
    lookahead_speed.store(getCurrentspeed());
    const kvl_cached_media* m = getMedia();
    const float d = m ? m->frameduration.load() : 0.0f;
    // A frame duration of 40 ms gives 25 frames per second. No medium, or a duration that is zero,
    // negative or not finite, gives 0, which closed_lookahead_seconds answers with a single block.
    lookahead_fps.store(std::isfinite(d) && d > 0 ? 1000.0f / d : 0.0f);
}

int kvl_preloadclip::closed_lookahead_seconds(double speed, float fps)
{
    if (!std::isfinite(fps) || fps <= 0 || !std::isfinite(speed))
        return 1;
    // At 25 fps a frame lasts 40 ms: speed 1 gives 40 / 50 + 1 = 1 block, speed 4 gives 160 / 50 +
    // 1 = 4. Playing backwards counts the same, by the size of the speed. At the cap the result is
    // 3601.
    const float frame_ms = 1000.0f / fps;
    const double span = std::fabs(speed) * double(frame_ms);
    const float limit = float(lookahead_ms_per_second) * float(lookahead_max_seconds);
    const float f = std::min(float(span), limit);
    if (!std::isfinite(f))
        return 1;
    return int(f) / lookahead_ms_per_second + 1;
}

int kvl_preloadclip::predict_frame_access(std::list<int>& blocks, int)
{
    // The count passed in is ignored: an open clip hands on -1, a closed one its own count. Both
    // branches read the published values, not the medium or the current speed.
    if (lookahead_active.load())
        return kvl_clip::predict_frame_access(blocks, -1);
    return kvl_clip::predict_frame_access(
        blocks, closed_lookahead_seconds(lookahead_speed.load(), lookahead_fps.load()));
}

// ---------------------------------------------------------------- preview refresh

void kvl_preloadclip::retrigger_update(unsigned char restart)
{
    // A restart also makes the present preview invalid; without it a running series of attempts
    // simply ends, and this method unloads nothing.
    if (restart) {
        preview_countdown = preview_refresh_frames;
        invalidate_preview();
    } else {
        preview_countdown = 0;
    }
}

bool kvl_preloadclip::needs_preview_update(unsigned char count_down)
{
    // Each counting call uses up one attempt. From 3 the calls answer true, true, false, and the
    // third gives the medium up, so a medium that yields no preview is not held for good. With
    // count_down 0 the state is only asked for.
    if (count_down && preview_countdown > 0) {
        --preview_countdown;
        if (preview_countdown == 0) {
            if (kvl_cached_media* m = getMedia())
                m->unload(kvl_wptr<kvl_widget>(this));
        }
    }
    return preview_countdown > 0;
}

void kvl_preloadclip::make_preview(wxSize size, unsigned char with_fx)
{
    kvl_cached_media* m = getMedia();
    if (!m)
        return;
    kvl_clip::make_preview(size, with_fx);
    // A good preview ends the attempts early and releases the medium at once; otherwise the
    // countdown goes on.
    if (preview_ok()) {
        preview_countdown = 0;
        m->unload(kvl_wptr<kvl_widget>(this));
    }
}

void kvl_preloadclip::check_preview()
{
    // make_preview gives up the media itself once the preview is good.
    if (needs_preview_update(1))
        kvl_previewable::make_preview();
}

// ---------------------------------------------------------------- drawing

float kvl_preloadclip::place_number_font_size(float box_pixel_width, float large, float medium, float small)
{
    // With a small font size of 12, a cell 35 pixels wide gets the small size, 40 the medium and
    // 54 the large one. From a small size of 18 on, the first limit reaches 54 and the medium size
    // no longer occurs.
    if (box_pixel_width < 3 * small)
        return small;
    if (box_pixel_width < medium_font_below_px)
        return medium;
    return large;
}

kvl_preloadclip::t_open_layout kvl_preloadclip::open_layout(float w)
{
    // Margins and gaps are 10 units. For w = 830 the square is 400, close_width 195, row_height
    // 92.5, strip_width 605 and space_height 1035. Two squares with three gaps fill the width, as
    // do strip and close button with theirs: 10 + 605 + 10 + 195 + 10 = 830.
    t_open_layout l;
    l.square = (w - 30) / 2;
    l.close_width = (w - 50) / 4;
    l.row_height = (w - 90) / 8;
    l.strip_width = 10 + l.square + l.close_width;
    l.space_height = 40 + 2 * l.square + l.close_width;
    return l;
}

bool kvl_preloadclip::check_visibility()
{
    update_matrices(); // this frame's viewport
    // The extents may run either way in y, so they are ordered first. A cell wholly outside the
    // viewport's height draws just the plain widget, and the false result makes the caller skip
    // the rest.
    const float lo = std::min(extents.y1, extents.y2);
    const float hi = std::max(extents.y1, extents.y2);
    if (hi < float(view_i[1]) || lo > float(view_i[3])) {
        kvl_widget::render();
        return false;
    }
    return true;
}

void kvl_preloadclip::render_in_grid_inactive()
{
    goToKeyIn();
    check_preview();
    publish_lookahead();

    glmodelmatrixpusher keep;
    const float bw = box.x2 - box.x1;
    const float bh = box.y2 - box.y1;
    kvl_glTranslated(bw / 2, bh / 2, 0);
    kvl_glScaled(scale, scale, 1);
    if (!check_visibility())
        return;

    // Preview, shade, number, buttons and name are drawn back to front with one depth step between
    // them; without the steps they would share one depth.
    float depth = 0;
    render_from_preview(1);
    step_forward(depth);
    shade.set_color();
    kvl_widget::render();
    step_forward(depth);

    const float pixel_w = std::fabs(extents.x2 - extents.x1);
    {
        glmodelmatrixpusher number;
        white.set_color();
        const float size = place_number_font_size(pixel_w, kvl_textcache::get_ui_large_font_size(),
                                                  kvl_textcache::get_ui_medium_font_size(),
                                                  kvl_textcache::get_ui_small_font_size());
        kvl_glTranslated(box.x1, box.y1, 0);
        if (tc)
            tc->render(place_number_text, unsigned(size), extents, kvl_textalign_center);
    }
    step_forward(depth);

    {
        glmodelmatrixpusher row;
        kvl_glTranslated(box.x1, box.y1, 0);
        // The row fills the cell's width when its buttons are one unit wide: five of them get a
        // fifth each. The lower limit of one avoids dividing by zero.
        const float u = bw / float(std::max<size_t>(1, grid_buttons.size()));
        kvl_glScaled(u, u, 1);
        // Refreshed at each draw, so the button also shows a layer that Once or Trigger placed.
        flipflop_button.toggled = created_layer ? 1 : 0;
        for (const kvl_wptr<kvl_button>& b : grid_buttons) {
            if (kvl_button* button = b.get()) {
                mid_grey.set_color();
                button->render();
                kvl_glTranslated(button->get_w(), 0, 0);
            }
        }
    }
    step_forward(depth);

    {
        // Across the whole cell and just as high as the small font the text
        // button takes in such a box, else a name is cut to three letters and
        // at its top; the whole name shows on hover. The label keeps its own
        // height for the clip's view.
        glmodelmatrixpusher label;
        const float kept_h = name_label.get_h();
        const float unit_px = bw > 0 ? pixel_w / bw : 0;
        const float needed_h = unit_px > 0 ? name_label_px() / unit_px : 0;
        // Example: a cell 2 units wide over 100 pixels has 50 pixels per unit, so a label of 11.5
        // pixels needs 0.23 units. The result stays between the label's own height and half the
        // cell. The inner maximum keeps the upper bound from falling below the lower one in a very
        // low cell, which clamp does not allow.
        name_label.set_h(std::clamp(needed_h, kept_h, std::max(kept_h, bh / 2)));
        name_label.set_w(bw);
        kvl_glTranslated(box.x1, box.y2 - name_label.get_h(), 0);
        mid_grey.set_color();
        name_label.render();
        name_label.set_h(kept_h);
    }
    // Takes back the four steps made above, 0.0004 in all.
    kvl_glTranslated(0, 0, -depth);
}

void kvl_preloadclip::render_mindelbutton()
{
    glmodelmatrixpusher keep;
    apply_pivot_transformation();
    kvl_glTranslated(box.x1, box.y2 - get_unit(), 0);
    kvl_glScaled(1, get_unit(), 1);
    // Set at each draw, since the closed cell and the open view share this one label.
    name_label.set_w(box.x2 - box.x1);
    mid_grey.set_color();
    name_label.render();
}

void kvl_preloadclip::render_in_grid_active()
{
    publish_lookahead();
    glmodelmatrixpusher keep;
    clear_colour.set_color();
    kvl_widget::render();

    const float pw = std::fabs(extents.x2 - extents.x1);
    const float ph = std::fabs(extents.y2 - extents.y1);
    // A box without pixels has no layout, and the scale below divides by its width.
    if (pw <= 0 || ph <= 0)
        return;
    const t_open_layout l = open_layout(pw);
    float depth = 0;

    // The layout space: W units across, space_height units up, filling the box.
    kvl_glTranslated(box.x1, box.y1, 0);
    // Across, one unit is one pixel. Upwards, the layout's whole height is fitted into the box, so
    // its squares look square only when the box has the proportion of pw to space_height.
    kvl_glScaled((box.x2 - box.x1) / pw, (box.y2 - box.y1) / l.space_height, 1);
    kvl_glTranslated(10, 10, 0);
    step_forward(depth);

    const auto square = [&](float x, float y, float w, float h, const glcolor& c) {
        c.set_color();
        BBOX{x, y, x + w, y + h}.do_gl_rect();
    };
    const auto bottom_row = [&](bool with_combos) {
        glmodelmatrixpusher row;
        square(0, 0, l.strip_width, l.row_height, mid_grey);
        step_forward(depth);
        if (with_combos) {
            const struct {
                kvl_combo& combo;
                float x;
            } combos[] = {{layer_combo, 0}, {track_combo, l.strip_width / 2}};
            for (const auto& c : combos) {
                glmodelmatrixpusher one;
                kvl_glTranslated(c.x, (l.row_height - 20) / 2, 0);
                const float cw = c.combo.get_w() > 0 ? c.combo.get_w() : 1;
                const float ch = c.combo.get_h() > 0 ? c.combo.get_h() : 1;
                kvl_glScaled(l.strip_width / 2 / cw, 20 / ch, 1);
                mid_grey.set_color();
                c.combo.render();
            }
        }
        square(10 + l.strip_width, 0, l.close_width, l.row_height, black);
        step_forward(depth);
        {
            glmodelmatrixpusher back;
            kvl_glTranslated(10 + l.strip_width, 0, 0);
            // The lower limit keeps a button that has no size yet from causing a division by zero;
            // the fits below do the same.
            kvl_glScaled(l.close_width / std::max(close_preview_button.get_w(), 1e-6f),
                         l.row_height / std::max(close_preview_button.get_h(), 1e-6f), 1);
            mid_grey.set_color();
            if (bank.render_close_button)
                bank.render_close_button();
        }
    };

    kvl_cached_media* m = getMedia();
    // In this first pass the combos appear when the place is empty or its medium allows a choice
    // of layer and track; the last pass draws them regardless.
    bottom_row(!m || m->can_select_layer_and_track());

    // Middle row: the template layer's strip and its controls.
    const float middle = 10 + l.row_height;
    square(0, middle, l.square, l.square, black);
    square(10 + l.square, middle, l.square, l.square, black);
    step_forward(depth);
    {
        glmodelmatrixpusher strip;
        kvl_glTranslated(0, middle, 0);
        const BBOX tb = template_layer.box;
        // Stretches the template's box to the square and then moves its lower corner to the
        // origin, wherever that box lies. The controls beside it use the same fit.
        kvl_glScaled(l.square / std::max(tb.x2 - tb.x1, 1e-6f), l.square / std::max(tb.y2 - tb.y1, 1e-6f), 1);
        kvl_glTranslated(-tb.x1, -tb.y1, 0);
        template_layer.render();
    }
    {
        glmodelmatrixpusher controls;
        kvl_glTranslated(10 + l.square, middle, 0);
        const BBOX tb = template_layer.box;
        kvl_glScaled(l.square / std::max(tb.x2 - tb.x1, 1e-6f), l.square / std::max(tb.y2 - tb.y1, 1e-6f), 1);
        kvl_glTranslated(-tb.x1, -tb.y1, 0);
        template_layer.render_widgets();
    }
    step_forward(depth);

    // Top row: the live clip and its effect panel.
    const float top = 20 + l.row_height + l.square;
    square(0, top, l.square, l.square, black);
    square(10 + l.square, top, l.square, l.square, black);
    step_forward(depth);
    updatecliptex();
    const float bw = box.x2 - box.x1;
    const float bh = box.y2 - box.y1;
    {
        glmodelmatrixpusher live;
        kvl_glTranslated(0, top, 0);
        kvl_glScaled(l.square / std::max(bw, 1e-6f), l.square / std::max(bh, 1e-6f), 1);
        // The clip's box lies around its origin, so half its size is added to bring it into the
        // square.
        kvl_glTranslated(bw / 2, bh / 2, 0);
        clip_background.set_color();
        kvl_widget::render();
        step_forward(depth);
        render_chessboard_bg();
        step_forward(depth);
        render_from_preview(0);
        step_forward(depth);
        render_mindelbutton();
        step_forward(depth);
        kvl_clip::render_widgets();
    }
    {
        glmodelmatrixpusher fx;
        kvl_glTranslated(10 + l.square, top, 0);
        kvl_glScaled(l.square / std::max(bw, 1e-6f), l.square / std::max(bh, 1e-6f), 1);
        kvl_glTranslated(-bw / 2, bh / 2, 0);
        render_fxpanel();
    }
    step_forward(depth);
    // Last, so that the unfolded combos lie over everything.
    bottom_row(true);
}

// ---------------------------------------------------------------- pointer and drops

void kvl_preloadclip::pointer_callback(ZEIGERSTATUS& zs)
{
    kvl_widget::pointer_callback(zs);
    if (zs.state == kvl_zs::release) {
        // A release over another widget counts as a drop and ends here, even for a type not
        // listed, so the target is not told of that release. Other pointer states, and a release
        // over nothing, are passed on.
        if (kvl_widget* other = dropped_on()) {
            switch (other->getType()) {
            case kvl_wt::linksunten:
                setMedia(static_cast<kvl_cached_media*>(nullptr), 1);
                break;
            case kvl_wt::layermanager:
            case kvl_wt::layer:
                add_layer(caller_untracked);
                break;
            case kvl_wt::preloadclip:
                handle_preload_drop_copy(kvl_wptr<kvl_preloadclip>(dynamic_cast<kvl_preloadclip*>(other)));
                break;
            case kvl_wt::preloadbutton: {
                // The button stands for the preload it belongs to, so its parent takes the drop.
                kvl_wptr<kvl_widget> p = other->getParent();
                handle_preload_drop_copy(kvl_wptr<kvl_preloadclip>(dynamic_cast<kvl_preloadclip*>(p.get())));
                break;
            }
            default:
                break;
            }
            return;
        }
    }
    tell_target(0, float(zs.state));
}

void kvl_preloadclip::handle_preload_drop_copy(kvl_wptr<kvl_preloadclip> target)
{
    // The target is looked up anew between the steps, because a step may end its life; a vanished
    // target or a failed cast then throws instead of being used.
    const auto follow = [&target]() -> kvl_preloadclip& {
        kvl_preloadclip* t = target.get();
        if (!t)
            throw std::runtime_error("Null pointer");
        return *t;
    };
    follow().on_deactivate();
    follow().kvl_clip::copy_over(*this, 0);
    // After the clip copy, because setMedia forgets a missing medium.
    follow().missing_medium = missing_medium;
    kvl_preloadclip& t = follow();
    kvl_cached_media* mine = getMedia();
    // An editable medium is cloned, so that editing one of the two preloads does not change the
    // other.
    if (mine && t.getMedia() && t.getMedia()->is_editable())
        t.setMedia(mine->clone(), 1);
    // The name last: binding the media names a preload that had none after it.
    follow().name_label.setText(name_label.getText());
    follow().clear_comments_array();
    // With Shift held the target takes the clip and the name but keeps its own layer settings and
    // placement.
    const bool shift = kvl_key_held(WXK_SHIFT);
    if (!shift) {
        follow().doLayerCopyOver(template_layer);
        follow().set_layer_position(get_layer_selection());
        follow().set_track_position(get_track_selection());
    }
    if (bank.ensure_free_place)
        bank.ensure_free_place();
}

bool kvl_preloadclip::on_drop_files(const std::set<wxString>& files)
{
    // Starts at this place; further files go into the places after it. The drop counts as handled
    // even when no hook is set.
    if (bank.openmanyfiles)
        bank.openmanyfiles(files, place_index);
    return true;
}
