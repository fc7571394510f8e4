/*
 * Starts a clip on a layer, either from a preload place or as a text, fades it in, and leaves
 * conditions on the clip that later call back to fade it, remove it or send the next Go. A start
 * runs from action(), through an optional delay, to do_trigger_clip_internal(); the later steps
 * arrive in callback(). Each start has a number that is packed into its callback ids. A layer
 * replaced by a newer start moves to retiring_layers under its old number, so late callbacks still
 * find the layer they were armed for.
 */
#include "playlist/kvl_playlistitem_trigger.h"

#include <imgui.h>

#include <cfloat>
#include <cmath>
#include <set>
#include <stdexcept>
#include <string>

#include <wx/intl.h>

#include "media/kvl_cached_media.h"
#include "media/kvl_cachedtext.h"
#include "media/kvl_globalmediacache.h"
#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistitem_cond_base.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_trackmanager.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_xml.h"
#include "widgets/kvl_imgui_helpers.h"
#include "widgets/kvl_intcontrol.h"
#include "widgets/kvl_valuegenerator.h"

namespace {
constexpr const char* log_component = "playlist";
// These tables fill the choice lists and also limit what read_choice accepts, so a text taken out
// here is ignored when a file that holds it is loaded.
const char* const text_or_media_values[] = {kvl_playlistitem_trigger::media_mode, kvl_playlistitem_trigger::text_mode};
const char* const play_modes[] = {"loop", "oneshot", "stop"};
const char* const trigger_modes[] = {"default", "auto", "manual", "manual, end clip"};

// Pictures and texts show one frame for their whole time: no margin.
bool is_still_media_kind(int kind)
{
    static const std::set<int> still_media_kinds = {mediatype_picture, mediatype_text, mediatype_richtext};
    return still_media_kinds.count(kind) > 0;
}

wxString whole(int64_t n)
{
    // The cast makes the argument match %lld on platforms where int64_t is a long.
    return wxString::Format("%lld", static_cast<long long>(n));
}

// Only one of the texts the setting knows; anything else keeps the value.
template <size_t N> void read_choice(const TiXmlElement& e, const char* name, const char* const (&choices)[N], wxString& v)
{
    wxString text;
    if (!kvl_playlistitem::read_text_attribute(e, name, text))
        return;
    for (const char* c : choices)
        if (text == c)
            v = text;
}

template <size_t N> wxArrayString choices_of(const char* const (&values)[N])
{
    wxArrayString a;
    for (const char* v : values)
        a.Add(v);
    return a;
}

int64_t now_ms()
{
    // Deadlines of the form "millis > n" are built from this value, so n has to be on the same
    // millisecond clock as the condition.
    return int64_t(kvl_frameclock::millis.load());
}
} // namespace

const kvl_playlistitem_shape kvl_playlistitem_trigger::shape_row{
    kvl_plitem_trigger, "Trigger Clip", "Trigger Clip", true, load_error_text, true, true};

kvl_playlistitem_trigger::kvl_playlistitem_trigger(kvl_playlistcontainer* c, wxPoint cell)
    : kvl_playlistitem_shaped(c, cell, shape_row)
{
    text_or_media_choices = choices_of(text_or_media_values);
    play_mode_choices = choices_of(play_modes);
    trigger_mode_choices = choices_of(trigger_modes);
    layer_choices.Add(wxGetTranslation("First Free"));
    track_choices.Add(wxGetTranslation("Active Track"));
    // The defaults of the first checkpoint hold the row's own place.
    PreloadIndex = int64_t(cell.y) + 1;
    // PreloadIndex counts from one while the services take it less one: a cell in row 4 starts
    // with 5 and asks for index 4. A checkpoint made in the base constructor predates this value,
    // and undoing to it would bring the old one back.
    if (!history.empty())
        history.front().data.PreloadIndex = PreloadIndex;
}

