// The cell's context menu and the cell editor panel scope in real ImGui frames
// with the system's ImGui context and a scripted pointer and keys.
#include "playlistitem_fixture.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <functional>
#include <string>

#include "playlist/imgui_panel_scope.h"
#include "playlist/kvl_playlistitem_trigger.h"
#include "support/kvl_test_imgui.h"
#include "utils/kvl_desktop.h"
#include "widgets/kvl_imgui_impl.h"

namespace {

using plcell_test::recording_cell;

// The tests set mouse, left and right and then call frame with a body that draws. Results are read
// between frames from ImGui's windows, hovered id and popup stack, and from the cells, so a change
// in how many frames a step takes can make a check look too early.
class CellFrames : public plcell_test::cells {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs the toolkit as a GUI application");
        plcell_test::cells::SetUp();
        ASSERT_TRUE(imgui.start_without_gl());
        // A fixed canvas height the panel's place can be checked against. Areas count y from the
        // bottom and ImGui from the top, so an area whose top is at 220 begins at 600 - 220 = 380
        // in ImGui's pixels.
        kvl_widget::hoehe = 600;
        // The edit flag is static and outlives a test. Left set, it would make the next test's
        // should_undo see an edit nobody made.
        imgui_panel_scope::some_edit_flag = false;
    }

    void TearDown() override
    {
        imgui.stop();
        plcell_test::cells::TearDown();
    }

    // One frame with the pointer at `mouse` and the buttons as given.
    void frame(const std::function<void()>& body)
    {
        // The pointer and buttons go in before NewFrame, which works out hovering and clicks from
        // them.
        kvl_test::feed_pointer(mouse, left, right);
        ImGui::NewFrame();
        ImGui::PushFont(kvl_imgui_impl_detail::ui_font());
        // Read while the font is pushed, because entry() needs the line height the menus were laid
        // out with. The member's starting 13 holds until the first frame has run.
        font_size = ImGui::GetFontSize();
        body();
        ImGui::PopFont();
        ImGui::Render();
        // Text queued before a frame is meant for that frame; left in the queue it could be typed
        // again in the next one.
        ImGui::GetIO().InputQueueCharacters.resize(0);
    }

    // Three frames: pointer resting, button down, button up. The resting frame lets ImGui find
    // what is under the pointer before the press. The button is passed by reference to left or
    // right, so one helper serves both, and it is up again at the end.
    void click(ImVec2 p, bool& button, const std::function<void()>& body)
    {
        mouse = p;
        frame(body);
        button = true;
        frame(body);
        button = false;
        frame(body);
    }

    // A right click at the menu's place and a frame for the menu to take its
    // place and size: the open menu, or null.
    ImGuiWindow* open_menu(const std::function<void()>& body)
    {
        click(ImVec2(600, 500), right, body);
        frame(body);
        return open_popup();
    }

    // The pointer resting on entry n (after s separators) of the menu for two
    // frames: the submenu it opened, or null.
    ImGuiWindow* hover_submenu(ImGuiWindow* menu, int n, int s, const std::function<void()>& body)
    {
        mouse = entry(menu, n, s);
        frame(body);
        frame(body);
        // Level 0 of the popup stack is the context menu itself, so a submenu it opened stands at
        // level 1.
        return open_popup(1);
    }

    // Every cell's grid drawing asks for its menu.
    void draw_cells()
    {
        // A menu entry chosen while these loops run can replace cells or change the grid, so each
        // cell is looked up when its turn comes, and a null one is passed over.
        const wxPoint size = list->get_elementgrid_size();
        for (int c = 0; c < size.x; ++c)
            for (int r = 0; r < size.y; ++r)
                if (kvl_playlistitem* cell = list->get_item_at(wxPoint(c, r)).get())
                    cell->show_imgui_contextmenu();
    }

    // Null has two meanings here: the stack has no such level, or the popup was asked for but its
    // window has not been begun yet.
    ImGuiWindow* open_popup(int level = 0)
    {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        return g.OpenPopupStack.Size > level ? g.OpenPopupStack[level].Window : nullptr;
    }

