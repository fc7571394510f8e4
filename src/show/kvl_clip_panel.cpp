// The clip's editor side: its side panel (made on first need), the dispatch
// of every control's events, the numeric entry, the play button, pointer input
// on the handle, dropped files and the drawing in the editor and the preload
// grid. Main thread only (drawing and input of the GL canvas).
#include "show/kvl_clip.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <wx/intl.h>

#include "media/kvl_cached_media.h"
#include "media/kvl_cachedrichtext.h"
#include "media/kvl_globalmediacache.h"
#include "show/kvl_layer.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "utils/kvl_convert.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_gldraw.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_texturepool.h"
#include "widgets/kvl_skin.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

// Each drawing step lies this much in front of the one before.
constexpr float depth_step = 0.0001f;
constexpr float volume_reset_value = 0.5f; // real value 1.0 on 0 .. 2
constexpr double volume_max = 2.0;
constexpr int combo_width = 14;
constexpr int effect_combo_width = 13;
constexpr int effect_combo_rows = 12;
constexpr int index_channel_width = 12;
constexpr float tab_width = 7;
constexpr float row_offset = 3.75f; // the numeric entry and its choice, right of the sliders

const glcolor active_red{0.6f, 0, 0, 1};
const glcolor control_grey{0.45f, 0.45f, 0.45f, 1};
const glcolor dark_grey{0.25f, 0.25f, 0.25f, 1};
const glcolor outline_grey{0.8f, 0.8f, 0.8f, 0.8f};
const glcolor drag_outline_grey{0.75f, 0.75f, 0.75f, 1};
const glcolor transparent{0, 0, 0, 0};

// The media combos by kind, in the order of their callback ids.
struct t_media_combo {
    const char* label;
    int rows;
    // A pointer to member lets the table be constant although the cache object is known only at
    // run time.
    wxArrayString kvl_globalmediacache::*list;
};
// The row index is also what media_combo_for_kind returns and what media_draw_order holds, so
// moving a row means changing all three together with the ids.
const t_media_combo media_combo_rows[kvl_clip::media_combo_count] = {
    {"Video Media", 8, &kvl_globalmediacache::medialist_movies},
    {"Live Media", 3, &kvl_globalmediacache::medialist_live},
    {"Flash Media", 8, &kvl_globalmediacache::medialist_flash},
    {"Images", 8, &kvl_globalmediacache::medialist_pictures},
    {"Text", 1, &kvl_globalmediacache::medialist_text},
    {"Rich Text", 1, &kvl_globalmediacache::medialist_richtext},
};
// Drawing order of the combos in the "Media" tab: rich text before text.
const int media_draw_order[kvl_clip::media_combo_count] = {0, 1, 2, 3, 5, 4};

// The combo that shows a media kind; -1 for kinds no combo lists.
int media_combo_for_kind(int kind)
{
    // The results index media_combo_rows. Three kinds share the movie row, so a picture folder
    // shows up under "Video Media".
    switch (kind) {
    case mediatype_legacy_movie:
    case mediatype_picturefolder:
    case mediatype_ffmpeg:
        return 0;
    case mediatype_picture:
        return 3;
    case mediatype_flash:
        return 2;
    case mediatype_live:
        return 1;
    case mediatype_text:
        return 4;
    case mediatype_richtext:
        return 5;
    default:
        return -1;
    }
}

void step_forward(float& depth)
{
    // The matrix and the counter advance together; the caller's glmodelmatrixpusher takes the
    // matrix steps back.
    kvl_glTranslated(0, 0, depth_step);
    depth += depth_step;
}

} // namespace

// ---- building the panel

