// The element's section of the keystone side panel in a real ImGui frame,
// worked with ImGui's own mouse and keyboard input: numbers typed into the
// geometry fields come back inside their ranges, helper-picture entries the
// lists do not hold are kept and never used as positions, and an entry
// dragged onto another moves its element to that place in the drawing order.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>
#include <vector>

#include "mapping/kvl_keystone2elementcontrol.h"
#include "test_element_interaction_fixture.h"

namespace {

using kvl_element_ui_test::element_selection;
using kvl_element_ui_test::element_ui;

// Adds copies of the four choice lists of kvl_keystone2elementcontrol to the panel scene. Those
// lists are static and outlive a test, so a test may replace them freely only because TearDown
// puts the copies back.
class ElementSidePanel : public element_ui {
protected:
    void SetUp() override
    {
        element_ui::SetUp();
        // The base SetUp may leave early with element still null, and its return does not end this
        // method, so the state has to be asked for here.
        if (IsSkipped() || HasFatalFailure())
            return;
        using panel = kvl_keystone2elementcontrol;
        saved_types = panel::tex_types;
        saved_sizes = panel::tex_sizes;
        saved_tracks = panel::video_tracks;
        saved_layers = panel::video_layers;
        // The name is part of the tree node's label, "A##0" at index 0, and so of the ids of the
        // items below it.
        element->keystone_element_name = "A";
        imgui_rest();
    }
    void TearDown() override
    {
        // ks is null when the base SetUp found the scene not ready; the copies may then be empty
        // and must not replace the real lists.
        if (ks) {
            kvl_keystone2elementcontrol::tex_types = saved_types;
            kvl_keystone2elementcontrol::tex_sizes = saved_sizes;
            kvl_keystone2elementcontrol::video_tracks = saved_tracks;
            kvl_keystone2elementcontrol::video_layers = saved_layers;
        }
        element_ui::TearDown();
    }

    // Picks entry `pick` of the combo `combo` below `path`.
    void choose(const std::vector<std::string>& path, const std::string& combo, int pick,
                const wxArrayString& items)
    {
        // Only an item that is drawn can be hovered, so the nodes above the combo must be open
        // before locate searches for it.
        open_nodes(path);
        const std::optional<ImVec2> at = locate(item_id(path, combo));
        ASSERT_TRUE(at) << combo << " not found";
        imgui_click(*at);
        // ImGui names a combo's popup by its depth among the open popups, so this is the outermost
        // one, whichever combo opened it. The window object stays known after closing, which is
        // why Active is checked as well.
        ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
        ASSERT_TRUE(popup && popup->Active) << combo << " did not open";
        // The entries sit below their position's id in the popup.
        const ImGuiID seed = ImHashData(&pick, sizeof pick, popup->ID);
        // The same two hashes as PushID(pick) followed by GetID(label), done by hand because the
        // popup is not the current window at this point.
        const ImGuiID entry = ImHashStr(items[size_t(pick)].utf8_string().c_str(), 0, seed);
        const std::optional<ImVec2> item = locate(entry, "##Combo_00");
        ASSERT_TRUE(item) << "entry " << pick << " of " << combo << " not found";
        imgui_click(*item);
        // Lets the double-click time run out, so that a following choose on the same spot counts
        // as a fresh single click.
        imgui_rest();
    }

