/*
 * Turns a before/after switch and the timer clock into a decision to jump. When the row fires,
 * action() reads the clock once, asks the concrete cell through holds_at, and on true arms a
 * zero-delay request in the jump base. The switch is held in memory as display text but saved as
 * its untranslated key, so saving and loading convert between the two.
 */
#include "playlist/kvl_playlistitem_cond_base.h"

#include <imgui.h>

#include <exception>
#include <string>
#include <vector>

#include <wx/intl.h>

#include "io/kvl_iotimer.h"
#include "playlist/imgui_panel_scope.h"
#include "utils/kvl_clockseam.h"
#include "utils/kvl_log.h"

t_playlistitem_cond_base_data::t_playlistitem_cond_base_data()
    : CondSwitchToken(kvl_flow_display(kvl_playlistitem_cond_base::key_before))
{
}

kvl_playlistitem_cond_base::kvl_playlistitem_cond_base(kvl_playlistcontainer* c, wxPoint cell)
    : kvl_playlistitem_advance_base(c, cell)
{
    CondSwitchToken = kvl_flow_display(key_before);
    // The list is shared by all condition cells, and the first one constructed fills it.
    if (sCondSwitchModes.empty()) {
        sCondSwitchModes.Add(kvl_flow_display(key_before));
        sCondSwitchModes.Add(kvl_flow_display(key_after));
    }
}

kvl_playlistitem_cond_base::~kvl_playlistitem_cond_base() = default;

bool kvl_playlistitem_cond_base::is_before() const
{
    return CondSwitchToken == kvl_flow_display(key_before);
}

bool kvl_playlistitem_cond_base::is_after() const
{
    return CondSwitchToken == kvl_flow_display(key_after);
}

int64_t kvl_playlistitem_cond_base::timer_clock_ms()
{
    if (kvl_iotimer::lastcall_valid)
        return kvl_iotimer::get_warped_or_normal_time_ms();
    const int64_t now = kvl_clockseam::now_ms();
    // Rounds down to the second, also before 1970, where division alone would round towards zero:
    // -1500 gives -1 - 1 = -2, so -2000, while 1999 gives 1000.
    const int64_t s = now / 1000 - (now % 1000 < 0 ? 1 : 0);
    return s * 1000;
}

void kvl_playlistitem_cond_base::action()
{
    if (holds_at(timer_clock_ms()))
        do_cond_timer_action();
}

void kvl_playlistitem_cond_base::do_cond_timer_action()
{
    request_advance_in_ms(0);
}

void kvl_playlistitem_cond_base::save(TiXmlElement& e)
{
    // Text that matches neither display text is written unchanged.
    wxString stored = CondSwitchToken;
    if (CondSwitchToken == kvl_flow_display(key_after))
        stored = key_after;
    else if (CondSwitchToken == kvl_flow_display(key_before))
        stored = key_before;
    write_text_attribute(e, "CondSwitchToken", stored);
    kvl_playlistitem_advance_base::save(e);
}

void kvl_playlistitem_cond_base::load(TiXmlElement& e, long load_offset)
{
    try {
        // Translated at once, because is_before and is_after compare display texts.
        if (read_text_attribute(e, "CondSwitchToken", CondSwitchToken))
            CondSwitchToken = wxGetTranslation(CondSwitchToken);
        kvl_playlistitem_advance_base::load(e, load_offset);
        // Checked after the base has loaded, so a cell with an unknown switch still gets its jump
        // settings and falls back to Before.
        if (!is_before() && !is_after()) {
            CondSwitchToken = kvl_flow_display(key_before);
            KVL_ERROR((wxString(switch_error_text) + place_text()).utf8_string().c_str());
        }
    } catch (const std::exception& ex) {
        KVL_ERROR(ex.what());
    } catch (...) {
        KVL_ERROR(load_error_text);
    }
}

void kvl_playlistitem_cond_base::render_switch_control(imgui_panel_scope& scope, float w)
{
    ImGui::PushItemWidth(w);
    // Stays -1 when the token matches no item, and the combo then shows no selection.
    int current = -1;
    std::vector<std::string> texts;
    for (size_t i = 0; i < sCondSwitchModes.size(); ++i) {
        texts.push_back(sCondSwitchModes[i].utf8_string());
        if (current < 0 && sCondSwitchModes[i] == CondSwitchToken)
            current = int(i);
    }
    // Pointers are collected only once texts is complete; a growing vector could move its strings
    // and leave them dangling.
    std::vector<const char*> items;
    for (const std::string& t : texts)
        items.push_back(t.c_str());
    if (ImGui::Combo("##p", &current, items.data(), int(items.size())) && current >= 0 &&
        current < int(sCondSwitchModes.size())) {
        CondSwitchToken = sCondSwitchModes[size_t(current)];
        scope.update_values(&t_playlistitem_cond_base_data::CondSwitchToken, CondSwitchToken);
    }
    ImGui::PopItemWidth();
}