void kvl_clip::create_subwidgets()
{
    // The flag is set before anything is built, so this runs once and may be called every frame,
    // as render_clipinfo does.
    if (subwidgets_created)
        return;
    subwidgets_created = 1;
    const kvl_wptr<kvl_widget> me(this);
    // Hands ownership to subwidgets and returns the plain pointer for setting the widget up. The
    // pointer is taken before the move, which empties the unique_ptr. The kvl_wptr members made
    // from it do not own the widget.
    const auto keep = [this](auto widget) {
        auto* raw = widget.get();
        subwidgets.push_back(std::move(widget));
        return raw;
    };

    for (int i = 0; i < media_combo_count; ++i) {
        auto* c = keep(std::make_unique<kvl_combo>());
        c->set_w(combo_width);
        c->setItemArray(mc ? &(mc->*media_combo_rows[i].list) : nullptr);
        c->setPositions(media_combo_rows[i].rows);
        media_combos.emplace_back(c);
    }
    // The current media is selected before the callbacks are connected, so this preselection has
    // no receiver that could take it for a choice of the operator.
    update_choices();
    for (int i = 0; i < media_combo_count; ++i)
        media_combos[size_t(i)]->set_callback(me, first_media_combo_id + i);

    auto* open = keep(std::make_unique<kvl_textbutton>());
    open->setText(_("Open ") + "...");
    open->set_w(combo_width);
    open->set_callback(me, open_id);
    open_button = kvl_wptr<kvl_textbutton>(open);
    auto* reload = keep(std::make_unique<kvl_textbutton>());
    reload->setText(_("Reload media"));
    reload->set_w(combo_width);
    reload->set_callback(me, reload_id);
    reload_button = kvl_wptr<kvl_textbutton>(reload);

    // Static, because the combos are handed a pointer to the list and it has to outlive this
    // function.
    static const wxArrayString no_names;
    const wxArrayString* names = effects ? &effects->effect_list() : &no_names;
    for (int i = 1; i <= slot_count; ++i) {
        auto* chooser = keep(std::make_unique<kvl_combo>());
        chooser->set_w(effect_combo_width);
        chooser->setItemArray(names);
        chooser->setPositions(effect_combo_rows);
        // Slots count from 1 here, so slot 1 gets first_slot_id itself. The chooser and its button
        // share the id, so a release on either makes that slot the active one.
        chooser->set_callback(me, first_slot_id - 1 + i);
        effect_combos.emplace_back(chooser);
        auto* button = keep(std::make_unique<kvl_textbutton>());
        button->setText(wxString::Format("%d", i));
        button->set_callback(me, first_slot_id - 1 + i);
        effect_slot_buttons.emplace_back(button);
    }
    update_fx_choices();

    // Each row points at the member that is to receive the new tab, so one loop can fill both
    // handles.
    const struct {
        kvl_wptr<kvl_textbutton>* handle;
        const char* text;
        int id;
    } tabs[] = {{&media_tab, "Media", media_tab_id}, {&effects_tab, "Effects", effects_tab_id}};
    for (const auto& t : tabs) {
        auto* tab = keep(std::make_unique<kvl_textbutton>());
        tab->set_box(BBOX{0, 0, tab_width, 1});
        tab->setText(wxGetTranslation(t.text));
        tab->set_callback(me, t.id);
        *t.handle = kvl_wptr<kvl_textbutton>(tab);
    }
    active_tab = media_tab_id;

    // A device without output channels still leaves the first channel to pick.
    const int channels = output_channel_count ? output_channel_count() : 0;
    auto* channel = keep(std::make_unique<kvl_intcontrol>());
    channel->set_w(index_channel_width);
    channel->setText(_("Index Channel"));
    // The upper limit is kept at 1 or more, so the range stays valid when no channel count is
    // available.
    channel->setRange(1, std::max(1, channels), 1);
    channel->set_callback(me, index_channel_id);
    index_channel = kvl_wptr<kvl_intcontrol>(channel);

    auto* volume = keep(std::make_unique<kvl_slider>());
    volume->horizontal = 1;
    volume->set_box(BBOX{0, 0, combo_width, 1});
    volume->edge_flags = 2;
    volume->setResetValue(volume_reset_value);
    volume->setLimit(wxRealPoint(0, volume_max));
    volume->set_callback(me, volume_id);
    volume_slider = kvl_wptr<kvl_slider>(volume);

    auto* label = keep(std::make_unique<kvl_textbutton>());
    label->set_w(combo_width);
    label_button = kvl_wptr<kvl_textbutton>(label);

    // Comes last because it returns without effect until both the channel control and the volume
    // slider exist.
    update_ASIO_controls();
}

void kvl_clip::delete_subwidgets()
{
    if (!subwidgets_created)
        return;
    // The lists of handles are emptied before the vectors that own the widgets, so no list refers
    // to a destroyed widget in between.
    media_combos.clear();
    effect_combos.clear();
    effect_slot_buttons.clear();
    info_lines.clear();
    info_line_widgets.clear();
    subwidgets.clear();
}

// Puts the current media into the combo of its kind and leaves the other combos' selections alone,
// except for the rich text one, which is set on every call with media.
void kvl_clip::update_choices()
{
    if (!media)
        return;
    const int kind = int(media->getType());
    const int at = media_combo_for_kind(kind);
    // The size test covers calls made before the panel exists, when media_combos is still empty.
    if (at >= 0 && size_t(at) < media_combos.size() && media_combos[size_t(at)]) {
        if (kind == mediatype_richtext)
            media_combos[size_t(at)]->setSelection(_("Edit Richtext"));
        else
            media_combos[size_t(at)]->setSelection(media->sourcefile.GetFullPath());
    }
    // The rich text combo shows an action instead of a path: editing when the clip holds rich
    // text, a new text for any other kind.
    constexpr size_t richtext = richtext_combo_id - first_media_combo_id;
    if (richtext < media_combos.size() && media_combos[richtext])
        media_combos[richtext]->setSelection(kind == mediatype_richtext ? _("Edit Richtext")
                                                                        : _("New Richtext"));
}

void kvl_clip::update_slider_limits()
{
    if (!media)
        return;
    // Frame numbers start at 0: 250 frames give the range 0 to 249, and an empty media gives 0 to
    // 0 instead of a negative end.
    const double last = std::max(0.0, double(media->framecount) - 1.0);
    // The three sliders need the same limits, because their values are copied and compared with
    // one another directly.
    for (kvl_slider* s : {&keyin, &keyout, &position_mirror})
        s->setLimit(wxRealPoint(0, last));
    speed.setLimit(wxRealPoint(-5, 5));
}

void kvl_clip::update_ASIO_controls()
{
    // Without the panel there is nothing to show; create_subwidgets calls this again once both
    // controls are made.
    if (!index_channel || !volume_slider)
        return;
    // Muted: a channel the device lacks is shown clamped, but the clip keeps
    // the one its show stored.
    const kvl_wptr<kvl_widget> me(this);
    index_channel->set_callback(me, -33);
    // The clip counts channels from 0 and the control from 1, so stored channel 0 is shown as 1.
    index_channel->setIntValue(audio_start_channel.load() + 1);
    index_channel->set_callback(me, index_channel_id);
    // clip_audio_fade is a factor from 0 to 2 and not a slider position; a factor of 1.0 stands in
    // the middle of the slider.
    volume_slider->setRealValue(clip_audio_fade, 1);
}

// ---- callback dispatch