    // The middle of entry n of a menu window, after s separators.
    ImVec2 entry(ImGuiWindow* menu, int n, int s = 0)
    {
        // n counts entries from 0 and leaves separators out; those come in through s. With a font
        // of 13 and a spacing of 4, entry 12 after 4 separators lies 12 * 17 + 4 * 5 + 6.5 = 230.5
        // pixels below the window's content start. Adding an entry or separator to the menu shifts
        // the numbers the tests pass.
        const float line = font_size + ImGui::GetStyle().ItemSpacing.y;
        const float separator = 1 + ImGui::GetStyle().ItemSpacing.y;
        return ImVec2(menu->DC.CursorStartPos.x + 20,
                      menu->DC.CursorStartPos.y + n * line + s * separator + font_size / 2);
    }

    kvl_playlistitem& recording_at(wxPoint p)
    {
        return *list->grid_create_item_at(p, t_playlist_item_type(recording_cell::type));
    }

    // Whether the popup of that name is open, asked as the cells ask.
    bool popup_named(const char* name)
    {
        // ImGui makes a popup's id from the name and the id stack at the call, so the question is
        // asked inside the body, right after the cells are drawn. This runs a real frame with the
        // present pointer and buttons.
        bool open = false;
        frame([&] {
            draw_cells();
            open = ImGui::IsPopupOpen(name);
        });
        return open;
    }

    float font_size = 13;
    ImVec2 mouse{600, 500};
    bool left = false;
    bool right = false;
    kvl_test::imgui_scope imgui;
    // Cells created with recording_cell::type come from this factory. As a member it lives past
    // TearDown, so the kind is still known while the base takes its cells down.
    kvl_playlistitem_kind_scope own{recording_cell::type, [](kvl_playlistcontainer* c, wxPoint p) {
                                        return std::make_shared<recording_cell>(c, p);
                                    }};
};

TEST_F(CellFrames, ARightClickOpensTheActiveCellsMenuWhoseKindEntryChangesTheSelection)
{
    recording_at(wxPoint(1, 1));
    // Two cells are selected and (0, 0) is left out, so it can show that the entry keeps to the
    // selection.
    select({wxPoint(1, 1), wxPoint(2, 2)});
    list->active_item = list->get_item_at(wxPoint(1, 1));
    recording_cell::pointer_is_inside = true;
    const auto body = [this] { draw_cells(); };

    frame(body);
    EXPECT_EQ(open_popup(), nullptr);
    click(ImVec2(600, 500), right, body);
    ImGuiWindow* menu = open_popup();
    ASSERT_NE(menu, nullptr) << "the right click opens the menu";
    EXPECT_TRUE(kvl_playlistitem::keep_imgui_contextmenu_open);
    // The popup's name carries the cell's column and row: the cell at (1, 1) has "p1_1", the one
    // at (0, 2) has "p0_2".
    EXPECT_TRUE(popup_named("p1_1"));

    // The pointer leaves the cell: the menu stays.
    recording_cell::pointer_is_inside = false;
    frame(body);
    ASSERT_EQ(open_popup(), menu);

    const int requests = int(playlist->history.size());
    click(entry(menu, 2), left, body); // "Clip Fade"
    // A change of kind may put a new object at the place, so the cells are fetched through at()
    // after the click and no reference from before it is used.
    EXPECT_EQ(at(1, 1).item_type, kvl_plitem_fade);
    EXPECT_EQ(at(2, 2).item_type, kvl_plitem_fade);
    EXPECT_EQ(at(0, 0).item_type, kvl_plitem_none);
    // Two cells changed with one click, yet the history grows by a single entry.
    EXPECT_EQ(int(playlist->history.size()), requests + 1);
    frame(body);
    EXPECT_EQ(open_popup(), nullptr);
    EXPECT_FALSE(kvl_playlistitem::keep_imgui_contextmenu_open);
}

// Over the widget tree the back-end gives ImGui no pointer: the menu opens at
// the canvas's pointer, not where ImGui last saw one over its windows. Each
// place leaves the menu room below it (ImGui moves a window that would not fit).
TEST_F(CellFrames, TheMenuOpensWithItsCornerAtTheCanvasPointerWhereverImGuiLastSawIt)
{
    recording_at(wxPoint(1, 1));
    list->active_item = list->get_item_at(wxPoint(1, 1));
    recording_cell::pointer_is_inside = true;
    const auto body = [this] { draw_cells(); };
    // ImGui's last known pointer is put far from the three places below, so a menu that opened
    // there would miss them by much more than the allowed 2 pixels.
    mouse = ImVec2(700, 550);
    frame(body);
    // ImGui takes a position of -FLT_MAX as no mouse at all.
    const ImVec2 off_imgui(-FLT_MAX, -FLT_MAX);
    for (const wxPoint at : {wxPoint(40, 30), wxPoint(420, 90), wxPoint(150, 200)}) {
        SCOPED_TRACE(std::to_string(at.x) + "," + std::to_string(at.y));
        kvl_pointer_at_event(at);
        ASSERT_EQ(getMousePositionInWindowsPixels(), at);
        // The press closes the menu opened before, the release opens it again.
        click(off_imgui, right, body);
        frame(body);
        ImGuiWindow* menu = open_popup();
        ASSERT_NE(menu, nullptr) << "the right click opens no menu";
        // ImGui may round by a pixel.
        EXPECT_NEAR(menu->Pos.x, at.x, 2);
        EXPECT_NEAR(menu->Pos.y, at.y, 2);
    }
}

