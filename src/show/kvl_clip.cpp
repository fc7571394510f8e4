/*
 * Runs one clip: its controls, the media it shows, its play head, its effect chain and its
 * picture. updatecliptex() drives a frame: it calls advance(), which takes the position from a
 * route, the network or the calculator, and then passes the media through the effects into
 * clip_texture. Seeks set position first and then call on_set_position(), which moves the media.
 * Values that other code may need under a lock are copied by publish_sync_snapshot(), and the sync
 * and cache queries read that copy instead of the media and the controls.
 */
#include "show/kvl_clip.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <wx/intl.h>

#include "media/kvl_cached_media.h"
#include "media/kvl_globalmediacache.h"
#include "media/kvl_picturefile.h"
#include "media/kvl_systemconfig.h"
#include "show/kvl_layer.h"
#include <GL/glew.h>
#include <imgui.h>

#include "utils/kvl_desktop.h"
#include "utils/kvl_gldraw.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "utils/kvl_muparser.h"
#include "utils/kvl_rendersize.h"
#include "utils/kvl_texturepool.h"
#include "widgets/kvl_combo.h"
#include "widgets/kvl_hoverhelp.h"
#include "widgets/kvl_textbutton.h"
#include "widgets/kvl_valuegenerator.h"
#include "widgets/kvl_widgetresolver.h"

kvl_clip::kvl_clip() : kvl_pivot(0)
{
    const kvl_wptr<kvl_widget> me(this);
    const struct {
        kvl_widget* control;
        const char* name;
        int id;
    } controls[] = {{&keyin, "KeyIn", keyin_id},
                    {&keyout, "KeyOut", keyout_id},
                    {&position_control, "Position", position_id},
                    {&speed, "Speed", speed_id},
                    {&mode, "Mode", mode_id},
                    {&play_button, "Play", play_id},
                    {&red, "Red", red_id},
                    {&green, "Green", red_id + 1},
                    {&blue, "Blue", red_id + 2},
                    {&blur, "Blur", blur_id},
                    {&effectbank, "Effectbank", effectbank_id},
                    {&folder, "Folder", folder_id},
                    {&file, "File", file_id}};
    // Each control reports to the clip under its own id, which is how the dispatch tells them
    // apart; red, green and blue take three ids in a row.
    for (const auto& c : controls) {
        addChild(c.name, *c.control);
        c.control->set_callback(me, c.id);
    }
    calcframe.clip = this;
    set_initial_bbox();
    // The editor's widgets of the clip; the side panel's own come on first need.
    const struct {
        kvl_widget* widget;
        int id;
    } editor_widgets[] = {{&delete_button, delete_id},
                          {&add_button, add_id},
                          {&value_setter, value_setter_id},
                          {&valuesetter_choice, valuesetter_choice_id},
                          {&fx_panel, panel_id}};
    for (const auto& w : editor_widgets)
        w.widget->set_callback(me, w.id);
    info_button.set_w(info_button_width);
    if (choice_valuesetter_slider.IsEmpty()) {
        choice_valuesetter_slider.Add(_("Copy to Key In"));
        choice_valuesetter_slider.Add(_("Copy to Key Out"));
    }
    valuesetter_choice.set_w(valuesetter_choice_width);
    valuesetter_choice.setItemArray(&choice_valuesetter_slider);
    valuesetter_choice.setPositions(int(choice_valuesetter_slider.GetCount()));
    fx_panel.set_w(panel_closed_width);
    fx_panel.set_h(panel_height);
    fx_panel.max_box = BBOX{0, 0, panel_open_width, panel_height};
    reset_full();
    // Read after the full reset, which sets the mode control to its default.
    remembered_mode_value = mode.getValue();
    value_setter.set_assigned_widget(kvl_wptr<kvl_widget>(&speed), kvl_spinctrl::spin_float, 1.0f);
}

kvl_clip::~kvl_clip()
{
    info_lines.clear();
    info_line_widgets.clear();
    media_combos.clear();
    effect_combos.clear();
    effect_slot_buttons.clear();
    subwidgets.clear();
    // Gives back the clip's entry and count at the media. It still reports the media change to the
    // effects, so the clip is removed from them only afterwards.
    setMedia(nullptr, 0);
    if (effects)
        effects->widget_remove(*this);
    if (!shuttingdown && synced_playback_position_clear)
        synced_playback_position_clear(sync_address);
}

// Also the last part of construction. The sliders go first, so that the snapshot published when
// the media is dropped already holds the default speed, mode and key points. With no media left,
// the closing on_set_speed() returns at once.
void kvl_clip::reset_full()
{
    reset_sliders();
    setMedia(nullptr, 0);
    calcframe.clip = this;
    use_cascading_fade = kvl_system_config_long("/audiomanager/clips/", "use_cascading_fade", 1) != 0 ? 1 : 0;
    reset_effects();
    setMediaDefaults();
    handle_playmode(kvl_zs::drag);
    on_set_speed();
}

void kvl_clip::setMediaDefaults()
{
    set_tooltip("Clip: '+' creates a Layer");
    if (!media)
        return;
    if (media->getType() == mediatype_text)
        set_tooltip("Text media. Doubleclick media to change text");
    else if (media->getType() == mediatype_richtext)
        set_tooltip("Rich Text");
}