void kvl_clip::callback(KVL_CALLBACK cb)
{
    // The order of the tests is the dispatch: handle position, remote value changes, controls with
    // their own event kinds, press, hover, then drag and release for the sliders, and finally
    // release alone for buttons and combos. A new branch has to stand before the return that
    // filters out its kind.
    const int id = cb.id_number();
    const int k = cb.kind_number();
    // The handle's place belongs to the pivot base class, whatever the kind of event.
    if (id == xposition_id || id == yposition_id) {
        kvl_pivot::callback(cb);
        return;
    }
    // The remote side: only the value changes themselves.
    if (k == kvl_cb::value_changed) {
        // handle_internal has no branch for the mode, which is why the mode is treated separately
        // right after it.
        handle_internal(id, cb);
        if (id == mode_id)
            handle_playmode(k);
        return;
    }

    if (id == mode_id) {
        handle_playmode(k);
    } else if (id == index_channel_id && k == kvl_cb::number_set) {
        // Back from the shown number to the stored one: channel 1 is stored as 0.
        if (index_channel)
            audio_start_channel.store(index_channel->getIntValue() - 1);
        return;
    } else if (id == volume_id && (k == kvl_zs::release || k == kvl_zs::double_click || k == kvl_zs::drag)) {
        // The factor is read back from the slider instead of from the event, so drag, release and
        // double click need no separate handling.
        if (volume_slider)
            clip_audio_fade = volume_slider->getRealValue();
    } else if (id == value_setter_id && k == kvl_cb::spin_changed) {
        handle_valuesetter_input();
        return;
    }

    if (k == kvl_zs::press) {
        // The pressed control becomes what the numeric entry edits.
        const struct {
            // Speed is typed as a plain number, the key points and the position as a time code.
            int id;
            kvl_widget* control;
            kvl_spinctrl::t_spinctrl_type type;
        } bindings[] = {{speed_id, &speed, kvl_spinctrl::spin_float},
                        {keyin_id, &keyin, kvl_spinctrl::spin_smpte},
                        {keyout_id, &keyout, kvl_spinctrl::spin_smpte},
                        {position_id, &position_mirror, kvl_spinctrl::spin_smpte}};
        for (const auto& b : bindings) {
            if (b.id == id)
                bind_valuesetter(*b.control, b.type);
        }
        // A press changes no value; sliders act on drag and release, buttons on release.
        return;
    }
    if (k == kvl_zs::hover) {
        // The pointer reached the side panel's grip: the panel is needed now.
        if (id == panel_id)
            create_subwidgets();
        return;
    }
    if (k != kvl_zs::drag && k != kvl_zs::release)
        return;
    // This relies on the ids from speed to position being consecutive; an id in between without a
    // case of its own is ignored by the callee.
    if (id >= speed_id && id <= position_id)
        handle_slider_input(id);
    // Buttons and combos act once, on release, so dragging across one does not trigger it
    // repeatedly.
    if (k != kvl_zs::release)
        return;

    // One past the last slot, counted from the choosers that were really built; before the panel
    // exists the range is empty.
    const int last_slot_id = first_slot_id + int(effect_combos.size());
    if (id >= first_slot_id && id < last_slot_id) {
        // The choosers name the chain: the first always, the others unless empty.
        active_fx_index = id - first_slot_id;
        // The chain is rebuilt from all choosers in slot order, which closes gaps: blur, empty,
        // glow becomes blur, glow. An empty first slot still keeps its entry, so the chain has at
        // least one name.
        effect_names.Clear();
        for (size_t i = 0; i < effect_combos.size(); ++i) {
            const wxString name = effect_combos[i] ? effect_combos[i]->getStringSelection() : wxString();
            if (i == 0 || name != no_effect_name)
                effect_names.Add(name);
        }
        return;
    }
    if (id >= first_media_combo_id && id < first_media_combo_id + media_combo_count) {
        const size_t at = size_t(id - first_media_combo_id);
        // The id can be valid while the combos have not been made yet.
        if (at >= media_combos.size() || !media_combos[at])
            return;
        // Choosing in this combo while the clip already holds rich text opens that text and keeps
        // the media. The type test is what makes the static_cast valid.
        if (id == richtext_combo_id && media && media->getType() == mediatype_richtext) {
            static_cast<kvl_cachedrichtext*>(media)->getMediaText(_("Edit Richtext"));
        } else {
            // For every kind but text a failed open passes null on, which leaves the clip without
            // media.
            kvl_cached_media* m = mc ? mc->openMedia(media_combos[at]->getStringSelection(), 0, 0) : nullptr;
            // A text that could not be made leaves the clip as it is.
            if (m || id != text_combo_id)
                setMedia(m, 1);
        }
        // Editing keeps the same media and so does not pass through setMedia; the old preview
        // picture has to be dropped here.
        if (id == richtext_combo_id)
            invalidate_preview();
        return;
    }
    switch (id) {
    case play_id:
        handle_start_stop_button();
        break;
    case media_tab_id:
    case effects_tab_id:
        // The id itself is the state: render_fxpanel compares active_tab with the two tab ids to
        // choose colour and content.
        active_tab = id;
        break;
    case open_id:
        // The chosen file is read from the cache's current_file, and only after openfile has
        // answered true.
        if (mc && mc->openfile(1))
            setMedia(mc->current_file.GetFullPath(), 1);
        break;
    case delete_id:
        // A clip that layers still use is kept, the same condition that disables the button in
        // render_mindelbutton. No member may be touched after this call.
        if (layers.empty() && removeClip)
            removeClip(kvl_wptr<kvl_clip>(this)); // may delete this clip
        break;
    case reload_id:
        reload_media();
        break;
    case add_id:
        // addLayer can answer with an empty handle, so the new layer is tested before its fade-in
        // time is set.
        if (tr) {
            kvl_wptr<kvl_layer> l =
                tr->addLayer(kvl_wptr<kvl_clip>(this), kvl_trackmanager::none, kvl_trackmanager::none);
            if (l)
                l->setFadeInTime(kvl_trackmanager::none);
        }
        break;
    case valuesetter_choice_id:
        handle_choice_valuesetter();
        break;
    default:
        break;
    }
}