TEST_F(CellFrames, OnlyTheActiveCellHasAMenu)
{
    recording_at(wxPoint(1, 1));
    recording_at(wxPoint(0, 2));
    list->set_active_item_at(wxPoint(0, 2));
    // The pointer is inside both recording cells, only one is active.
    recording_cell::pointer_is_inside = true;
    const auto body = [this] { draw_cells(); };
    click(ImVec2(600, 500), right, body);
    ASSERT_NE(open_popup(), nullptr);
    EXPECT_TRUE(popup_named("p0_2"));
    EXPECT_FALSE(popup_named("p1_1"));

    // Without the pointer inside and without an open menu, nothing opens.
    click(ImVec2(600, 500), left, body); // closes it
    recording_cell::pointer_is_inside = false;
    click(ImVec2(600, 500), right, body);
    EXPECT_EQ(open_popup(), nullptr);
}

TEST_F(CellFrames, ClipSubtitleMakesOnlyTheActiveCellATextTrigger)
{
    recording_at(wxPoint(0, 0));
    select({wxPoint(0, 0), wxPoint(1, 0), wxPoint(2, 0)});
    list->active_item = list->get_item_at(wxPoint(0, 0));
    recording_cell::pointer_is_inside = true;
    const auto body = [this] { draw_cells(); };
    ImGuiWindow* menu = open_menu(body);
    ASSERT_NE(menu, nullptr);
    click(entry(menu, 1), left, body); // "Clip Subtitle"
    int text_triggers = 0;
    for (int c = 0; c < 3; ++c) {
        auto* t = dynamic_cast<kvl_playlistitem_trigger*>(&at(c, 0));
        ASSERT_NE(t, nullptr) << c;
        // The comparison adds 0 or 1. The sum alone would not tell which cell became the text
        // trigger, so the active one is also checked by its address.
        text_triggers += t->PreloadTriggerTextOrMedia == "text";
        if (list->active_item.get() == t)
            EXPECT_EQ(t->PreloadTriggerTextOrMedia, "text");
    }
    EXPECT_EQ(text_triggers, 1);
}

TEST_F(CellFrames, AnEditedLabelGoesToTheTextOfEverySelectedCell)
{
    recording_at(wxPoint(0, 1));
    recording_at(wxPoint(1, 1));
    select({wxPoint(0, 1), wxPoint(1, 1), wxPoint(2, 1)});
    list->active_item = list->get_item_at(wxPoint(0, 1));
    // The typed text has to replace this label, not join it: the result is "Intro", not
    // "CueIntro".
    at(0, 1).setText("Cue");
    // A colour on a cell other than the menu's, to show that a label edit does not carry the menu
    // cell's colour along.
    at(2, 1).cell_color = glcolor(0, 1, 0, 1);
    recording_cell::pointer_is_inside = true;
    const auto body = [this] { draw_cells(); };
    ImGuiWindow* menu = open_menu(body);
    ASSERT_NE(menu, nullptr);

    // Hovering "Color/Label" opens its submenu; its first field is the label.
    ImGuiWindow* sub = hover_submenu(menu, 12, 4, body);
    ASSERT_NE(sub, nullptr) << "the submenu opens on hover";
    const ImVec2 field(sub->DC.CursorStartPos.x + 20, sub->DC.CursorStartPos.y + font_size / 2);
    click(field, left, body);
    ImGui::GetIO().AddInputCharactersUTF8("Intro");
    frame(body);
    // The text has had its own frame before the key goes down. The key is held for one frame and
    // released for the next, since ImGui sees a press as a change between frames.
    ImGui::GetIO().KeysDown[13] = true;
    frame(body);
    ImGui::GetIO().KeysDown[13] = false;
    frame(body);

    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(at(c, 1).cell_text, "Intro") << c;
    // Exactly one, although several frames and five characters went by: the step is stored per
    // edit, not per frame or letter. The third cell is no recording cell, so the journal is not
    // asked about it.
    EXPECT_EQ(std::count(recording_cell::journal.begin(), recording_cell::journal.end(), "post_edit 0,1"), 1);
    EXPECT_EQ(std::count(recording_cell::journal.begin(), recording_cell::journal.end(), "post_edit 1,1"), 1);
    // The colours stay as they were.
    EXPECT_FLOAT_EQ(at(2, 1).cell_color.g, 1);
}

