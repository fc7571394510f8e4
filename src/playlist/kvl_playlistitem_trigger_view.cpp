// The clip trigger as the operator sees it: its editor panel (settings, the
// preload place's name and placement, the clip strip with scrubbing and the
// rehearsal points) and its grid cell (label, tooltip, bar, markers).
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>

#include <wx/intl.h>

#include "media/kvl_cached_media.h"
#include "media/kvl_cachedtext.h"
#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistitem_trigger.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "utils/kvl_config.h"
#include "utils/kvl_convert.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_imgui_helpers.h"

namespace {

// The number after "##" is hidden by ImGui but stays part of the widget's ID, so two labels that
// translate to the same words remain separate widgets: "Fade in (ms)" with 112 becomes "Fade in
// (ms)##112". Two widgets of one panel must not share both text and number.
std::string label_of(const char* text, int id)
{
    return (wxGetTranslation(text) + "##" + wxString::Format("%d", id)).utf8_string();
}

std::string utf8(const wxString& s)
{
    return s.utf8_string();
}

// The comparison is case-sensitive. A text that is not in the list gives -1, which the callers in
// this file raise to 0 so that a combo shows its first entry.
int index_in(const wxArrayString& a, const wxString& v)
{
    return a.Index(v, true);
}

// A combo over the entries; true with the new index when one was chosen.
bool combo_over(const char* label, int& shown, const wxArrayString& entries)
{
    const ImGui_ImplKVL_wxArrayComboTranslator2 items(entries);
    // The range test lets a caller index its list with the result unchecked. A `shown` of -1, or
    // one past a list that has become shorter, only means that nothing valid is selected.
    return ImGui::Combo(label, &shown, items) && shown >= 0 && shown < int(entries.size());
}

// The field width of one of the settings' columns: the column's own width
// (`wanted`) unless the widest of its labels would then be cut at the
// column's edge, where two cut labels could read alike.
float width_leaving_labels_whole(float wanted, std::initializer_list<const char*> labels)
{
    float widest = 0;
    for (const char* text : labels)
        widest = std::max(widest, ImGui::CalcTextSize(utf8(wxGetTranslation(text)).c_str()).x);
    // With a column of 400, item spacing 8, inner spacing 4 and a widest label of 120, the room is
    // 400 - 16 - 4 - 120 - 1 = 259, so a wanted width of 300 shrinks to 259 and one of 200 stays.
    const ImGuiStyle& style = ImGui::GetStyle();
    // The column's content starts one item spacing in and is cut one pixel
    // before the next column; a number field's step buttons lie within its width.
    const float room = ImGui::GetColumnWidth() - 2 * style.ItemSpacing.x - style.ItemInnerSpacing.x - widest - 1;
    // At least 1, because ImGui gives an item width of zero or less another meaning than a size in
    // pixels.
    return std::max(1.0f, std::min(wanted, room));
}

// Media with a usable frame time and length: the strip and markers need both.
struct strip_measure {
    double f = 0; // ms per frame
    double d = 0; // ms of the clip
    // Both values serve as divisors in the strip, so zero, negative, NaN and infinite ones are
    // refused together, before the first division.
    bool usable() const { return std::isfinite(f) && f > 0 && std::isfinite(d) && d > 0; }
};

// A clip without media leaves both values at 0, which usable() rejects, so callers need no
// separate error path.
strip_measure measure_of(kvl_clip& clip)
{
    strip_measure m;
    if (kvl_cached_media* media = clip.getMedia()) {
        m.f = double(media->frameduration.load());
        m.d = double(clip.getDurationOfClipInMillis());
    }
    return m;
}

// The frame index is rounded down, so a time within a frame shows that frame: at 40 ms per frame,
// both 1000 and 1039 ms give frame 25. The test `!(f > 0)` also catches NaN and yields an empty
// text.
wxString time_text(double ms, double f)
{
    if (!(f > 0) || !std::isfinite(ms))
        return {};
    return frametimestring_from_frameindex(int64_t(std::floor(ms / f)), float(f));
}

// Returns 0 or 1 and never -1, so the -1 that marks `autopause` as unread is gone after the first
// call and the configuration is not asked again for each frame.
int32_t read_autopause()
{
    kvl_singleton_ref<kvl_config> conf;
    return conf->getLong("/windows/misc/playlistgrid", kvl_playlistitem_trigger::autopause_key, 0) ? 1 : 0;
}

} // namespace

// ---------------------------------------------------------------- panel

int64_t kvl_playlistitem_trigger::limit_preload_index(int64_t index, long bank_size)
{
    // The cap is never below 500, so an index may point past the places that exist: with a bank of
    // 12, 40 stays 40 and 900 becomes 500; with a bank of 800 the cap is 800. Zero and negative
    // input becomes 1.
    const int64_t cap = std::max<int64_t>(bank_size, preload_index_floor_cap);
    return std::clamp<int64_t>(index, 1, cap);
}