kvl_playlistitem_trigger::~kvl_playlistitem_trigger() = default;

// ---------------------------------------------------------------- file form

void kvl_playlistitem_trigger::write_attributes(TiXmlElement& e)
{
    // The attribute names must stay the same as in read_attributes, or a value is lost between
    // saving and loading.
    write_text_attribute(e, "PreloadTriggerTextOrMedia", PreloadTriggerTextOrMedia);
    txml(e) << tf("PreloadIndex", PreloadIndex);
    write_text_attribute(e, "PreloadIndexString", PreloadIndexString);
    write_text_attribute(e, "PreloadTitleTextString", PreloadTitleTextString);
    write_text_attribute(e, "ClipPlayMode", ClipPlayMode);
    write_text_attribute(e, "ClipTriggerMode", ClipTriggerMode);
    txml(e) << tf("RepeatPlayback", RepeatPlayback) << tf("ClearOnEnd", ClearOnEnd) << tf("StartDelay", StartDelay)
            << tf("FadeInTime", FadeInTime) << tf("FadeOutTime", FadeOutTime)
            << tf("RehearsalInTime", RehearsalInTime) << tf("RehearsalOutTime", RehearsalOutTime);
}

void kvl_playlistitem_trigger::read_attributes(const TiXmlElement& e)
{
    read_choice(e, "PreloadTriggerTextOrMedia", text_or_media_values, PreloadTriggerTextOrMedia);
    kvl_playlistitem_shape_read(e, "PreloadIndex", PreloadIndex);
    read_text_attribute(e, "PreloadIndexString", PreloadIndexString);
    read_text_attribute(e, "PreloadTitleTextString", PreloadTitleTextString);
    read_choice(e, "ClipPlayMode", play_modes, ClipPlayMode);
    read_choice(e, "ClipTriggerMode", trigger_modes, ClipTriggerMode);
    kvl_playlistitem_shape_read(e, "RepeatPlayback", RepeatPlayback);
    kvl_playlistitem_shape_read(e, "ClearOnEnd", ClearOnEnd);
    kvl_playlistitem_shape_read(e, "StartDelay", StartDelay);
    kvl_playlistitem_shape_read(e, "FadeInTime", FadeInTime);
    kvl_playlistitem_shape_read(e, "FadeOutTime", FadeOutTime);
    kvl_playlistitem_shape_read(e, "RehearsalInTime", RehearsalInTime);
    kvl_playlistitem_shape_read(e, "RehearsalOutTime", RehearsalOutTime);
}

void kvl_playlistitem_trigger::fill_placement_choices(int layers, int tracks)
{
    // Entry 0 is the automatic choice and the numbered ones start at 1, so the position in the
    // list equals the layer or track number shown.
    layer_choices.Clear();
    layer_choices.Add(wxGetTranslation("First Free"));
    for (int n = 1; n <= layers; ++n)
        layer_choices.Add(wxGetTranslation("Layer") + " " + whole(n));
    track_choices.Clear();
    track_choices.Add(wxGetTranslation("Active Track"));
    for (int n = 1; n <= tracks; ++n)
        track_choices.Add(wxGetTranslation("Track") + " " + whole(n));
}

void kvl_playlistitem_trigger::update_preload_index()
{
    // A non-empty PreloadIndexString wins over the number. The result is stored in PreloadIndex,
    // which on_set_active and get_item_action_duration then use without evaluating the string
    // again.
    if (!PreloadIndexString.empty())
        PreloadIndex = kvl_intcontrol::shuffle_value(PreloadIndexString);
}

void kvl_playlistitem_trigger::init_as_textitem()
{
    PreloadTriggerTextOrMedia = text_mode;
    open_imgui_subtitle_input_dialog = true;
    set_playlist_item_text();
}