TEST_F(CellFrames, AColourChosenWithTheLabelUntouchedGoesToEverySelectedCell)
{
    recording_at(wxPoint(0, 2));
    select({wxPoint(0, 2), wxPoint(1, 2), wxPoint(2, 2)});
    list->active_item = list->get_item_at(wxPoint(0, 2));
    at(0, 2).setText("Cue");
    at(1, 2).cell_text = "keep";
    // The array is static, so this blue remains after the test. The last slot has to be the one
    // whose swatch is looked up as "##col_11" below; an array of another length needs another
    // number there.
    kvl_playlistitem::plitem_color_favourites_array.back() = glcolor(0, 0, 1, 1);
    recording_cell::pointer_is_inside = true;
    const auto body = [this] { draw_cells(); };
    ImGuiWindow* menu = open_menu(body);
    ASSERT_NE(menu, nullptr);
    ImGuiWindow* sub = hover_submenu(menu, 12, 4, body);
    ASSERT_NE(sub, nullptr);
    // The last favourite's swatch: found by moving the pointer over the
    // submenu until ImGui reports the swatch under it.
    const ImGuiID last_swatch = sub->GetID("##col_11");
    ImVec2 swatch(-1, -1);
    const ImRect area = sub->Rect();
    // Each step draws a real frame, because HoveredId is set while the widgets are drawn. A swatch
    // less than 6 pixels wide or high could be stepped over. A found place makes swatch.x
    // positive, which ends both loops.
    for (float y = area.Min.y + 2; y < area.Max.y && swatch.x < 0; y += 6)
        for (float x = area.Min.x + 2; x < area.Max.x && swatch.x < 0; x += 6) {
            mouse = ImVec2(x, y);
            frame(body);
            if (ImGui::GetCurrentContext()->HoveredId == last_swatch)
                swatch = mouse;
        }
    ASSERT_GE(swatch.x, 0) << "the swatch was found";
    click(swatch, left, body);

    for (int c = 0; c < 3; ++c) {
        EXPECT_FLOAT_EQ(at(c, 2).cell_color.b, 1) << c;
        EXPECT_FLOAT_EQ(at(c, 2).cell_color.r, 0) << c;
    }
    EXPECT_EQ(at(1, 2).cell_text, "keep") << "the texts stay";
    // setText gave this cell a label, yet cell_text is empty: choosing a colour must not write the
    // untouched label field into it.
    EXPECT_TRUE(at(0, 2).cell_text.empty());
    EXPECT_EQ(std::count(recording_cell::journal.begin(), recording_cell::journal.end(), "post_edit 0,2"), 1);
}

TEST_F(CellFrames, TheGridEntriesChangeTheListAtTheMenuCellsPlace)
{
    struct row {
        int entry;
        int columns, cues; // the change of the grid's size
    };
    const auto body = [this] { draw_cells(); };
    recording_cell::pointer_is_inside = true;
    // The rows come in pairs that cancel out: a cue more, a cue less, a column more, a column
    // less. Each pass makes its cell at (1, 1) afresh, since the pass before may have shifted or
    // removed it.
    for (const row& r : {row{2, 0, 1}, row{3, 0, -1}, row{4, 1, 0}, row{5, -1, 0}}) {
        SCOPED_TRACE(r.entry);
        recording_at(wxPoint(1, 1));
        list->set_active_item_at(wxPoint(1, 1));
        const wxPoint before = list->get_elementgrid_size();
        ImGuiWindow* menu = open_menu(body);
        ASSERT_NE(menu, nullptr);
        ImGuiWindow* sub = hover_submenu(menu, 11, 3, body); // "Change playlist"
        ASSERT_NE(sub, nullptr);
        const ImVec2 target = entry(sub, r.entry);
        // Along the submenu's row first, so the pointer does not cross other entries.
        mouse = ImVec2(target.x, mouse.y);
        frame(body);
        click(target, left, body);
        const wxPoint after = list->get_elementgrid_size();
        EXPECT_EQ(after.x - before.x, r.columns);
        EXPECT_EQ(after.y - before.y, r.cues);
        frame(body);
    }
}