// Takes over values that were changed from outside. Ids without a branch here need nothing beyond
// the value that was already set.
void kvl_clip::handle_internal(int id, const KVL_CALLBACK& cb)
{
    if (id == speed_id) {
        on_set_speed();
    } else if (id == position_id) {
        // The same path as a drag, so a remote position is held between the key points too.
        handle_slider_input(position_id);
    } else if (id >= red_id && id <= blur_id) {
        // The ids from red to blur must be consecutive and in the order of the effect's controls:
        // red_id asks for control 0, the next id for control 1.
        const kvl_wptr<kvl_widget> param =
            effects ? effects->getFxParam(finalizer_name, *this, id - red_id) : kvl_wptr<kvl_widget>();
        // The finalizer is switched on only together with a value that was really taken over.
        if (param && std::isfinite(cb.value)) {
            param->setValue(cb.value);
            finalizer_on = 1;
        }
    } else if (id == effectbank_id) {
        // Neither the clamp nor the integer cast below gives a usable result for NaN.
        if (!std::isfinite(cb.value))
            return;
        // 0 resets the effects and higher numbers pick a slot counted from 1. With four choosers,
        // 1 selects index 0, 2.7 gives 1.7 and so index 1, and 9 is clamped to 4 and selects index
        // 3.
        const float c = float(effect_combos.size());
        const float n = std::clamp(cb.value, 0.0f, c);
        if (n < FLT_EPSILON)
            reset_effects();
        else
            active_fx_index = int32_t(n - 1.0f);
    } else if (id == file_id || id == folder_id) {
        (id == file_id ? file_input_raw : folder_input_raw) = cb.value;
        setMediaByCallback();
    }
}

// Shared by the operator's sliders and the remote position. position_control is read as the input,
// while position_mirror and position hold the accepted result and have to be set together.
void kvl_clip::handle_slider_input(int id)
{
    switch (id) {
    case speed_id:
        on_set_speed();
        break;
    case keyin_id:
        // The picture follows key-in while it is dragged.
        position_mirror.setValue(keyin.getValue());
        // position is stored before on_set_position is called, which takes no argument; the other
        // callers here keep the same order.
        position = keyin.getValue();
        on_set_position();
        break;
    case keyout_id:
        seek_before_keyout();
        break;
    case position_id: {
        // A position stays between the key points.
        const double v = position_control.getValue();
        // A NaN is dropped, and a value equal to the current position causes no new seek.
        if (std::isfinite(v) && std::fabs(v - position) > DBL_EPSILON) {
            // With key points 0.2 and 0.8 an input of 0.9 becomes 0.8. The upper bound is raised
            // to key-in if key-out lies before it, because std::clamp requires its bounds in
            // order: 0.6 and 0.4 give the single value 0.6.
            const double p =
                std::clamp<double>(v, keyin.getValue(), std::max(keyin.getValue(), keyout.getValue()));
            position_mirror.setValue(float(p));
            position = p;
            on_set_position();
        }
        break;
    }
    default:
        break;
    }
}

// ---- numeric entry

void kvl_clip::bind_valuesetter(kvl_widget& control, kvl_spinctrl::t_spinctrl_type type)
{
    // The entry needs the frame duration for time codes; 1.0 stands in when there is no media or
    // the value is not finite.
    const float d = media ? media->frameduration.load() : 1.0f;
    value_setter.set_assigned_widget(kvl_wptr<kvl_widget>(&control), type, std::isfinite(d) ? d : 1.0f);
}

void kvl_clip::handle_valuesetter_input()
{
    // The bound control already holds the typed value at this point, so only the consequences for
    // position and key points follow. The control is recognised by its address.
    const kvl_widget* bound = value_setter.assigned_widget.get();
    if (bound == &position_mirror) {
        // Unlike a drag, a typed position is not clamped; the key points give way instead. With
        // 0.2 and 0.8, typing 0.9 moves key-out to 0.9 and typing 0.1 moves key-in to 0.1.
        const float p = position_mirror.getValue();
        position = p;
        keyin.setValue(std::min(keyin.getValue(), p));
        if (p > keyout.getValue()) {
            keyout.setValue(p);
            // Here the position coincides with the new key-out, so the seek goes just before that
            // point instead of onto it.
            seek_before_keyout();
        } else {
            on_set_position();
        }
    } else if (bound == &keyin) {
        position_mirror.setValue(keyin.getValue());
        position = keyin.getValue();
        on_set_position();
    } else if (bound == &keyout) {
        seek_before_keyout();
    }
}

void kvl_clip::handle_choice_valuesetter()
{
    // Compared with the translated text, so the choice's entry must be built from the same
    // message. Any other selection is taken as key-out.
    if (valuesetter_choice.getStringSelection() == _("Copy to Key In")) {
        // Needs no seek, since the play head already stands at the new key-in.
        keyin.setValue(float(position));
    } else {
        keyout.setValue(float(position));
        seek_before_keyout();
    }
    // The entry is pressed again, so the operator can go on typing after using the choice.
    activate_valuesetter();
}

void kvl_clip::activate_valuesetter()
{
    const BBOX e = value_setter.getExtents().ordered();
    // Imitates a press inside the entry, a fifth from its left edge and at half height: extents
    // from x 100 to 200 give x 120. Ordered extents keep both differences from being negative.
    ZEIGERSTATUS zs{int32_t(e.x1 + 0.2f * (e.x2 - e.x1)), int32_t(e.y1 + 0.5f * (e.y2 - e.y1)), kvl_zs::press,
                    0};
    value_setter.pointer_callback(zs);
}

// ---- play button

void kvl_clip::handle_start_stop_button()
{
    // The button switched its state on release, before it reported.
    if (is_playing()) {
        start_stop_button_reset();
        return;
    }
    start_stop_button_go_stop();
    // The operator may type where to stop.
    bind_valuesetter(position_mirror, kvl_spinctrl::spin_smpte);
    activate_valuesetter();
}