// ---- control handling (the dispatch is in kvl_clip_panel.cpp)

void kvl_clip::handle_playmode(int kind)
{
    // Other kinds of report leave the tooltip and the information line as they are.
    if (kind != kvl_zs::drag && kind != kvl_cb::value_changed)
        return;
    mode.set_tooltip("Mode:" + getModeAsString());
    // The operator sees the new mode in the information line.
    kvl_show_hover_help(mode.get_tooltip());
}

void kvl_clip::setMedia(kvl_cached_media* m, unsigned char jump_to_keyin)
{
    const kvl_wptr<kvl_clip> me(this);
    // Registration and count move only when the media really changes, so setting the same media
    // twice does not count the clip twice. The effects are told and the slider limits renewed in
    // either case.
    if (m != media) {
        if (media) {
            media->addToResetList(0, me);
            media->setClipRefcount(0, me);
        }
        if (m) {
            m->addToResetList(1, me);
            m->setClipRefcount(1, me);
        }
    }
    // Compared before the assignment below, after which the two would be equal. The assignment in
    // turn must precede the seek to key-in, which works on the member.
    const bool changed = m != media;
    media = m;
    if (effects)
        effects->widget_media_change(*this);
    if (media) {
        update_slider_limits();
        if (jump_to_keyin) {
            position = keyin.getValue();
            on_set_position();
        }
        if (changed)
            setMediaDefaults();
    }
    if (changed) {
        // The panel shows the new media; its information lines are made anew.
        info_lines.clear();
        info_line_widgets.clear();
        update_choices();
    }
    publish_sync_snapshot();
}

void kvl_clip::reload_media()
{
    if (!media || !mc)
        return;
    // When the cache returns nothing, the clip keeps the media it has.
    kvl_cached_media* fresh = mc->reloadMedia(media->sourcefile.GetFullPath(), 0);
    if (fresh)
        setMedia(fresh, 0);
}

void kvl_clip::reset_sliders()
{
    keyin.setValue(0);
    keyout.setValue(1);
    position_mirror.setValue(0);
    position = 0;
    speed.setValue(normal_speed_value);
    mode.setValue(default_mode_value);
    keyin.setResetValue(0);
    keyout.setResetValue(1);
    position_mirror.setResetValue(0);
    speed.setResetValue(normal_speed_value);
    mode.setResetValue(default_mode_value);
    speed.setLimit(wxRealPoint(-5, 5));
    current_frame = 0;
    one_frame_in_ms = progress_as_ms = position_as_ms = begin_as_ms = end_as_ms = 0;
    // The clip clock starts again at 0, and the last advance is set to 0 to match; otherwise the
    // first step would span the difference between the old and the new time base.
    clip_start_millis = kvl_frameclock::millis.load();
    last_advance_millis = 0;
    speed_before_oneshot = getCurrentspeed();
    publish_sync_snapshot();
}

// ---- play state

void kvl_clip::setSpeed(float s)
{
    if (!std::isfinite(s))
        return;
    // The control holds -5..5 as 0..1: speed 1 is stored as 0.6, standstill as 0.5.
    speed.setValue((s + 5.0f) / 10.0f);
    on_set_speed();
}

// The inverse of setSpeed(). Unlike the calculator's speed_from_value() it does not cut to four
// decimals.
double kvl_clip::getCurrentspeed() const
{
    return static_cast<double>(speed.getValue() * 10.0f - 5.0f);
}

bool kvl_clip::is_stopped() const
{
    return std::fabs(getCurrentspeed()) < DBL_EPSILON;
}

void kvl_clip::setPlayMode(const wxString& name)
{
    // The search respects case and an unknown name changes nothing. The index becomes the
    // control's value, "bounce" being 3 / 6 = 0.5.
    const int i = kvl_calcframe::modename.Index(name, true);
    if (i == wxNOT_FOUND)
        return;
    mode.setValue(static_cast<float>(i) / 6.0f);
    callback(KVL_CALLBACK{static_cast<float>(mode_id), 0, 0, static_cast<float>(kvl_zs::drag)});
}

wxString kvl_clip::getModeAsString() const
{
    // Seven equal parts, with the top end held below 1 so that it falls into the last one. The
    // snapped values come out right: 2/6 gives 2.33 and so index 2, 1 gives 6.93 and so index 6.
    const unsigned k = static_cast<unsigned>(7.0f * std::min(mode.getValue(), 0.99f));
    if (k >= kvl_calcframe::modename.GetCount())
        return wxString();
    return kvl_calcframe::modename[k];
}

bool kvl_clip::is_oneshot() const
{
    return getModeAsString() == "oneshot";
}

// Only the mode is switched here. The speed is parked by the calculator when its next step sees
// "stop", and put back when it sees the mode change again.
void kvl_clip::goPaused(unsigned char pause)
{
    if (pause) {
        paused_mode_name = getModeAsString();
        setPlayMode("stop");
    } else {
        setPlayMode(paused_mode_name);
    }
}