TEST_F(CellFrames, CutCopyAndPasteActAsTheMainWindowsCommandsOnThePressedWidget)
{
    struct row {
        int entry; // after one separator
        const char* call;
        bool copies;
    };
    const auto body = [this] { draw_cells(); };
    recording_cell::pointer_is_inside = true;
    // One cell serves the three rows, so the cut must leave the object alive for the copy and
    // paste after it.
    kvl_playlistitem& cell = recording_at(wxPoint(2, 3));
    list->set_active_item_at(wxPoint(2, 3));
    for (const row& r : {row{5, "cut 2,3", true}, row{6, "copy 2,3", true}, row{7, "paste 2,3", false}}) {
        SCOPED_TRACE(r.call);
        recording_cell::journal.clear();
        // Emptied for each row: a pointer left by the cut would let the copy pass without doing
        // anything, and would fail the paste, which expects null.
        registry->copied_widget.release();
        registry->pressed_widget = kvl_wptr<kvl_widget>(&cell);
        ImGuiWindow* menu = open_menu(body);
        ASSERT_NE(menu, nullptr);
        click(entry(menu, r.entry, 1), left, body);
        EXPECT_EQ(recording_cell::journal, std::vector<std::string>{r.call});
        EXPECT_EQ(registry->copied_widget.get(), r.copies ? static_cast<kvl_widget*>(&cell) : nullptr);
        frame(body);
    }
    // The registry lets go of the cell before the fixture takes the cells down.
    registry->pressed_widget.release();
    registry->copied_widget.release();
}

// ------------------------------------------------------------ panel scope

TEST_F(CellFrames, ThePanelFillsTheEditorAreaLessItsMargins)
{
    playlist->bottom_area.extents = BBOX(10, 20, 410, 220);
    playlist->zoom_slider.extents = BBOX(10, 220, 410, 220 + 17); // the control row above the panel
    float widths[5] = {};
    frame([&] {
        imgui_panel_scope scope(list.get());
        widths[0] = scope.one_column_width();
        widths[1] = scope.two_column_width();
        widths[2] = scope.four_column_width();
        widths[3] = scope.double_column_width();
        widths[4] = scope.full_width();
    });
    // The widths come from the window's 390, which is the area's 400 less 5 on both sides: (390 -
    // 15) / 2.5 = 150 for one column and (390 - 40) * 0.25 = 87.5 for four.
    EXPECT_FLOAT_EQ(widths[0], 150);
    EXPECT_FLOAT_EQ(widths[1], 93.75f);
    EXPECT_FLOAT_EQ(widths[2], 87.5f);
    EXPECT_FLOAT_EQ(widths[3], float(380.0 / 1.3));
    ImGuiWindow* w = ImGui::FindWindowByName(imgui_panel_scope::window_name);
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(w->Pos.x, 15);
    // The area's top edge at 220 becomes 380 from the top, and the margin makes it 385. The height
    // is 200 less 5 above and below, so 190.
    EXPECT_FLOAT_EQ(w->Pos.y, 600 - 220 + 5);
    EXPECT_FLOAT_EQ(w->Size.x, 390);
    EXPECT_FLOAT_EQ(w->Size.y, 190);
    EXPECT_FLOAT_EQ(widths[4], w->ContentRegionRect.GetWidth() - 15);
    EXPECT_FALSE(w->Flags & ImGuiWindowFlags_NoBackground);

    // A narrow area gives negative widths, unclamped.
    playlist->bottom_area.extents = BBOX(0, 0, 30, 100);
    playlist->zoom_slider.extents = BBOX(0, 100, 30, 100 + 17); // the control row above the panel
    frame([&] {
        imgui_panel_scope scope(list.get());
        widths[0] = scope.one_column_width();
        widths[2] = scope.four_column_width();
    });
    // The area of 30 leaves a window of 20: one column is still 2 wide, while the four column
    // width falls to -5.
    EXPECT_FLOAT_EQ(widths[0], (20 - 15) / 2.5f);
    EXPECT_FLOAT_EQ(widths[2], (20 - 40) * 0.25f);
}