void kvl_playlistitem_trigger::on_state_put()
{
    // Both placements go back to the place, so that the place and the cell agree.
    const long index = long(PreloadIndex) - 1;
    if (kvl_playlist::services.get_preload_placement(index))
        kvl_playlist::services.put_preload_placement(index, {TriggerTrack, TriggerLayer});
}

// ---------------------------------------------------------------- handles

kvl_wptr<kvl_clip> kvl_playlistitem_trigger::get_triggered_clip() const
{
    // Empty both when the cell holds no layer and when the layer has no clip, so callers test the
    // clip alone.
    const kvl_wptr<kvl_layer> layer = triggered_layer;
    return layer ? layer->getClip() : kvl_wptr<kvl_clip>();
}

kvl_wptr<kvl_layer> kvl_playlistitem_trigger::layer_of_start(uint32_t start) const
{
    // The current start is not in retiring_layers; its layer is triggered_layer. A number found in
    // neither place gives an empty handle, which fade_out and remove_layer accept.
    if (start == start_number)
        return triggered_layer;
    const auto it = retiring_layers.find(start);
    return it == retiring_layers.end() ? kvl_wptr<kvl_layer>() : it->second;
}

// ---------------------------------------------------------------- conditions

wxString kvl_playlistitem_trigger::end_term() const
{
    // RepeatPlayback counts the plays after the first: with 2 repeats the term is end_as_ms*3.
    return repeats() ? "end_as_ms*" + whole(RepeatPlayback + 1) : wxString("end_as_ms");
}

wxString kvl_playlistitem_trigger::fadeout_condition(int media_kind, bool row_below) const
{
    // An empty text means that the clip does not time its own end: with a row below and no
    // repeats, post_action does the fade and the removal. do_trigger_clip_internal makes the same
    // test before arming, and the two must stay in step.
    if (row_below && !repeats())
        return {};
    const wxString margin = is_still_media_kind(media_kind) ? wxString() : wxString("- one_frame_in_ms*2");
    // For a moving clip without repeats that ends at 10000, with 40 ms frames and a FadeOutTime of
    // 500, this is true from (10000 - 80) - 500 = 9420.
    return "(progress_as_ms)>=(" + end_term() + margin + ")-" + whole(FadeOutTime);
}

wxString kvl_playlistitem_trigger::remove_condition(int media_kind, bool row_below) const
{
    if (row_below && !repeats())
        return {};
    const wxString margin = is_still_media_kind(media_kind) ? wxString() : wxString("- one_frame_in_ms*2");
    // The same limit without the fade time, 9920 in the example for the fade-out, so the fade has
    // had its full 500 ms when the layer goes.
    return "(progress_as_ms)>=(" + end_term() + margin + ")";
}

wxString kvl_playlistitem_trigger::clip_end_condition() const
{
    // With a fade of 500 and an end at 10000 the condition holds from 9500. Without a fade two
    // frames take its place, so that the limit still lies before the very end.
    const wxString fade = FadeOutTime > 0 ? whole(FadeOutTime) : wxString("one_frame_in_ms*2");
    return "(position_as_ms)>=(end_as_ms - " + fade + ")";
}

void kvl_playlistitem_trigger::arm_on_clip(kvl_wptr<kvl_clip> clip, const wxString& condition, int id, uint32_t start)
{
    // The id carries kind and start in one number, which callback() splits again. If start_id_step
    // were 100, kind 3 of start 7 would be 703. Each kind must therefore be smaller than
    // start_id_step, and start_number_wrap must keep the product within int.
    if (clip)
        clip->set_conditional_callback(condition, kvl_wptr<kvl_widget>(this), id + start_id_step * int(start), 1);
}

// ---------------------------------------------------------------- start

void kvl_playlistitem_trigger::action()
{
    // The delay is armed on the cell itself, since there is no clip yet. With now 50000 and a
    // delay of 2000 the condition is "millis > 52000". The id has no start number added, which is
    // why callback() expects start 0 for it.
    if (StartDelay != 0) {
        set_conditional_callback("millis > " + whole(now_ms() + StartDelay), kvl_wptr<kvl_widget>(this),
                                 start_delay_id, 1);
        return;
    }
    do_trigger_clip_internal();
}