void kvl_clip::setSpeedToValueBeforeOneshotResetted()
{
    // The remembered number is a speed, not a control value, so it is scaled back: 1 becomes 0.6.
    speed.setValue((static_cast<float>(speed_before_oneshot) + 5.0f) / 10.0f);
}

// ---- key points and position

float kvl_clip::getKeyInFrame() const
{
    return media ? static_cast<float>(media->framecount) * keyin.getValue() : 0.0f;
}

float kvl_clip::getKeyOutFrame() const
{
    // The frame count is unsigned, so 0 must be caught before 1 is taken off. Key-out names the
    // last frame to show: with 100 frames, 1 gives frame 99.
    if (!media || media->framecount == 0)
        return 0.0f;
    return static_cast<float>(media->framecount - 1) * keyout.getValue();
}

// Stores the position without a seek; the media is not told. goToKeyIn() and the other seeks go
// through on_set_position() for that.
void kvl_clip::set_position(double p)
{
    if (!std::isfinite(p))
        return;
    position_mirror.setValue(static_cast<float>(p));
    position = p;
}

void kvl_clip::goToKeyIn()
{
    position = keyin.getValue();
    on_set_position();
}

void kvl_clip::setMediaPositionMillis(double ms)
{
    const float length = media_length_at_speed();
    if (!media || length == 0 || !std::isfinite(ms))
        return;
    // Milliseconds count at the current speed: 100 frames of 40 ms at speed 2 last 2000 ms, so 500
    // ms is position 0.25.
    position = ms / length;
    position_mirror.setValue(static_cast<float>(position));
    on_set_position();
}

void kvl_clip::setMediaKeyInPositionInMillis(double ms)
{
    const float length = media_length_at_speed();
    if (!media || length == 0 || !std::isfinite(ms))
        return;
    // Only the control is changed, with no seek and no comparison with key-out; advance() puts the
    // two key points in order on its next run.
    keyin.setValue(static_cast<float>(std::clamp(ms / length, 0.0, 1.0)));
}

void kvl_clip::setMediaKeyOutPositionInMillis(double ms)
{
    const float length = media_length_at_speed();
    if (!media || length == 0 || !std::isfinite(ms))
        return;
    keyout.setValue(static_cast<float>(std::clamp(ms / length, 0.0, 1.0)));
}

void kvl_clip::seek_before_keyout()
{
    const float length = media_length_at_speed();
    if (!media || length == 0) {
        position = keyout.getValue();
    } else {
        // Goes back by half the length at most, so that a short clip does not start far ahead of
        // its beginning: with 1000 ms, the share taken off is never above 0.5.
        const float back = std::min(length / 2.0f, seek_before_keyout_ms) / length;
        position = keyout.getValue() - back;
    }
    on_set_position();
}

void kvl_clip::seek_ms_before_keyout(float ms)
{
    // Without a length there is no time to go back by: the play head stays
    // inside the media instead of running off to minus infinity.
    const float length = media_length_at_speed();
    if (!media || length == 0 || !std::isfinite(ms)) {
        position = keyout.getValue();
    } else {
        position = keyout.getValue() - ms / length;
    }
    on_set_position();
}

// ---- durations

float kvl_clip::media_length_at_speed() const
{
    // 0 stands for "no length", and the callers test for it before they divide. A missing media,
    // no frames or an unusable frame duration all end here.
    if (!media || media->framecount == 0 || !std::isfinite(media->frameduration) || media->frameduration <= 0)
        return 0.0f;
    // A standing clip is measured as if it played at speed 1. Backward play gives a negative
    // length: 100 frames of 40 ms at speed -2 give -2000.
    float s = speed.getValue() * 10.0f - 5.0f;
    if (std::fabs(s) < DBL_EPSILON)
        s = 1.0f;
    const float length = static_cast<float>(media->framecount) * media->frameduration / s;
    return std::isfinite(length) ? length : 0.0f;
}

float kvl_clip::getDurationOfClipInMillis() const
{
    return media_length_at_speed();
}

float kvl_clip::getRemainingDurationOfClipInMillis() const
{
    // From the play head to key-out, not to the media's end: key-out 1, position 0.25 and a length
    // of 4000 ms leave 3000 ms.
    return static_cast<float>((keyout.getValue() - position) * media_length_at_speed());
}

float kvl_clip::getBeginEndRespectingDurationOfClipInMillis() const
{
    return (keyout.getValue() - keyin.getValue()) * media_length_at_speed();
}

// The same length in double precision, also negative for backward play and taken at speed 1 for a
// standing clip. The condition variables and progress_as_ms are derived from it.
double kvl_clip::getLengthInMillis() const
{
    if (!media || media->framecount == 0 || !std::isfinite(media->frameduration) || media->frameduration <= 0)
        return 0.0;
    const double whole = static_cast<double>(media->framecount) * static_cast<double>(media->frameduration);
    const double s = getCurrentspeed();
    return std::fabs(s) < DBL_EPSILON ? whole : whole / s;
}

// ---- per frame

uint32_t kvl_clip::calc_framecount() const
{
    return media ? media->framecount : 0;
}

float kvl_clip::calc_frameduration() const
{
    // Without media the duration is 0, from which the calculator makes no step.
    return media ? media->frameduration.load() : 0.0f;
}