// The way back from time_text: text to frame index to milliseconds. At 40 ms per frame, a text for
// frame 25 gives 1000. A negative frame index counts as a text that did not parse, and callers
// then leave their value alone.
std::optional<int64_t> kvl_playlistitem_trigger::ms_from_time_text(const wxString& text, float f)
{
    if (!(f > 0) || !std::isfinite(f))
        return std::nullopt;
    const int64_t frame = frameindex_from_frametimestring(text, f);
    if (frame < 0)
        return std::nullopt;
    const double ms = double(frame) * double(f);
    // The bound is tested while the value is still a double, since rounding one beyond the int64_t
    // range would have no defined result.
    if (!std::isfinite(ms) || ms > double(INT64_MAX / 2))
        return std::nullopt;
    return int64_t(std::llround(ms));
}

int kvl_playlistitem_trigger::drag_mode_at(double ms, double d) const
{
    if (!(d > 0) || !std::isfinite(ms))
        return drag_scrub;
    const double to_in = std::fabs(ms - double(RehearsalInTime)) / d;
    const double to_out = std::fabs(ms - double(RehearsalOutTime)) / d;
    if (to_in > rehearsal_grab_fraction && to_out > rehearsal_grab_fraction)
        return drag_scrub;
    // On a tie the out point wins. When both points lie on the same spot, a drag to the right
    // therefore opens the range and leaves the in point where it was.
    return to_out <= to_in ? drag_rehearsal_out : drag_rehearsal_in;
}

// Keeps in <= out by moving the out point along: with points 2000 and 5000, a new in point of 6000
// gives 6000 and 6000. Both writes go through the scope, as a panel edit does. put_rehearsal_out
// mirrors this.
void kvl_playlistitem_trigger::put_rehearsal_in(int64_t ms, imgui_panel_scope& scope)
{
    scope.update_values(&t_playlistitem_trigger_data::RehearsalInTime, ms);
    if (RehearsalOutTime < ms)
        scope.update_values(&t_playlistitem_trigger_data::RehearsalOutTime, ms);
}

void kvl_playlistitem_trigger::put_rehearsal_out(int64_t ms, imgui_panel_scope& scope)
{
    scope.update_values(&t_playlistitem_trigger_data::RehearsalOutTime, ms);
    if (RehearsalInTime > ms)
        scope.update_values(&t_playlistitem_trigger_data::RehearsalInTime, ms);
}

// Works on a copy that is decoded anew each frame. Until Enter, the typed text lives in ImGui's
// own edit state and the cell is untouched; on Enter the copy is encoded again and stored. The
// label's number 120 serves both the popup and the panel header, which are separate ImGui windows,
// so their IDs do not collide.
bool kvl_playlistitem_trigger::render_subtitle_input(float width, float height, imgui_panel_scope& scope)
{
    // The field holds the text with its line breaks; the cell stores ";".
    wxString text = PreloadTitleTextString;
    kvl_cachedtext::textinput_decode(text);
    const ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CtrlEnterForNewLine |
                                      ImGuiInputTextFlags_AllowTabInput;
    if (!ImGui::InputTextMultilineResizable(label_of("Text", 120).c_str(), text, ImVec2(width, height), flags))
        return false;
    kvl_cachedtext::textinput_encode(text);
    scope.update_values(&t_playlistitem_trigger_data::PreloadTitleTextString, text);
    return true;
}

