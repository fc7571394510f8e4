#pragma once
// A keystone manager on the scene fixture's real canvas (pointer through
// kvl_widget::mouse, an ImGui context), its one standard element listed and
// picked up by the canvas over a pixel box, and an ImGui panel window in
// which tests run the element's side-panel section and find its items by
// moving ImGui's mouse over them. Main thread only.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/kvl_dialog_elementname.h"
#include "mapping/kvl_keystone2.h"
#include "mapping/kvl_keystone2element.h"
#include "mapping/kvl_keystone2pivot.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_undo.h"
#include "widgets/scene_fixture.h"

namespace kvl_element_ui_test {

using element_selection = kvl_selectablepivot<kvl_keystone2element>;
using pivot_selection = kvl_selectablepivot<kvl_keystone2pivot>;

// Puts the element's pick box on the canvas, as its drawing does, without
// drawing anything.
class element_stand : public kvl_widget {
public:
    kvl_wtype getType() override { return kvl_wt::panel; }
    void render() override
    {
        if (!element)
            return;
        glcolor(0, 0, 0, 0).set_color();
        element->kvl_widget::render();
    }
    kvl_keystone2element* element = nullptr;
};

class element_ui : public kvl_scenetest::scene {
protected:
    static constexpr const char* panel_name = "Keystone Panel";
    static constexpr float panel_width = 260;
    static constexpr float panel_height = 700;

    void SetUp() override
    {
        if (!scene_ready())
            return;
        services.set(kvl_widget::tr, nullptr).set(kvl_widget::rm, nullptr);
        cfg->setLong("/windows/out/", "use_different_rendersize", 1);
        cfg->setLong("/windows/out/", "rendersizeX", 64);
        cfg->setLong("/windows/out/", "rendersizeY", 48);
        cfg->setLong("/performance/", "keystone_multisampling_size", 0);
        cfg->setLong("/performance/", "undo_steps", 25);
        undomanager_global_clear();
        ks = std::make_unique<kvl_keystone2>();
        ASSERT_EQ(ks->elements.size(), 1u);
        element = ks->elements[0].get();
        element->set_construction_mode(keystone2element_lock);
        // As the tab's activation does: the list as it is becomes the first
        // state, which keeps an element taken off the list alive.
        ks->trigger_undo_checkpoint_creation(kvl_undo_store_unless_locked);
        element->box = element_box;
        stand = std::make_unique<element_stand>();
        stand->element = element;
        ImGuiIO& io = ImGui::GetIO();
        io.KeyMap[ImGuiKey_Enter] = enter_key;
        // The panel is drawn into no picture: it may be taller than the canvas.
        io.DisplaySize = ImVec2(float(W), panel_height);
        element_selection::clear(0);
        pivot_selection::clear(0);
        saved_popup = kvl_keystone2element::popup_runner();
    }

    void TearDown() override
    {
        if (ks) {
            kvl_keystone2element::popup_runner() = saved_popup;
            kvl_keystone2element::delete_element_hook = nullptr;
            kvl_dialog_elementname::run_modal = nullptr;
            element_selection::clear(0);
            pivot_selection::clear(0);
            if (registry)
                registry->active_widget.release();
            stand.reset();
            ks.reset();
            if (registry)
                registry->clear_widgets_marked_for_deletion();
            undomanager_global_clear();
            cfg->setLong("/windows/out/", "use_different_rendersize", 0);
        }
        scene::TearDown();
    }

    // One canvas frame with the element's pick box on it.
    void show_element() { show(*stand); }

    // The pointer over the element's box (or anywhere) as the canvas reports it.
    void over_element() { hover(mid_x, mid_y); }

    // ---- the side panel

    // One ImGui frame with the listed elements' sections in the panel window;
    // `before` runs inside the window first.
    void panel_frame(const std::function<void()>& before = {})
    {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
        ImGui::SetNextWindowSize(ImVec2(panel_width, panel_height), ImGuiCond_Always);
        ImGui::Begin(panel_name, nullptr,
                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                         ImGuiWindowFlags_NoSavedSettings);
        if (before)
            before();
        const auto listed = ks->elements; // the sections may change the list
        for (size_t i = 0; i < listed.size(); ++i)
            if (kvl_keystone2element* e = listed[i].get())
                e->element_menu_fn(int(i));
        ImGui::End();
        ImGui::EndFrame();
    }

