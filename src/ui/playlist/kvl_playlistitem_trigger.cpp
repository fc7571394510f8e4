/*
 * Moves a trigger cell's settings between XML, panel and undo history, and looks after the layer
 * held in triggered_layer. Loading lays the file over the current settings: a number or choice
 * that is missing or unusable keeps its present value. An undo state copies the common state and
 * the settings but not triggered_layer, so undo never changes which layer the cell points to. The
 * end-of-clip callback needs triggered_layer set first, since it is put on that layer's clip.
 */
#include "ui/playlist/kvl_playlistitem_trigger.h"

#include <imgui.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

#include <wx/intl.h>

#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_trackmanager.h"
#include "ui/playlist/imgui_panel_scope.h"
#include "utils/kvl_log.h"

namespace {
const char* const media_mode = "media";
const char* const text_mode = "text";
const char* const play_modes[] = {"loop", "oneshot"};
// These texts are both the combo's entries and the saved values, which is why they are shown
// untranslated. After a change to one of them, load ignores settings saved with the old text.
const char* const trigger_modes[] = {"default", "auto", "manual", "manual, end clip"};

void write_int64(TiXmlElement& e, const char* name, int64_t v)
{
    // Written as text because TinyXML's integer overload takes an int, too narrow for 64-bit
    // values.
    e.SetAttribute(name, std::to_string(v).c_str());
}

void read_int64(const TiXmlElement& e, const char* name, int64_t& v)
{
    const char* text = e.Attribute(name);
    if (!text || !*text)
        return;
    // strtoll reports overflow through errno and does not reset it on success, so an old error has
    // to be cleared first.
    errno = 0;
    char* end = nullptr;
    const long long n = std::strtoll(text, &end, 10);
    // The whole text must be a number that fits: "250" sets 250, while "250ms" or a number beyond
    // 64 bits leaves v unchanged.
    if (errno == 0 && end && *end == '\0')
        v = n;
}

// Only one of the texts the setting knows; anything else keeps the value.
template <size_t N> void read_choice(const TiXmlElement& e, const char* name, const char* const (&choices)[N], wxString& v)
{
    wxString text;
    if (!kvl_playlistitem::read_text_attribute(e, name, text))
        return;
    // The comparison is exact, including case: for the play mode "loop" is taken and "Loop" is
    // not.
    for (const char* c : choices)
        if (text == c)
            v = text;
}
} // namespace

kvl_playlistitem_trigger::kvl_playlistitem_trigger(kvl_playlistcontainer* c, wxPoint cell) : kvl_playlistitem(c, cell)
{
    item_type = kvl_plitem_trigger;
    check_item_color();
    store_undo_checkpoint(kvl_undo_store_always);
}

kvl_playlistitem_trigger::~kvl_playlistitem_trigger() = default;

void kvl_playlistitem_trigger::render_in_panel()
{
    imgui_panel_scope scope(container);
    ImGui::PushItemWidth(scope.one_column_width());
    // A stored mode that matches no entry is displayed as entry 0, "default", but the setting
    // itself changes only when the user picks something.
    int mode = 0;
    for (int i = 0; i < int(std::size(trigger_modes)); ++i)
        if (clip_trigger_mode == trigger_modes[i])
            mode = i;
    // ImGui does not display what follows "##"; it only helps to keep the control's id distinct.
    const std::string label = wxGetTranslation("Trigger Mode").utf8_string() + "##trigger_mode";
    // Combo returns true just in the frame where an entry is picked, so drawing the panel does not
    // write the setting each time.
    if (ImGui::Combo(label.c_str(), &mode, trigger_modes, int(std::size(trigger_modes))))
        scope.update_values(&t_playlistitem_trigger_data::clip_trigger_mode, wxString(trigger_modes[mode]));
    ImGui::PopItemWidth();
    if (scope.should_undo()) {
        // Lives to the end of the block, so the checkpoint is stored while the group is open.
        undomanager_undo_group_scope group;
        store_undo_checkpoint(kvl_undo_store_unless_locked);
    }
}

void kvl_playlistitem_trigger::save(TiXmlElement& parent)
{
    TiXmlElement e(element_name);
    write_int64(e, "PreloadIndex", preload_index);
    write_text_attribute(e, "PreloadTriggerTextOrMedia", trigger_text_or_media);
    write_text_attribute(e, "PreloadTitleTextString", title_text);
    e.SetAttribute("ClearOnEnd", clear_on_end ? 1 : 0);
    write_int64(e, "StartDelay", start_delay);
    write_int64(e, "FadeInTime", fade_in_time);
    write_int64(e, "FadeOutTime", fade_out_time);
    write_text_attribute(e, "ClipPlayMode", clip_play_mode);
    write_text_attribute(e, "ClipTriggerMode", clip_trigger_mode);
    kvl_playlistitem::save(e);
    parent.InsertEndChild(e);
}

