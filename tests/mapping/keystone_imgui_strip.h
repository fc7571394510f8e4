#pragma once
// An ImGui context of its own for the keystone's menu strips: each frame runs
// one strip function inside one window, as a view's menu does, and the
// collapsing headers can be set open or closed before the frame. The context
// the process had is put back at the end. Main thread only.
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kvl_keystone_test {

class imgui_strip {
public:
    imgui_strip()
    {
        previous = ImGui::GetCurrentContext();
        context = ImGui::CreateContext();
        ImGui::SetCurrentContext(context);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = 1.0f / 60;
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int fw = 0, fh = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &fw, &fh);
    }
    ~imgui_strip()
    {
        ImGui::DestroyContext(context);
        ImGui::SetCurrentContext(previous);
    }
    imgui_strip(const imgui_strip&) = delete;
    imgui_strip& operator=(const imgui_strip&) = delete;

    // Headers (by their full label) opened (true) or closed before the next frame.
    void set_header(const std::string& label, bool open) { headers.emplace_back(label, open); }

    // One frame with `strip` inside the window "strip"; `after` runs in the
    // window right after it (the last item is the strip's last).
    void frame(const std::function<void()>& strip, const std::function<void()>& after = {})
    {
        ImGui::NewFrame();
        ImGui::Begin("strip");
        for (const auto& [label, open] : headers)
            ImGui::GetStateStorage()->SetInt(ImGui::GetID(label.c_str()), open ? 1 : 0);
        headers.clear();
        strip();
        if (after)
            after();
        ImGui::End();
        ImGui::Render();
    }

    // The id of the strip's last item, and of a label in the strip's window.
    static ImGuiID last_item() { return GImGui->LastItemData.ID; }
    static ImGuiID id_of(const std::string& label) { return ImGui::GetID(label.c_str()); }

    // The draw commands of the window with that name in the last frame.
    static std::vector<ImDrawCmd> commands_of(const char* window_name)
    {
        std::vector<ImDrawCmd> out;
        if (ImGuiWindow* w = ImGui::FindWindowByName(window_name))
            for (int i = 0; i < w->DrawList->CmdBuffer.Size; ++i)
                out.push_back(w->DrawList->CmdBuffer[i]);
        return out;
    }

private:
    ImGuiContext* previous = nullptr;
    ImGuiContext* context = nullptr;
    std::vector<std::pair<std::string, bool>> headers;
};

} // namespace kvl_keystone_test