// Runs once per frame while the panel shows. The widgets edit local copies, and most changes reach
// the cell through scope.update_values; the range text and the placement mirrored from the preload
// place are set directly. Pushed widths and columns must be balanced again by the end.
void kvl_playlistitem_trigger::render_fields(imgui_panel_scope& scope)
{
    const kvl_playlist_services& services = kvl_playlist::services;

    // The subtitle popup of a new text cell.
    const std::string popup = utf8(wxGetTranslation("Subtitle Text Input"));
    if (open_imgui_subtitle_input_dialog) {
        // The flag is static and so shared by all triggers: the first panel drawn takes it and
        // clears it. Left set, it would open the popup again in the next frame after Enter had
        // closed it.
        open_imgui_subtitle_input_dialog = false;
        ImGui::OpenPopup(popup.c_str());
    }
    if (ImGui::BeginPopup(popup.c_str())) {
        ImGui::TextUnformatted(utf8(wxGetTranslation("Enter Subtitle Text. Ctrl+Enter for Newline")).c_str());
        ImGui::SetKeyboardFocusHere();
        if (render_subtitle_input(float(breite) / 4, ImGui::GetTextLineHeight() * 3, scope))
            ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }

    // The cell counts places from 1, the services from 0. `index` and `place` are taken once here
    // and belong together for this pass; an index changed further down reaches them in the next
    // frame.
    const long index = long(PreloadIndex) - 1;
    const kvl_wptr<kvl_clip> place = services.get_preload_place(index);
    int max_fade = 100000, fade_step = 250;
    {
        kvl_singleton_ref<kvl_config> conf;
        // The configured numbers are clamped before the cast to int, so an oversized or negative
        // entry cannot turn into some other value by narrowing.
        max_fade = int(std::clamp<int64_t>(conf->getLong("/windows/misc/playlistgrid", "max_fade_time", 100000), 0,
                                           INT32_MAX));
        fade_step = int(std::clamp<int64_t>(conf->getLong("/windows/misc/playlistgrid", "max_fade_time_step", 250),
                                            0, INT32_MAX));
    }

    // Header: the strip, the subtitle, or why there is neither.
    if (place && place->getMedia() && is_media_mode()) {
        ImGui_Slider(scope);
    } else if (!is_media_mode()) {
        render_subtitle_input(scope.full_width() / 1.34f + 20, ImGui::GetTextLineHeight() * 3, scope);
    } else {
        const wxString why = wxGetTranslation("Preload index ") + wxString::Format("%ld", long(PreloadIndex)) +
                             wxGetTranslation(" has no media attached to it.");
        ImGui::TextColored(ImVec4(0, 0, 0, 0.7f), "%s", utf8(why).c_str());
    }

    ImGui::Columns(2, "triggerColumns", false);
    // The width helper asks for the width of the current column, so this call has to come after
    // Columns(), and the right column measures again after NextColumn().
    ImGui::PushItemWidth(width_leaving_labels_whole(
        scope.two_column_width(), {"Text or media", "Preload Index", "Preload Name", "Display Name", "Range"}));

    // Left column.
    int mode = std::max(0, index_in(text_or_media_choices, PreloadTriggerTextOrMedia));
    // A stored text missing from the choices is displayed as the first entry, but the cell keeps
    // it until the operator picks something.
    if (combo_over(label_of("Text or media", 101).c_str(), mode, text_or_media_choices))
        scope.update_values(&t_playlistitem_trigger_data::PreloadTriggerTextOrMedia, text_or_media_choices[mode]);
    if (is_media_mode()) {
        // There is no separate flag for the range mode: a non-empty PreloadIndexString is the
        // mode. The radio buttons therefore work by clearing or filling that string below.
        int ranged = PreloadIndexString.empty() ? 0 : 1;
        const bool fixed_pressed = ImGui::RadioButton(label_of("Fixed", 102).c_str(), &ranged, 0);
        ImGui::SameLine();
        const bool range_pressed = ImGui::RadioButton(label_of("Random Range", 103).c_str(), &ranged, 1);
        ImGui::SameLine();
        ImGui_ImplKVL_ShowHelpMarker(utf8(wxGetTranslation("Index will be selected from range e.g. 1-12")).c_str());
        // The buttons change the string directly and not through update_values, so the edit has to
        // be flagged here by hand.
        if (fixed_pressed || range_pressed)
            imgui_panel_scope::set_some_edit_flag();
        if (ranged == 0) {
            PreloadIndexString.clear();
            long shown = long(PreloadIndex);
            // The typed number passes limit_preload_index before it is stored, so stepping below 1
            // stays at 1.
            if (ImGui::InputInt(label_of("Preload Index", 104).c_str(), &shown, 1, 100))
                scope.update_values(&t_playlistitem_trigger_data::PreloadIndex,
                                    limit_preload_index(shown, services.get_preload_count()));
            const wxArrayString labels = services.get_preload_labels();
            // A list position from 0 is derived from the index from 1, and the choice is stored
            // with 1 added. An index beyond the list selects nothing, and combo_over then reports
            // no change unless an entry is picked.
            int chosen = int(std::clamp<int64_t>(PreloadIndex - 1, -1, INT32_MAX));
            if (combo_over(label_of("Preload Name", 105).c_str(), chosen, labels))
                scope.update_values(&t_playlistitem_trigger_data::PreloadIndex, int64_t(chosen) + 1);
            // PreloadIndex is read again here, not taken from `index`, because the two controls
            // above may just have changed it; the name shown and renamed is that of the new place.
            wxString name = services.get_preload_name(long(PreloadIndex) - 1);
            // The field comes first in the condition so that it is drawn in any case; the test for
            // an existing place only decides whether a confirmed name is passed on.
            if (ImGui::InputTextResizable(label_of("Display Name", 106).c_str(), name,
                                          ImGuiInputTextFlags_EnterReturnsTrue) &&
                services.get_preload_place(long(PreloadIndex) - 1))
                services.rename_preload(long(PreloadIndex) - 1, name);
        } else {
            // Seeds the range with the fixed index, for example "7". Without some text here the
            // next frame would read the empty string as fixed mode and the button would jump back.
            // Confirming an empty range returns to fixed in the same way.
            if (PreloadIndexString.empty())
                PreloadIndexString = wxString::Format("%lld", static_cast<long long>(PreloadIndex));
            wxString range = PreloadIndexString;
            // This cell only: each cell keeps its own range.
            if (ImGui::InputTextResizable(label_of("Range", 107).c_str(), range,
                                          ImGuiInputTextFlags_EnterReturnsTrue)) {
                PreloadIndexString = range;
                imgui_panel_scope::set_some_edit_flag();
            }
        }
    }
    if (place && is_media_mode()) {
        bool pressed = false;
        if (!place->getMedia()) {
            pressed = ImGui::Button(label_of("View in Preload", 108).c_str(), ImVec2(100, 0));
        } else {
            kvl_cached_media* media = place->getMedia();
            const float w = float(media->width), h = float(media->height);
            // The longer side becomes 100 and the ratio is kept: 1920 x 1080 is drawn as 100 x
            // 56.25. A media with no size gets scale 0 instead of a division by zero.
            const float scale = std::max(w, h) > 0 ? 100.0f / std::max(w, h) : 0.0f;
            ImGui::PushID(109);
            const ImTextureID texture = reinterpret_cast<ImTextureID>(uintptr_t(place->get_preview_texture()));
            // The texture coordinates run from (0, 1) to (1, 0), which turns the picture upside
            // down relative to ImGui's default, as textures with their first row at the bottom
            // need.
            pressed = ImGui::ImageButton(texture, ImVec2(w * scale, h * scale), ImVec2(0, 1), ImVec2(1, 0), -1,
                                         ImVec4(0, 0, 0, 0), ImVec4(1, 1, 1, 1));
            ImGui::PopID();
            ImGui::SameLine();
        }
        if (pressed) {
            services.show_tab(0);
            services.activate_preload(index);
        }
    }
    unsigned char clear = ClearOnEnd;
    if (ImGui::Checkbox(label_of("Clear on end", 110).c_str(), &clear))
        scope.update_values(&t_playlistitem_trigger_data::ClearOnEnd, clear);

    // Right column.
    ImGui::NextColumn();
    ImGui::PopItemWidth();
    ImGui::PushItemWidth(width_leaving_labels_whole(
        scope.two_column_width(), {"Start delay (ms)", "Fade in (ms)", "Fade out (ms)", "Trigger Layer",
                                   "Trigger Track", "Clip play mode", "Item trigger mode", "Repeat Count"}));
    // Each row ties a label and its ID to a member of the settings, so one loop draws the three
    // fields with the same step and limit. A further time setting needs a row here and its label
    // in the width list above.
    const struct {
        const char* text;
        int id;
        int64_t t_playlistitem_trigger_data::*field;
    } times[] = {{"Start delay (ms)", 111, &t_playlistitem_trigger_data::StartDelay},
                 {"Fade in (ms)", 112, &t_playlistitem_trigger_data::FadeInTime},
                 {"Fade out (ms)", 113, &t_playlistitem_trigger_data::FadeOutTime}};
    for (const auto& t : times) {
        long v = long(this->*t.field);
        if (ImGui::DragInt(label_of(t.text, t.id).c_str(), &v, float(fade_step), 0, max_fade, "%d"))
            scope.update_values(t.field, int64_t(v));
    }
    if (place && is_media_mode()) {
        // The preload place owns the placement. The cell's two fields are refreshed from it on
        // each pass, so a change made elsewhere shows up here, and a choice is written to the
        // place first and then to the cell.
        if (const std::optional<kvl_playlist_services::placement> p = services.get_preload_placement(index)) {
            if (const auto choices = services.get_preload_placement_choices(index)) {
                // An empty list is not taken over; the combos keep the entries they had.
                if (!choices->layers.empty())
                    layer_choices = choices->layers;
                if (!choices->tracks.empty())
                    track_choices = choices->tracks;
            }
            TriggerLayer = p->layer;
            int layer = TriggerLayer;
            if (combo_over(label_of("Trigger Layer", 114).c_str(), layer, layer_choices)) {
                // The placement is written as a whole, track first and then layer, so the part
                // that is not being changed has to be handed back with it.
                services.put_preload_placement(index, {p->track, layer});
                scope.update_values(&t_playlistitem_trigger_data::TriggerLayer, int32_t(layer));
            }
            TriggerTrack = p->track;
            int track = TriggerTrack;
            if (combo_over(label_of("Trigger Track", 115).c_str(), track, track_choices)) {
                // Takes TriggerLayer and not p->layer: `p` was read before the layer combo, and
                // its layer would undo a choice made there in this same pass.
                services.put_preload_placement(index, {track, TriggerLayer});
                scope.update_values(&t_playlistitem_trigger_data::TriggerTrack, int32_t(track));
            }
        }
    }
    int play = std::max(0, index_in(play_mode_choices, ClipPlayMode));
    if (combo_over(label_of("Clip play mode", 116).c_str(), play, play_mode_choices)) {
        scope.update_values(&t_playlistitem_trigger_data::ClipPlayMode, play_mode_choices[play]);
        // A clip that is already running follows at once. It reads ClipPlayMode after the update,
        // so the line must stay below it.
        if (const kvl_wptr<kvl_clip> running = get_triggered_clip())
            running->setPlayMode(ClipPlayMode);
    }
    int trigger_mode = std::max(0, index_in(trigger_mode_choices, ClipTriggerMode));
    if (combo_over(label_of("Item trigger mode", 117).c_str(), trigger_mode, trigger_mode_choices))
        scope.update_values(&t_playlistitem_trigger_data::ClipTriggerMode, trigger_mode_choices[trigger_mode]);
    // In the modes "default" and "auto" the repeat count decides the play mode: 0 gives "oneshot",
    // 3 gives "loop". A different choice in the play mode combo above is replaced within the same
    // pass.
    if (repeats()) {
        long count = long(std::clamp<int64_t>(RepeatPlayback, 0, 100));
        if (ImGui::DragInt(label_of("Repeat Count", 118).c_str(), &count, 1, 0, 100, "%d"))
            scope.update_values(&t_playlistitem_trigger_data::RepeatPlayback, int64_t(count));
        const wxString wanted = RepeatPlayback < 1 ? "oneshot" : "loop";
        // Writes only on a difference; otherwise an idle panel would issue an update in each
        // frame.
        if (ClipPlayMode != wanted)
            scope.update_values(&t_playlistitem_trigger_data::ClipPlayMode, wanted);
    }
    ImGui::PopItemWidth();
    ImGui::Columns(1);
}

