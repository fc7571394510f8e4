// The flow cells' editors in real ImGui frames: an edit reaches the cells of
// the selection that carry the setting and passes over handles of cells that
// are gone, and a released edit of several cells becomes their undo step.
#include "playlistitem_fixture.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>

#include "playlist/imgui_panel_scope.h"
#include "playlist/kvl_playlistitem_advance.h"
#include "playlist/kvl_playlistitem_goto_start.h"
#include "support/kvl_test_imgui.h"
#include "widgets/kvl_imgui_impl.h"

namespace {

// Drives the cells' editors through ImGui frames without a GL context. A test sets mouse and left
// and then calls frame(), which feeds them in, so press and release take effect in separate
// frames. some_edit_flag is static and outlives a test, which is why SetUp clears it.
class FlowEditor : public plcell_test::cells {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs the toolkit as a GUI application");
        plcell_test::cells::SetUp();
        ASSERT_TRUE(imgui.start_without_gl());
        kvl_widget::hoehe = 600;
        imgui_panel_scope::some_edit_flag = false;
        playlist->bottom_area.extents = BBOX(0, 0, 600, 300);
        playlist->zoom_slider.extents = BBOX(0, 300, 600, 300 + 17);
    }
    void TearDown() override
    {
        imgui.stop();
        plcell_test::cells::TearDown();
    }
    void frame(const std::function<void()>& body)
    {
        // Fed before NewFrame(), because that is where ImGui takes over the input for the frame.
        kvl_test::feed_pointer(mouse, left, false);
        ImGui::NewFrame();
        ImGui::PushFont(kvl_imgui_impl_detail::ui_font());
        body();
        ImGui::PopFont();
        ImGui::Render();
    }
    // A cell of another kind than T throws std::bad_cast here. The reference keeps nothing alive.
    template <class T> T& make(wxPoint p, int type) { return dynamic_cast<T&>(*list->grid_create_item_at(p, t_playlist_item_type(type))); }

    kvl_test::imgui_scope imgui;
    ImVec2 mouse{0, 0};
    bool left = false;
};

TEST_F(FlowEditor, AnEditPassesOverCellsThatAreGone)
{
    auto& a = make<kvl_playlistitem_advance>(wxPoint(0, 0), kvl_plitem_advance);
    auto& b = make<kvl_playlistitem_advance>(wxPoint(1, 0), kvl_plitem_advance);
    select({wxPoint(0, 0), wxPoint(1, 0), wxPoint(2, 0)});
    // The selected cell there is replaced and goes.
    kvl_playlistitem* old = list->get_item_at(2, 0).get();
    list->grid_create_item_at(wxPoint(2, 0), kvl_plitem_none);
    // Dropping this owner empties the handle in the selection. The entry itself stays, hence three
    // handles with one of them empty.
    std::erase_if(kvl_playlistcontainer::created_playlistitems, [old](const auto& p) { return p.get() == old; });
    ASSERT_EQ(list->selected_items.size(), 3u);
    size_t gone = 0;
    for (const auto& h : list->selected_items)
        gone += !h;
    ASSERT_EQ(gone, 1u);
    // Starts true, so the check for false passes only if should_undo() really ran and said no.
    bool undo = true;
    imgui_panel_scope::some_edit_flag = false;
    frame([&] {
        imgui_panel_scope scope(list.get());
        scope.update_values(&t_playlistitem_advance_data::FadeTargetTime, int64_t(4000));
    });
    frame([&] {
        imgui_panel_scope scope(list.get());
        undo = scope.should_undo();
    });
    EXPECT_EQ(a.FadeTargetTime, 4000);
    EXPECT_EQ(b.FadeTargetTime, 4000);
    EXPECT_FALSE(undo) << "two cells remain: each stored its own state";
    // Two states are the one from construction and the one edit, so nothing was stored twice.
    EXPECT_EQ(a.history.size(), 2u);
    EXPECT_EQ(b.history.size(), 2u);
}

TEST_F(FlowEditor, TheGoToStartCheckBoxReachesOnlyGoToStartCells)
{
    auto& g0 = make<kvl_playlistitem_goto_start>(wxPoint(0, 0), kvl_plitem_goto_start);
    auto& g1 = make<kvl_playlistitem_goto_start>(wxPoint(1, 0), kvl_plitem_goto_start);
    auto& step = make<kvl_playlistitem_advance>(wxPoint(2, 0), kvl_plitem_advance);
    select({wxPoint(0, 0), wxPoint(1, 0), wxPoint(2, 0)});
    const auto panel = [&] { g0.render_in_panel(); };
    frame(panel);
    ImGuiWindow* w = ImGui::FindWindowByName(imgui_panel_scope::window_name);
    ASSERT_NE(w, nullptr);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float fs = ImGui::GetFontSize();
    // The side of ImGui's check box. With a font size of 13 and a vertical frame padding of 3 it
    // is 19, so the click goes 9.5 into the box both ways.
    const float box = fs + 2 * style.FramePadding.y;
    // The explanation line, then the check box.
    mouse = ImVec2(w->Pos.x + style.WindowPadding.x + box / 2,
                   w->Pos.y + style.WindowPadding.y + fs + style.ItemSpacing.y + box / 2);
    // Hover, press and release get a frame apiece, since ImGui completes a click on release over
    // the same item. The frames after that run with the button up.
    frame(panel);
    left = true;
    frame(panel);
    left = false;
    frame(panel);
    frame(panel);
    frame(panel);
    EXPECT_EQ(g0.IssuePlayCommand, 1);
    EXPECT_EQ(g1.IssuePlayCommand, 1);
    EXPECT_EQ(step.FadeTargetTime, 1000);
    // Undo works on closed groups, so the pending states of both cells become one step first.
    undomanager_close_undo_group();
    undomanager_global_undo();
    EXPECT_EQ(g0.IssuePlayCommand, 0) << "one step for the selection";
    EXPECT_EQ(g1.IssuePlayCommand, 0);
}

} // namespace