    wxArrayString saved_types, saved_sizes, saved_tracks, saved_layers;
};

// Positions in the order of the pivot list. Two results compare index by index only while the
// number of pivots stays the same.
std::vector<wxRealPoint> positions(const kvl_keystone2element& e)
{
    std::vector<wxRealPoint> out;
    for (const auto& h : e.pivots)
        out.push_back(h->get_translation_xy());
    return out;
}

// Each row types a value outside the field's range and checks what the element holds afterwards.
TEST_F(ElementSidePanel, TypedGeometryComesBackInsideItsRange)
{
    struct row {
        const char* field;
        const char* typed;
        std::function<void(const std::vector<wxRealPoint>& before)> check;
    };
    // The rows share one element, so their order matters: Grade and Scale work on the 8 by 8 grid
    // that the Pivots row leaves behind.
    const row rows[] = {
        {"Pivots##1129", "12",
         [&](const std::vector<wxRealPoint>&) {
             // The typed 12 is cut to 8 pivots a side, which makes 8 * 8 = 64 pivots.
             EXPECT_EQ(element->inumpivots, 8);
             EXPECT_EQ(element->pivots.size(), 64u);
             // SetUp locked the element, so the pivot mode found here comes from the edit.
             EXPECT_EQ(element->construction_mode, keystone2element_pivot_mode) << "Pivot Mode";
         }},
        {"Grade##1136", "1",
         [&](const std::vector<wxRealPoint>& before) {
             // The typed 1 is raised to 2, and the pivots do not move with it.
             EXPECT_EQ(element->iprecision, 2);
             EXPECT_EQ(positions(*element), before) << "the grid keeps its shape";
         }},
        {"Scale##1123", "0",
         [&](const std::vector<wxRealPoint>& before) {
             // The typed 0 is raised to 1, and every coordinate shrinks to a hundredth about the
             // origin: a pivot at 0.5 ends at 0.005.
             EXPECT_EQ(element->iscale, 1);
             EXPECT_EQ(element->applied_scale, 1);
             const std::vector<wxRealPoint> now = positions(*element);
             ASSERT_EQ(now.size(), before.size());
             for (size_t i = 0; i < now.size(); ++i) {
                 EXPECT_NEAR(now[i].x, before[i].x / 100, 1e-6) << i;
                 EXPECT_NEAR(now[i].y, before[i].y / 100, 1e-6) << i;
             }
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.field);
        const std::vector<wxRealPoint> before = positions(*element);
        // An ASSERT inside type_into returns only from type_into; this wrapper ends the test, so
        // no check runs on a value that was never typed.
        ASSERT_NO_FATAL_FAILURE(type_into({node_label(*element, 0), "Geometry"}, r.field, r.typed));
        r.check(before);
    }
}

TEST_F(ElementSidePanel, HelperEntriesTheListsDoNotHoldAreKept)
{
    using panel = kvl_keystone2elementcontrol;
    panel::tex_types = wxArrayString();
    for (const char* s : {"Video", "circles", "grid"})
        panel::tex_types.Add(s);
    panel::tex_sizes = wxArrayString();
    for (const char* s : {"1280x720", "1920x1080"})
        panel::tex_sizes.Add(s);

    // The name and size set beforehand, the combo worked with the position picked in it, and the
    // name and size expected afterwards.
    struct row {
        const char *name, *size;
        const char* combo;
        int pick;
        const char *want_name, *want_size;
    };
    // A pick changes only its own combo's value. In the first row position 1 of the sizes gives
    // 1920x1080, while the unlisted name "gone" stays.
    const row rows[] = {
        {"gone", "1280x720", "Resolution##1216", 1, "gone", "1920x1080"},
        {"grid", "8k", "Content##1211", 1, "circles", "8k"},
        {"grid", "8k", "Resolution##1216", 0, "grid", "1280x720"},
        {"gone", "8k", "Content##1211", 2, "grid", "8k"},
    };
    const std::vector<std::string> path = {node_label(*element, 0), "Helpers##1202"};
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + " " + r.size + " " + r.combo);
        element->helper_texture = r.name;
        element->helper_texture_size = r.size;
        panel_frame(); // drawn with the missing entry: nothing is looked up at it
        // Cleared after the plain frame, so that the flag found set at the end comes from the pick
        // and not from assigning the fields above.
        element->mesh_dirty = false;
        // choose works out the entry's id from its text, so it needs the very list that the combo
        // shows.
        const wxArrayString& items =
            std::string(r.combo).starts_with("Content") ? panel::tex_types : panel::tex_sizes;
        ASSERT_NO_FATAL_FAILURE(choose(path, r.combo, r.pick, items));
        EXPECT_EQ(element->helper_texture, r.want_name);
        EXPECT_EQ(element->helper_texture_size, r.want_size);
        EXPECT_TRUE(element->mesh_dirty);
    }

    // Without a helper picture there is no size to choose.
    element->helper_texture = "Video";
    open_nodes(path);
    // item_id gives an id for any text, drawn or not; that the search over the panel finds nothing
    // is what shows the combo to be absent.
    EXPECT_FALSE(locate(item_id(path, "Resolution##1216")));
}

TEST_F(ElementSidePanel, ContentTrackAndLayerFollowTheirListPositions)
{
    using panel = kvl_keystone2elementcontrol;
    panel::video_tracks = wxArrayString();
    for (const char* s : {"All Tracks", "Track 1", "Track 2"})
        panel::video_tracks.Add(s);
    panel::video_layers = wxArrayString();
    for (const char* s : {"All Layers", "Layer 1"})
        panel::video_layers.Add(s);
    const std::vector<std::string> path = {node_label(*element, 0), "Content##1184"};

    // A track the list does not hold (a show from a bigger set-up) stays as it is.
    element->video_track_number = 5;
    // Draws the section with track 5 while the list has only positions 0 to 2; drawing alone must
    // not change the number.
    open_nodes(path);
    EXPECT_EQ(element->video_track_number, 5);
    // The number stored is the position in the list: entry 2, "Track 2", gives 2.
    ASSERT_NO_FATAL_FAILURE(choose(path, "Track##1188", 2, panel::video_tracks));
    EXPECT_EQ(element->video_track_number, 2);
    // Has to come while a track other than 0 is chosen, since track 0 takes the layer combo away,
    // as checked below.
    ASSERT_NO_FATAL_FAILURE(choose(path, "Layer##1191", 1, panel::video_layers));
    EXPECT_EQ(element->video_layer_number, 1);

    // The whole output has no layers to choose.
    ASSERT_NO_FATAL_FAILURE(choose(path, "Track##1188", 0, panel::video_tracks));
    EXPECT_EQ(element->video_track_number, 0);
    open_nodes(path);
    EXPECT_FALSE(locate(item_id(path, "Layer##1191")));
}