bool kvl_clip::calc_media_is_movie() const
{
    return media && media->getType() == mediatype_ffmpeg;
}

bool kvl_clip::getIsReadyForPlayback()
{
    return media && media->ready_for_playback(kvl_wptr<kvl_widget>(this));
}

double kvl_clip::getMyMillisDouble()
{
    const double now = kvl_frameclock::millis_double - static_cast<double>(clip_start_millis);
    // While the media is not ready, the last advance is moved along with the clock, so the
    // calculator sees no elapsed time and the play head waits instead of jumping ahead afterwards.
    // Even a plain query of the time therefore changes state.
    if (!getIsReadyForPlayback())
        last_advance_millis = now;
    return std::max(now, 0.0);
}

void kvl_clip::advance()
{
    if (!media)
        return;
    // Looked up anew in each frame, so a changed path of the position control is followed. A
    // failed lookup clears the address rather than leaving the old one in use.
    if (getType() != kvl_wt::preloadclip && resolv) {
        try {
            sync_address = resolv->lookup(kvl_wptr<kvl_widget>(&position_control)).Lower();
        } catch (...) {
            sync_address.clear();
        }
    }
    double synced =
        synced_playback_position_get ? synced_playback_position_get(sync_address) : no_synced_position;
    // A position from the network that is not a number in range is no position.
    if (synced != no_synced_position && !(std::isfinite(synced) && synced >= 0 && synced <= 1))
        synced = no_synced_position;

    // The sources in order of rank: a route into the position control, a network position when the
    // media can follow one, and last the calculator. The calculator does not run while another
    // source leads.
    double p = 0;
    bool held = false;
    if (position_control.routes_in && !position_control.routes_in->empty()) {
        p = position_control.getValue();
    } else if (synced != no_synced_position && media->is_remote_synchronizable()) {
        p = synced;
    } else {
        if (synced != no_synced_position)
            KVL_INFO_ONCE("ME017: This media type is not synchronizable");
        // The calculator holds the play head between the key points. Held
        // there from further than jitter reaches (a key point moved past it,
        // a seek beyond one), it jumps: the media must take that as a seek,
        // or a movie decodes its way there picture by picture. A mode that
        // puts it elsewhere (the top stop's first picture) is taken as it is.
        const double reach =
            static_cast<double>(keypoint_seek_frames) / std::max(1.0, double(media->framecount));
        const double in = keyin.getValue(), out = keyout.getValue();
        const auto outside = [&](double at) { return at < in - reach || at > out + reach; };
        const bool was_outside = std::isfinite(position) && outside(position);
        calcframe.advance();
        p = calcframe.result_position;
        held = was_outside && std::isfinite(p) && !outside(p);
    }
    if (!std::isfinite(p))
        p = keyin.getValue();

    // Must come before last_advance_millis is renewed below, because progress_as_ms grows by the
    // time since then.
    update_conditional_vars();

    const float kin = keyin.getValue();
    const float kout = keyout.getValue();
    // Crossed key points meet at key-out: 0.7 and 0.4 become 0.4 and 0.4. Afterwards in is not
    // above out and neither exceeds 1.
    const float new_in = kin > kout ? kout : std::max(0.0f, kin);
    keyin.setValue(new_in);
    keyout.setValue(kout > 1.0f ? 1.0f : std::max(new_in, kout));
    if (held) {
        // A seek the media refuses lands where it was: the play head still
        // stays between the key points, and is not held again next frame.
        const double in = keyin.getValue(), out = keyout.getValue();
        p = std::clamp(seek_media(std::clamp(p, in, out)), in, out);
        // The seek replaces the loop jump a held key-out raised.
        has_wrapped.store(0);
    }

    position_mirror.setValue(static_cast<float>(p));
    position = p;
    // The control follows the play head except while it is active. The id -33 during the write
    // keeps the clip's own update from coming back as a position_id report.
    if (!position_control.is_active_bbox()) {
        position_control.set_callback(kvl_wptr<kvl_widget>(this), -33);
        position_control.setValue(static_cast<float>(p));
        position_control.set_callback(kvl_wptr<kvl_widget>(this), position_id);
    }
    // The next step's elapsed time counts from here.
    last_advance_millis = getMyMillisDouble();
    current_frame = static_cast<float>(position * static_cast<double>(media->framecount));
    audio_fade.store(audio_level());
    publish_sync_snapshot();
}

double kvl_clip::audio_level()
{
    double level = 1.0;
    if (use_cascading_fade) {
        for (const kvl_wptr<kvl_layer>& l : layers)
            level = std::min(level, layer_audio_level ? layer_audio_level(*l) : 1.0);
        if (output_opacity)
            level = std::min(level, output_opacity());
    }
    // Read once, on the first call, and kept for the whole run, while use_cascading_fade is read
    // again at every full reset.
    static const bool silent_if_no_layer =
        kvl_system_config_long("/audiomanager/clips/", "silent_if_no_layer", 1) != 0;
    if (layers.empty() && silent_if_no_layer)
        level = 0;
    level *= clip_audio_fade;
    return std::isfinite(level) ? level : 0.0;
}