void kvl_playlistitem_trigger::do_trigger_clip_internal()
{
    const kvl_playlist_services& services = kvl_playlist::services;
    int media_kind = mediatype_unknown;
    float fade_target = 1.0f;
    if (is_media_mode()) {
        update_preload_index();
        const long index = long(PreloadIndex) - 1;
        const kvl_wptr<kvl_clip> place = services.get_preload_place(index);
        if (!place || !place->getMedia())
            return;
        media_kind = place->getMedia()->getType();
        // The order matters. The checks above come first, so an empty place leaves the earlier
        // clip playing. The earlier layer must be retired before triggered_layer is overwritten,
        // and before start_number moves on, because it is filed under the old number.
        retire_current_layer();
        triggered_layer = services.place_preload(index);
        // A place without a template opacity fades in to full opacity, as a text does.
        fade_target = services.get_preload_template_opacity(index).value_or(1.0f);
    } else {
        kvl_cached_media* media = mc ? mc->openMedia(text_media_path, 0, 0) : nullptr;
        if (!media)
            return;
        if (auto* text = dynamic_cast<kvl_cachedtext*>(media))
            text->setMediaText(PreloadTitleTextString);
        const kvl_wptr<kvl_clip> clip = services.create_clip(media);
        if (!clip)
            return;
        media_kind = media->getType();
        long track = 0, layer = 0;
        {
            // The block ends the config reference before any layer is touched. Without settings
            // the text goes to track 0, layer 7.
            kvl_singleton_ref<kvl_config> conf;
            track = conf->getLong("/media/text/", "text_track_pos", 0);
            layer = conf->getLong("/media/text/", "text_layer_pos", 7);
        }
        retire_current_layer();
        triggered_layer = tr ? tr->addLayer(clip, int(track), int(layer)) : kvl_wptr<kvl_layer>();
    }

    // By now the earlier layer is already retiring, so a failed placement leaves the cell without
    // a layer of its own.
    if (!triggered_layer) {
        KVL_ERROR(no_layer_text);
        clear_clip_internal();
        return;
    }

    // From here on, callbacks of earlier starts no longer match start_number and callback() looks
    // them up in retiring_layers.
    start_number = (start_number + 1) % start_number_wrap;
    // Both flags belong to a single start: a new clip has to hold the Go and be released afresh.
    advance_armed = false;
    advance_released = false;
    // not_set marks that no keys were saved; remove_layer_and_restore_values then leaves the
    // clip's keys alone.
    saved_key_in = saved_key_out = float(not_set);
    if (container)
        container->inform_layer_triggered_by_item(kvl_wptr<kvl_playlistitem>(this), triggered_layer);
    const kvl_wptr<kvl_clip> clip = get_triggered_clip();
    if (!clip)
        return;

    // Rehearsal keys only for a drawn range: unset points would end the clip at once.
    const bool rehearsal = container && container->playlist.isRehearsalMode();
    if (rehearsal && RehearsalInTime >= 0 && RehearsalOutTime >= 0 && RehearsalOutTime > RehearsalInTime) {
        // The clip's own keys must be read before the next lines overwrite them, as they are put
        // back when the layer is removed.
        saved_key_in = clip->getKeyInValue();
        saved_key_out = clip->getKeyOutValue();
        clip->setMediaKeyInPositionInMillis(double(RehearsalInTime));
        clip->setMediaKeyOutPositionInMillis(double(RehearsalOutTime));
    }
    clip->setPlayMode(ClipPlayMode);
    if (ClipPlayMode == play_stop)
        clip->setSpeed(0);

    kvl_layer& layer = *triggered_layer;
    // Opacity is set to zero at once, so that the layer does not show at another value before the
    // ramp to fade_target takes over.
    layer.slider_opacity.setValue(0);
    layer.slider_opacity.getValueGenerator()->charge(double(now_ms()), 0, 0, double(FadeInTime), fade_target, vg_go_to);

    const bool row_below = container && container->get_item_at(wxPoint(pos.x, pos.y + 1));
    // Nothing is armed here: the clip stays until post_action decides that it should end.
    if (row_below && !repeats())
        return;
    arm_on_clip(clip, fadeout_condition(media_kind, row_below), fadeout_id, start_number);
    // Without ClearOnEnd the faded layer stays in triggered_layer at zero opacity, until a later
    // start retires it or the cell is cleared.
    if (ClearOnEnd)
        arm_on_clip(clip, remove_condition(media_kind, row_below), remove_id, start_number);
}