void kvl_clip::start_stop_button_reset()
{
    mode.setValue(remembered_mode_value);
    // The remembered mode may itself be "stop", and then the button must not show as playing.
    if (getModeAsString() != "stop")
        play_button.toggled = 1;
}

void kvl_clip::start_stop_button_go_stop()
{
    // Read before the mode is set to 0. Stopping twice in a row therefore keeps the remembered
    // mode, because the second call finds 0 here and stores nothing.
    const float m = mode.getValue();
    // "stop" and "oneshot" ends are no mode to come back to.
    if (!(std::fabs(m) < FLT_EPSILON || std::fabs(m - 1.0f) < FLT_EPSILON))
        remembered_mode_value = m;
    mode.setValue(0);
    play_button.toggled = 0;
}

void kvl_clip::start_stop_button_toggle()
{
    if (is_playing())
        start_stop_button_reset();
    else
        start_stop_button_go_stop();
}

// ---- pointer and files

void kvl_clip::pointer_callback(ZEIGERSTATUS& zs)
{
    // The pivot moves the handle and tells the target of the event.
    kvl_pivot::pointer_callback(zs);
    // Uses the place and scale saved by the press, so it is meaningful only after one.
    const auto return_to_drag_start = [this] {
        set_translation_xy(translation_at_press);
        scale = remembered_scale;
    };
    switch (zs.state) {
    case kvl_zs::press:
        remembered_scale = scale;
        translation_at_press = get_translation_xy();
        if (setHighestClip)
            setHighestClip(kvl_wptr<kvl_clip>(this));
        break;
    case kvl_zs::release: {
        // Near the editor's border a clip is put aside small.
        BBOX e = editor_extents ? editor_extents().ordered() : BBOX{};
        // A fifth of the width is taken off on all four sides. For an editor of 1000 by 800 from
        // the origin, a release inside x 200 to 800 and y 200 to 600 shows the clip at full size,
        // and one outside makes it small.
        const float margin = (e.x2 - e.x1) / 5.0f;
        e.x1 += margin;
        e.x2 -= margin;
        e.y1 += margin;
        e.y2 -= margin;
        if (e.has_inside(float(zs.x), float(zs.y))) {
            scale = 1.0f;
        } else {
            // Asked before the scale changes, so the clip is centred on the cursor only when it
            // becomes small now, not when a small clip is moved along the border.
            const bool was_minimized = is_minimized();
            scale = minimized_scale;
            if (!was_minimized)
                center_to_cursor();
        }
        kvl_wptr<kvl_widget> under = mr ? mr->drop_target : kvl_wptr<kvl_widget>();
        // Dropped on nothing or on itself, the clip keeps its new place and scale.
        if (!under || under.get() == this)
            break;
        const kvl_wtype t = under->getType();
        // These two targets also let the clip stay where it was released.
        if (t == kvl_wt::linksunten || t == kvl_wt::editor)
            break;
        // Dropping on the layers adds a layer showing this clip; the clip itself then goes back to
        // where the drag began, as it does for any other remaining target.
        if ((t == kvl_wt::layermanager || t == kvl_wt::layer) && tr)
            tr->addLayer(kvl_wptr<kvl_clip>(this), kvl_trackmanager::none, kvl_trackmanager::none);
        return_to_drag_start();
        break;
    }
    case kvl_zs::drag_outside:
        return_to_drag_start();
        break;
    case kvl_zs::drag: {
        kvl_wptr<kvl_widget> under = mr ? mr->drop_target : kvl_wptr<kvl_widget>();
        // An unused clip is removed as soon as it is dragged over this target, without waiting for
        // the release. The code after the call touches no member of the clip.
        if (under && under->getType() == kvl_wt::linksunten && layers.empty() && removeClip)
            removeClip(kvl_wptr<kvl_clip>(this)); // may delete this clip
        break;
    }
    default:
        break;
    }
}

bool kvl_clip::on_drop_files(const std::set<wxString>& files)
{
    // A clip holds one media, so one file is taken: the first in the set's sort order, "a.mov"
    // before "b.mov", whatever the order of the drop. The others are ignored.
    if (!files.empty())
        setMedia(*files.begin(), media ? 4 : 0);
    return true;
}

void kvl_clip::setCenterPosition()
{
    const BBOX e = editor_extents ? editor_extents() : BBOX{};
    const float w = e.x2 - e.x1;
    // The horizontal place depends on the editor's width: 1200 gives 15 - 0.25 = 14.75. A width of
    // zero, as without the editor callback, would divide by zero and gives 15 instead.
    set_translation_xy(w != 0.0f && std::isfinite(w) ? 15.0f - 300.0f / w : 15.0f, 15.0f);
}

wxString kvl_clip::hover_info_text(const kvl_widget* control) const
{
    if (!media)
        return wxString();
    const double n = double(media->framecount);
    const float d = media->frameduration.load();
    const auto frame_text = [d](int64_t frame) { return frametimestring_from_frameindex(frame, d); };
    // The mirror and the control stand for the same play head and share one text. Adding 0.5
    // before floor rounds to the nearest frame: 250 frames at 0.25 give 62.5 and show 63.
    if (control == &position_mirror || control == &position_control)
        return frame_text(int64_t(current_frame)) + " - " +
               wxString::Format("%g", std::floor(n * position + 0.5)) + " | POS";
    if (control == &keyout) {
        // Full key-out names the last frame and not the frame count: with 250 frames, 1.0 gives
        // 249.
        const int64_t f = int64_t((n - 1.0) * double(keyout.getValue()));
        return frame_text(f) + " - " + wxString::Format("%lld", (long long)f) + " | OUT";
    }
    if (control == &keyin) {
        const int64_t f = int64_t(n * double(keyin.getValue()));
        return frame_text(f) + " - " + wxString::Format("%lld", (long long)f) + " | IN";
    }
    if (control == &mode)
        return "MODE - " + mode.get_tooltip();
    if (control == &speed)
        return wxString::Format("SPEED - %.2f", getCurrentspeed());
    // Reached with null or with a control that has no text of its own.
    return media->getDisplayName();
}

