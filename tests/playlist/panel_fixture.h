#pragma once
// Cell editor panels in real ImGui frames (no GL) with a scripted pointer and
// keyboard: the panel of one cell drawn each frame, its items found by
// hovering them, clicks, typed text, keys and combo choices; over any cell
// fixture (panel_frames), and for the media cells (cell_panels).
#include "media_cells_fixture.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "playlist/imgui_panel_scope.h"
#include "support/kvl_test_imgui.h"
#include "support/kvl_test_imgui_items.h"
#include "widgets/kvl_imgui_impl.h"

namespace plcell_test {

template <class Base> class panel_frames : public Base {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs the toolkit as a GUI application");
        Base::SetUp();
        if (this->HasFatalFailure() || this->IsSkipped())
            return;
        ASSERT_TRUE(imgui.start_without_gl(ImVec2(1000, 700)));
        kvl_widget::hoehe = 700;
        kvl_widget::breite = 1000;
        imgui_panel_scope::some_edit_flag = false;
        this->playlist->bottom_area.extents = BBOX(0, 0, 700, 300);
        this->playlist->zoom_slider.extents = BBOX(0, 300, 700, 300 + 17);
    }
    void TearDown() override
    {
        kvl_test::hold_ctrl(false);
        imgui.stop();
        Base::TearDown();
    }
    // Whether SetUp went through (a skip or a failure in it leaves the rest undone).
    bool set_up() const { return imgui.running(); }

    void draw()
    {
        kvl_test::feed_pointer(mouse, left, false);
        ImGui::NewFrame();
        ImGui::PushFont(kvl_imgui_impl_detail::ui_font());
        if (panel_of)
            panel_of->render_in_panel();
        ImGui::PopFont();
        ImGui::Render();
        ImGui::GetIO().InputQueueCharacters.resize(0);
    }
    void show(kvl_playlistitem& t)
    {
        panel_of = &t;
        this->list->set_active_item(kvl_wptr<kvl_playlistitem>(&t));
        draw();
    }
    void scan() { items.scan(imgui_panel_scope::window_name, mouse, [this] { draw(); }, 10, 5); }
    void settle(int frames = 3)
    {
        for (int i = 0; i < frames; ++i)
            draw();
    }
    void click_at(ImVec2 p, bool ctrl = false)
    {
        kvl_test::hold_ctrl(ctrl);
        kvl_test::click_in_frames(p, mouse, left, [this] { draw(); });
        kvl_test::hold_ctrl(false);
    }
    void click(const std::string& label, bool ctrl = false)
    {
        const std::optional<ImVec2> p = items.point_of(label);
        ASSERT_TRUE(p) << label << " not found in the panel";
        click_at(*p, ctrl);
    }
    void key(ImGuiKey k, bool ctrl = false)
    {
        kvl_test::hold_ctrl(ctrl);
        kvl_test::hold_key(k, true);
        draw();
        kvl_test::hold_key(k, false);
        draw();
        kvl_test::hold_ctrl(false);
    }
    // Activates the field (a drag field by Ctrl+click), replaces its text and
    // confirms with Enter.
    void type_into(const std::string& label, const std::string& text, bool ctrl_click = false)
    {
        const std::optional<ImVec2> p = items.point_of(label);
        ASSERT_TRUE(p) << label << " not found in the panel";
        type_into(*p, text, ctrl_click);
    }
    // The same for the field at p.
    void type_into(ImVec2 p, const std::string& text, bool ctrl_click = false)
    {
        click_at(p, ctrl_click);
        key(ImGuiKey_A, true);
        kvl_test::type_text(text);
        draw();
        key(ImGuiKey_Enter);
        // The pointer leaves the field so that nothing is hovered or held.
        mouse = ImVec2(1, 1);
        settle();
    }
    // Opens the combo and picks its entry k from the top.
    void choose(const std::string& label, size_t k)
    {
        click(label);
        pick_in_popup(k, label);
    }
    // Picks entry k from the top of the popup open now (a combo's or a menu's).
    void pick_in_popup(size_t k, const std::string& what = "the popup")
    {
        ImGuiContext& g = *GImGui;
        ASSERT_FALSE(g.OpenPopupStack.empty()) << what << ": no popup open";
        ASSERT_NE(g.OpenPopupStack.back().Window, nullptr) << what;
        kvl_test::imgui_items popup;
        popup.scan(
            g.OpenPopupStack.back().Window->Name, mouse, [this] { draw(); }, 10, 3);
        const std::vector<ImGuiID> entries = popup.in_order();
        ASSERT_GT(entries.size(), k) << what;
        click_at(popup.box_of(entries[k])->GetCenter());
        mouse = ImVec2(1, 1);
        settle();
    }

    kvl_test::imgui_scope imgui;
    kvl_test::imgui_items items;
    kvl_playlistitem* panel_of = nullptr;
    ImVec2 mouse{1, 1};
    bool left = false;
};

class cell_panels : public panel_frames<media_cells> {
protected:
    void SetUp() override
    {
        panel_frames<media_cells>::SetUp();
        if (!set_up())
            return;
        kvl_playlistitem_trigger::autopause = 0;
        kvl_playlistitem_trigger::slider_dragging = false;
        kvl_playlistitem_trigger::slider_drag_mode = kvl_playlistitem_trigger::drag_scrub;
        kvl_playlist_services& s = kvl_playlist::services;
        s.preload_count = [this] { return bank_size; };
        s.preload_labels = [] {
            wxArrayString a;
            a.Add("Intro");
            a.Add("Still");
            a.Add("3");
            return a;
        };
    }

    long bank_size = 20;
};

} // namespace plcell_test