void kvl_playlistitem_trigger::ImGui_Slider(imgui_panel_scope& scope)
{
    // The strip shows this cell's running clip if there is one, else the clip waiting in the
    // preload place. `running` remembers which, because scrubbing acts on a running clip only,
    // while the rehearsal points can be set in both cases.
    kvl_wptr<kvl_clip> clip = get_triggered_clip();
    const bool running = bool(clip);
    if (!clip)
        clip = kvl_playlist::services.get_preload_place(long(PreloadIndex) - 1);
    if (!clip || !clip->getMedia())
        return;
    const strip_measure m = measure_of(*clip);
    // A media without a frame time or a length gives no strip: nothing to divide by.
    if (!m.usable())
        return;
    const double f = m.f, d = m.d;
    // `n` is the length in frames and `p` the position in whole milliseconds: a clip of 10000 ms
    // at 40 ms per frame has n = 250, and a position of 0.25 gives p = 2500. A position that is
    // not finite counts as the start.
    const double n = d / f;
    const double position = std::isfinite(clip->get_position()) ? std::clamp(clip->get_position(), 0.0, 1.0) : 0.0;
    const double p = std::floor(d * position);
    kvl_playlist* playlist = container ? &container->playlist : nullptr;
    const bool rehearsal = playlist && playlist->isRehearsalMode();
    if (autopause < 0)
        autopause = read_autopause();

    // Moves the running clip. With autopause off, its speed is restored first so that it plays on
    // from the new spot; with autopause on, the playlist is brought to a pause. The test for
    // `paused` matters because the call is a toggle and would resume a playlist that already
    // stands still.
    const auto jump = [&](double ms) {
        if (!running)
            return;
        if (!autopause)
            clip->setSpeedToValueBeforeOneshotResetted();
        else if (playlist && !playlist->paused)
            playlist->toggle_play_pause();
        clip->setMediaPositionMillis(ms);
    };

    if (ImGui::Button(autopause ? ">##autopause" : "||##autopause", ImVec2(20, 0))) {
        if (playlist) {
            playlist->toggle_play_pause();
            // The choice is taken from the playlist's state after the toggle and not flipped by
            // itself, so the button cannot drift from what the playlist does.
            autopause = playlist->paused ? 1 : 0;
        }
        kvl_singleton_ref<kvl_config> conf;
        conf->setLong("/windows/misc/playlistgrid", autopause_key, autopause);
    }
    ImGui::SameLine();
    {
        wxString now = time_text(p, f);
        const float w = ImGui::CalcTextSize(utf8(now).c_str()).x + 12;
        ImGui::PushItemWidth(w);
        // The time goes by frame and fraction back to milliseconds: 1000 ms at 40 ms per frame is
        // frame 25, 25 of 250 frames is 0.1, and 0.1 of 10000 ms is 1000.
        if (ImGui::InputTextResizable("##smtpe", now, ImGuiInputTextFlags_EnterReturnsTrue)) {
            // A text that does not parse leaves the clip where it is.
            if (const std::optional<int64_t> ms = ms_from_time_text(now, float(f)))
                jump(double(*ms) / f / n * d);
        }
        ImGui::PopItemWidth();
    }
    ImGui::SameLine();
    ImGui::TextUnformatted(utf8(" / " + time_text(d, f)).c_str());
    if (rehearsal) {
        ImGui::SameLine(scope.width() - 180);
        ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0.7f, 0, 0, 0.7f));
        ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, ImVec4(0.8f, 0, 0, 0.6f));
        ImGui::PushStyleColor(ImGuiCol_FrameBgActive, ImVec4(0.8f, 0, 0, 0.8f));
        wxString in_text = time_text(double(RehearsalInTime), f);
        ImGui::PushItemWidth(ImGui::CalcTextSize(utf8(in_text).c_str()).x + 12);
        // Only a confirmed text that parses moves a point. The value is not held to the clip's
        // length here; render_rehearsal_markers pulls it back when the cell is next drawn in
        // rehearsal mode.
        if (ImGui::InputTextResizable("-##txt_r_in", in_text, ImGuiInputTextFlags_EnterReturnsTrue))
            if (const std::optional<int64_t> ms = ms_from_time_text(in_text, float(f)))
                put_rehearsal_in(*ms, scope);
        ImGui::PopItemWidth();
        ImGui::SameLine();
        wxString out_text = time_text(double(RehearsalOutTime), f);
        ImGui::PushItemWidth(ImGui::CalcTextSize(utf8(out_text).c_str()).x + 12);
        if (ImGui::InputTextResizable("##txt_r_out", out_text, ImGuiInputTextFlags_EnterReturnsTrue))
            if (const std::optional<int64_t> ms = ms_from_time_text(out_text, float(f)))
                put_rehearsal_out(*ms, scope);
        ImGui::PopItemWidth();
        ImGui::PopStyleColor(3);
    }

    const float strip_width = scope.width() - 12;
    const ImVec2 bar_at = ImGui::GetCursorScreenPos();
    ImGui::ProgressBar(float(p / d), ImVec2(strip_width, 5), "");
    // The cursor goes back so that the slider lies on top of the bar. Its frame colours are
    // transparent, which lets the bar show through.
    ImGui::SetCursorScreenPos(bar_at);
    // Uses the drag state left by the previous frame and is fixed for this pass. The code below
    // may change that state, yet the colours pushed and popped under this condition must still
    // match.
    const bool point_dragged = slider_dragging && (slider_drag_mode == drag_rehearsal_in ||
                                                   slider_drag_mode == drag_rehearsal_out);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, ImVec4(0, 0, 0, 0));
    // Read before the transparent colour is pushed, since the handle drawn by hand further down
    // needs the real one.
    const ImVec4 grab = ImGui::GetStyleColorVec4(ImGuiCol_SliderGrab);
    if (point_dragged) {
        ImGui::PushStyleColor(ImGuiCol_SliderGrab, ImVec4(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_SliderGrabActive, ImVec4(0, 0, 0, 0));
    }
    ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, 10);
    ImGui::PushItemWidth(strip_width);
    // While a rehearsal point is dragged, the slider carries that point's time and not the clip's
    // position, so the playing clip does not pull the handle away.
    float value = float(point_dragged ? (slider_drag_mode == drag_rehearsal_in ? RehearsalInTime : RehearsalOutTime)
                                      : int64_t(p));
    const bool changed = ImGui::SliderFloat("##set_time", &value, 0, float(d), "");
    // IsItemActive and the item rectangle refer to the last widget, so they have to be read
    // directly after the slider.
    const bool held = ImGui::IsItemActive();
    const ImVec2 slider_min = ImGui::GetItemRectMin(), slider_max = ImGui::GetItemRectMax();
    ImGui::PopItemWidth();
    ImGui::PopStyleVar();
    if (point_dragged)
        ImGui::PopStyleColor(2);
    ImGui::PopStyleColor(3);
    if (point_dragged) {
        // Maps the time onto the slider's rectangle: from 100 to 500 pixels, 2500 of 10000 ms lies
        // at 200. The handle extends 5 pixels to each side of it.
        const float x = slider_min.x + (slider_max.x - slider_min.x) * float(double(value) / d);
        const float mid = (slider_min.y + slider_max.y) / 2;
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(x - 5, mid - 7), ImVec2(x + 5, mid + 7),
                                                  ImGui::GetColorU32(grab), 6);
    }
    // The first change of a drag in rehearsal mode chooses what it moves, and slider_dragging
    // keeps that choice until release. Deciding anew at each change would let a point being
    // dragged swap with the other one, or a scrub catch a point as it passes. Outside rehearsal
    // mode it always scrubs.
    if (changed && std::isfinite(value)) {
        const double v = std::clamp(double(value), 0.0, d);
        if (!rehearsal) {
            slider_drag_mode = drag_scrub;
        } else if (!slider_dragging) {
            slider_dragging = true;
            slider_drag_mode = drag_mode_at(v, d);
        }
        if (slider_drag_mode == drag_rehearsal_in)
            put_rehearsal_in(int64_t(std::llround(v)), scope);
        else if (slider_drag_mode == drag_rehearsal_out)
            put_rehearsal_out(int64_t(std::llround(v)), scope);
        else
            jump(v);
    }
    // Letting go ends the drag, so the next one chooses its target afresh.
    if (!held)
        slider_dragging = false;

    if (rehearsal) {
        const ImVec2 origin = ImGui::GetWindowPos();
        ImFont* font = ImGui::GetFont();
        const float size = ImGui::GetFontSize() * 2;
        const float y = slider_min.y - size;
        for (const auto& [mark, at] : {std::pair<const char*, int64_t>{"[", RehearsalInTime}, {"]", RehearsalOutTime}}) {
            // The text is placed in screen coordinates, hence the window's origin is added below.
            // With a scope width of 412, a point at 2500 of 10000 ms gives 400 * 0.25 + 12 = 112.
            const double x = double(scope.width() - 12) * double(at) / d + 12;
            if (!std::isfinite(x))
                continue;
            ImGui::GetWindowDrawList()->AddText(font, size, ImVec2(origin.x + float(x), y),
                                                ImGui::GetColorU32(ImVec4(1, 0, 0, 1)), mark);
        }
    }
}