void kvl_playlistitem_trigger::prepare_play_func()
{
    update_preload_index();
    const kvl_wptr<kvl_clip> place = kvl_playlist::services.get_preload_place(long(PreloadIndex) - 1);
    if (place && place->getMedia())
        place->getMedia()->preload();
}

void kvl_playlistitem_trigger::on_set_active()
{
    kvl_undo_store_lock lock;
    const kvl_wptr<kvl_clip> place = kvl_playlist::services.get_preload_place(long(PreloadIndex) - 1);
    if (!place)
        return;
    const float duration = place->getDurationOfClipInMillis();
    // A zero or non-finite length says nothing about the range, and converting infinity or NaN to
    // an integer is undefined, so the points stay as they are.
    if (duration == 0 || !std::isfinite(duration))
        return;
    const int64_t d = int64_t(duration);
    if (RehearsalInTime == not_set && RehearsalOutTime == not_set) {
        // A negative length goes into both points. They then fail the >= 0 test at the start of a
        // clip, so no rehearsal keys are set.
        if (d < 0) {
            RehearsalInTime = RehearsalOutTime = d;
        } else {
            RehearsalInTime = 0;
            RehearsalOutTime = d;
        }
        return;
    }
    // The in point is limited first, because the out point is measured against it. With a length
    // of 8000, points 9000 and 12000 both become 8000, an empty range that the start ignores;
    // points 3000 and 1000 become 3000 and 3000.
    RehearsalInTime = RehearsalInTime > d ? d : std::max<int64_t>(RehearsalInTime, 0);
    RehearsalOutTime = RehearsalOutTime > d ? d : std::max(RehearsalOutTime, RehearsalInTime);
}

// ---------------------------------------------------------------- running and end

void kvl_playlistitem_trigger::fade_out(kvl_wptr<kvl_layer> layer) const
{
    if (!layer)
        return;
    // The ramp begins at the present opacity, so a fade that interrupts a fade-in does not jump.
    // The layer is a parameter because retiring layers fade by the same path.
    layer->slider_opacity.getValueGenerator()->charge(double(now_ms()), layer->getOpacity(), 0, double(FadeOutTime), 0,
                                                      vg_go_to);
}

void kvl_playlistitem_trigger::remove_layer(kvl_wptr<kvl_layer> layer)
{
    if (!layer || !tr)
        return;
    try {
        tr->removeLayer(layer);
    } catch (const std::runtime_error&) {
        // No track holds it: the layer stays, the cell forgets it.
    }
}