wxArrayString kvl_clip::clip_info_lines() const
{
    wxArrayString lines;
    if (!media)
        return lines;
    // The handle type takes a non-const widget, so const is cast away just to name this clip as
    // the asking widget.
    const kvl_wptr<kvl_widget> me(const_cast<kvl_clip*>(this));
    const wxString hw = media->getHardwareAccelerationString(me);
    lines.Add(_("Name") + ":" + media->sourcefile.GetFullPath() + " " + hw);
    lines.Add(_("Size") + ":" + wxString::Format("%ux%u", unsigned(media->width), unsigned(media->height)));
    const float d = media->frameduration.load();
    // 40 ms per frame and 250 frames give "250/25.00fps". Without a usable duration an empty line
    // is added, because render_clipinfo refreshes the first three lines by index and the length
    // must stay the third.
    if (std::isfinite(d) && d > 0)
        lines.Add(_("Length") + ":" +
                  wxString::Format("%u/%.2ffps", unsigned(media->framecount), 1000.0 / d));
    else
        lines.Add(wxString());
    // From here on the number of lines depends on the media, so these must come after the three
    // fixed ones.
    if (!media->videocodec.empty())
        lines.Add(_("Video") + ":" + media->videocodec + " / " + media->pixelformat + " " + hw);
    if (!media->audiocodec.empty()) {
        lines.Add(_("Audio") + ":" + media->audiocodec);
        lines.Add(
            _("Channels") + ":" +
            wxString::Format("%u / %u Hz", unsigned(media->audiochannels), unsigned(media->audiosamplerate)));
        lines.Add(_("Audio Bitrate") + ":" + wxString::Format("%u", unsigned(media->audiobitrate)));
    }
    return lines;
}

// ---- drawing

void kvl_clip::render_from_editor()
{
    glmodelmatrixpusher keep; // takes the accumulated depth back
    float depth = 0;
    if (layers.empty())
        updatecliptex();
    // Drawn before the first step forward, so it lies behind the clip's base and picture.
    if (!is_minimized() && !has_focus())
        render_infobutton();
    step_forward(depth);
    render();
    step_forward(depth);
    renderclip();
    // While the clip is being dragged its base and picture are enough; controls, panel and outline
    // are left out.
    if (has_focus())
        return;
    step_forward(depth);
    if (!is_minimized()) {
        render_widgets();
        step_forward(depth);
        render_fxpanel();
        step_forward(depth);
        render_mindelbutton();
        step_forward(depth);
    }
    // Drawn last and foremost, and for a minimized clip as well, so that the clip of the active
    // layer can still be recognised.
    render_outline();
}

void kvl_clip::render()
{
    if (has_focus()) {
        // Where the drag started.
        glmodelmatrixpusher keep;
        // The frame is drawn with the translation and scale saved at the press, while the clip
        // itself follows the pointer.
        kvl_glTranslated(float(translation_at_press.x), float(translation_at_press.y), 0);
        kvl_glScaled(remembered_scale, remembered_scale, 1);
        drag_outline_grey.set_color();
        box.do_gl_outline();
    }
    (has_focus() ? transparent : dark_grey).set_color();
    render_base_translated(1);
}

void kvl_clip::set_outline_color()
{
    kvl_wptr<kvl_layer> shown;
    if (tr) {
        // An exception here only means that no active layer is known; the outline then takes one
        // of the two ordinary colours.
        try {
            if (kvl_wptr<kvl_track> t = tr->getActiveTrack())
                shown = t->getActiveLayer();
        } catch (...) {
        }
    }
    // Tested before the size, so the active layer's clip is outlined red even when minimized.
    if (shown && shown->clipIsSameAs(kvl_wptr<kvl_clip>(this)))
        active_red.set_color();
    else if (is_minimized())
        transparent.set_color();
    else
        outline_grey.set_color();
}

void kvl_clip::render_outline()
{
    glmodelmatrixpusher keep;
    apply_pivot_transformation();
    set_outline_color();
    // Widened by the effects panel, which render_fxpanel attaches to the right edge, so one frame
    // encloses both.
    BBOX{box.x1, box.y1, box.x2 + fx_panel.get_w(), box.y2}.do_gl_outline();
}

void kvl_clip::render_infobutton()
{
    glmodelmatrixpusher keep;
    apply_pivot_transformation();
    // The button takes the top row: its origin lies one unit below the upper edge, and after the
    // scaling its own size counts in units.
    kvl_glTranslated(box.x1, box.y2 - unit, 0);
    kvl_glScaled(unit, unit, 1);
    dark_grey.set_color();
    info_button.render();
}

void kvl_clip::render_mindelbutton()
{
    glmodelmatrixpusher keep;
    apply_pivot_transformation();
    kvl_glTranslated(box.x1, box.y2 - unit, 0);
    kvl_glScaled(unit, unit, 1);
    // Moves past the info button. This comes after the scaling because the widgets' widths are
    // given in units.
    kvl_glTranslated(info_button.get_w(), 0, 0);
    control_grey.set_color();
    delete_button.set_enabled(layers.empty() ? 1 : 0);
    delete_button.render();
    kvl_glTranslated(delete_button.get_w(), 0, 0);
    add_button.render();
}