// Needs a media; both callers check for one. The position goes in by address, so the media can put
// back the place it really took, and that value, held to 0..1, is what the caller must use from
// then on. As for the rounding, 0.29 x 100 is 28.999999999999996 and would lose a frame if merely
// cut.
double kvl_clip::seek_media(double p)
{
    const double n = static_cast<double>(media->framecount);
    current_frame = static_cast<float>(n * p);
    // The nearest picture: n x p of a whole frame often comes out a hair below it.
    media->seekToFrame(kvl_wptr<kvl_widget>(this), static_cast<long>(std::floor(n * p + 0.5)), &p);
    return std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.0;
}

void kvl_clip::on_set_position()
{
    last_advance_millis = getMyMillisDouble();
    current_frame = 0;
    // A wrap still waiting to be read belongs to the old place and would be reported as a loop
    // jump after the seek.
    has_wrapped.store(0);
    if (media) {
        const double p = seek_media(std::isfinite(position) ? position : 0.0);
        position_mirror.setValue(static_cast<float>(p));
        position = p;
        // Muted: the control's report would seek again on float rounding.
        position_control.set_callback(kvl_wptr<kvl_widget>(this), -33);
        position_control.setValue(static_cast<float>(p));
        position_control.set_callback(kvl_wptr<kvl_widget>(this), position_id);
        progress_as_ms = getLengthInMillis() * p;
    } else {
        position = std::isfinite(position) ? std::clamp(position, 0.0, 1.0) : 0.0;
    }
    last_advance_millis = getMyMillisDouble();
    publish_sync_snapshot();
}

// The speed is passed by address and whatever the media leaves there goes back to the control, so
// the control shows the speed the media accepted. The calculator calls this at the end of each
// step.
void kvl_clip::on_set_speed()
{
    if (!media)
        return;
    double s = getCurrentspeed();
    media->setSpeed(kvl_wptr<kvl_widget>(this), &s);
    if (std::isfinite(s))
        speed.setRealValue(s, 0);
}

// ---- sync interface

void kvl_clip::publish_sync_snapshot()
{
    // The copy is built outside the lock, which is then held just for the assignment. Values
    // changed later stay unseen by readers until the next call, so code that changes play state
    // ends with one.
    t_sync_snapshot s;
    s.has_media = media != nullptr;
    if (media) {
        s.frames = static_cast<double>(media->framecount);
        const double d = static_cast<double>(media->frameduration);
        s.frame_ms = std::isfinite(d) && d > 0 ? d : 0.0;
        s.media_type = media->getType();
    }
    s.position = position;
    s.keyin = keyin.getValue();
    s.keyout = keyout.getValue();
    s.speed = speed.getValue() * 10.0f - 5.0f;
    s.oneshot = is_oneshot();
    s.speed_before_oneshot = speed_before_oneshot;
    s.current_frame = std::isfinite(current_frame) ? current_frame : 0.0f;
    s.frame_clock_ms = kvl_frameclock::millis_double;
    const std::lock_guard<std::mutex> lock(sync_mutex);
    sync_snapshot = s;
}

void kvl_clip::getSyncTime(double* position_ms, double* jump_ms, double* position_frames)
{
    getSyncTimeAndFrame(position_ms, jump_ms, position_frames, nullptr);
}

// Each pointer may be null and is then skipped. A jump of -1 means that no wrap is waiting;
// without media the clock is -1 too, and the wrap flag is left untaken.
void kvl_clip::getSyncTimeAndFrame(double* position_ms, double* jump_ms, double* position_frames,
                                   double* frame_clock_ms)
{
    t_sync_snapshot s;
    {
        const std::lock_guard<std::mutex> lock(sync_mutex);
        s = sync_snapshot;
    }
    if (!s.has_media) {
        if (position_ms)
            *position_ms = 0;
        if (jump_ms)
            *jump_ms = -1;
        if (frame_clock_ms)
            *frame_clock_ms = -1;
        return;
    }
    double jump = -1;
    // The exchange hands a wrap to exactly one reader.
    if (has_wrapped.exchange(0) != 0) {
        // Forward play wraps to key-in, backward play to key-out. A finished one-shot already
        // stands at speed 0, so the speed it had before decides. With 100 frames of 40 ms and
        // key-in 0.25, the jump goes to 1000 ms.
        const bool forward = (s.oneshot && s.speed == 0.0f && s.speed_before_oneshot > 0) || s.speed > 0.0f;
        const float n = static_cast<float>(s.frames);
        jump = static_cast<double>(n * (forward ? s.keyin : s.keyout) * static_cast<float>(s.frame_ms));
    }
    if (jump_ms)
        *jump_ms = jump;
    if (position_ms)
        *position_ms = s.frame_ms * s.position * s.frames;
    if (position_frames)
        *position_frames = s.frames * s.position;
    if (frame_clock_ms)
        *frame_clock_ms = s.frame_clock_ms;
}
// ---- effect slots

void kvl_clip::reset_effects()
{
    active_fx_index = 0;
    effect_names.Clear();
    effect_names.Add(no_effect_name);
    for (const kvl_wptr<kvl_combo>& c : effect_combos)
        c->setSelection(wxString(no_effect_name));
}

