// The timeline cell's editor panel and its "Graph Editor" window.
#include "playlist/kvl_playlistitem_timeline.h"

#include <imgui.h>

#include <algorithm>
#include <exception>
#include <string>

#include <wx/intl.h>

#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistcontainer.h"
#include "utils/kvl_convert.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_imgui_helpers.h"
#include "widgets/kvl_imgui_impl.h"
#include "widgets/kvl_imgui_window.h"
#include "widgets/kvl_widgetregistry.h"
#include "widgets/kvl_widgetresolver.h"

namespace {
std::string label(const char* text, const char* id)
{
    return translated_utf8(text) + id;
}

wxString address_of(const kvl_wptr<kvl_widget>& w)
{
    if (!w)
        return {};
    try {
        kvl_singleton_ref<kvl_widgetresolver> resolver;
        return resolver->lookup(w);
    } catch (const std::exception&) {
        return {};
    }
}

// The entries of a name table, translated, as a combo takes them.
ImGui_ImplKVL_wxArrayComboTranslator2 translated(const wxArrayString& table)
{
    wxArrayString shown;
    for (const wxString& s : table)
        shown.Add(wxGetTranslation(s));
    return ImGui_ImplKVL_wxArrayComboTranslator2(shown);
}
} // namespace

void kvl_playlistitem_timeline::render_in_panel()
{
    imgui_panel_scope scope(container);
    render_explain();
    render_fields(scope);
    // This kind's order: the checkpoint first, then the group that makes it a step.
    if (scope.should_undo()) {
        undo_base::store_undo_checkpoint(kvl_undo_store_unless_locked);
        undomanager_undo_group_scope group(kvl_undo_check_all_alive);
    }
}

void kvl_playlistitem_timeline::share_receivers(imgui_panel_scope& scope)
{
    const std::vector<t_receiver_element> copy = receivers;
    scope.update_values(&t_playlistitem_timeline_data::receivers, copy);
}

void kvl_playlistitem_timeline::render_fields(imgui_panel_scope& scope)
{
    ImGui::Separator();
    ImGui::Spacing();
    const float w = number_field_width(TimelineDuration);
    const int duration32 = int(std::clamp<int64_t>(TimelineDuration, 0, INT32_MAX));

    ImGui::TextUnformatted(translated_utf8("Position(ms):").c_str());
    ImGui::SameLine();
    ImGui::PushItemWidth(w);
    int position = timeline_position;
    if (ImGui::DragInt("##sliderMillis", &position, 1000, 0, duration32, "%d"))
        timeline_position = position;
    ImGui::PopItemWidth();
    ImGui::SameLine();
    ImGui::TextUnformatted(convert_long_to_string(timeline_position, KVL_TIMEFORMAT_SMPTE).utf8_string().c_str());
    ImGui::SameLine();
    ImGui::Dummy(ImVec2(w, 0));
    ImGui::SameLine();
    ImGui::TextUnformatted(translated_utf8("Duration(ms):").c_str());
    ImGui::SameLine();
    ImGui::PushItemWidth(w);
    long duration = long(TimelineDuration);
    if (ImGui::DragInt("##Duration", &duration, 1000, int(min_duration), int(max_timeline_time()), "%d")) {
        // A typed value passes the drag range: held within it.
        const int64_t d = std::clamp<int64_t>(duration, min_duration, max_timeline_time());
        scope.update_values(&t_playlistitem_timeline_data::TimelineDuration, d);
        TimelineDuration = d;
        for (t_receiver_element& r : receivers)
            if (r.spline)
                r.spline->setLimitX(wxRealPoint(0, double(TimelineDuration)));
        timeline_position = 0;
    }
    ImGui::PopItemWidth();
    ImGui::SameLine();
    ImGui::TextUnformatted(convert_long_to_string(TimelineDuration, KVL_TIMEFORMAT_SMPTE).utf8_string().c_str());

    const bool paused = container && container->playlist.paused;
    if (ImGui::Button(paused ? ">##playpause" : "||##playpause", ImVec2(20, 0)) && container)
        container->playlist.toggle_play_pause();

    // The scrubber lies over a thin progress bar.
    ImGui::SameLine();
    ImGui::PushItemWidth(scope.full_width() - 12 - 25);
    ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + 6, ImGui::GetCursorPosY() + 5));
    ImGui::ProgressBar(float(double(timeline_position) / duration_ms()), ImVec2(scope.full_width() - 12 - 25, 5),
                       "##");
    ImGui::PopItemWidth();
    ImGui::PushItemWidth(scope.full_width() - 25);
    ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + 25, ImGui::GetCursorPosY() - 28));
    const float radius = ImGui::GetStyle().GrabRounding;
    ImGui::GetStyle().GrabRounding = 10;
    for (ImGuiCol c : {ImGuiCol_FrameBgHovered, ImGuiCol_FrameBg, ImGuiCol_FrameBgActive, ImGuiCol_Border})
        ImGui::PushStyleColor(c, ImVec4(0, 0, 0, 0));
    int scrub = timeline_position;
    if (ImGui::SliderInt("##set_time", &scrub, 0, duration32, "##")) {
        timeline_position = scrub;
        if (container) {
            if (!timeline_running) {
                stop_running_timelines();
                if (container->playlist.paused)
                    container->playlist.toggle_play_pause();
                container->set_active_cue(pos.y, 0);
                container->on_navigate(container->active_cue);
                container->play_func(1);
            }
            if (!container->playlist.paused)
                container->playlist.toggle_play_pause();
        }
        // The cue jump above rewound the cell: the scrubbed place stands.
        timeline_position = scrub;
        if (const kvl_wptr<kvl_splinecontrol> active = get_timeline_active_spline())
            active->setCurveCurrentXPosition(float(scrub) / float(duration_ms()));
    }
    ImGui::PopStyleColor(4);
    ImGui::GetStyle().GrabRounding = radius;
    ImGui::PopItemWidth();
    ImGui::Separator();
    ImGui::Spacing();

    render_receivers(scope);
    render_graph_editor(scope);
}