void kvl_clip::render_widgets()
{
    glmodelmatrixpusher keep;
    apply_pivot_transformation();
    const float m = mode.getValue();
    const bool playing = std::fabs(m) < FLT_EPSILON || std::fabs(m - 1.0f) < FLT_EPSILON;
    {
        // The inner scope ends the stretched scale before the controls are drawn, which would
        // otherwise be distorted with it.
        glmodelmatrixpusher background;
        kvl_glTranslated(box.x1, box.y1 + 2 * unit, 0);
        kvl_glScaled(box.x2 - box.x1, unit, 1);
        if (sk) {
            if (playing)
                sk->draw_clip_sliders_play();
            else
                sk->draw_clip_sliders_stop();
        }
    }
    // The choice copies the position into a key point, so it is offered only while the entry edits
    // the position and the clip stands still. It lies one row below the entry.
    if (value_setter.assigned_widget.get() == &position_mirror && is_stopped()) {
        glmodelmatrixpusher k;
        kvl_glTranslated(box.x1 + row_offset, box.y1, 0);
        kvl_glScaled(unit, unit, 1);
        valuesetter_choice.render();
    }
    // Two rows under the picture: the key points and the play head, then the
    // play button, speed and mode. The controls keep their own boxes (the
    // position control's box tells whether it is being dragged); the rows
    // scale them into place.
    const float w = box.x2 - box.x1;
    // For a box 10 wide and a unit of 1, key-in covers 0 to 5 and key-out 5 to 10 at height 3, the
    // position the full width at height 2, and below them the play button covers 0 to 1, speed 1
    // to 5 and mode 5 to 10.
    const struct {
        kvl_widget* control;
        float x, y, width;
    } rows[] = {
        {&keyin, 0, 3 * unit, w / 2},        {&keyout, w / 2, 3 * unit, w / 2},
        {&position_control, 0, 2 * unit, w}, {&speed, unit, unit, w / 2 - unit},
        {&mode, w / 2, unit, w / 2},         {&play_button, 0, unit, unit},
    };
    control_grey.set_color();
    for (const auto& r : rows) {
        glmodelmatrixpusher k;
        kvl_glTranslated(box.x1 + r.x, box.y1 + r.y, 0);
        // Scales by wanted size over own size: a control 14 wide in a row 7 wide gets 0.5. The
        // lower limit avoids a division by zero for a control without size.
        kvl_glScaled(r.width / std::max(r.control->get_w(), FLT_EPSILON),
                     unit / std::max(r.control->get_h(), FLT_EPSILON), 1);
        r.control->render();
    }
    {
        glmodelmatrixpusher k;
        kvl_glTranslated(box.x1 + row_offset, box.y1 + unit, 0);
        kvl_glScaled(unit, unit, 1);
        value_setter.render();
    }
    if (!media)
        return;
    const kvl_widget* hovered = nullptr;
    const wxPoint p = getMousePositionInWindowsPixels_KVL_Point();
    // Other widgets, such as the clip itself, may also lie under the pointer; the first of the six
    // controls in the list decides.
    for (const kvl_wptr<kvl_widget>& h :
         get_widgetptrs_under_cursor(ZEIGERSTATUS{p.x, p.y, kvl_zs::hover, -1})) {
        const kvl_widget* c = h.get();
        if (c == &position_mirror || c == &position_control || c == &keyin || c == &keyout || c == &mode ||
            c == &speed) {
            hovered = c;
            break;
        }
    }
    // Without a hovered control this shows the media's name. The info button was drawn earlier in
    // the same frame, so a new text appears with the next one.
    clip_info(hover_info_text(hovered));
}

void kvl_clip::render_fxpanel()
{
    glmodelmatrixpusher keep;
    apply_pivot_transformation();
    // Places the panel at the clip's right edge with the upper edges level, whatever the panel's
    // height.
    kvl_glTranslated(box.x2, box.y2 - fx_panel.box.y2, 0);
    dark_grey.set_color();
    fx_panel.render();
    // Until the pointer has reached the panel and callback has made the widgets, only its empty
    // frame is drawn; the handles used below would still be empty.
    if (!subwidgets_created)
        return;
    // enable and disable have to enclose the content. The early returns in the two tab functions
    // come back here, so disable is still reached.
    fx_panel.enable();
    {
        glmodelmatrixpusher content;
        // Scrolling moves the content up by as much as 24 units: a scroll value of 0.5 gives 12.
        kvl_glTranslated(0, fx_panel.box.y2 - unit_minor + 24.0f * unit * fx_panel.getVerticalScroll(), 0);
        kvl_glScaled(unit, unit, 1);
        kvl_glTranslated(0, -1, 0);
        (active_tab == media_tab_id ? active_red : control_grey).set_color();
        media_tab->render();
        kvl_glTranslated(tab_width, 0, 0);
        (active_tab == effects_tab_id ? active_red : control_grey).set_color();
        effects_tab->render();
        // Back to the left edge and down by one row and its gap; the gap is divided by unit
        // because the matrix is already scaled.
        kvl_glTranslated(-tab_width, -(1 + unit_minor / unit), 0);
        if (active_tab == media_tab_id)
            render_mediawidgets();
        else
            render_effectwidgets();
    }
    fx_panel.disable();
}

void kvl_clip::render_mediawidgets()
{
    // Rows downwards in the panel's units, one row plus the gap each.
    const float row = 1 + unit_minor / unit;
    // One button serves for all headings and is drawn again with each new text. It moves down a
    // row afterwards, which the label in render_audio does not.
    const auto label = [this](const wxString& text) {
        transparent.set_color();
        label_button->setText(text);
        label_button->render();
        kvl_glTranslated(0, -1, 0);
    };
    control_grey.set_color();
    open_button->render();
    kvl_glTranslated(0, -row, 0);
    // The early return for an open list leaves the matrix moved down; the caller's pusher restores
    // it. The two text combos, with lists of one row, are exempt from that return.
    for (const int i : media_draw_order) {
        label(wxGetTranslation(media_combo_rows[i].label));
        control_grey.set_color();
        media_combos[size_t(i)]->render();
        // An open list lies on top of everything below it.
        if (i < 4 && media_combos[size_t(i)]->is_unfolded())
            return;
        kvl_glTranslated(0, -row, 0);
    }
    label(_("Video Info"));
    render_clipinfo();
    (media && media->can_reload() ? active_red : control_grey).set_color();
    reload_button->render();
    kvl_glTranslated(0, -row, 0);
    render_audio();
}