void kvl_clip::update_fx_choices()
{
    const wxArrayString* names = effects ? &effects->effect_list() : nullptr;
    for (size_t i = 0; i < effect_names.GetCount() && i < effect_combos.size(); ++i) {
        if (!effect_combos[i])
            continue;
        // The stored name decides, not the old list index, which may point to another effect once
        // the list changes. A name that is not in the list leaves the selection alone.
        const int at = names ? names->Index(effect_names[i], true) : wxNOT_FOUND;
        if (at != wxNOT_FOUND)
            effect_combos[i]->setSelection(at);
    }
}

int kvl_clip::resolve_fxindex(const wxString& slot)
{
    // The slot widgets are made on first need, so they must exist before a slot is looked up.
    // Slots are named "active" or counted from 1: "2" gives index 1. The result -33 means no such
    // slot, and callers test for it before indexing.
    create_subwidgets();
    long n = 0;
    long index = -33;
    if (slot.CmpNoCase("active") == 0)
        index = active_fx_index;
    else if (slot.ToLong(&n, 10) && n >= 1 && n <= getFXCount())
        index = n - 1;
    if (index < 0 || index >= getFXCount())
        return -33;
    return static_cast<int>(index);
}

kvl_wptr<kvl_combo> kvl_clip::getCurrentActiveFX()
{
    create_subwidgets();
    if (active_fx_index < 0 || static_cast<size_t>(active_fx_index) >= effect_combos.size())
        return {};
    return effect_combos[static_cast<size_t>(active_fx_index)];
}

kvl_wptr<kvl_combo> kvl_clip::getFX(const wxString& slot)
{
    const int i = resolve_fxindex(slot);
    if (i == -33)
        return {};
    return effect_combos[static_cast<size_t>(i)];
}

kvl_wptr<kvl_widget> kvl_clip::getFXParam(const wxString& slot, int index)
{
    const int i = resolve_fxindex(slot);
    if (i == -33 || !effects)
        return {};
    return effects->getFxParam(effect_names[static_cast<size_t>(i)], *this, index);
}

kvl_wptr<kvl_widget> kvl_clip::getFXColor(const wxString& slot, int index)
{
    const int i = resolve_fxindex(slot);
    if (i == -33 || !effects)
        return {};
    return effects->getFxColor(effect_names[static_cast<size_t>(i)], *this, index);
}

// ---- cache loader

int kvl_clip::predict_frame_access(std::list<int>& blocks, int seconds)
{
    // Fills the list with the first frames of the cache blocks that playback will need, one entry
    // for each second ahead. Returns 0 when the clip has nothing to predict. A negative `seconds`
    // takes the configured span.
    t_sync_snapshot s;
    {
        const std::lock_guard<std::mutex> lock(sync_mutex);
        s = sync_snapshot;
    }
    if (!s.has_media || s.media_type > mediatype_unassigned)
        return 0;
    if (seconds < 0)
        seconds = static_cast<int>(std::clamp<int64_t>(
            kvl_system_config_long("/performance/", "video_disk_seconds_loadahead", 8), 0, 3600));
    const int c = static_cast<int>(s.current_frame);
    const float n = static_cast<float>(s.frames);
    const int in = static_cast<int>(s.keyin * n);
    const int span = static_cast<int>((n - 1.0f) * s.keyout) - in;
    // Without movement or a usable range, the block under the play head is enough. This also keeps
    // a span of 0 away from the remainder below.
    if (span == 0 || std::fabs(s.speed) < DBL_EPSILON || s.frame_ms <= 0) {
        blocks.push_back((c / cache_block_frames) * cache_block_frames);
        return 1;
    }
    // Frames played per second: speed 2 with 40 ms frames gives 50. The upper limit of one block
    // keeps forward play from stepping over a block, and both limits keep the conversion to int in
    // range.
    const double fps = static_cast<double>(s.speed) * (1000.0 / s.frame_ms);
    const int per_step = static_cast<int>(std::clamp(fps, -1e6, static_cast<double>(cache_block_frames)));
    if (seconds < 1)
        return 1;
    int o = c - in;
    const int last = static_cast<int>(s.frames);
    for (int i = 0; i < seconds; ++i) {
        // The remainder carries the prediction round the loop: with key-in at frame 10 and a span
        // of 50, offset 60 becomes frame 20. A negative remainder can point before key-in, and the
        // clamp holds it at frame 0 or above.
        const int frame = std::clamp(in + (o % span), 0, last);
        blocks.push_back((frame / cache_block_frames) * cache_block_frames);
        o += per_step;
    }
    return 1;
}

// ---- conditions

void kvl_clip::set_conditional_callback(wxString condition, kvl_wptr<kvl_widget> target, int id,
                                        unsigned char)
{
    kvl_widget::set_conditional_callback(condition, target, id, 1);
    if (condition_parser) {
        std::string error;
        const struct {
            const char* name;
            double* var;
        } vars[] = {{"progress_as_ms", &progress_as_ms},
                    {"position_as_ms", &position_as_ms},
                    {"begin_as_ms", &begin_as_ms},
                    {"end_as_ms", &end_as_ms},
                    {"one_frame_in_ms", &one_frame_in_ms}};
        // The parser gets the addresses of the members, so later updates only have to write to
        // them. They are refreshed below, so a new condition does not start on stale values.
        for (const auto& v : vars)
            kvl_muparser_define_var(*condition_parser, v.name, v.var, error);
    }
    update_conditional_vars();
}

