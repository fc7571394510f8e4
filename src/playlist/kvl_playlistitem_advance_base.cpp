/*
 * Works out and carries out a timed jump in the cue list. request_advance_in_ms turns a delay into
 * a due time on the millis clock and registers a condition; once it holds, callback clears the
 * waiting mark and do_advance_action computes the target, activates it and schedules play. The
 * direction is kept as displayed text, so tests compare it with the translated keys, while save
 * turns it back into the key. The panel controls edit the same fields that the jump reads later.
 */
#include "playlist/kvl_playlistitem_advance_base.h"

#include <imgui.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <exception>
#include <map>
#include <string>

#include <wx/intl.h>

#include "io/kvl_iotimer.h"
#include "playlist/imgui_panel_scope.h"
#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistcontainer.h"
#include "playlist/kvl_playlistitem_shape.h"
#include "utils/kvl_log.h"
#include "widgets/kvl_imgui_helpers.h"
#include "widgets/kvl_intcontrol.h"

namespace {
const char* const direction_keys[] = {kvl_playlistitem_advance_base::key_go_back,
                                      kvl_playlistitem_advance_base::key_go_forward,
                                      kvl_playlistitem_advance_base::key_go_to};

// The combo's current entry: the first equal text, -1 for none.
int index_of(const wxArrayString& items, const wxString& text)
{
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == text)
            return int(i);
    return -1;
}

bool combo_over(const char* id, const wxArrayString& items, int& current)
{
    std::vector<std::string> texts;
    texts.reserve(items.size());
    for (const wxString& s : items)
        texts.push_back(s.utf8_string());
    // Taken in a second pass over the finished vector: pointers into short strings would dangle if
    // texts grew and moved them afterwards.
    std::vector<const char*> ptrs;
    for (const std::string& s : texts)
        ptrs.push_back(s.c_str());
    return ImGui::Combo(id, &current, ptrs.data(), int(ptrs.size()));
}
} // namespace

wxString kvl_flow_display(const char* key)
{
    return wxGetTranslation(key);
}

t_playlistitem_advance_base_data::t_playlistitem_advance_base_data()
    : CondBackforthToken(kvl_flow_display(kvl_playlistitem_advance_base::key_go_forward))
{
}

kvl_playlistitem_advance_base::kvl_playlistitem_advance_base(kvl_playlistcontainer* c, wxPoint cell)
    : kvl_playlistitem(c, cell)
{
    // Filled only while empty, so a filled list gains no duplicates; direction_keys fixes the
    // order in the combo.
    if (sCondBackForthModes.empty())
        for (const char* key : direction_keys)
            sCondBackForthModes.Add(kvl_flow_display(key));
}

kvl_playlistitem_advance_base::~kvl_playlistitem_advance_base() = default;

int kvl_playlistitem_advance_base::calculate_conditional_jump_target() const
{
    if (CondBackforthToken == kvl_flow_display(key_go_to))
        return container ? container->get_cue_index(CondJumpName) : kvl_playlistcontainer::none;
    // A token that is neither go-to nor forward counts as back. From pos.y 4, forward 2 gives 6,
    // back 2 gives 2, and back 9 gives -5, which is held to -1.
    const int64_t factor = CondBackforthToken == kvl_flow_display(key_go_forward) ? 1 : -1;
    // Worked out wide and held to -1 below the list: -33 answers only a
    // name that matches nothing, whatever amount a file brings.
    const __int128 target = __int128(pos.y) + __int128(factor) * __int128(CondJumpAmount);
    return int(std::clamp<__int128>(target, -1, INT_MAX));
}

double kvl_playlistitem_advance_base::warp_factor()
{
    const double f = kvl_iotimer::get_warped_or_normal_factor();
    // Callers divide by this, so a zero, negative, infinite or NaN factor counts as normal speed.
    return std::isfinite(f) && f > 0 ? f : 1.0;
}

void kvl_playlistitem_advance_base::request_advance_in_ms(int ms)
{
    const int64_t now = millis;
    // At millis 10000, a delay of 1000 ms at warp 2 comes due at 10500. The warp is read once
    // here, so a change during the wait does not move the due time.
    advance_due_ms = double(now) + double(ms) / warp_factor();
    // Plain decimals with every integer digit: muParser reads no exponent
    // form as the same number, and a clock above 10^9 must keep its digits.
    char buf[64];
    // to_chars ignores the locale, so the decimal mark is a point and not a comma.
    const auto r = std::to_chars(buf, buf + sizeof buf, advance_due_ms, std::chars_format::fixed);
    const wxString due = r.ec == std::errc() ? wxString::FromUTF8(buf, size_t(r.ptr - buf)) : wxString("0");
    set_conditional_callback("millis > " + due, kvl_wptr<kvl_widget>(this), advance_callback_id, 1);
    time_action_issued = now;
}

void kvl_playlistitem_advance_base::callback(KVL_CALLBACK cb)
{
    if (int(cb.id) != advance_callback_id)
        return;
    // Cleared before the jump, so a jump that finds no cue still leaves the cell idle.
    time_action_issued = 0;
    do_advance_action();
}

void kvl_playlistitem_advance_base::do_advance_action()
{
    if (!container)
        return;
    const int target = calculate_conditional_jump_target();
    if (target == kvl_playlistcontainer::none) {
        // A typo or a renamed comment must not restart the show.
        const wxString text = wxString(no_cue_error_text) + " \"" + CondJumpName + "\"" + place_text();
        KVL_ERROR(text.utf8_string().c_str());
        return;
    }
    // With active_cue at 5, target 5 lets the running clips go on and target 4 clears them. The
    // test comes before set_active_cue so that it compares with the old position.
    if (target < container->active_cue)
        container->clear_running_clips();
    container->set_active_cue(target, 1);
    // Comes after the target was used, so a new amount takes effect at the next firing.
    update_jump_amount();
    container->playlist.schedule_play_event();
}

