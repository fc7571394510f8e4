#pragma once
// Our platform and renderer back-end for Dear ImGui on the main GL canvas: the
// context with the interface font, style, wx key map, clipboard and settings
// file; the per-frame input; and the draw pass with the fixed-function pipeline.
// Widgets inside ImGui windows draw GL content through draw-list callbacks that
// run in a t_kvl_imgui_callback_rendering_scope; every visible ImGui window has
// an invisible proxy widget (type 56) in the pick list, so that pointer routing
// knows when ImGui is under the pointer.
//
// Frame order, all on the main thread with the canvas's context current:
// ImGui_ImplKVL_NewFrame -> the widget scene (widgets build their windows) ->
// ImGui_ImplKVL_Render.
#include <imgui.h>

#include <string>

#include <wx/gdicmn.h>

#include "utils/kvl_geometry.h"
#include "widgets/kvl_widget.h"

bool ImGui_ImplKVL_Init();
void ImGui_ImplKVL_Shutdown();
// give_mouse: whether ImGui sees the pointer this frame (the canvas passes true
// while ImGui drags, or when a window proxy is topmost under the pointer).
bool ImGui_ImplKVL_NewFrame(unsigned char give_mouse);
void ImGui_ImplKVL_Render();
void ImGui_ImplKVL_RenderDrawLists();
bool ImGui_ImplKVL_CreateDeviceObjects();
void ImGui_ImplKVL_InvalidateDeviceObjects();
bool ImGui_ImplKVL_WantsKeyboardInput();
// ImGui's key-down table, indexed by the wx key code.
constexpr int kvl_imgui_key_table_size = 512;
// Marks the key down or up in that table; codes outside it are not recorded
// (the answer is false then).
bool ImGui_ImplKVL_KeyCallback(int key_code, bool down);
// Whether an ImGui window was hovered in the last frame and one still lies
// under the event's position `at` (window pixels), or an item is active, and
// ImGui wants the pointer or `widget_holds_pointer`: the event is then ImGui's.
bool ImGui_ImplKVL_TakesPointerEvent(bool widget_holds_pointer, const wxPoint& at);
// Whether ImGui sees a drag of the left button.
bool ImGui_ImplKVL_LeftDragging();
// y is the wheel step (-1 or +1); several calls in one frame add up; x unused.
void ImGui_ImplKVL_ScrollCallback(void* unused, double x, double y);
// code: the wx key code of a character event.
void ImGui_ImplKVL_CharCallback(void* unused, unsigned int code);
const char* ImGui_ImplKVL_GetClipboardText(void* unused);
void ImGui_ImplKVL_SetClipboardText(void* unused, const char* text);

// Depth at which GL content inside ImGui windows and the window proxies are
// placed; 0.51 at the start of each draw pass, growing during it but always
// below 1, the far end of the pass's depth range.
extern float current_z;

// The invisible stand-in of one ImGui window in the widget toolkit's pick list.
// Drawn every frame over its window in transparent black, which the base render
// records for picking but never draws.
class kvl_widget_imgui_dummy : public kvl_widget {
public:
    kvl_widget_imgui_dummy() = default;
    ~kvl_widget_imgui_dummy() override;
    kvl_wtype getType() override { return kvl_wt::imgui_dummy; }
};

// Lives on the stack of a draw-list callback: sets up the widget toolkit's
// 17-units-wide coordinate system at current_z, scissored to the command's
// clip rectangle, for the duration of the callback. Throws std::runtime_error
// for a clip rectangle of zero width or height (the draw pass catches it).
class t_kvl_imgui_callback_rendering_scope {
public:
    explicit t_kvl_imgui_callback_rendering_scope(const ImDrawCmd* cmd);
    ~t_kvl_imgui_callback_rendering_scope();
    t_kvl_imgui_callback_rendering_scope(const t_kvl_imgui_callback_rendering_scope&) = delete;
    t_kvl_imgui_callback_rendering_scope& operator=(const t_kvl_imgui_callback_rendering_scope&) = delete;

    // The clip rectangle in GL window pixels, origin bottom left.
    BBOX box;

private:
    bool m_scissor_was_enabled = false;
    BBOX m_scissor_xywh;
};

namespace kvl_imgui_impl_detail {
// The path of ImGui's settings file, UTF-8; empty before ImGui_ImplKVL_Init.
const std::string& settings_path();
// The font made from the interface font file (ImGui's default font when that
// file could not be used); null before ImGui_ImplKVL_Init.
ImFont* ui_font();
// Number of window proxies made so far (they stay until shut-down).
size_t proxy_count();
// The proxy of the window with this name, or null.
kvl_widget_imgui_dummy* proxy_of(const std::string& window_name);
} // namespace kvl_imgui_impl_detail