void kvl_clip::update_conditional_vars()
{
    if (!media)
        return;
    const double length = getLengthInMillis();
    const double now = kvl_frameclock::millis_double - static_cast<double>(clip_start_millis);
    double e = last_advance_millis;
    if (!getIsReadyForPlayback()) {
        e = now;
        last_advance_millis = now;
    }
    // Counts clock time, not media time, so the speed has no part in it. While the media is not
    // ready, both ends are the same and nothing is added.
    progress_as_ms += std::max(now, 0.0) - e;
    position_as_ms = calcframe.result_position * length;
    begin_as_ms = keyin.getValue() * length;
    end_as_ms = keyout.getValue() * length;
    const double d = static_cast<double>(media->frameduration);
    one_frame_in_ms = std::isfinite(d) && d > 0 ? d : 0.0;
}

// ---- layers

unsigned kvl_clip::sethasLayer(kvl_wptr<kvl_layer> layer, unsigned char has)
{
    if (has)
        layers.insert(layer);
    else
        layers.erase(layer);
    // Losing the last layer removes the clip, unless Shift is held. As the clip may be gone after
    // the call, no member is touched on that path.
    if (layers.empty() && !kvl_key_held(WXK_SHIFT) && removeClip) {
        removeClip(kvl_wptr<kvl_clip>(this)); // may delete this clip
        return 0;
    }
    return static_cast<unsigned>(layers.size());
}

void kvl_clip::advance_frame(int frames, unsigned long duration_ms, ::behaviour b)
{
    if (!media) {
        KVL_INFO("Call kvl_clip::slider_pos_advance on clip without media");
        return;
    }
    const double n = static_cast<double>(media->framecount);
    if (n <= 0)
        return;
    double step = 0;
    switch (b) {
    case vg_go_to:
    case vg_reserved_4:
    case vg_reserved_5:
        // An absolute target: from frame 10.4, five frames on in a media of 100 gives (10 + 5) /
        // 100 = 0.15. The relative kinds below pass only the distance, here 0.05.
        step = (std::floor(current_frame + 0.5) + frames) / n;
        break;
    case vg_go_for_and_stop:
    case vg_go_for_and_loop:
    case vg_go_for_and_bounce:
        step = frames / n;
        break;
    case vg_do_nothing:
    case vg_pass_value:
    case vg_pass_opposite_value:
    case vg_go_to_jittering:
    case vg_randomly_move:
    case vg_pass_double_precision:
    case vg_trigger_button_on_press:
    case vg_trigger_button_on_release:
        return;
    default:
        step = 0;
        break;
    }
    if (kvl_valuegenerator* g = position_control.getValueGenerator())
        g->charge(static_cast<double>(kvl_frameclock::millis.load()), position_control.getValue(), -33,
                  static_cast<double>(duration_ms), step, b);
}

// ---- picture

void kvl_clip::updatecliptex()
{
    // One run per frame counter value: a preview and a drawing in the same frame share the
    // picture, and the play head moves once. The counter is noted before the work, so a nested
    // call returns too.
    if (last_framecounter == kvl_frameclock::framecounter)
        return;
    last_framecounter = kvl_frameclock::framecounter;

    glColor4f(1, 1, 1, 1);
    glscissorrestorer scissor;
    disable_scissor();
    advance();
    glviewportrestorer viewport;
    glmodelmatrixpusher modelview;
    // The passes start from an identity projection. The guard below is destroyed before the
    // modelview pusher above, so it has to leave modelview selected for that one to restore its
    // own matrix.
    set_projection_matrix();
    kvl_glPushMatrix();
    kvl_glLoadIdentity();
    // Back as it was even when a pass throws.
    struct projection_popper {
        ~projection_popper()
        {
            set_projection_matrix();
            kvl_glPopMatrix();
            set_modelview_matrix();
        }
    } pop_projection;
    set_modelview_matrix();

    const auto pass = [this](kvl_cached_media* source, uint32_t input, const wxString& name,
                             wxRealPoint size) {
        const int64_t out = effects ? effects->renderWithFx(source, input, name, *this, size)
                                    : kvl_clip_effects::unknown_effect;
        // An unknown effect leaves the picture as it came in.
        return out == kvl_clip_effects::unknown_effect || out < 0 ? input : static_cast<uint32_t>(out);
    };

    bool lookups = !effect_names.IsEmpty() && effects && effects->getFXUsesFramelookups(effect_names[0]);
    wxRealPoint size(0, 0);
    if (!media) {
        clip_texture = kvl_globalmediacache::blacktex;
    } else {
        // Not the media's own size: a 16000 x 16000 still held scaled down
        // would have every pass fill a target of a gigabyte each frame.
        size = effect_pass_size(*media, kvl_render_size());
        const float s = std::fabs(speed.getValue() * 10.0f - 5.0f);
        // Slow motion applies strictly between standstill and normal speed, either way: 0.5 and
        // -0.5 count, 0 and 1 do not. A first effect that looks up frames itself rules it out.
        const bool slomo = media->can_do_slomo() && s > 0.0f && s < 1.0f && !lookups;
        bool direct = false;
        if (!slomo && lookups) {
            // An effect with frame lookups reads the media directly, and the media's default pass
            // is dropped, unless the media wants that pass first. `lookups` then tells the loop
            // below whether slot 0 receives the media.
            direct = !media->want_expandfx_before_mutliframe_fx();
            lookups = direct;
        }
        wxString first = media->getDefaultFX();
        // An override wins over both the slow-motion and the default effect.
        if (!default_fx_override.empty())
            first = default_fx_override;
        else if (slomo)
            first = media->getDefaultSlomoFX();
        if (direct)
            first.clear();
        if (!first.empty())
            clip_texture = pass(media, 0, first, size);
        for (size_t i = 0; i < effect_names.GetCount(); ++i) {
            if (effect_names[i] == no_effect_name)
                continue;
            clip_texture = pass(i == 0 && lookups ? media : nullptr, clip_texture, effect_names[i], size);
        }
    }
    // Runs last, and on the black picture of a clip without media as well.
    if (finalizer_on)
        clip_texture = pass(nullptr, clip_texture, finalizer_name, size);
}