void kvl_playlistitem_advance_base::update_jump_amount()
{
    if (!CondJumpAmountString.empty())
        CondJumpAmount = kvl_intcontrol::shuffle_value(CondJumpAmountString);
}

bool kvl_playlistitem_advance_base::read_whole_int(const TiXmlElement& e, const char* name, int64_t& v, int64_t lo,
                                                   int64_t hi)
{
    return kvl_playlistitem_shape_read(e, name, v, lo, hi);
}

wxString kvl_playlistitem_advance_base::place_text() const
{
    // Row first, both counted from 1: pos (2, 4) gives 5/3.
    return wxString::Format(" (Row/Col:) %d/%d", shown_cue(), shown_column());
}

void kvl_playlistitem_advance_base::save(TiXmlElement& e)
{
    // Maps displayed text back to its key, so a file saved in one language loads in another. Text
    // that matches no key is stored as it stands.
    std::map<wxString, wxString> keys;
    for (const char* key : direction_keys)
        keys[kvl_flow_display(key)] = key;
    const wxString shown = CondBackforthToken;
    const auto it = keys.find(shown);
    const wxString stored = it != keys.end() ? it->second : shown;
    e.SetAttribute("CondJumpAmount", int(std::clamp<int64_t>(CondJumpAmount, INT_MIN, INT_MAX)));
    write_text_attribute(e, "CondJumpName", CondJumpName);
    write_text_attribute(e, "CondJumpAmountString", CondJumpAmountString);
    write_text_attribute(e, "CondBackforthToken", stored);
    kvl_playlistitem::save(e);
}

void kvl_playlistitem_advance_base::load(TiXmlElement& e, long load_offset)
{
    try {
        read_whole_int(e, "CondJumpAmount", CondJumpAmount, INT_MIN, INT_MAX);
        read_text_attribute(e, "CondJumpName", CondJumpName);
        read_text_attribute(e, "CondJumpAmountString", CondJumpAmountString);
        read_text_attribute(e, "CondBackforthToken", CondBackforthToken);
        CondBackforthToken = wxGetTranslation(CondBackforthToken);
        // The base logs and rethrows; the handlers below end the fault here, and values read
        // before it stay.
        kvl_playlistitem::load(e, load_offset);
        if (CondBackforthToken != kvl_flow_display(key_go_back) &&
            CondBackforthToken != kvl_flow_display(key_go_forward) && CondBackforthToken != kvl_flow_display(key_go_to)) {
            CondBackforthToken = kvl_flow_display(key_go_forward);
            KVL_ERROR((wxString(token_error_text) + place_text()).utf8_string().c_str());
        }
        update_jump_amount();
    } catch (const std::exception& ex) {
        KVL_ERROR(ex.what());
    } catch (...) {
        KVL_ERROR(load_error_text);
    }
}

void kvl_playlistitem_advance_base::post_action()
{
    // Drops a wait still pending, which would otherwise jump later from a row already left.
    clear_running_stuff();
}

void kvl_playlistitem_advance_base::render_jump_controls_in_line(imgui_panel_scope& scope, float w)
{
    ImGui::SameLine();
    render_jump_direction_control(scope, w);
    ImGui::SameLine();
    render_jump_target_control(scope, w);
}

void kvl_playlistitem_advance_base::store_panel_edit(imgui_panel_scope& scope)
{
    if (scope.should_undo()) {
        undomanager_undo_group_scope group;
        post_edit_base_item();
    }
}

// Logs whatever read throws and swallows it, so the caller goes on; load_error serves for
// exceptions that are not a std::exception.
void kvl_playlistitem_advance_base::read_reporting(const char* load_error, const std::function<void()>& read)
{
    try {
        read();
    } catch (const std::exception& ex) {
        KVL_ERROR(ex.what());
    } catch (...) {
        KVL_ERROR(load_error);
    }
}

void kvl_playlistitem_advance_base::render_jump_direction_control(imgui_panel_scope& scope, float w)
{
    ImGui::PushItemWidth(w);
    int current = index_of(sCondBackForthModes, CondBackforthToken);
    if (combo_over("##z", sCondBackForthModes, current) && current >= 0 && current < int(sCondBackForthModes.size())) {
        CondBackforthToken = sCondBackForthModes[size_t(current)];
        scope.update_values(&t_playlistitem_advance_base_data::CondBackforthToken, CondBackforthToken);
    }
    ImGui::PopItemWidth();
}

void kvl_playlistitem_advance_base::render_jump_target_control(imgui_panel_scope& scope, float w)
{
    ImGui::PushItemWidth(w);
    if (CondBackforthToken == kvl_flow_display(key_go_to)) {
        // The comments are fetched anew at each drawing, and the name is stored rather than the
        // index, because the jump looks the name up again when it fires. Among equal comments the
        // first is shown as current.
        const wxArrayString comments = container ? container->get_cuecomment_array() : wxArrayString();
        int current = index_of(comments, CondJumpName);
        if (combo_over("##y", comments, current) && current >= 0 && current < int(comments.size())) {
            CondJumpName = comments[size_t(current)];
            scope.update_values(&t_playlistitem_advance_base_data::CondJumpName, CondJumpName);
        }
    } else {
        long amount = long(CondJumpAmount);
        if (ImGui::InputInt("##x", &amount, 1, 100)) {
            // The direction token says which way to go, so an entry of -3 becomes 0.
            CondJumpAmount = std::max<long>(amount, 0);
            scope.update_values(&t_playlistitem_advance_base_data::CondJumpAmount, CondJumpAmount);
        }
    }
    ImGui::PopItemWidth();
}
