#pragma once
// ImGui windows owned by GL widgets. A t_kvl_imgui_sizer_member ties a widget's
// ImGui window to it and keeps whether the window is docked at the place the
// layout gives it or torn off (floating), across restarts through the
// configuration; t_kvl_imgui_sizer_vertical stacks docked windows top to bottom.
// t_kvl_2_imgui_payload carries a GL widget dragged into an ImGui panel.
// Main thread only, during the render pass.
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "utils/kvl_geometry.h"
#include "widgets/kvl_ptr.h"

class kvl_widget;

class t_kvl_imgui_sizer_member {
public:
    // Reads the floating state of the window `window_name` (none for an empty name).
    t_kvl_imgui_sizer_member(kvl_wptr<kvl_widget> owner, const std::string& window_name);
    // Writes the floating state back (none for an empty name).
    ~t_kvl_imgui_sizer_member();
    t_kvl_imgui_sizer_member(const t_kvl_imgui_sizer_member&) = delete;
    t_kvl_imgui_sizer_member& operator=(const t_kvl_imgui_sizer_member&) = delete;

    // No resize border and no coming to the front on focus while docked; none
    // of that while floating.
    int sizer_member_get_imgui_standard_window_flags() const;
    // Called between the window's Begin and End: dragging the window by its
    // title bar beyond ImGui's drag threshold makes it floating. Returns floating.
    bool sizer_member_check_floating_status();
    // For the owner's draw-list callback: a floating window keeps its lowest
    // indent-spacing pixels free of GL content.
    void sizer_member_adapt_windowsize_to_floating_state(BBOX& box) const;

    kvl_wptr<kvl_widget> owner;
    std::string window_name;
    bool window_open = false; // what the owner's Begin returned this frame
    bool floating = false;

    // Configuration section and key of the floating state.
    static std::string config_section(const std::string& window_name);
    static constexpr const char* config_key = "sizer_member_imguiwindow_is_floating";
};

class t_kvl_imgui_sizer_vertical {
public:
    // The area of `widget`'s window: below the title bars of every docked
    // member above it and the content of those that are open. GL window
    // pixels, y up (y2 is the top edge).
    BBOX get_my_extents(kvl_wptr<kvl_widget> widget);

    std::vector<t_kvl_imgui_sizer_member*> members; // top to bottom
    std::function<BBOX(kvl_wptr<kvl_widget>)> area_extents;

    // Height of one ImGui title bar (frame padding, a text line and 2 pixels),
    // taken once from the running ImGui context.
    static float title_height();
};

// A GL widget dragged into an ImGui panel. The ImGui payload ("kvl_widget")
// names the widget by its runtime id; a drop resolves it again, so a widget
// deleted during the drag is never touched.
class t_kvl_2_imgui_payload {
public:
    static constexpr const char* payload_type = "kvl_widget";

    // Takes the registry's active widget (none when there is none).
    t_kvl_2_imgui_payload();

    // Whether the widget is being dragged out of its place: it has left the
    // widget's neighbourhood and the widget has a remote-control address.
    bool show_tooltip();
    // Publishes the widget as the payload of an ImGui drag from outside ImGui;
    // call while show_tooltip() holds, inside the ImGui frame. The text, when
    // given, is shown in ImGui's drag tooltip.
    void publish(const char* tooltip_text = nullptr);

    // The widget a delivered "kvl_widget" payload names; empty when the
    // payload is of another kind or its widget is gone.
    static kvl_wptr<kvl_widget> resolve(const ImGuiPayload* payload);
    // Inside a BeginDragDropTarget block: accepts a "kvl_widget" payload and
    // resolves it; empty when none was dropped or its widget is gone.
    static kvl_wptr<kvl_widget> accept(ImGuiDragDropFlags flags = 0);

    kvl_wptr<kvl_widget> widget;
    uint32_t runtime_id = 0;
};
