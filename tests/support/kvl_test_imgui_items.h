#pragma once
// Scripted input for ImGui panels drawn by the code under test: where each
// item of a window lies (found by moving the scripted pointer over the window
// and reading which item ImGui reports as hovered), and keys and typed text
// for the next frame. Builds on kvl_test_imgui.h (the context and pointer).
// Header-only, for programs that link the widgets; main thread only.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/kvl_test_imgui.h"

namespace kvl_test {

// The hovered area of every item of one window, as a box of the points that
// hovered it.
class imgui_items {
public:
    // Draws frames through `frame` (which reads `mouse`) with the pointer on
    // a grid of the window's points, then puts the pointer back.
    void scan(const char* window_name, ImVec2& mouse, const std::function<void()>& frame, float step_x = 8,
              float step_y = 5)
    {
        boxes.clear();
        const ImVec2 kept = mouse;
        frame();
        ImGuiWindow* w = ImGui::FindWindowByName(window_name);
        if (!w)
            return;
        window_id = w->ID;
        const ImVec2 from = w->Pos, to = ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y);
        for (float y = from.y + 1; y < to.y; y += step_y)
            for (float x = from.x + 1; x < to.x; x += step_x) {
                mouse = ImVec2(x, y);
                frame();
                if (const ImGuiID id = GImGui->HoveredId)
                    add(id, mouse);
            }
        mouse = kept;
        frame();
    }

    // The item's id for its full label, as the window's own items hash it.
    ImGuiID id_of(const std::string& label) const { return ImHashStr(label.c_str(), 0, window_id); }
    std::optional<ImRect> box_of(ImGuiID id) const
    {
        const auto it = boxes.find(id);
        return it == boxes.end() ? std::nullopt : std::optional<ImRect>(it->second);
    }
    std::optional<ImRect> box_of(const std::string& label) const { return box_of(id_of(label)); }
    // The middle of the item's hovered area.
    std::optional<ImVec2> point_of(const std::string& label) const
    {
        const std::optional<ImRect> b = box_of(label);
        return b ? std::optional<ImVec2>(b->GetCenter()) : std::nullopt;
    }
    // The items from top to bottom (then left to right): a popup's entries.
    std::vector<ImGuiID> in_order() const
    {
        std::vector<std::pair<ImGuiID, ImRect>> v(boxes.begin(), boxes.end());
        std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) {
            return a.second.Min.y != b.second.Min.y ? a.second.Min.y < b.second.Min.y : a.second.Min.x < b.second.Min.x;
        });
        std::vector<ImGuiID> out;
        for (const auto& [id, box] : v)
            out.push_back(id);
        return out;
    }

    std::map<ImGuiID, ImRect> boxes;
    ImGuiID window_id = 0;

private:
    void add(ImGuiID id, ImVec2 p)
    {
        auto [it, fresh] = boxes.try_emplace(id, ImRect(p, p));
        if (!fresh)
            it->second.Add(p);
    }
};

// Keys held in the next frames (by their ImGui names), and text typed then.
inline void hold_key(ImGuiKey key, bool down)
{
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[io.KeyMap[key]] = down;
}
inline void hold_ctrl(bool down)
{
    ImGui::GetIO().KeyCtrl = down;
}
inline void type_text(const std::string& utf8)
{
    ImGui::GetIO().AddInputCharactersUTF8(utf8.c_str());
}

} // namespace kvl_test