// ---------------------------------------------------------------- grid cell

wxString kvl_playlistitem_trigger::default_label()
{
    if (is_media_mode()) {
        const wxString name = kvl_playlist::services.get_preload_name(long(PreloadIndex) - 1);
        return name.empty() ? wxGetTranslation("Trigger Clip") : name;
    }
    return PreloadTitleTextString.empty() ? wxGetTranslation("Trigger Text") : PreloadTitleTextString;
}

void kvl_playlistitem_trigger::set_playlist_item_text()
{
    setText(cell_text.empty() ? default_label() : cell_text);
    // A cell with a text of its own, or one in text mode, leaves before the rehearsal points are
    // looked at, so they stay unset there.
    if (!cell_text.empty() || !is_media_mode())
        return;
    const kvl_wptr<kvl_clip> place = kvl_playlist::services.get_preload_place(long(PreloadIndex) - 1);
    // One point already set is enough to leave both alone; the default range replaces only a pair
    // that is wholly unset.
    if (!place || RehearsalInTime != not_set || RehearsalOutTime != not_set)
        return;
    const float d = place->getDurationOfClipInMillis();
    if (d != 0 && std::isfinite(d)) {
        kvl_undo_store_lock lock;
        RehearsalInTime = 0;
        RehearsalOutTime = int64_t(d);
    }
}