void kvl_playlistitem_trigger::retire_current_layer()
{
    // Entries whose layer no longer exists are dropped first, so that the map does not grow from
    // start to start. erase returns the next position, which keeps the loop valid.
    for (auto it = retiring_layers.begin(); it != retiring_layers.end();)
        it = it->second ? std::next(it) : retiring_layers.erase(it);
    const kvl_wptr<kvl_layer> layer = triggered_layer;
    triggered_layer.release();
    if (!layer)
        return;
    // The earlier layer is no longer the cell's to show: it fades and goes,
    // so that nothing stays on the output that no stop could reach.
    const kvl_wptr<kvl_clip> clip = layer->getClip();
    if (!clip) {
        remove_layer(layer);
        return;
    }
    // Filed under the number it was started with: callbacks already armed on this clip carry that
    // number and still reach the layer.
    retiring_layers[start_number] = layer;
    if (FadeOutTime > 0)
        fade_out(layer);
    // With now 50000 and a FadeOutTime of 1500 the layer goes once the clock passes 51500; with no
    // fade it goes as soon as the clock moves on. The clock is used because the clip may be
    // anywhere in its progress.
    arm_on_clip(clip, "millis > " + whole(now_ms() + FadeOutTime), remove_id, start_number);
}

void kvl_playlistitem_trigger::trigger_fadeout_internal()
{
    fade_out(triggered_layer);
    // The next Go is scheduled when the fade begins, not when it ends, so the following cell can
    // start while this clip is still fading.
    if (ClipTriggerMode == mode_auto && container)
        container->playlist.schedule_play_event();
}

void kvl_playlistitem_trigger::remove_layer_and_restore_values()
{
    // Layers still fading out are removed without waiting. Their pending remove callbacks later
    // find no entry in the map and do nothing.
    for (auto& [start, layer] : retiring_layers)
        remove_layer(layer);
    retiring_layers.clear();
    advance_armed = false;
    advance_released = false;
    // The column's record names the triggers that still hold a layer: a clip
    // stop, a clip fade or a frame step must not reach for one that is gone.
    if (container)
        container->inform_layer_triggered_by_item(kvl_wptr<kvl_playlistitem>(this), kvl_wptr<kvl_layer>());
    const kvl_wptr<kvl_layer> layer = triggered_layer;
    if (!layer)
        return;
    const kvl_wptr<kvl_clip> clip = layer->getClip();
    // Keys are put back only if both were saved, and before the layer is let go, since the clip is
    // reached through it.
    if (clip && std::fabs(saved_key_in - float(not_set)) > FLT_EPSILON &&
        std::fabs(saved_key_out - float(not_set)) > FLT_EPSILON) {
        clip->setKeyInValue(saved_key_in);
        clip->setKeyOutValue(saved_key_out);
    }
    // The member is emptied before the removal; the local handle still names the layer to remove.
    triggered_layer.release();
    remove_layer(layer);
}

void kvl_playlistitem_trigger::callback(KVL_CALLBACK cb)
{
    const int id = cb.id_number();
    if (id < 0)
        return;
    // Undoes the packing of arm_on_clip: the remainder is the kind, the quotient the start.
    // Negative ids are turned away above because their remainder would not be a valid kind.
    const int kind = id % start_id_step;
    const uint32_t start = uint32_t(id / start_id_step);
    const bool current = start == start_number;
    switch (kind) {
    case start_delay_id:
        if (start == 0)
            do_trigger_clip_internal();
        break;
    case fadeout_id:
        if (current) {
            if (get_triggered_clip())
                trigger_fadeout_internal();
        } else {
            // A replaced clip just fades. It must not go through trigger_fadeout_internal, which
            // in auto mode would send a Go on behalf of a clip that is no longer current.
            fade_out(layer_of_start(start));
        }
        break;
    case remove_id:
        if (current) {
            remove_layer_and_restore_values();
        } else {
            const auto it = retiring_layers.find(start);
            if (it != retiring_layers.end()) {
                // The handle is copied because erase destroys the entry that holds it.
                const kvl_wptr<kvl_layer> layer = it->second;
                retiring_layers.erase(it);
                remove_layer(layer);
            }
        }
        break;
    case clip_end_callback_id:
        // The held row goes on once: the clip fades, one Go follows.
        if (current && advance_armed) {
            // The flags change before the Go is scheduled: with advance_released set, holds_go()
            // is false and the cell no longer holds that Go back.
            advance_armed = false;
            advance_released = true;
            fade_out(triggered_layer);
            if (container)
                container->playlist.schedule_play_event();
        }
        break;
    default:
        break;
    }
}