TEST_F(ElementSidePanel, AnEntryDraggedOntoAnotherTakesItsPlace)
{
    const char* names[] = {"A", "B", "C"};
    for (int i = 1; i < 3; ++i) {
        auto* e = kvl_keystone2element::create(BBOX(-0.5f, -0.5f, 0.5f, 0.5f), BBOX(0, 0, 1, 1), 2, 8,
                                               kvl_keystone2element::kind_element);
        e->keystone_element_name = names[i];
        ks->elements.push_back(kvl_wptr<kvl_keystone2element>(e));
    }
    // The names joined in list order, so that one string shows the whole drawing order.
    auto order = [&] {
        std::string s;
        for (const auto& h : ks->elements)
            s += h->keystone_element_name.utf8_string();
        return s;
    };
    ASSERT_EQ(order(), "ABC");

    struct row {
        int from, to;
        const char* after;
    };
    // Each row starts from the order the last one left. ABC with 2 onto 0 gives CAB, then 0 onto 2
    // gives ABC again; an entry dropped on itself changes nothing.
    const row rows[] = {{2, 0, "CAB"}, {0, 2, "ABC"}, {1, 1, "ABC"}, {0, 1, "BAC"}};
    ImGuiIO& io = ImGui::GetIO();
    const float label_x = ImGui::GetStyle().WindowPadding.x + ImGui::GetFontSize() + 8;
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.from) + " onto " + std::to_string(r.to));
        imgui_rest();
        // Taken anew for each row, because a label holds the list index: C is "C##2" at first and
        // "C##0" after the first drag.
        kvl_keystone2element& from = *ks->elements[size_t(r.from)];
        kvl_keystone2element& to = *ks->elements[size_t(r.to)];
        // On the labels, right of the arrows (a press on an arrow opens the node).
        const std::optional<ImVec2> a = locate(item_id({}, node_label(from, r.from)), panel_name, label_x);
        const std::optional<ImVec2> b = locate(item_id({}, node_label(to, r.to)), panel_name, label_x);
        // Both places are found before the button goes down, because locate itself moves the mouse
        // across the panel.
        ASSERT_TRUE(a && b);
        // Press on the entry, drag in steps onto the other, release there.
        io.MousePos = *a;
        io.MouseDown[0] = true;
        panel_frame();
        // ImGui starts a drag only after the mouse has moved some way with the button down. The 6
        // pixels sideways give the row 1 onto 1 some movement too, as its height never changes.
        for (int s = 1; s <= 6; ++s) {
            io.MousePos = ImVec2(a->x + 6, a->y + (b->y - a->y) * float(s) / 6);
            panel_frame();
        }
        io.MousePos = ImVec2(a->x + 6, b->y);
        panel_frame();
        // ImGui hands over the dragged entry in the frame of the release, so the mouse must still
        // be over the target here.
        io.MouseDown[0] = false;
        panel_frame();
        panel_frame();
        EXPECT_EQ(order(), r.after);
    }
}

TEST_F(ElementSidePanel, ModesUvFlagDuplicateAndDelete)
{
    std::vector<kvl_keystone2element*> deleted;
    // Notes the element, then lets the manager delete it. The hook refers to a local of this test,
    // so it must not outlive it; the fixture's TearDown clears it.
    kvl_keystone2element::delete_element_hook = [&](kvl_wptr<kvl_keystone2element> e) {
        deleted.push_back(e.get());
        ks->element_delete(e);
    };
    // Stays valid for the whole test, since the copy is added behind the element, which keeps
    // index 0 and its name.
    const std::string node = node_label(*element, 0);
    open_nodes({node});

    const std::optional<ImVec2> pivot = locate(item_id({node}, "Pivot Mode"));
    ASSERT_TRUE(pivot);
    imgui_click(*pivot);
    imgui_rest();
    EXPECT_EQ(element->construction_mode, keystone2element_pivot_mode);

    // The click toggles the flag, so the check after it means something only if the flag was set
    // before.
    ASSERT_TRUE(element->bshow_in_uv);
    const std::optional<ImVec2> uv = locate(item_id({node}, "Show in UV View##1270"));
    ASSERT_TRUE(uv);
    imgui_click(*uv);
    imgui_rest();
    EXPECT_FALSE(element->bshow_in_uv);

    const std::optional<ImVec2> dup = locate(item_id({node}, "Duplicate##1246"));
    ASSERT_TRUE(dup);
    imgui_click(*dup);
    imgui_rest();
    ASSERT_EQ(ks->elements.size(), 2u) << "a copy on top";
    EXPECT_EQ(ks->elements[0].get(), element);

    open_nodes({node});
    const std::optional<ImVec2> del = locate(item_id({node}, "Delete##1258"));
    ASSERT_TRUE(del);
    imgui_click(*del);
    imgui_rest();
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0], element);
    // The pointer can still be used after the deletion because the undo state stored in SetUp
    // keeps the element alive.
    EXPECT_TRUE(ks->element_is_pseudo_deleted(kvl_wptr<kvl_keystone2element>(element)));
}

} // namespace