TEST_F(CellFrames, ADragOverManyFramesIsOneUndoStepAfterTheRelease)
{
    playlist->bottom_area.extents = BBOX(0, 0, 600, 300);
    playlist->zoom_slider.extents = BBOX(0, 300, 600, 300 + 17); // the control row above the panel
    select({wxPoint(0, 0)});
    float v = 0.5f;
    ImVec2 slider_at;
    int undo_steps = 0;
    const auto editor = [&] {
        imgui_panel_scope scope(list.get());
        ImGui::PushItemWidth(scope.one_column_width());
        // SliderFloat returns true in the frames where the value changed. The flag gathers these
        // until should_undo, asked later in the same frame, finds the edit finished.
        if (ImGui::SliderFloat("Value##v", &v, 0, 1))
            imgui_panel_scope::set_some_edit_flag();
        // The item rectangle belongs to the last widget drawn, so it must be read before another
        // one follows.
        slider_at = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                           (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
        ImGui::PopItemWidth();
        if (scope.should_undo())
            ++undo_steps;
    };
    // The first frame is there to learn where the slider lies; the second rests the pointer on it
    // before the press.
    frame(editor);
    mouse = slider_at;
    frame(editor);
    left = true;
    for (int i = 0; i < 8; ++i) {
        mouse.x += 10;
        frame(editor);
    }
    EXPECT_EQ(undo_steps, 0) << "nothing while the slider is held";
    EXPECT_TRUE(imgui_panel_scope::some_edit_flag);
    left = false;
    // More frames than the release needs, so a step counted twice would show.
    frame(editor);
    frame(editor);
    frame(editor);
    EXPECT_EQ(undo_steps, 1);
    EXPECT_FALSE(imgui_panel_scope::some_edit_flag);
    EXPECT_GT(v, 0.5f);
}

TEST_F(CellFrames, WithSeveralCellsSelectedEachStoresItsOwnStep)
{
    for (const wxPoint& p : {wxPoint(0, 0), wxPoint(1, 0), wxPoint(2, 0)})
        recording_at(p);
    select({wxPoint(0, 0), wxPoint(1, 0), wxPoint(2, 0)});
    // Starts as true so that the expected false must come from should_undo; the second half then
    // expects true over that false.
    bool answer = true;
    imgui_panel_scope::set_some_edit_flag();
    frame([&] {
        imgui_panel_scope scope(list.get());
        answer = scope.should_undo();
    });
    EXPECT_FALSE(answer) << "the editing cell stores none of its own";
    EXPECT_EQ(recording_cell::journal, (std::vector<std::string>{"post_edit 0,0", "post_edit 1,0", "post_edit 2,0"}) );

    // One cell: the editing cell stores its own, nobody else is asked.
    recording_cell::journal.clear();
    select({wxPoint(1, 0)});
    // Set again, because the should_undo above has used up the flag.
    imgui_panel_scope::set_some_edit_flag();
    frame([&] {
        imgui_panel_scope scope(list.get());
        answer = scope.should_undo();
    });
    EXPECT_TRUE(answer);
    EXPECT_TRUE(recording_cell::journal.empty());
}

TEST_F(CellFrames, AnEditReachesTheCellsOfTheEditorsKindAndRefreshesAll)
{
    recording_at(wxPoint(0, 0));
    auto& trigger = dynamic_cast<kvl_playlistitem_trigger&>(*list->grid_create_item_at(wxPoint(1, 0), kvl_plitem_trigger));
    auto& other = dynamic_cast<kvl_playlistitem_trigger&>(*list->grid_create_item_at(wxPoint(2, 0), kvl_plitem_trigger));
    select({wxPoint(0, 0), wxPoint(1, 0), wxPoint(2, 0)});
    frame([&] {
        imgui_panel_scope scope(list.get());
        // The struct the member pointer belongs to picks the cells: the trigger field reaches the
        // two triggers and passes over the recording cell, the setting does the reverse.
        scope.update_values(&t_playlistitem_trigger_data::ClipTriggerMode, wxString("auto"));
        scope.update_values(&recording_cell::setting, 5);
    });
    EXPECT_EQ(trigger.ClipTriggerMode, "auto");
    EXPECT_EQ(other.ClipTriggerMode, "auto");
    EXPECT_EQ(dynamic_cast<recording_cell&>(at(0, 0)).setting, 5);
    // Two entries for two update_values calls: the recording cell is refreshed by the first one
    // too, though it has no such field.
    EXPECT_EQ(recording_cell::journal, (std::vector<std::string>{"update 0,0", "update 0,0"}));
    EXPECT_TRUE(imgui_panel_scope::some_edit_flag);
}

} // namespace