kvl_wptr<kvl_widget> kvl_playlistitem_timeline::drop_target_widget(bool offered)
{
    kvl_wptr<kvl_widget> dropped;
    if (offered && ImGui::BeginDragDropTarget()) {
        // Resolved at the drop: a widget gone during the drag is refused.
        dropped = t_kvl_2_imgui_payload::accept();
        ImGui::EndDragDropTarget();
    }
    return dropped;
}

void kvl_playlistitem_timeline::end_drag()
{
    if (kvl_widget::mr)
        kvl_widget::mr->active_widget = kvl_wptr<kvl_widget>();
}

void kvl_playlistitem_timeline::render_receivers(imgui_panel_scope& scope)
{
    ImGui::Checkbox(label("Show Graph Editor", "##show_graph").c_str(), &show_graph_editor);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 5);
    ImGui::Columns(2, "mycolumns", false);
    ImGui::SetColumnWidth(0, scope.double_column_width());
    ImGui::PushStyleColor(ImGuiCol_Header, ImVec4(0.30f, 0.65f, 1.00f, 0.13f));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ImVec4(0.26f, 0.59f, 0.98f, 0.31f));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, ImVec4(0.26f, 0.59f, 0.98f, 0.39f));

    // Offered only while a GL widget with an address is dragged away from its place.
    t_kvl_2_imgui_payload dragged;
    const bool offered = dragged.show_tooltip();
    bool changed = false;
    for (size_t i = 0; i < receivers.size(); ++i) {
        const std::string n = std::to_string(i);
        const std::string field = show_graph_editor ? label("Edit Curve", ("##" + n).c_str()) : "##NoEdit" + n;
        ImGui::PushItemWidth(scope.double_column_width() - 10);
        wxString path = receivers[i].receiver_path;
        if (ImGui::InputTextResizable(field.c_str(), path, ImGuiInputTextFlags_EnterReturnsTrue)) {
            receivers[i].receiver_path = path;
            changed = true;
        }
        ImGui::PopItemWidth();
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() - 22);
        if (ImGui::Selectable(("##" + n).c_str(), active_receiver == int(i), ImGuiSelectableFlags_AllowDoubleClick))
            active_receiver = int(i);
        if (active_receiver == int(i)) {
            const kvl_wptr<kvl_widget> target = widget_at(receivers[i].receiver_path);
            if (target && receivers[i].spline) {
                receivers[i].spline->setLimitX(wxRealPoint(0, double(TimelineDuration)));
                receivers[i].spline->setLimitY(target->getLimit());
            }
        }
        if (const kvl_wptr<kvl_widget> dropped = drop_target_widget(offered)) {
            const wxString address = address_of(dropped);
            if (!address.empty()) {
                receivers[i] = timeline_create_receiver(address);
                end_drag();
                changed = true;
            }
        }
        ImGui::NextColumn();
        ImGui::Checkbox(("##rr" + n).c_str(), &receivers[i].auto_keyframe);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", translated_utf8("Auto keyframe on/off").c_str());
        ImGui::SameLine();
        if (ImGui::Button(("Key##" + n).c_str()))
            receivers[i].keyframe_now = 1;
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", translated_utf8("Insert pivot at this keyframe").c_str());
        ImGui::SameLine();
        const bool remove = ImGui::Button(("X##" + n).c_str());
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", translated_utf8("Remove this receiver").c_str());
        ImGui::NextColumn();
        if (remove) {
            if (active_receiver == int(receivers.size()) - 1)
                active_receiver = std::max(0, int(receivers.size()) - 2);
            receivers.erase(receivers.begin() + std::ptrdiff_t(i));
            changed = true;
            break;
        }
    }
    ImGui::PopStyleColor(3);

    ImGui::PushItemWidth(scope.double_column_width() - 10);
    wxString typed;
    const std::string hint = translated_utf8("Type in or drop receiver here");
    ImGui::TextDisabled("%s", hint.c_str());
    if (ImGui::InputTextResizable("##new_receiver", typed, ImGuiInputTextFlags_EnterReturnsTrue)) {
        // Only an address that names a widget now becomes a receiver.
        if (widget_at(typed)) {
            receivers.push_back(timeline_create_receiver(typed));
            changed = true;
        }
    }
    ImGui::PopItemWidth();
    if (const kvl_wptr<kvl_widget> dropped = drop_target_widget(offered)) {
        const wxString address = address_of(dropped);
        if (!address.empty()) {
            receivers.push_back(timeline_create_receiver(address));
            end_drag();
            changed = true;
        }
    }
    if (offered)
        dragged.publish(translated_utf8("Drag this to receiver text box").c_str());
    ImGui::SameLine();
    ImGui_ImplKVL_ShowHelpMarker(translated_utf8("Edit or drag widget to the text box").c_str());
    ImGui::Columns(1);
    if (changed)
        share_receivers(scope);
}