wxString kvl_playlistitem_trigger::get_media_info(kvl_cached_media* media)
{
    if (!media)
        return "\n";
    const float f = media->frameduration.load();
    wxString out = media->sourcefile.GetFullPath() + " " + media->getHardwareAccelerationString({}) + "\n";
    out += wxString::Format("Size: %ux%u\n", unsigned(media->width), unsigned(media->height));
    // The frame time is turned into a rate: 40 ms per frame reads as 25.00fps. Without a usable
    // frame time the length line is dropped.
    if (f > 0 && std::isfinite(f))
        out += wxGetTranslation("Length") + ": " + wxString::Format("%u/%.2ffps", unsigned(media->framecount), 1000.0 / f);
    out += "\n";
    wxArrayString items;
    if (!media->videocodec.empty())
        items.Add(wxGetTranslation("Video") + ": " + media->videocodec + " / " + media->pixelformat + " " +
                  media->getHardwareAccelerationString({}));
    if (!media->audiocodec.empty()) {
        items.Add(wxGetTranslation("Audio") + ": " + media->audiocodec);
        items.Add(wxGetTranslation("Channels") + ": " +
                  wxString::Format("%u / %u Hz", unsigned(media->audiochannels), unsigned(media->audiosamplerate)));
        items.Add(wxGetTranslation("Audio Bitrate") + ": " + wxString::Format("%u", unsigned(media->audiobitrate)));
    }
    // Line breaks go between the items and not after the last, so the closing one below is the
    // same with or without streams.
    for (size_t i = 0; i < items.size(); ++i)
        out += items[i] + (i + 1 < items.size() ? "\n" : "");
    return out + "\n";
}

