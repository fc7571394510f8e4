/*
 * Collects the running timelines above the cell first and re-times them in a second pass.
 * Re-timing moves a timeline's recorded start time, so that its elapsed time leaves exactly
 * TimelineStopDuration to run. Loading, saving and the panel field below all work on that single
 * value.
 */
#include "playlist/kvl_playlistitem_timeline_stop.h"

#include <imgui.h>

#include <set>
#include <string>

#include <wx/intl.h>

#include "playlist/kvl_playlistcontainer.h"
#include "playlist/kvl_playlistitem_timeline.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_xml.h"
#include "widgets/kvl_imgui_helpers.h"

const kvl_playlistitem_shape kvl_playlistitem_timeline_stop::shape_row{
    kvl_plitem_timeline_stop, "Timeline Stop", "This Item will stop a Running Timeline", true, load_error_text, true,
    true};

kvl_playlistitem_timeline_stop::kvl_playlistitem_timeline_stop(kvl_playlistcontainer* c, wxPoint cell)
    : kvl_playlistitem_shaped(c, cell, shape_row)
{
}

kvl_playlistitem_timeline_stop::~kvl_playlistitem_timeline_stop() = default;

void kvl_playlistitem_timeline_stop::action()
{
    // Row 0 has nothing above it, so there is nothing to stop.
    if (!container || pos.y <= 0)
        return;
    std::set<kvl_wptr<kvl_playlistitem>> running;
    for (int cue = 0; cue < pos.y; ++cue) {
        kvl_wptr<kvl_playlistitem> h = container->get_item_at(pos.x, cue);
        auto* t = dynamic_cast<kvl_playlistitem_timeline*>(h.get());
        if (t && t->get_timeline_running())
            running.insert(h);
    }
    const int64_t now = int64_t(kvl_frameclock::millis.load());
    for (const kvl_wptr<kvl_playlistitem>& h : running) {
        kvl_playlistitem* cell = h.get();
        if (!cell)
            continue;
        // Elapsed time becomes duration minus TimelineStopDuration. With now 50000, a duration of
        // 10000 and a stop of 2000, the start moves to 42000: 8000 ms count as played and 2000
        // remain. A stop of 0 puts the end at now.
        cell->time_action_issued = now - cell->get_item_action_duration() + TimelineStopDuration;
        cell->set_timeline_pause_ignore();
    }
}

void kvl_playlistitem_timeline_stop::write_attributes(TiXmlElement& e)
{
    txml(e) << tf("TimelineStopDuration", TimelineStopDuration);
}

void kvl_playlistitem_timeline_stop::read_attributes(const TiXmlElement& e)
{
    kvl_playlistitem_shape_read(e, "TimelineStopDuration", TimelineStopDuration);
}

void kvl_playlistitem_timeline_stop::render_fields(imgui_panel_scope& scope)
{
    ImGui::PushItemWidth(scope.one_column_width());
    long ms = long(TimelineStopDuration);
    // ImGui hides what follows ## but uses it for the widget's id, which keeps this field apart
    // from others labelled "ms".
    const std::string label = wxGetTranslation("ms").utf8_string() + "##timeline_stop_ms";
    if (ImGui::DragInt(label.c_str(), &ms, 1000, 0, max_stop_duration, "%d"))
        scope.update_values(&t_playlistitem_timeline_stop_data::TimelineStopDuration, int64_t(ms));
    ImGui::PopItemWidth();
}