void kvl_clip::render_clipinfo()
{
    // Costs nothing once the widgets exist and ensures that open_button can give the lines their
    // width.
    create_subwidgets();
    if (!media)
        return;
    const wxArrayString lines = clip_info_lines();
    // The buttons are built only while the list is empty, so a change of media has to clear
    // info_lines; otherwise the codec and audio lines would stay those of the old media.
    if (info_lines.empty()) {
        // Once per media: the buttons of every line.
        info_line_widgets.clear();
        for (const wxString& l : lines) {
            auto b = std::make_unique<kvl_textbutton>();
            b->set_w(open_button ? open_button->get_w() : float(combo_width));
            b->setText(l);
            // The handle is taken before the ownership moves. The widget stays at its address when
            // the vector grows, because the vector holds only pointers.
            info_lines.emplace_back(b.get());
            info_line_widgets.push_back(std::move(b));
        }
    }
    // The name, size and length may change under the same media.
    for (size_t i = 0; i < 3 && i < info_lines.size() && i < lines.GetCount(); ++i)
        info_lines[i]->setText(lines[i]);
    transparent.set_color();
    for (const kvl_wptr<kvl_textbutton>& l : info_lines) {
        l->render();
        kvl_glTranslated(0, -l->get_h(), 0);
    }
}

void kvl_clip::render_audio()
{
    // Audio is the last block of the tab, so returning here for a media without sound leaves out
    // nothing else.
    if (!media || !media->canPlayAudio())
        return;
    const float row = 1 + unit_minor / unit;
    const auto label = [this](const wxString& text) {
        transparent.set_color();
        label_button->setText(text);
        label_button->render();
    };
    kvl_glTranslated(0, -2.5f, 0);
    label(_("Clip Audio"));
    kvl_glTranslated(0, -1.25f, 0);
    label(_("Volume"));
    kvl_glTranslated(0, -row, 0);
    control_grey.set_color();
    volume_slider->render();
    kvl_glTranslated(0, -row, 0);
    index_channel->render();
    kvl_glTranslated(0, -row, 0);
    cascading_fade_choice.set_enabled(1);
    cascading_fade_choice.render();
    kvl_glTranslated(1.25f, 0, 0);
    // Stands beside the choice just drawn, to its right and in the same row.
    label(_("Cascaded Fade"));
}

void kvl_clip::render_effectwidgets()
{
    if (effect_slot_buttons.empty())
        return;
    // The first button's width sets the left edge of all choosers and of the parameters below.
    const float w = effect_slot_buttons[0]->get_w();
    {
        // The steps down add up across the loop; this scope returns to the top so that the
        // parameters can be placed from there.
        glmodelmatrixpusher slots;
        for (size_t i = 0; i < effect_slot_buttons.size() && i < effect_combos.size(); ++i) {
            (int32_t(i) == active_fx_index ? active_red : control_grey).set_color();
            kvl_glTranslated(0, -(effect_slot_buttons[i]->get_h() + unit_minor / unit), 0);
            effect_slot_buttons[i]->render();
            // Undone at the end of each pass, so the shift to the right does not carry over to the
            // next slot's button.
            glmodelmatrixpusher chooser;
            kvl_glTranslated(w, 0, 0);
            effect_combos[i]->render();
            // An open list covers the slots and parameters below, so they are not drawn; both
            // matrix scopes unwind on the return.
            if (effect_combos[i]->is_unfolded())
                return;
        }
    }
    // The active index can also come from the remote effect bank, so it is checked against the
    // choosers before it is used.
    if (!effects || active_fx_index < 0 || size_t(active_fx_index) >= effect_combos.size())
        return;
    const wxString name = effect_combos[size_t(active_fx_index)]->getStringSelection();
    // With four slots this goes five rows down, which leaves the parameters clear of the last
    // chooser.
    kvl_glTranslated(
        w, -(effect_slot_buttons[0]->get_h() + unit_minor / unit) * float(effect_combos.size() + 1), 0);
    control_grey.set_color();
    const int n = effects->get_parameter_count(name);
    for (int i = 0; i < n; ++i) {
        kvl_wptr<kvl_widget> param = effects->getFxParam(name, *this, i);
        // A control that is missing takes no row, so the following ones move up.
        if (!param)
            continue;
        param->render();
        kvl_glTranslated(0, -(param->get_h() + unit_minor / unit), 0);
    }
}

void kvl_clip::render_chessboard_bg()
{
    const BBOX e = extents.ordered();
    // The repeats are counted from the extents in the window, one per 16: 160 by 96 gives 10 by 6.
    // The squares so keep their size when the clip is scaled.
    draw_textured_rect(box, wxRealPoint((e.x2 - e.x1) / 16.0f, (e.y2 - e.y1) / 16.0f),
                       kvl_texturepool::chessboard());
}

void kvl_clip::render_from_preview(unsigned char use_preview)
{
    if (!media)
        return;
    // A call without a valid preview only makes one and draws nothing; the picture appears with a
    // later call.
    if (!preview_ok()) {
        make_preview();
        return;
    }
    const BBOX e = picture_extents(0.2f);
    // Chooses between the stored preview and the clip's current texture; both are drawn with the
    // media's proportions.
    const GLuint t = use_preview ? get_preview_texture() : clip_texture;
    draw_aspect_corrected_result_inside_extents(t, wxSize(int(media->width), int(media->height)), e, 0,
                                                [] {});
}
