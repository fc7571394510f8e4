/*
 * Steps the clips that were started from the cell's own column by a number of frames, gliding over
 * a set time with a named transition. The three values come from the constructor, a file or the
 * panel, and action reads them when the row fires. It reaches the clips through the column's
 * trigger cells, so without a container it does nothing.
 */
#include "playlist/kvl_playlistitem_frame_step.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include <wx/intl.h>

#include "playlist/kvl_playlistitem_trigger.h"
#include "render/kvl_effectmanager.h"
#include "show/kvl_clip.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_xml.h"
#include "widgets/kvl_imgui_helpers.h"
#include "widgets/kvl_valuegenerator.h"

namespace {
std::string label_with_id(const char* text, int id)
{
    return (wxGetTranslation(text) + "##" + wxString::Format("%d", id)).utf8_string();
}
} // namespace

const kvl_playlistitem_shape kvl_playlistitem_frame_step::shape_row{
    kvl_plitem_frame_step, "Frame Step", "This Item will issue a Frame Step", true, load_error_text, false, true};

// Read from the configuration for each new cell, so a changed setting affects cells made later and
// not existing ones.
wxString kvl_playlistitem_frame_step::configured_transition()
{
    kvl_singleton_ref<kvl_config> conf;
    return conf->getString("/windows/misc/playlistgrid", "frame_step_default_fx", default_transition);
}

kvl_playlistitem_frame_step::kvl_playlistitem_frame_step(kvl_playlistcontainer* c, wxPoint cell)
    : kvl_playlistitem_shaped(c, cell, shape_row)
{
    // Starting values: one frame forward in one second. Attributes read from a file are applied
    // after these.
    Frames = 1;
    Duration = 1000;
    Transition = configured_transition();
}

kvl_playlistitem_frame_step::~kvl_playlistitem_frame_step() = default;

void kvl_playlistitem_frame_step::write_attributes(TiXmlElement& e)
{
    int frames = Frames, duration = Duration;
    txml(e) << tf("Frames", frames) << tf("Duration", duration);
    write_text_attribute(e, "Transition", Transition);
}

void kvl_playlistitem_frame_step::read_attributes(const TiXmlElement& e)
{
    kvl_playlistitem_shape_read(e, "Frames", Frames);
    kvl_playlistitem_shape_read(e, "Duration", Duration);
    read_text_attribute(e, "Transition", Transition);
}

void kvl_playlistitem_frame_step::action()
{
    if (!container)
        return;
    // A negative glide time from a file jumps, like 0.
    const unsigned long duration = static_cast<unsigned long>(std::max<int32_t>(Duration, 0));
    for (const kvl_wptr<kvl_playlistitem>& h : container->get_items_with_layers_triggered_on_column(pos.x)) {
        // Cells of other kinds fail the cast and are passed over, and a trigger without a clip is
        // skipped below.
        const auto* t = dynamic_cast<const kvl_playlistitem_trigger*>(h.get());
        if (!t)
            continue;
        const kvl_wptr<kvl_clip> clip = t->get_triggered_clip();
        if (!clip)
            continue;
        // Set before advance_frame, so the override is in place when the step begins.
        clip->default_fx_override = Transition;
        // The target is worked out in doubles: any count stops at the media's ends.
        clip->advance_frame(Frames, duration, vg_go_to);
    }
}

void kvl_playlistitem_frame_step::render_fields(imgui_panel_scope& scope)
{
    ImGui::PushItemWidth(scope.four_column_width());
    // The control edits a local int, and the cell changes only through the scope when an edit is
    // reported.
    int frames = Frames;
    if (ImGui::DragInt(label_with_id("Frames", 46).c_str(), &frames, 1, frames_min, frames_max, "%d"))
        scope.update_values(&t_playlistitem_step_frame_data::Frames, int32_t(frames));
    int duration = Duration;
    if (ImGui::DragInt(label_with_id("Duration (ms)", 51).c_str(), &duration, 250, 0, duration_max, "%d"))
        scope.update_values(&t_playlistitem_step_frame_data::Duration, int32_t(duration));
    // The names come from the effect manager; without one the transition control is left out and
    // the stored name stays.
    if (fx) {
        const wxArrayString& names = fx->transitionlist;
        const ImGui_ImplKVL_wxArrayComboTranslator2 items(names);
        // An unknown name is kept and shows no entry.
        int shown = names.Index(Transition, true);
        // Index gives -1 for a name not in the list. The range tests guard the lookup below, where
        // -1 cast to size_t would point far outside the array.
        if (ImGui::Combo(label_with_id("Transition effect", 57).c_str(), &shown, items) && shown >= 0 &&
            shown < int(names.size()))
            scope.update_values(&t_playlistitem_step_frame_data::Transition, names[size_t(shown)]);
    }
    // Stands outside the block above, so the width pushed at the start is popped with or without
    // an effect manager.
    ImGui::PopItemWidth();
}