void kvl_playlistitem_trigger::load(TiXmlElement& e, long load_offset)
{
    try {
        read_int64(e, "PreloadIndex", preload_index);
        static const char* const text_or_media[] = {media_mode, text_mode};
        read_choice(e, "PreloadTriggerTextOrMedia", text_or_media, trigger_text_or_media);
        read_text_attribute(e, "PreloadTitleTextString", title_text);
        int flag = 0;
        // A missing or non-integer value keeps the flag; any number other than 0 turns it on,
        // though save writes just 1 or 0.
        if (e.QueryIntAttribute("ClearOnEnd", &flag) == TIXML_SUCCESS)
            clear_on_end = flag != 0;
        read_int64(e, "StartDelay", start_delay);
        read_int64(e, "FadeInTime", fade_in_time);
        read_int64(e, "FadeOutTime", fade_out_time);
        read_choice(e, "ClipPlayMode", play_modes, clip_play_mode);
        read_choice(e, "ClipTriggerMode", trigger_modes, clip_trigger_mode);
        // The base class reads last. If it throws, the settings read above stay; nothing is rolled
        // back.
        kvl_playlistitem::load(e, load_offset);
    } catch (const std::exception& ex) {
        KVL_ERROR(ex.what());
    } catch (...) {
        KVL_ERROR(kvl_playlistitem::load_error_text);
    }
}

void kvl_playlistitem_trigger::post_edit_base_item()
{
    store_undo_checkpoint(kvl_undo_store_unless_locked);
}

wxString kvl_playlistitem_trigger::get_playlist_item_tooltip()
{
    return trigger_text_or_media == text_mode ? title_text : wxGetTranslation("Trigger Clip");
}

wxString kvl_playlistitem_trigger::get_playlist_item_explain()
{
    return wxGetTranslation("Clip Trigger");
}

int kvl_playlistitem_trigger::check_item_color()
{
    cell_color = kvl_playlistitem_configured_colour(kvl_plitem_trigger);
    return item_type;
}

void kvl_playlistitem_trigger::set_playlist_item_text()
{
    // The user's own cell text comes first, then the title in text mode, then a fixed label.
    if (!cell_text.empty())
        setText(cell_text);
    else if (trigger_text_or_media == text_mode)
        setText(title_text.empty() ? wxGetTranslation("Trigger Text") : title_text);
    else
        setText(wxGetTranslation("Trigger Clip"));
}

void kvl_playlistitem_trigger::remove_layer_and_restore_values()
{
    // The local copy is needed because the member is cleared first. That way the cell has
    // forgotten the layer however the removal ends. Exceptions other than std::runtime_error still
    // reach the caller.
    const kvl_wptr<kvl_layer> layer = triggered_layer;
    triggered_layer.release();
    if (!layer || !tr)
        return;
    try {
        tr->removeLayer(layer);
    } catch (const std::runtime_error&) {
        // No active track to look in: the layer stays, the cell forgets it.
    }
}

t_playlistitem_trigger_undoable_state kvl_playlistitem_trigger::get_state()
{
    // The second part copies only the settings base of this object.
    return t_playlistitem_trigger_undoable_state{common_state(), t_playlistitem_trigger_data(*this)};
}

void kvl_playlistitem_trigger::put_state(t_playlistitem_trigger_undoable_state state)
{
    put_common_state(state.common);
    // Assigns the settings base alone; the rest of the object, including triggered_layer, is
    // untouched.
    static_cast<t_playlistitem_trigger_data&>(*this) = state.data;
    // Comes after both assignments, as the text depends on the cell text, the mode and the title.
    set_playlist_item_text();
}

wxString kvl_playlistitem_trigger::clip_end_condition() const
{
    // With a fade-out of 500 the text is "(position_as_ms)>=(end_as_ms - 500)", true from 9500 if
    // the end is 10000. A fade-out below 1 uses two frames instead, so the condition still comes
    // true before the very end.
    const wxString fade = fade_out_time < 1 ? wxString("one_frame_in_ms*2") : wxString::Format("%lld", (long long)fade_out_time);
    return "(position_as_ms)>=(end_as_ms - " + fade + ")";
}

void kvl_playlistitem_trigger::set_set_callbackforadvancewhenclipend()
{
    const kvl_wptr<kvl_layer> layer = triggered_layer;
    if (!layer)
        return;
    const kvl_wptr<kvl_clip> clip = layer->getClip();
    if (!clip)
        return;
    // The fade-out time is written into the condition text now, so a later change of fade_out_time
    // takes effect only when this is called again.
    clip->set_conditional_callback(clip_end_condition(), kvl_wptr<kvl_widget>(this), clip_end_callback_id, 1);
}

void kvl_playlistitem_trigger::init_as_textitem()
{
    // Leaves title_text alone and stores no undo checkpoint; a caller that wants this step in the
    // history must store one.
    trigger_text_or_media = text_mode;
    set_playlist_item_text();
}