wxString kvl_playlistitem_trigger::get_playlist_item_tooltip()
{
    const long index = long(PreloadIndex) - 1;
    const kvl_playlist_services& services = kvl_playlist::services;
    const kvl_wptr<kvl_clip> place = services.get_preload_place(index);
    kvl_cached_media* media = place ? place->getMedia() : nullptr;
    // An empty place and a media that cannot preload share the general sentence; everything below
    // may rely on `place` and `media`.
    if (!media || !media->can_preload())
        return wxGetTranslation("This Item will Trigger a Preload Clip");
    const float f = media->frameduration.load();
    const wxArrayString labels = services.get_preload_labels();
    // The label list can be shorter than the index, which may go up to 500 in a smaller bank; the
    // plain number then stands in.
    const wxString label = index >= 0 && index < long(labels.size()) ? labels[size_t(index)]
                                                                      : wxString::Format("%ld", index + 1);
    wxString out = "Preload " + wxString::Format("%ld", long(PreloadIndex)) + " (" + label + ")\n";
    out += get_media_info(media) + "\n";
    const auto key_line = [&](const char* name, float frame) {
        const int64_t whole = std::isfinite(frame) ? int64_t(frame) : 0;
        return wxGetTranslation(name) + ": " + frametimestring_from_frameindex(whole, f) + " (frame: " +
               wxString::Format("%d", int(whole)) + ")\n";
    };
    out += key_line("Key In", place->getKeyInFrame());
    out += key_line("Key Out", place->getKeyOutFrame());
    out += wxGetTranslation("Speed") + ": " + wxString::Format("%f", place->getCurrentspeed()) + "\n";
    out += wxGetTranslation("Play Mode") + ": " + ClipPlayMode + "\n";
    const kvl_wptr<kvl_clip> running = get_triggered_clip();
    // Status tells of the clip this cell started, whereas the keys and the speed above come from
    // the clip in the preload place.
    out += wxGetTranslation("Status") + ": " +
           (running && running->getMedia() ? wxGetTranslation("Play") : wxGetTranslation("Stop")) + "\n";
    out += "\n";
    if (const kvl_wptr<kvl_layer> layer = services.get_preload_fixture_layer(index)) {
        const auto number = [&](const char* name, double v) {
            out += wxGetTranslation(name) + ": " + wxString::Format("%f", v) + "\n";
        };
        number("Opacity", layer->getOpacity());
        number("TranslationX", layer->slider_translationX.getValue());
        number("TranslationY", layer->slider_translationY.getValue());
        number("Scale", layer->getScale());
        number("ScaleXY", layer->slider_scaleratio.getValue());
        number("Rotation", layer->slider_rotation.getValue());
        const auto choice = [&](const char* name, const kvl_combo& combo) {
            out += wxGetTranslation(name) + ": " + combo.getStringSelection() + "\n";
        };
        choice("Blit Mode", layer->mode_list);
        choice("Aspect Ratio", layer->scalemode_list);
        choice("Repeat", layer->repeatmode_list);
    }
    // Names and combos are two parallel lists, so the shorter one sets the count; a slot whose
    // combo is gone prints an empty choice.
    const size_t slots = std::min(place->effect_names.GetCount(), place->effect_combos.size());
    if (slots > 0) {
        out += "\n";
        for (size_t i = 0; i < slots; ++i) {
            const kvl_wptr<kvl_combo> combo = place->effect_combos[i];
            out += wxGetTranslation("Effect") + wxString::Format("%lu", static_cast<unsigned long>(i)) + ": " +
                   (combo ? combo->getStringSelection() : wxString()) + "\n";
        }
    }
    return out;
}

