/*
 * Wraps one panel's drawing: the constructor places and begins an ImGui window, the destructor
 * ends it. A changed field sets the static edit flag, which outlives the scope; the first scope
 * built while no ImGui item is active clears it and becomes the finished one, and should_undo then
 * settles who stores the undo step.
 */
#include "playlist/imgui_panel_scope.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <vector>

#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistcontainer.h"

namespace {
constexpr ImGuiWindowFlags panel_flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                         ImGuiWindowFlags_NoSavedSettings |
                                         ImGuiWindowFlags_NoBringToFrontOnFocus;
} // namespace

bool imgui_panel_scope::frame_open()
{
    // Without a context this is false rather than a null access; WithinFrameScope holds from
    // NewFrame to EndFrame.
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    return ctx && ctx->WithinFrameScope;
}

imgui_panel_scope::imgui_panel_scope(kvl_playlistcontainer* c) : container(c)
{
    BBOX area;
    if (container)
        area = container->playlist.get_render_in_panel_extents();
    // The area's y counts upwards; ImGui's downwards from the canvas top.
    ImGui::SetNextWindowPos(ImVec2(area.x1 + margin, float(kvl_widget::hoehe) - area.y2 + margin), ImGuiCond_Always);
    // An area 320 wide leaves 310 after both margins.
    panel_width = area.x2 - area.x1 - 2 * margin;
    panel_height = area.y2 - area.y1 - 2 * margin;
    ImGui::SetNextWindowSize(ImVec2(panel_width, panel_height), ImGuiCond_Always);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(background.r, background.g, background.b, background.a));
    ImGui::Begin(window_name, nullptr, panel_flags);
    // An edit is done once no field is held any more: a drag over many frames
    // is one step.
    if (some_edit_flag && !ImGui::IsAnyItemActive()) {
        finished = true;
        some_edit_flag = false;
    }
}

imgui_panel_scope::~imgui_panel_scope()
{
    ImGui::PopStyleColor();
    // ImGui wants End for every Begin, even one that returned false, so the constructor drops that
    // result.
    ImGui::End();
}

float imgui_panel_scope::one_column_width() const
{
    return (panel_width - 15) / 2.5f;
}

float imgui_panel_scope::two_column_width() const
{
    return (panel_width - 15) * 0.25f;
}

float imgui_panel_scope::four_column_width() const
{
    return (panel_width - 40) * 0.25f;
}

float imgui_panel_scope::double_column_width() const
{
    return float((double(panel_width) - 10) / 1.3);
}

float imgui_panel_scope::full_width() const
{
    return ImGui::GetContentRegionAvail().x - 15;
}

const std::set<kvl_wptr<kvl_playlistitem>>& imgui_panel_scope::selection() const
{
    static const std::set<kvl_wptr<kvl_playlistitem>> none;
    return container ? container->selected_items : none;
}

bool imgui_panel_scope::should_undo()
{
    if (!finished)
        return false;
    // Handles of cells that are gone count for nothing.
    std::vector<kvl_playlistitem*> cells;
    for (const kvl_wptr<kvl_playlistitem>& h : selection())
        if (kvl_playlistitem* cell = h.get())
            cells.push_back(cell);
    // With no or one live cell the caller stores the checkpoint itself.
    if (cells.size() <= 1)
        return true;
    // Walks a copy, so a change to the selection during post_edit_base_item cannot break the loop,
    // and asks each handle again in case a cell has gone since the count.
    for (const kvl_wptr<kvl_playlistitem>& h : std::set<kvl_wptr<kvl_playlistitem>>(selection()))
        if (kvl_playlistitem* cell = h.get())
            cell->post_edit_base_item();
    return false;
}