wxRealPoint kvl_clip::effect_pass_size(kvl_cached_media& media, wxSize render)
{
    uint32_t w = media.width, h = media.height;
    const wxSize held = media.held_size();
    // A held size without area is ignored. Otherwise the smaller value of each side counts: 16000
    // x 16000 held at 4000 x 4000 enters the render limit below as 4000 x 4000.
    if (held.GetWidth() > 0 && held.GetHeight() > 0) {
        w = std::min(w, uint32_t(held.GetWidth()));
        h = std::min(h, uint32_t(held.GetHeight()));
    }
    const int side = std::max(render.GetWidth(), render.GetHeight());
    if (side > 0)
        kvl_picturefile::cover_at_most(w, h, uint32_t(side));
    return wxRealPoint(w, h);
}

void kvl_clip::make_preview(wxSize size, unsigned char with_fx)
{
    updatecliptex();
    kvl_previewable::make_preview(clip_texture, size, with_fx);
}

void kvl_clip::renderclip()
{
    // Draws the picture already at hand; one is made here only when there is none yet.
    if (media && clip_texture == 0)
        updatecliptex();
    glmodelmatrixpusher modelview;
    apply_pivot_transformation();
    const float aspect =
        media && media->height > 0 ? float(media->width) / float(media->height) : 16.0f / 9.0f;

    if (has_focus() && ImGui::GetCurrentContext()) {
        // While dragged: the picture follows the pointer, 80 pixels high.
        const ImVec2 at(mouse_now[0], float(hoehe) - mouse_now[1] + 10.0f);
        ImGui::SetNextWindowPos(at, 0, ImVec2(0.5f, 0.0f));
        constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                           ImGuiWindowFlags_AlwaysAutoResize;
        if (ImGui::Begin("##ClipDuringDrag", nullptr, flags)) {
            float w = 80.0f * aspect, h = 80.0f;
            // A wide picture is fitted to 80 pixels of width instead: 16:9 starts as 142 x 80 and
            // ends as 80 x 45.
            if (w > 80.0f) {
                h *= 80.0f / w;
                w = 80.0f;
            }
            ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(clip_texture)), ImVec2(w, h),
                         ImVec2(0, 1), ImVec2(1, 0));
            if (pointer_in_layermanager && pointer_in_layermanager())
                ImGui::TextUnformatted("Add a Layer");
        }
        // ImGui wants End() after every Begin(), also when Begin() returned false.
        ImGui::End();
        return;
    }
    const float px_w = extents.x2 - extents.x1;
    const float px_h = extents.y2 - extents.y1;
    draw_textured_rect(box, wxRealPoint(std::max(px_w, 0.0f) * 0.0625f, std::max(px_h, 0.0f) * 0.0625f),
                       kvl_texturepool::chessboard());
    if (!media)
        return;
    // Lifted slightly so that the picture does not share the chessboard's depth, and lowered again
    // after drawing.
    kvl_glTranslated(0, 0, 0.0001f);
    const BBOX e = picture_extents(0.1f);
    draw_aspect_corrected_result_inside_extents(clip_texture, wxSize(int(media->width), int(media->height)),
                                                e, 0, [] {});
    kvl_glTranslated(0, 0, -0.0001f);
}

BBOX kvl_clip::picture_extents(float upper_share) const
{
    BBOX e = extents;
    e.x1 += 4;
    e.y1 += 4;
    e.x2 -= 4;
    e.y2 -= 4;
    // The order counts, since the second share is taken from what the first has left. Heights
    // 0..108 become 4..104, then 24..104, and with a share of 0.1 finally 24..96.
    e.y1 += 0.2f * (e.y2 - e.y1);
    e.y2 -= upper_share * (e.y2 - e.y1);
    return e;
}
