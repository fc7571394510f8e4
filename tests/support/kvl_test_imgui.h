#pragma once
// The system's ImGui context for one test, and the scripted pointer that
// drives its frames. Header-only, so that the support library stays below the
// widgets; only programs that link the widgets include it. Owned by the test
// fixture that holds it; main thread only.
#include <imgui.h>

#include <cstdint>
#include <functional>

#include "widgets/kvl_imgui_impl.h"

namespace kvl_test {

// Starts the back-end on request and shuts it down on stop() or when the
// scope ends, whichever comes first.
class imgui_scope {
public:
    imgui_scope() = default;
    ~imgui_scope() { stop(); }
    imgui_scope(const imgui_scope&) = delete;
    imgui_scope& operator=(const imgui_scope&) = delete;

    // The back-end as the canvas starts it; a GL context must be current for
    // frames that render.
    [[nodiscard]] bool start()
    {
        stop();
        m_running = ImGui_ImplKVL_Init();
        return m_running;
    }

    // For frames that only build draw lists: a display of the given size and
    // the font atlas built under a stand-in texture id, so no GL is needed.
    [[nodiscard]] bool start_without_gl(ImVec2 display = ImVec2(default_width, default_height))
    {
        if (!start())
            return false;
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = display;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(intptr_t(stand_in_texture)));
        m_stand_in_atlas = true;
        return true;
    }

    void stop()
    {
        if (!m_running)
            return;
        if (m_stand_in_atlas)
            ImGui::GetIO().Fonts->SetTexID(nullptr);
        ImGui_ImplKVL_Shutdown();
        m_running = false;
        m_stand_in_atlas = false;
    }

    bool running() const { return m_running; }

    static constexpr float default_width = 800;
    static constexpr float default_height = 600;

private:
    static constexpr intptr_t stand_in_texture = 1;
    bool m_running = false;
    bool m_stand_in_atlas = false;
};

// What the next frame sees of the scripted pointer: at `mouse`, with the
// buttons as given, a thirtieth of a second after the last frame.
inline void feed_pointer(ImVec2 mouse, bool left, bool right = false)
{
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 30.0f;
    io.MousePos = mouse;
    io.MouseDown[0] = left;
    io.MouseDown[1] = right;
}

// A click of the scripted pointer: the button pressed and let go at p without
// moving, each in a frame of its own that `frame` draws from `mouse` and
// `button`.
inline void click_in_frames(ImVec2 p, ImVec2& mouse, bool& button, const std::function<void()>& frame)
{
    mouse = p;
    button = false;
    frame();
    button = true;
    frame();
    button = false;
    frame();
}

} // namespace kvl_test