    // The label of an element's tree node at list index i.
    static std::string node_label(kvl_keystone2element& e, int i)
    {
        return e.keystone_element_name.utf8_string() + "##" + std::to_string(i);
    }

    // The id of an item `item` below the nested tree nodes `path` of the panel.
    ImGuiID item_id(const std::vector<std::string>& path, const std::string& item)
    {
        ImGuiID id = 0;
        panel_frame([&] {
            for (const std::string& p : path)
                ImGui::PushID(p.c_str());
            id = ImGui::GetID(item.c_str());
            for (size_t i = 0; i < path.size(); ++i)
                ImGui::PopID();
        });
        return id;
    }

    // Opens the nested tree nodes `path` (outermost first).
    void open_nodes(const std::vector<std::string>& path)
    {
        panel_frame([&] {
            ImGuiStorage* storage = ImGui::GetStateStorage();
            for (const std::string& p : path) {
                storage->SetInt(ImGui::GetID(p.c_str()), 1);
                ImGui::PushID(p.c_str());
            }
            for (size_t i = 0; i < path.size(); ++i)
                ImGui::PopID();
        });
        panel_frame();
    }

    // Where ImGui's mouse hovers the item `id` of the window `window`, found by
    // moving the mouse over the window in small steps (from `from_x` pixels in);
    // nothing when no place does.
    std::optional<ImVec2> locate(ImGuiID id, const char* window = panel_name, float from_x = 2)
    {
        ImGuiIO& io = ImGui::GetIO();
        ImGuiWindow* w = ImGui::FindWindowByName(window);
        if (!w)
            return std::nullopt;
        // Down to the end of what the window held in the last frame.
        const float bottom =
            std::min(w->Pos.y + w->Size.y, w->Pos.y + w->ContentSize.y + 2 * w->TitleBarHeight() + 8);
        const ImVec2 from = w->Pos, to(w->Pos.x + w->Size.x, bottom);
        for (float y = from.y + 1; y < to.y; y += 3)
            for (float x = from.x + from_x; x < to.x; x += 7) {
                io.MousePos = ImVec2(x, y);
                panel_frame();
                if (ImGui::GetCurrentContext()->HoveredId == id)
                    return io.MousePos;
            }
        return std::nullopt;
    }

    // A click as ImGui sees it: down in one frame, up in the next, then a
    // frame to settle.
    void imgui_click(ImVec2 at)
    {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        io.MouseDown[0] = true;
        panel_frame();
        io.MouseDown[0] = false;
        panel_frame();
        panel_frame();
    }

    // Moves ImGui's mouse away and lets double-click timing run out.
    void imgui_rest()
    {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        for (int i = 0; i < 12; ++i)
            panel_frame();
    }

    // Clicks the number field `item` below `path`, types `text` over its
    // selected content and leaves the field.
    void type_into(const std::vector<std::string>& path, const std::string& item, const std::string& text)
    {
        open_nodes(path);
        const std::optional<ImVec2> at = locate(item_id(path, item));
        ASSERT_TRUE(at) << item << " not found in the panel";
        imgui_click(*at);
        ImGuiIO& io = ImGui::GetIO();
        for (char c : text)
            io.AddInputCharacter(unsigned(c));
        panel_frame();
        io.KeysDown[io.KeyMap[ImGuiKey_Enter]] = true;
        panel_frame();
        io.KeysDown[io.KeyMap[ImGuiKey_Enter]] = false;
        panel_frame();
        imgui_rest();
    }

    const BBOX element_box{100, 100, 300, 250};
    const int mid_x = 200, mid_y = 175;
    kvl_singleton_ref<kvl_config> cfg;
    std::unique_ptr<kvl_keystone2> ks;
    kvl_keystone2element* element = nullptr;
    std::unique_ptr<element_stand> stand;
    static constexpr int enter_key = 13;
    kvl_keystone2element::t_popup_runner saved_popup;
};

} // namespace kvl_element_ui_test