void kvl_playlistitem_timeline::render_graph_editor(imgui_panel_scope& scope)
{
    if (!show_graph_editor)
        return;
    ImGui::SetNextWindowSizeConstraints(graph_min_size, graph_max_size);
    ImGui::SetNextWindowSize(graph_first_size, ImGuiCond_FirstUseEver);
    bool open = true;
    if (ImGui::Begin("Graph Editor", &open)) {
        {
            // Made here, not in the draw: a new widget would end a drag that is under way.
            kvl_widgetregistry_active_widget_restorer keep;
            editor_spline();
        }
        // The cell by its runtime id: a cell gone before the draw is not touched.
        ImGui::GetWindowDrawList()->AddCallback(&kvl_playlistitem_timeline::render_curve,
                                                reinterpret_cast<void*>(intptr_t(runtime_id)));
        ImGui::Dummy(ImVec2(0, std::max(0.0f, ImGui::GetWindowHeight() - 100)));
        ImGui::PushItemWidth(scope.two_column_width());
        const kvl_wptr<kvl_splinecontrol> active = get_timeline_active_spline();
        const float x = float(double(timeline_position) / duration_ms());
        if (ImGui::Button("<|") && active) {
            active->setCurveCurrentXPosition(active->GetThePreviousKeyOf(x));
            if (container)
                container->playlist.halt_func(true);
        }
        ImGui::SameLine();
        const bool paused = container && container->playlist.paused;
        if (ImGui::Button(paused ? ">##graph_playpause" : "||##graph_playpause", ImVec2(20, 0)) && container)
            container->playlist.toggle_play_pause();
        ImGui::SameLine();
        if (ImGui::Button("|>") && active) {
            active->setCurveCurrentXPosition(active->GetTheNextKeyOf(x));
            if (container)
                container->playlist.halt_func(true);
        }
        ImGui::SameLine();
        if (ImGui::Checkbox(label("Timeline loop", "##timeline_loop").c_str(), &TimelineLoop))
            scope.update_values(&t_playlistitem_timeline_data::TimelineLoop, TimelineLoop);
        int stop = int(TimelineStopBehavior);
        const ImGui_ImplKVL_wxArrayComboTranslator2 stops = translated(timeline_stop_behaviors);
        if (ImGui::Combo(label("Stop behaviour", "##stop_behaviour").c_str(), &stop, stops)) {
            TimelineStopBehavior = t_stop_behavior(stop);
            scope.update_values(&t_playlistitem_timeline_data::TimelineStopBehavior, TimelineStopBehavior);
        }
        int curve = int(TimelineCurveType);
        const ImGui_ImplKVL_wxArrayComboTranslator2 curves = translated(timeline_curve_behaviors);
        if (ImGui::Combo(label("Loop behaviour", "##loop_behaviour").c_str(), &curve, curves)) {
            TimelineCurveType = kvl_repetitiontype(curve);
            if (active)
                active->setRepetitionType(TimelineCurveType);
            scope.update_values(&t_playlistitem_timeline_data::TimelineCurveType, TimelineCurveType);
        }
        ImGui::PopItemWidth();
    }
    ImGui::End();
    if (!open)
        show_graph_editor = 0;
}

void kvl_playlistitem_timeline::render_curve(const ImDrawList*, const ImDrawCmd* cmd)
{
    if (!cmd)
        return;
    if (!kvl_widget::mr)
        return;
    const kvl_wptr<kvl_widget> h = kvl_widget::mr->getWidget(int(reinterpret_cast<intptr_t>(cmd->UserCallbackData)));
    auto* cell = dynamic_cast<kvl_playlistitem_timeline*>(h.get());
    if (!cell)
        return;
    t_kvl_imgui_callback_rendering_scope gl(cmd);
    kvl_wptr<kvl_splinecontrol> curve = cell->get_timeline_active_spline();
    if (!curve)
        curve = cell->placeholder.spline;
    if (!curve)
        return;
    curve_colour.set_color();
    const float left = cmd->ClipRect.x;
    const float top = cmd->ClipRect.y;
    const float width = cmd->ClipRect.z - cmd->ClipRect.x;
    const float height = cmd->ClipRect.w - cmd->ClipRect.y;
    curve->translate_pixelsize(wxRealPoint(left, top + 80));
    curve->scale_to_pixelsize(wxRealPoint(width, height - 80 - 2));
    curve->render_full(1, cell->get_unselected_splines_vertex_values());
}