bool kvl_playlistitem_trigger::holds_go() const
{
    // Without a layer there is no clip end to wait for, so a cell that never started or was
    // cleared does not hold the row.
    return ClipTriggerMode == mode_manual_end_clip && triggered_layer && !advance_released;
}

void kvl_playlistitem_trigger::set_set_callbackforadvancewhenclipend()
{
    // Several calls during one start arm a single callback, so the clip's end sends one Go and not
    // one for each call.
    if (advance_armed)
        return;
    const kvl_wptr<kvl_clip> clip = get_triggered_clip();
    if (!clip)
        return;
    arm_on_clip(clip, clip_end_condition(), clip_end_callback_id, start_number);
    advance_armed = true;
}

void kvl_playlistitem_trigger::post_action()
{
    const kvl_wptr<kvl_clip> clip = get_triggered_clip();
    if (!clip || !container)
        return;
    const kvl_wptr<kvl_playlistitem> fired = container->get_item_at(wxPoint(pos.x, container->active_cue));
    // If the active row has a trigger in this column, the clip ends now. Otherwise the rows below
    // decide whether it plays on until a later trigger.
    if (!(fired && fired->item_type == kvl_plitem_trigger)) {
        const int rows = int(container->get_playlist_length());
        bool scan_ended = false;
        for (int r = pos.y + 1; r < rows && !scan_ended; ++r) {
            const kvl_wptr<kvl_playlistitem> cell = container->get_item_at(wxPoint(pos.x, r));
            if (!cell)
                continue;
            if (cell->item_type == kvl_plitem_trigger) {
                KVL_DEBUG(log_component, "pl2: item %i,%i skip remove, wait for next trigger to be current", pos.x,
                          pos.y);
                return;
            }
            // A conditional that jumps to this row or above ends the search, as the triggers
            // behind it do not count as next. For a cell in row 3, a conditional in row 5 with
            // target 2 hides a trigger in row 6, and the clip ends now.
            if (const auto* cond = dynamic_cast<const kvl_playlistitem_cond_base*>(cell.get()))
                scan_ended = cond->calculate_conditional_jump_target() <= pos.y;
        }
        KVL_DEBUG(log_component, "pl2: item %i,%i gap but no next trigger to be current", pos.x, pos.y);
    }
    if (triggered_layer && FadeOutTime > 0)
        fade_out(triggered_layer);
    // Removal waits for the fade just started. It carries the current start number, so if a new
    // start comes first, callback() removes the retired layer and leaves the new one alone.
    if (ClearOnEnd)
        arm_on_clip(clip, "millis > " + whole(now_ms() + FadeOutTime), remove_id, start_number);
}

void kvl_playlistitem_trigger::pause(unsigned char paused)
{
    if (const kvl_wptr<kvl_clip> clip = get_triggered_clip())
        clip->goPaused(paused);
}

long kvl_playlistitem_trigger::get_item_action_duration()
{
    // A placed clip reports what is left of it, its delay being over. Otherwise the whole wait
    // counts: a delay of 2000 and a clip of 10000 give 12000. With neither clip nor place the
    // answer is 0.
    if (const kvl_wptr<kvl_clip> clip = get_triggered_clip())
        return long(clip->getRemainingDurationOfClipInMillis());
    const kvl_wptr<kvl_clip> place = kvl_playlist::services.get_preload_place(long(PreloadIndex) - 1);
    if (place)
        return long(float(StartDelay) + place->getDurationOfClipInMillis());
    return 0;
}

void kvl_playlistitem_trigger::clear_clip_internal()
{
    // The request names the column and not the row, so it is not limited to this cell.
    if (container)
        container->clear_running_clips_of_item_cue(pos.x);
}