double kvl_playlistitem_trigger::progress_fraction() const
{
    double p = 0;
    if (const kvl_wptr<kvl_clip> clip = get_triggered_clip()) {
        const double pos = clip->get_position();
        p = std::isfinite(pos) ? pos : 0;
    }
    // A pending start delay overrides the position, even that of a clip still running, so the bar
    // shows a fixed tenth while the new start waits. The id is cast because the conditions carry
    // it as a float.
    if (conditional_callbacks)
        for (const t_cond_cb& cb : *conditional_callbacks)
            if (int(cb.id) == start_delay_id)
                p = 0.1;
    return p;
}

void kvl_playlistitem_trigger::render_progressbar(double const& height)
{
    const float width = box.x2 - box.x1;
    if (!get_triggered_clip()) {
        const kvl_wptr<kvl_clip> place = kvl_playlist::services.get_preload_place(long(PreloadIndex) - 1);
        kvl_cached_media* media = place ? place->getMedia() : nullptr;
        const float pixels = extents.x2 - extents.x1;
        if (media && media->can_preload() && pixels > 0) {
            const glcolor& c = media->get_preload_count() != 0 ? preloaded_colour : not_preloaded_colour;
            glColor4f(c.r, c.g, c.b, c.a);
            // The size of one screen pixel in the cell's own units: a width of 2 over 200 pixels
            // gives 0.01, so the preload mark is 0.02 wide and stays two pixels at any zoom. It is
            // drawn only while no clip of this cell runs.
            const float pixel = width / pixels;
            BBOX(0, box.y1, 2 * pixel, box.y2).do_gl_rect();
        }
    }
    const double p = progress_fraction();
    if (!(p > 0))
        return;
    glColor4f(progress_colour.r, progress_colour.g, progress_colour.b, progress_colour.a);
    BBOX(0, 0, width * float(std::min(p, 1.0)), float(height)).do_gl_rect();
}

void kvl_playlistitem_trigger::render_in_grid_callback()
{
    const double marker = get_marker_width();
    render_rehearsal_markers(marker);
}

void kvl_playlistitem_trigger::render_rehearsal_markers(double const& marker_width)
{
    if (!container || !container->playlist.isRehearsalMode())
        return;
    const kvl_wptr<kvl_clip> place = kvl_playlist::services.get_preload_place(long(PreloadIndex) - 1);
    if (!place)
        return;
    const double d = double(place->getDurationOfClipInMillis());
    if (!(d > 0) || !std::isfinite(d))
        return;
    // This writes the cell's fields, not copies, on each draw in rehearsal mode. When the place
    // holds a shorter clip, an out point of 12000 becomes 10000 for a clip of 10000 ms and stays
    // so afterwards.
    RehearsalInTime = std::min<int64_t>(RehearsalInTime, int64_t(d));
    RehearsalOutTime = std::min<int64_t>(RehearsalOutTime, int64_t(d));
    const float width = box.x2 - box.x1;
    glColor4f(rehearsal_marker_colour.r, rehearsal_marker_colour.g, rehearsal_marker_colour.b,
              rehearsal_marker_colour.a);
    for (const int64_t at : {RehearsalInTime, RehearsalOutTime}) {
        // The point's share of the length gives its place in the cell: 2500 of 10000 ms in a width
        // of 200 is 50. The marker reaches marker_width to both sides, so it is twice that wide.
        const float x = width * float(double(at) / d);
        BBOX(x - float(marker_width), box.y1, x + float(marker_width), box.y2).do_gl_rect();
    }
}
